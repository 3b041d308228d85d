#pragma once

// The sign-in page the authentication gate shows while nobody is signed in.
// Staff sign in with e-mail and password or ask for a password-reset e-mail.
// The page never navigates: a successful sign-in changes the sign-in state
// and the gate replaces the page.
//
// Wide (at least 768 px): the brand panel beside the form in one card; narrow:
// the brand panel above the form.
//
// Keys: "sign-in-page", "sign-in-email", "sign-in-password",
// "sign-in-password-toggle" (an action of the password field),
// "sign-in-email-error", "sign-in-password-error", "sign-in-forgot-password",
// "sign-in-notice", "sign-in-error", "sign-in-submit" with
// "sign-in-submit-label", "sign-in-brand-panel", "sign-in-form-panel",
// "sign-in-card".

#include "core/localization/app_localizations.h"
#include "services/auth_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class InlineMessage;
class QAction;
class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class SignInPage : public QWidget {
    Q_OBJECT

public:
    explicit SignInPage(FirebaseAuthService authService, QWidget* parent = nullptr);
    ~SignInPage() override;

    static constexpr int wideLayoutMinimumWidth = 768;
    static constexpr int maximumCardWidth = 1024;
    static constexpr int maximumFormWidth = 448;
    // How long the button shows "Signed in" after a successful sign-in.
    static constexpr int signedInFeedbackMs = 650;

    // The message shown for a refused sign-in or reset, by the client's code
    // (English; looked up when shown).
    [[nodiscard]] static QString signInErrorMessage(const QString& code);
    // The message for a lock-out that names its wait (rounded up to whole
    // minutes), with its placeholder values.
    [[nodiscard]] static std::pair<QString, FormatValues> lockedOutMessage(qint64 retryAfterSeconds);
    [[nodiscard]] static QString passwordResetErrorMessage(const QString& code);

    [[nodiscard]] bool isWideLayout() const { return m_wide; }
    [[nodiscard]] bool isSigningIn() const { return m_signingIn; }
    [[nodiscard]] bool isSendingReset() const { return m_sendingReset; }
    [[nodiscard]] bool isSignedIn() const { return m_signedIn; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<QString>& notice() const { return m_notice; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> signIn();
    QCoro::Task<void> resetPassword();
    bool validate();
    void togglePasswordVisibility();

    void buildForm(QWidget* panel);
    void buildBrandPanel();
    void updateLayoutMode();
    void refresh();
    void retranslate();
    QLabel* addText(QWidget* parent, const QString& key, const QFont& font, QRgb color);

    FirebaseAuthService m_authService;

    bool m_obscurePassword = true;
    bool m_signingIn = false;
    bool m_sendingReset = false;
    bool m_signedIn = false;
    std::optional<QString> m_error;
    FormatValues m_errorValues; // the placeholders of m_error, filled when it is shown
    std::optional<QString> m_notice;
    // The field messages of the last validation (English keys).
    std::optional<QString> m_emailError;
    std::optional<QString> m_passwordError;

    bool m_wide = true;
    bool m_layoutBuilt = false;
    QWidget* m_container = nullptr;
    QVBoxLayout* m_containerLayout = nullptr;
    QFrame* m_card = nullptr;
    QBoxLayout* m_cardLayout = nullptr;
    QPointer<QWidget> m_brandPanel;
    QWidget* m_formPanel = nullptr;

    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QAction* m_passwordToggle = nullptr;
    QLabel* m_emailErrorLabel = nullptr;
    QLabel* m_passwordErrorLabel = nullptr;
    QPushButton* m_forgot = nullptr;
    InlineMessage* m_noticeBox = nullptr;
    InlineMessage* m_errorBox = nullptr;
    QWidget* m_boxGap = nullptr;
    QPushButton* m_submit = nullptr;
    QWidget* m_submitContent = nullptr;
    QWidget* m_submitSpinner = nullptr;
    QLabel* m_submitIcon = nullptr;
    QLabel* m_submitLabel = nullptr;
    int m_submitLook = -1;

    // Every fixed text of the page with its English key.
    std::vector<std::pair<QPointer<QLabel>, QString>> m_texts;
};
