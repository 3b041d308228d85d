#pragma once

// The application's narrow wrapper of the authentication client: every page
// reaches sign-in, sign-out, password reset and the signed-in user through
// it. A cheap value; copies share the one client, which must outlive them.

#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/auth/auth_client.h"

#include <QString>

#include <optional>

class FirebaseAuthService {
public:
    explicit FirebaseAuthService(platform::AuthClient& auth);

    // The signed-in user or none: first the current state, then one event at
    // every sign-in and sign-out.
    [[nodiscard]] platform::Stream<std::optional<platform::AuthUser>> authStateChanges() const;
    [[nodiscard]] std::optional<platform::AuthUser> currentUser() const;

    // Signs in with the e-mail without its surrounding white space and the
    // password exactly as typed. A refusal fails with platform::AuthException.
    [[nodiscard]] QCoro::Task<void> signIn(QString email, QString password) const;
    // Asks for the password-reset e-mail to the trimmed address.
    [[nodiscard]] QCoro::Task<void> sendPasswordResetEmail(QString email) const;
    // Ends the session; the state stream then delivers none.
    [[nodiscard]] QCoro::Task<void> signOut() const;

    [[nodiscard]] platform::AuthClient& auth() const { return *m_auth; }

private:
    platform::AuthClient* m_auth;
};
