/*
 * Decides what the signed-in area shows. AuthGate follows the authentication state: with no user
 * it shows the sign-in page, and with a user an AuthorizationLoader for that uid. The loader
 * subscribes to the user's session access and shows a loading screen, then the calendar workspace
 * while access is authorized, or an access card with Retry and Sign out when access is denied or
 * cannot be read. Each page holds one child, swapped by replaceContent, which deletes the old
 * child later. Screens keep English keys and look them up again on polish, on a new parent and on
 * a language change.
 */
#include "auth/auth_gate.h"
#include "widgets/progress_spinner.h"

#include "auth/session_access.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "platform/cloud/cloud_app.h"
#include "screens/appointments_calender/appointments_calender_page.h"
#include "screens/sign_in/kestrova_sign_in.h"

#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

// Keeps a widget's texts in the language of its scope: apply() runs when the
// widget is polished, placed under a new parent and at every language change.
bool isTextRefresh(const QEvent* event)
{
    return event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange ||
           event->type() == QEvent::Polish;
}

// A full page with a spinner above one message (an English key, looked up
// whenever it is shown).
class LoadingScreen final : public QWidget {
public:
    // The first lookup runs before the widget has a parent; the later Polish or ParentChange looks
    // the key up again under the scope.
    LoadingScreen(QString message, QWidget* parent = nullptr) : QWidget(parent), m_message(std::move(message))
    {
        setObjectName(QStringLiteral("auth-gate-loading"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        layout->addStretch(1);
        auto* spinner = new ProgressSpinner(36, QColor::fromRgb(AppColors::brandRed), this);
        spinner->setObjectName(QStringLiteral("auth-gate-spinner"));
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("auth-gate-state"));
        m_label->setAlignment(Qt::AlignCenter);
        // Plain text, so a translated message is never read as rich text.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        AppTheme::light().bodyLarge().applyTo(m_label);
        layout->addWidget(m_label);
        layout->addStretch(1);
        retranslate();
    }

protected:
    bool event(QEvent* event) override
    {
        if (isTextRefresh(event))
            retranslate();
        return QWidget::event(event);
    }

private:
    void retranslate() { m_label->setText(AppLocalizations::of(this).text(m_message)); }

    QString m_message;
    QLabel* m_label = nullptr;
};

// The card that explains why the workspace stays closed, with Retry and Sign out.
class AccessStateScreen final : public QWidget {
public:
    // The card stops growing at this width; the stretches beside it share the rest.
    static constexpr int maximumCardWidth = 480;

    AccessStateScreen(QString title, QString message, FirebaseAuthService authService, std::function<void()> onRetry,
                      QWidget* parent = nullptr)
        : QWidget(parent), m_title(std::move(title)), m_message(std::move(message)),
          m_authService(std::move(authService)), m_onRetry(std::move(onRetry))
    {
        setObjectName(QStringLiteral("access-state"));
        const AppTheme theme = AppTheme::light();

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        outer->addStretch(1);

        m_card = new QFrame(this);
        m_card->setObjectName(QStringLiteral("access-state-card"));
        m_card->setMaximumWidth(maximumCardWidth);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        // Height for width lets the card grow taller when its word-wrapped labels need more lines
        // at a narrower width.
        policy.setHeightForWidth(true);
        m_card->setSizePolicy(policy);
        m_card->setStyleSheet(QStringLiteral("QFrame#access-state-card { background: %1; border: 1px solid %2; "
                                             "border-radius: 16px; }")
                                  .arg(QColor::fromRgb(AppColors::surface).name(QColor::HexRgb),
                                       QColor::fromRgb(AppColors::outline).name(QColor::HexRgb)));
        auto* column = new QVBoxLayout(m_card);
        // These margins, 28 on each side, are the 56 that updateButtonDirection subtracts.
        column->setContentsMargins(28, 28, 28, 28);
        column->setSpacing(12);

        m_icon = new QLabel(m_card);
        m_icon->setObjectName(QStringLiteral("access-state-icon"));
        m_icon->setFixedSize(48, 48);
        m_icon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        column->addWidget(m_icon, 0, Qt::AlignHCenter);

        m_titleLabel = makeLabel(QStringLiteral("access-state-title"));
        theme.headlineSmall().applyTo(m_titleLabel);
        column->addWidget(m_titleLabel);

        m_messageLabel = makeLabel(QStringLiteral("access-state-message"));
        theme.bodyMedium().applyTo(m_messageLabel);
        column->addWidget(m_messageLabel);
        column->addSpacing(8);

        // Kept as a member so updateButtonDirection can turn it between a row and a column.
        m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
        m_buttons->setSpacing(12);
        m_retry = new QPushButton(m_card);
        m_retry->setObjectName(QStringLiteral("access-state-retry"));
        setButtonVariant(m_retry, ButtonVariant::outlined);
        m_retry->setCursor(Qt::PointingHandCursor);
        m_signOut = new QPushButton(m_card);
        m_signOut->setObjectName(QStringLiteral("access-state-sign-out"));
        setButtonVariant(m_signOut, ButtonVariant::filled);
        m_signOut->setCursor(Qt::PointingHandCursor);
        m_buttons->addStretch(1);
        m_buttons->addWidget(m_retry);
        m_buttons->addWidget(m_signOut);
        m_buttons->addStretch(1);
        column->addLayout(m_buttons);

        // The card takes the width up to its maximum, centred; its height
        // follows the wrapped texts at that width.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // Stretches of 1, 100 and 1 give the card nearly all the width up to 480. In a 600-pixel
        // page the row is 552 wide after the 24-pixel margins; the card stops at 480, and the two
        // stretches get 36 each, which centres it.
        row->addWidget(m_card, 100);
        row->addStretch(1);
        outer->addLayout(row);
        outer->addStretch(1);

        connect(m_retry, &QPushButton::clicked, this, [this] {
            // Retry replaces this screen from inside its own click, which replaceContent allows by
            // deleting the screen later.
            if (m_onRetry)
                m_onRetry();
        });
        connect(m_signOut, &QPushButton::clicked, this, [this] {
            // The gate follows the sign-in state and discards this screen.
            [](FirebaseAuthService service) -> QCoro::Task<void> {
                QCoro::Task<void> pending = service.signOut();
                co_await pending;
            }(m_authService);
        });
        retranslate();
    }

protected:
    bool event(QEvent* event) override
    {
        if (isTextRefresh(event))
            retranslate();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A new width can change whether both buttons fit side by side.
        updateButtonDirection();
    }

private:
    QLabel* makeLabel(const QString& key)
    {
        auto* label = new QLabel(m_card);
        label->setObjectName(key);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        return label;
    }

    void retranslate()
    {
        const AppLocalizations l10n = AppLocalizations::of(this);
        m_titleLabel->setText(l10n.text(m_title));
        m_messageLabel->setText(l10n.text(m_message));
        m_retry->setText(l10n.text(QStringLiteral("Retry")));
        m_signOut->setText(l10n.text(QStringLiteral("Sign out")));
        // The icon is drawn again at the current device pixel ratio, so a polish or reparenting
        // also refreshes it.
        m_icon->setPixmap(AppIcons::pixmap(QStringLiteral("admin_panel_settings"), 48,
                                           QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
        // Translated texts change the buttons' widths, so the direction is checked again.
        updateButtonDirection();
    }

    // The buttons stand side by side and wrap below each other when the card
    // is too narrow for both.
    void updateButtonDirection()
    {
        const int needed = m_retry->sizeHint().width() + m_signOut->sizeHint().width() + m_buttons->spacing();
        // Example: buttons 120 and 110 wide with spacing 12 need 242; a card with 280 pixels of
        // contents leaves 224, so the buttons stack.
        const int available = m_card->contentsRect().width() - 56;
        const auto direction = available >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_buttons->direction() != direction)
            m_buttons->setDirection(direction);
    }

    QString m_title;
    QString m_message;
    FirebaseAuthService m_authService;
    std::function<void()> m_onRetry;
    QFrame* m_card = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_signOut = nullptr;
};

// Returns English keys that AccessStateScreen looks up. Inactive user and inactive clinic share
// one title, and the four clinic and membership cases share another; authorized never gets a card,
// so its title is empty.
QString titleFor(SessionAccessDecision decision)
{
    switch (decision) {
    case SessionAccessDecision::authorized:
        return {};
    case SessionAccessDecision::profileMissing:
        return QStringLiteral("Account not provisioned");
    case SessionAccessDecision::userInactive:
    case SessionAccessDecision::clinicInactive:
        return QStringLiteral("Access disabled");
    case SessionAccessDecision::clinicNotAssigned:
    case SessionAccessDecision::clinicMissing:
    case SessionAccessDecision::membershipMissing:
    case SessionAccessDecision::membershipInactive:
        return QStringLiteral("Clinic access unavailable");
    }
    // Reached only with a value outside the listed enumerators.
    return {};
}

// One English key for each refusal, shown below the title from titleFor.
QString messageFor(SessionAccessDecision decision)
{
    switch (decision) {
    case SessionAccessDecision::authorized:
        return {};
    case SessionAccessDecision::profileMissing:
        return QStringLiteral("Your sign-in is valid, but no application profile exists. Ask an administrator to "
                              "provision your account.");
    case SessionAccessDecision::userInactive:
        return QStringLiteral("This staff profile is inactive. Contact a clinic administrator.");
    case SessionAccessDecision::clinicNotAssigned:
        return QStringLiteral("No default clinic is assigned to this profile.");
    case SessionAccessDecision::clinicMissing:
        return QStringLiteral("The assigned clinic could not be found.");
    case SessionAccessDecision::clinicInactive:
        return QStringLiteral("The assigned clinic is inactive.");
    case SessionAccessDecision::membershipMissing:
        return QStringLiteral("You do not have a membership for the assigned clinic.");
    case SessionAccessDecision::membershipInactive:
        return QStringLiteral("Your clinic membership is inactive.");
    }
    return {};
}

// Replaces the single child shown by a page; the previous one goes once the
// current event is done.
void replaceContent(QWidget* page, QPointer<QWidget>& current, QWidget* next)
{
    // The old child is taken before current is overwritten; a QPointer turns null when its widget
    // is already deleted, and then nothing is hidden.
    QWidget* previous = current;
    current = next;
    page->layout()->addWidget(next);
    if (previous) {
        previous->hide();
        // Deleted later, not at once: the switch is often made inside an event of the old child
        // (the Retry click), which must not be destroyed beneath it.
        previous->deleteLater();
    }
    next->show();
}

QVBoxLayout* makePageLayout(QWidget* page)
{
    // No margins or spacing, so the single child fills the page.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The access check of one signed-in user. It follows the user's profile,
// membership and clinic from the moment it is made: the workspace opens while
// the decision is authorized and closes the moment it is not, giving way to
// the access screen of the new decision (and opens again when access is
// given back). Retry starts the check afresh; a language change re-applies
// the texts of what it shows.
class AuthorizationLoader final : public QWidget {
public:
    AuthorizationLoader(QString uid, FirebaseAuthService authService, platform::Firestore firestore,
                        QWidget* parent = nullptr)
        : QWidget(parent), m_uid(std::move(uid)), m_authService(std::move(authService)),
          m_firestore(std::move(firestore))
    {
        setObjectName(QStringLiteral("authorization-loader"));
        setProperty("uid", m_uid);
        makePageLayout(this);
        startLoad();
    }

private:
    // What is shown, so that an event that changes nothing keeps it (a
    // clinic's settings saved, say, leave the open workspace as it is).
    struct Shown {
        // The kind is compared together with the decision, clinic and role, so a change in any of
        // them replaces the page, while equal snapshots keep it.
        enum class Kind { checking, workspace, denied, failed } kind = Kind::checking;
        SessionAccessDecision decision = SessionAccessDecision::authorized;
        QString clinicId;
        ClinicRole role = ClinicRole::staff;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void startLoad()
    {
        // Any earlier listener is cancelled first, so a Retry never leaves two subscriptions
        // feeding onAccess.
        m_subscription.cancel();
        // Shown{} is the checking kind; coming from a card of another kind, the loading screen
        // always replaces it.
        show(Shown{}, [this] { return new LoadingScreen(QStringLiteral("Checking clinic access..."), this); });
        try {
            // listen can also throw at once; the catch reports that as a failure.
            m_subscription = watchSessionAccess(m_firestore, m_uid)
                                 .listen([this](const SessionAccess& access) { onAccess(access); },
                                         [this](std::exception_ptr) { onFailure(); });
        } catch (...) {
            // A uid that names no profile: the check cannot be made.
            onFailure();
        }
    }

    void onAccess(const SessionAccess& access)
    {
        if (access.decision == SessionAccessDecision::authorized) {
            const QString clinicId = access.clinicId().value_or(QString());
            // An authorized access is taken to carry both the member and the clinic, which are
            // read without a check.
            const ClinicRole role = access.member->role;
            const QString clinicName = access.clinic->name;
            show(Shown{Shown::Kind::workspace, access.decision, clinicId, role},
                 [&] { return makeWorkspacePage(clinicId, clinicName, role, m_authService, m_firestore); });
            return;
        }
        const SessionAccessDecision decision = access.decision;
        // Denied snapshots carry no clinic or role, so repeated events with the same decision keep
        // the same card.
        show(Shown{Shown::Kind::denied, decision, {}, ClinicRole::staff}, [&] {
            return new AccessStateScreen(
                titleFor(decision), messageFor(decision), m_authService, [this] { startLoad(); }, this);
        });
    }

    // Any refused or impossible read: the check could not be made, and stops
    // until Retry.
    void onFailure()
    {
        // Cancelled so later events cannot replace the failure card before Retry.
        m_subscription.cancel();
        // The failed kind uses authorized only as a neutral decision; the kind alone tells it
        // apart.
        show(Shown{Shown::Kind::failed, SessionAccessDecision::authorized, {}, ClinicRole::staff}, [this] {
            return new AccessStateScreen(
                QStringLiteral("Unable to verify access"),
                QStringLiteral("The clinic connection could not be verified. Try again."), m_authService,
                [this] { startLoad(); }, this);
        });
    }

    void show(const Shown& next, const std::function<QWidget*()>& make)
    {
        // Without a current child, as at the first call or after it was deleted, the snapshot is
        // not compared and a page is always built.
        if (m_content && next == m_shown)
            return;
        m_shown = next;
        // make() runs only when the page changes, so an unchanged event builds no widget.
        replaceContent(this, m_content, make());
    }

    QString m_uid;
    FirebaseAuthService m_authService;
    platform::Firestore m_firestore;
    platform::Subscription m_subscription;
    Shown m_shown;
    QPointer<QWidget> m_content;
};

} // namespace

QWidget* makeWorkspacePage(const QString& clinicId, const QString& clinicName, ClinicRole role,
                           const FirebaseAuthService& authService, const platform::Firestore& firestore)
{
    // The workspace is the calendar page, given the clinic, its name, the member's role and the
    // services.
    return new CalendarPage(clinicId, clinicName, role, authService, firestore);
}

AuthGate::AuthGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("auth-gate"));
    makePageLayout(this);
    try {
        // Any std::logic_error while getting the default app or its services leaves the gate on a
        // loading screen with no subscription, since start() is never reached.
        const platform::CloudApp app = platform::CloudApp::defaultApp();
        m_authService.emplace(platform::AuthClient::forApp(app));
        m_firestore = app.firestore();
        m_userRepository.emplace(m_firestore);
        m_clinicRepository.emplace(m_firestore);
    } catch (const std::logic_error& e) {
        qDebug().noquote() << QStringLiteral("Authentication gate: no cloud app to sign in against: ") +
                                  QString::fromUtf8(e.what());
        showContent(new LoadingScreen(QStringLiteral("Restoring your session..."), this));
        return;
    }
    start();
}

AuthGate::AuthGate(FirebaseAuthService authService, platform::Firestore firestore, QWidget* parent)
    : QWidget(parent), m_authService(std::move(authService)), m_firestore(std::move(firestore)),
      m_userRepository(m_firestore), m_clinicRepository(m_firestore)
{
    setObjectName(QStringLiteral("auth-gate"));
    makePageLayout(this);
    // Injected services skip the default-app lookup and go straight to the auth state.
    start();
}

AuthGate::~AuthGate() = default;

void AuthGate::start()
{
    // A session restored when the client was made is there at once: the
    // gate goes straight to the access check.
    if (const auto user = m_authService->currentUser())
        onAuthState(user);
    else
        showContent(new LoadingScreen(QStringLiteral("Restoring your session..."), this));
    // Subscribed after the first state is shown, and a stream error counts as signed out.
    // onAuthState ignores repeats, so a stream that reports the current user again does not
    // rebuild the loader.
    m_stateSubscription = m_authService->authStateChanges().listen(
        [this](const std::optional<platform::AuthUser>& user) { onAuthState(user); },
        [this](std::exception_ptr) { onAuthState(std::nullopt); });
}

void AuthGate::onAuthState(const std::optional<platform::AuthUser>& user)
{
    if (!user) {
        // Already on the sign-in page: a repeated signed-out event keeps it.
        if (m_display == Display::signedOut)
            return;
        m_display = Display::signedOut;
        // The uid only counts together with Display::signedIn; it is cleared so it never names a
        // signed-out user.
        m_signedInUid.clear();
        showContent(new SignInPage(*m_authService, this));
        return;
    }
    // The same user keeps the check already made (or under way).
    if (m_display == Display::signedIn && m_signedInUid == user->uid)
        return;
    m_display = Display::signedIn;
    m_signedInUid = user->uid;
    // A different uid, or a sign-in after a sign-out, gets a new loader; replaceContent deletes
    // the previous loader later.
    showContent(new AuthorizationLoader(user->uid, *m_authService, m_firestore, this));
}

void AuthGate::showContent(QWidget* content)
{
    replaceContent(this, m_content, content);
}
