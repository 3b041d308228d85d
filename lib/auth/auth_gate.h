#pragma once

// The authentication gate: the single place that decides what the person in
// front of the window may see. It follows the sign-in state of the
// authentication client: while a stored sign-in is being restored it shows a
// waiting screen, without a signed-in user the sign-in page, and with one it
// follows the user's profile, clinic membership and clinic and shows the
// workspace only while access is authorized: the moment an administrator
// takes access away, the workspace closes. Every other outcome, and every
// failed read, shows an access screen with Retry and Sign out.
//
// Keys: "auth-gate"; the waiting screen "auth-gate-loading" with its text
// "auth-gate-state"; the access check "authorization-loader"; the access
// screen "access-state" with "access-state-title", "access-state-message",
// "access-state-retry" and "access-state-sign-out"; the sign-in page
// "sign-in-page"; the workspace "calendar-page".

#include "models/clinic_member.h"
#include "platform/async/stream.h"
#include "platform/database/firestore.h"
#include "repositories/clinic_repository.h"
#include "repositories/user_repository.h"
#include "services/auth_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// The workspace the gate opens for an authorized member, on the gate's store.
QWidget* makeWorkspacePage(const QString& clinicId, const QString& clinicName, ClinicRole role,
                           const FirebaseAuthService& authService, const platform::Firestore& firestore);

class AuthGate : public QWidget {
    Q_OBJECT

public:
    // Over the default cloud app: its authentication client and its store.
    // Without a default app (nothing to sign in against) the gate keeps
    // waiting and logs why.
    explicit AuthGate(QWidget* parent = nullptr);
    // Over the given service and store.
    AuthGate(FirebaseAuthService authService, platform::Firestore firestore, QWidget* parent = nullptr);
    ~AuthGate() override;

    // The service handed to the sign-in page and the workspace; none without
    // a cloud app.
    [[nodiscard]] const std::optional<FirebaseAuthService>& authService() const { return m_authService; }

    enum class Display { restoring, signedOut, signedIn };
    [[nodiscard]] Display display() const { return m_display; }
    // What the gate shows now.
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    void start();
    void onAuthState(const std::optional<platform::AuthUser>& user);
    void showContent(QWidget* content);

    std::optional<FirebaseAuthService> m_authService;
    platform::Firestore m_firestore;
    std::optional<UserRepository> m_userRepository;
    std::optional<ClinicRepository> m_clinicRepository;
    platform::Subscription m_stateSubscription;
    Display m_display = Display::restoring;
    QString m_signedInUid;
    QPointer<QWidget> m_content;
};
