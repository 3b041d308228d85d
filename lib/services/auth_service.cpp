#include "services/auth_service.h"

FirebaseAuthService::FirebaseAuthService(platform::AuthClient& auth) : m_auth(&auth) { }

platform::Stream<std::optional<platform::AuthUser>> FirebaseAuthService::authStateChanges() const
{
    return m_auth->authStateChanges();
}

std::optional<platform::AuthUser> FirebaseAuthService::currentUser() const
{
    return m_auth->currentUser();
}

// The client's tasks are started before returning, so the service itself may
// go away while they run; the client stays.
QCoro::Task<void> FirebaseAuthService::signIn(QString email, QString password) const
{
    return m_auth->signInWithEmailAndPassword(email.trimmed(), std::move(password));
}

QCoro::Task<void> FirebaseAuthService::sendPasswordResetEmail(QString email) const
{
    return m_auth->sendPasswordResetEmail(email.trimmed());
}

QCoro::Task<void> FirebaseAuthService::signOut() const
{
    return m_auth->signOut();
}
