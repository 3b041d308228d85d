/*
 * The sign-in page: a scrollable, centred card holding a brand panel and an email and password
 * form that signs in or requests a password reset through the auth service. The constructor builds
 * the form once. The brand panel is rebuilt each time the page width crosses
 * wideLayoutMinimumWidth, which flips the card between side-by-side and stacked. All state (busy
 * flags, field errors, notice, error and its format values, password visibility) lives in members
 * and reaches the widgets only through refresh(). Every label made by addText is kept with its
 * untranslated key in m_texts, and retranslate() looks them all up again.
 */
#include "screens/sign_in/kestrova_sign_in.h"
#include "widgets/progress_spinner.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/olvex_logo.h"
#include "widgets/side_panel.h"

#include <QAction>
#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <exception>
#include <tuple>

namespace {

// Length of the fade-in of the submit button's content, run by refresh() each time the button
// changes look.
constexpr int kCrossFadeMs = 150;

// The three looks of the submit button. refresh() picks one and keeps it in m_submitLook, so it
// can tell when the look changes.
enum SubmitLook { ready, pending, succeeded };

// The page's card: it asks for its full maximum width, so the centring
// layout gives it all the width there is up to that maximum.
class Card final : public QFrame {
public:
    using QFrame::QFrame;
    // Only the width is replaced; the height stays whatever QFrame computes from the layout.
    [[nodiscard]] QSize sizeHint() const override
    {
        QSize hint = QFrame::sizeHint();
        hint.setWidth(maximumWidth());
        return hint;
    }
};

// Makes a fixed square label showing an icon tinted in the given colour. It is drawn at the
// parent's device pixel ratio so it stays sharp on high-density screens. These labels are not in
// m_texts and are never retranslated.
QLabel* iconLabel(QWidget* parent, const QString& icon, int size, QRgb color)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    label->setPixmap(AppIcons::pixmap(icon, size, QColor::fromRgb(color), parent->devicePixelRatioF()));
    return label;
}

} // namespace

SignInPage::SignInPage(FirebaseAuthService authService, QWidget* parent)
    : QWidget(parent), m_authService(std::move(authService))
{
    setObjectName(QStringLiteral("sign-in-page"));
    // The window colour is set through the palette with auto-fill, and the container gets the same
    // colour by stylesheet, so no other shade shows around the card.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgb(AppColors::background));
    setPalette(background);

    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sign-in-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With widgetResizable on, the container is sized to the viewport's width, so a narrow window
    // reflows the card instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(scroll);

    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("sign-in-container"));
    m_container->setStyleSheet(
        QStringLiteral("QWidget#sign-in-container { background: %1; }").arg(AppTheme::css(AppColors::background)));
    m_containerLayout = new QVBoxLayout(m_container);
    m_containerLayout->setContentsMargins(48, 48, 48, 48);
    // This stretch and the one added after the card centre it vertically in a tall window. In a
    // short window both collapse and the scroll area scrolls.
    m_containerLayout->addStretch(1);

    m_card = new Card(m_container);
    m_card->setObjectName(QStringLiteral("sign-in-card"));
    // Together with Card::sizeHint, this makes the card as wide as the container allows, up to
    // maximumCardWidth.
    m_card->setMaximumWidth(maximumCardWidth);
    m_card->setStyleSheet(
        QStringLiteral("QFrame#sign-in-card { background: %1; border: 1px solid %2; border-radius: 20px; }")
            .arg(AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline)));
    m_cardLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_cardLayout->setContentsMargins(8, 8, 8, 8);
    m_cardLayout->setSpacing(0);

    m_formPanel = new QWidget(m_card);
    m_formPanel->setObjectName(QStringLiteral("sign-in-form-panel"));
    m_formPanel->setStyleSheet(QStringLiteral("QWidget#sign-in-form-panel { background: transparent; }"));
    // Must run before the connects below, because it creates m_email, m_password, m_submit,
    // m_forgot and m_passwordToggle.
    buildForm(m_formPanel);

    m_containerLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    m_containerLayout->addStretch(1);
    scroll->setWidget(m_container);

    // Return in the password field submits, but not while a sign-in is running.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_signingIn)
            signIn();
    });
    // Return in the email field only moves focus on to the password.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_submit, &QPushButton::clicked, this, [this] { signIn(); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { resetPassword(); });
    connect(m_passwordToggle, &QAction::triggered, this, [this] { togglePasswordVisibility(); });

    // Starts in wide mode so the first panel is laid out side by side. The first resize then calls
    // updateLayoutMode, which rebuilds only if the width is under the threshold.
    m_wide = true;
    buildBrandPanel();
    // Set only after the first brand panel exists, so buildBrandPanel and event() skip retranslate
    // during construction. The constructor then fills the texts itself on the next lines.
    m_layoutBuilt = true;
    refresh();
    retranslate();
}

SignInPage::~SignInPage() = default;

// Turns an auth error code into an untranslated message key. Four codes share the one credentials
// message. Any other code, including an empty one, gets the generic message.
QString SignInPage::signInErrorMessage(const QString& code)
{
    if (code == QLatin1String("invalid-credential") || code == QLatin1String("invalid-login-credentials") ||
        code == QLatin1String("user-not-found") || code == QLatin1String("wrong-password"))
        return QStringLiteral("The email or password is incorrect.");
    if (code == QLatin1String("invalid-email"))
        return QStringLiteral("Enter a valid email address.");
    if (code == QLatin1String("user-disabled"))
        return QStringLiteral("This account has been disabled. Contact your clinic administrator.");
    if (code == QLatin1String("too-many-requests"))
        return QStringLiteral("Too many attempts. Please wait a few minutes and try again.");
    if (code == QLatin1String("network-request-failed"))
        return QStringLiteral("Can't reach the sign-in service. Check your internet connection.");
    return QStringLiteral("Unable to sign in right now. Please try again.");
}

// Rounds the wait up to whole minutes, never below one. For 61 s, (61 + 59) / 60 = 2 gives the
// plural key with minutes = 2. For 30 s or 0 s the result is 1, which gives the singular key and
// no values. The placeholder is filled later, in refresh().
std::pair<QString, FormatValues> SignInPage::lockedOutMessage(qint64 retryAfterSeconds)
{
    const qint64 minutes = std::max<qint64>(1, (retryAfterSeconds + 59) / 60);
    if (minutes == 1)
        return {QStringLiteral("Too many attempts. Please wait 1 minute and try again."), {}};
    return {QStringLiteral("Too many attempts. Please wait {minutes} minutes and try again."),
            {{QStringLiteral("minutes"), minutes}}};
}

// The reset's rate-limit message gives no wait time, unlike lockedOutMessage.
QString SignInPage::passwordResetErrorMessage(const QString& code)
{
    if (code == QLatin1String("invalid-email"))
        return QStringLiteral("Enter a valid email address.");
    if (code == QLatin1String("network-request-failed"))
        return QStringLiteral("Can't reach the sign-in service. Check your internet connection.");
    if (code == QLatin1String("too-many-requests"))
        return QStringLiteral("Too many reset attempts. Please wait and try again later.");
    return QStringLiteral("Unable to request a password reset right now.");
}

// Creates a wrapped plain-text label and records it in m_texts with its key. The label stays empty
// until retranslate() sets the looked-up text. Plain text keeps a translation from being read as
// markup.
QLabel* SignInPage::addText(QWidget* parent, const QString& key, const QFont& font, QRgb color)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(AppTheme::css(color)));
    m_texts.emplace_back(label, key);
    return label;
}

// Builds the form column inside the given panel. The equal outer stretches of weight 1 against the
// column's 100 give the column nearly all spare width until maximumFormWidth. Past that, the
// stretches share the rest and keep the column centred.
void SignInPage::buildForm(QWidget* panel)
{
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(32, 40, 32, 32);
    auto* column = new QWidget(panel);
    column->setObjectName(QStringLiteral("sign-in-form"));
    column->setMaximumWidth(maximumFormWidth);
    column->setStyleSheet(QStringLiteral("QWidget#sign-in-form { background: transparent; }"));
    panelLayout->addStretch(1);
    panelLayout->addWidget(column, 100);
    panelLayout->addStretch(1);

    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    auto* title = addText(column, QStringLiteral("Sign in to your account"),
                          AppFonts::font(AppFonts::plusJakartaSans, 24, 700), AppColors::onSurface);
    title->setObjectName(QStringLiteral("sign-in-title"));
    form->addWidget(title);
    form->addSpacing(6);
    auto* subtitle = addText(column, QStringLiteral("Please enter your professional credentials"),
                             AppFonts::font(AppFonts::inter, 14), AppColors::hintText);
    subtitle->setObjectName(QStringLiteral("sign-in-subtitle"));
    form->addWidget(subtitle);
    form->addSpacing(28);

    // The helpers capture column and form by reference and append to form in call order. The order
    // of calls below is therefore the order on screen.
    const auto fieldLabel = [&](const QString& key) {
        auto* label = addText(column, key, AppFonts::font(AppFonts::inter, 13, 600), AppColors::onSurface);
        form->addWidget(label);
        form->addSpacing(6);
    };
    // Field error labels start hidden and are not in m_texts. refresh() shows them and translates
    // m_emailError or m_passwordError itself.
    const auto fieldError = [&](const QString& objectName) {
        auto* label = new QLabel(column);
        label->setObjectName(objectName);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(AppFonts::font(AppFonts::inter, 12));
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::error)));
        label->hide();
        form->addSpacing(4);
        form->addWidget(label);
        return label;
    };
    const auto inputField = [&](const QString& objectName, const QString& icon) {
        auto* field = new QLineEdit(column);
        field->setObjectName(objectName);
        // Two pixels taller than AppTheme::buttonHeight.
        field->setMinimumHeight(AppTheme::buttonHeight + 2);
        field->setFont(AppFonts::font(AppFonts::inter, 14));
        field->addAction(AppIcons::icon(icon, QColor::fromRgb(AppColors::hintText)), QLineEdit::LeadingPosition);
        form->addWidget(field);
        return field;
    };

    fieldLabel(QStringLiteral("Email"));
    m_email = inputField(QStringLiteral("sign-in-email"), QStringLiteral("mail"));
    m_email->setPlaceholderText(QStringLiteral("doctor@yourclinic.com"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_emailErrorLabel = fieldError(QStringLiteral("sign-in-email-error"));
    form->addSpacing(18);

    fieldLabel(QStringLiteral("Password"));
    m_password = inputField(QStringLiteral("sign-in-password"), QStringLiteral("lock"));
    // Twelve bullet characters, not translated.
    m_password->setPlaceholderText(QString(12, QChar(0x2022)));
    m_password->setEchoMode(QLineEdit::Password);
    // The trailing action starts with no icon. refresh() gives it the icon, tooltip and text that
    // match m_obscurePassword.
    m_passwordToggle = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_passwordToggle->setObjectName(QStringLiteral("sign-in-password-toggle"));
    m_passwordErrorLabel = fieldError(QStringLiteral("sign-in-password-error"));
    form->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(column, QStringLiteral("lock_clock"), 16, AppColors::hintText));
    auto* session = addText(column, QStringLiteral("Session stays signed in on this device"),
                            AppFonts::font(AppFonts::inter, 12), AppColors::hintText);
    session->setObjectName(QStringLiteral("sign-in-session-note"));
    row->addWidget(session, 1);
    m_forgot = new QPushButton(column);
    m_forgot->setObjectName(QStringLiteral("sign-in-forgot-password"));
    // Its text and enabled state come from refresh(), which follows m_sendingReset.
    setButtonVariant(m_forgot, ButtonVariant::text);
    m_forgot->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_forgot);
    form->addLayout(row);
    form->addSpacing(14);

    m_noticeBox = new InlineMessage(QString(), QStringLiteral("check_circle"), QColor::fromRgb(AppColors::noticeText),
                                    QColor::fromRgb(AppColors::noticeGround), column);
    m_noticeBox->setObjectName(QStringLiteral("sign-in-notice"));
    m_noticeBox->hide();
    form->addWidget(m_noticeBox);
    // Spacer shown only when the notice and the error box are both visible, putting 8 px between
    // them.
    m_boxGap = new QWidget(column);
    m_boxGap->setFixedHeight(8);
    m_boxGap->hide();
    form->addWidget(m_boxGap);
    m_errorBox = InlineMessage::error(QString(), column);
    m_errorBox->setObjectName(QStringLiteral("sign-in-error"));
    m_errorBox->hide();
    form->addWidget(m_errorBox);
    form->addSpacing(12);

    m_submit = new QPushButton(column);
    m_submit->setObjectName(QStringLiteral("sign-in-submit"));
    m_submit->setFixedHeight(42);
    m_submit->setCursor(Qt::PointingHandCursor);
    // The button carries its own layout with a content widget. That widget ignores the mouse, so
    // clicks on the label, icon or spinner still reach the button.
    auto* submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(12, 0, 12, 0);
    m_submitContent = new QWidget(m_submit);
    m_submitContent->setObjectName(QStringLiteral("sign-in-submit-content"));
    m_submitContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_submitContent->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* content = new QHBoxLayout(m_submitContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addStretch(1);
    // The spinner and the icon take turns being visible, one look at a time. The icon is added
    // after the label, so it sits after the text.
    m_submitSpinner = new ProgressSpinner(16, QColor::fromRgb(AppColors::onPrimary), m_submitContent);
    m_submitSpinner->setObjectName(QStringLiteral("sign-in-submit-spinner"));
    content->addWidget(m_submitSpinner);
    m_submitIcon = new QLabel(m_submitContent);
    m_submitIcon->setObjectName(QStringLiteral("sign-in-submit-icon"));
    m_submitIcon->setFixedSize(18, 18);
    m_submitLabel = new QLabel(m_submitContent);
    m_submitLabel->setObjectName(QStringLiteral("sign-in-submit-label"));
    m_submitLabel->setTextFormat(Qt::PlainText);
    m_submitLabel->setFont(AppFonts::font(AppFonts::inter, 14, 600));
    m_submitLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::onPrimary)));
    content->addWidget(m_submitLabel);
    content->addWidget(m_submitIcon);
    content->addStretch(1);
    submitLayout->addWidget(m_submitContent);
    // Starts fully opaque; refresh() animates this effect's opacity from 0 to 1 whenever the look
    // changes.
    auto* fade = new QGraphicsOpacityEffect(m_submitContent);
    fade->setOpacity(1.0);
    m_submitContent->setGraphicsEffect(fade);
    form->addWidget(m_submit);
    form->addSpacing(16);

    auto* help = addText(column, QStringLiteral("Trouble signing in? Contact your clinic's Olvex administrator."),
                         AppFonts::font(AppFonts::inter, 12), AppColors::hintText);
    help->setObjectName(QStringLiteral("sign-in-help"));
    help->setAlignment(Qt::AlignHCenter);
    form->addWidget(help);
    form->addSpacing(28);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    footer->addStretch(1);
    footer->addWidget(iconLabel(column, QStringLiteral("shield"), 16, AppColors::hintText));
    auto* footerText = addText(column, QStringLiteral("Secure healthcare management system"),
                               AppFonts::font(AppFonts::inter, 12), AppColors::hintText);
    footerText->setObjectName(QStringLiteral("sign-in-footer"));
    // The footer stays on one line, centred with its icon by the stretches on both sides.
    footerText->setWordWrap(false);
    footer->addWidget(footerText);
    footer->addStretch(1);
    form->addLayout(footer);
    // Keeps the form at the top when the column is taller than its content.
    form->addStretch(1);
}

// The brand panel, made afresh for each layout: beside the form it is at
// least 640 px high with the headline floating in the middle; above the form
// at least 430 px with fixed gaps.
void SignInPage::buildBrandPanel()
{
    // Before the old panel is deleted, m_texts drops every entry whose label is null or lies
    // inside that panel. Otherwise retranslate() would reach labels that no longer exist.
    if (m_brandPanel) {
        const QWidget* old = m_brandPanel;
        std::erase_if(m_texts, [old](const auto& entry) { return !entry.first || old->isAncestorOf(entry.first); });
        delete m_brandPanel;
    }
    auto* panel = new QFrame(m_card);
    m_brandPanel = panel;
    panel->setObjectName(QStringLiteral("sign-in-brand-panel"));
    // Exposes the current mode as a dynamic property of the panel.
    panel->setProperty("wide", m_wide);
    panel->setMinimumHeight(m_wide ? 640 : 430);
    panel->setStyleSheet(QStringLiteral("QFrame#sign-in-brand-panel { border: none; border-radius: 16px; "
                                        "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                             .arg(AppTheme::css(AppColors::brandRed), AppTheme::css(AppColors::brandDeep)));
    auto* layout = new QVBoxLayout(panel);
    // Wide mode uses 40 px margins with 36 at the bottom; stacked mode uses 28 all round.
    layout->setContentsMargins(m_wide ? 40 : 28, m_wide ? 40 : 28, m_wide ? 40 : 28, m_wide ? 36 : 28);
    layout->setSpacing(0);

    // Brand row.
    auto* brand = new QHBoxLayout;
    brand->setSpacing(12);
    auto* logo = new OlvexLogo(48, 40, panel);
    brand->addWidget(logo, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* product = new QLabel(QStringLiteral("Olvex"), panel);
    product->setObjectName(QStringLiteral("sign-in-product-name"));
    product->setTextFormat(Qt::PlainText);
    product->setFont(AppFonts::font(AppFonts::plusJakartaSans, 20, 700));
    product->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::onPrimary)));
    names->addWidget(product);
    auto* tagline = addText(panel, QStringLiteral("CLINIC MANAGEMENT"), AppFonts::font(AppFonts::inter, 11, 600),
                            AppColors::onBrandSoft);
    tagline->setWordWrap(false);
    names->addWidget(tagline);
    brand->addLayout(names);
    brand->addStretch(1);
    layout->addLayout(brand);

    // In wide mode the two stretches split the spare height, which keeps the headline block
    // floating between the brand row and the bottom line. In stacked mode fixed gaps of 36 and 26
    // are used instead.
    if (m_wide)
        layout->addStretch(1);
    else
        layout->addSpacing(36);

    auto* headline = addText(panel, QStringLiteral("Smarter clinic management, better patient experiences."),
                             AppFonts::font(AppFonts::plusJakartaSans, m_wide ? 30 : 24, 700), AppColors::onPrimary);
    headline->setObjectName(QStringLiteral("sign-in-headline"));
    layout->addWidget(headline);
    layout->addSpacing(14);
    auto* lead =
        addText(panel, QStringLiteral("Manage appointments, patients, visits, and feedback from one simple workspace."),
                AppFonts::font(AppFonts::inter, 15), AppColors::onBrandSoft);
    layout->addWidget(lead);
    layout->addSpacing(24);

    // One row per feature, each a check icon aligned to the top of its wrapped text.
    for (const QString& key :
         {QStringLiteral("Easy appointment management"), QStringLiteral("Centralized patient & visit records"),
          QStringLiteral("AI-powered patient feedback")}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(iconLabel(panel, QStringLiteral("check_circle"), 18, AppColors::onPrimary), 0, Qt::AlignTop);
        line->addWidget(addText(panel, key, AppFonts::font(AppFonts::inter, 14, 500), AppColors::onPrimary), 1);
        layout->addLayout(line);
        layout->addSpacing(10);
    }

    if (m_wide)
        layout->addStretch(1);
    else
        layout->addSpacing(26);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(iconLabel(panel, QStringLiteral("local_hospital"), 18, AppColors::onBrandSoft));
    bottom->addWidget(addText(panel, QStringLiteral("Built for better patient care"),
                              AppFonts::font(AppFonts::inter, 13), AppColors::onBrandSoft),
                      1);
    layout->addLayout(bottom);

    // The form panel is taken out and added back after the new panel, so the brand panel always
    // comes first: on the left in wide mode, on top when stacked. The 45:55 weights share the
    // width only in wide mode.
    m_cardLayout->removeWidget(m_formPanel);
    m_cardLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_cardLayout->addWidget(panel, m_wide ? 45 : 0);
    m_cardLayout->addWidget(m_formPanel, m_wide ? 55 : 0);
    // The margins around the card shrink from 48 to 16 px in stacked mode.
    m_containerLayout->setContentsMargins(m_wide ? 48 : 16, m_wide ? 48 : 16, m_wide ? 48 : 16, m_wide ? 48 : 16);
    // The new panel's labels have no text yet. retranslate() fills them and then calls refresh().
    if (m_layoutBuilt)
        retranslate();
    // A child created after its parent is already visible must be shown explicitly.
    panel->show();
}

void SignInPage::updateLayoutMode()
{
    // A width exactly equal to wideLayoutMinimumWidth counts as wide. The panel is rebuilt only
    // when the mode actually flips, not on every resize.
    const bool wide = width() >= wideLayoutMinimumWidth;
    if (wide == m_wide)
        return;
    m_wide = wide;
    buildBrandPanel();
}

void SignInPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayoutMode();
}

bool SignInPage::event(QEvent* event)
{
    switch (event->type()) {
    // Texts are looked up again on a language change, on reparenting and at polish, because the
    // lookup is made from this widget.
    case QEvent::LanguageChange:
    case QEvent::ParentChange:
    case QEvent::Polish:
        if (m_layoutBuilt)
            retranslate();
        break;
    default:
        break;
    }
    // Every event still goes to QWidget, and its result is returned unchanged.
    return QWidget::event(event);
}

void SignInPage::retranslate()
{
    // Labels that are null are skipped; the rest get their key's text in the current language.
    const AppLocalizations l10n = AppLocalizations::of(this);
    for (const auto& [label, key] : m_texts) {
        if (label)
            label->setText(l10n.text(key));
    }
    refresh();
}

// Applies the state to the controls; messages are looked up as they are shown.
void SignInPage::refresh()
{
    // Field errors, the notice and the error are kept as untranslated keys and translated here as
    // they are shown.
    const AppLocalizations l10n = AppLocalizations::of(this);

    m_emailErrorLabel->setVisible(m_emailError.has_value());
    m_emailErrorLabel->setText(m_emailError ? l10n.text(*m_emailError) : QString());
    m_passwordErrorLabel->setVisible(m_passwordError.has_value());
    m_passwordErrorLabel->setText(m_passwordError ? l10n.text(*m_passwordError) : QString());

    // While the password is hidden, the toggle shows the "visibility" icon and the "Show password"
    // tooltip; when shown, the opposite.
    m_password->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    m_passwordToggle->setIcon(
        AppIcons::icon(m_obscurePassword ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                       QColor::fromRgb(AppColors::hintText)));
    m_passwordToggle->setToolTip(
        l10n.text(m_obscurePassword ? QStringLiteral("Show password") : QStringLiteral("Hide password")));
    // The action's text is the same as its tooltip.
    m_passwordToggle->setText(m_passwordToggle->toolTip());

    // While a reset is being sent, the link reads "Sending..." and is disabled, so it cannot be
    // clicked again.
    m_forgot->setText(l10n.text(m_sendingReset ? QStringLiteral("Sending...") : QStringLiteral("Forgot password?")));
    m_forgot->setEnabled(!m_sendingReset);

    m_noticeBox->setMessage(m_notice.value_or(QString()));
    m_noticeBox->setVisible(m_notice.has_value());
    // A message with placeholders is filled in the interface language here;
    // the box's own lookup leaves the filled text as it is.
    m_errorBox->setMessage(m_error && !m_errorValues.isEmpty()
                               ? AppLocalizations::of(this).format(*m_error, m_errorValues)
                               : m_error.value_or(QString()));
    m_errorBox->setVisible(m_error.has_value());
    m_boxGap->setVisible(m_notice.has_value() && m_error.has_value());

    // Signing in takes priority over signed in. signIn() clears m_signedIn when it starts, so the
    // two are not both set by that path.
    const int look = m_signingIn ? pending : m_signedIn ? succeeded : ready;
    // The button turns to the success colour only while m_signedIn is true. Hover darkens
    // whichever colour is in use by 10 percent.
    const QRgb buttonColor = m_signedIn ? AppColors::successText : AppColors::brandRed;
    m_submit->setStyleSheet(
        QStringLiteral("QPushButton#sign-in-submit { background: %1; border: none; border-radius: %2px; }"
                       "QPushButton#sign-in-submit:hover { background: %3; }"
                       "QPushButton#sign-in-submit:disabled { background: %1; }")
            .arg(AppTheme::css(buttonColor))
            .arg(AppTheme::controlRadius)
            .arg(QColor::fromRgb(buttonColor).darker(110).name(QColor::HexRgb)));
    // Disabled only while signing in. The :disabled rule keeps the normal background, so only the
    // spinner and label show the busy state.
    m_submit->setEnabled(!m_signingIn);
    m_submitSpinner->setVisible(look == pending);
    m_submitIcon->setVisible(look != pending);
    // The icon comes from the back arrow. In left-to-right layouts it is mirrored so it points
    // forward; in right-to-left it is used as drawn. While pending the icon is hidden and its
    // pixmap is left as it was.
    if (look == ready) {
        QPixmap arrow = AppIcons::pixmap(QStringLiteral("arrow_back"), 18, QColor::fromRgb(AppColors::onPrimary),
                                         devicePixelRatioF());
        // The forward arrow points to where the text runs.
        if (layoutDirection() == Qt::LeftToRight)
            arrow = arrow.transformed(QTransform().scale(-1, 1));
        m_submitIcon->setPixmap(arrow);
    } else if (look == succeeded) {
        m_submitIcon->setPixmap(AppIcons::pixmap(QStringLiteral("check_circle"), 18,
                                                 QColor::fromRgb(AppColors::onPrimary), devicePixelRatioF()));
    }
    m_submitLabel->setText(l10n.text(look == pending     ? QStringLiteral("Signing in...")
                                     : look == succeeded ? QStringLiteral("Signed in")
                                                         : QStringLiteral("Sign in")));
    // The accessible name follows the visible label, for example "Signing in...".
    m_submit->setAccessibleName(m_submitLabel->text());
    // m_submitLook holds -1 until the first refresh, so the first look appears without a fade.
    // Later changes fade the content in over kCrossFadeMs. The animation is parented to the
    // content and deletes itself when it stops.
    if (m_submitLook != -1 && look != m_submitLook) {
        auto* animation = new QPropertyAnimation(m_submitContent->graphicsEffect(), "opacity", m_submitContent);
        animation->setDuration(kCrossFadeMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_submitLook = look;
}

void SignInPage::togglePasswordVisibility()
{
    m_obscurePassword = !m_obscurePassword;
    refresh();
}

// Only empty fields are refused. The email is trimmed first, so a field of blanks counts as empty,
// but "   " is accepted as a password.
bool SignInPage::validate()
{
    m_emailError.reset();
    m_passwordError.reset();
    if (m_email->text().trimmed().isEmpty())
        m_emailError = QStringLiteral("Enter your email address");
    // Blanks are a password like any other text.
    if (m_password->text().isEmpty())
        m_passwordError = QStringLiteral("Enter your password");
    refresh();
    // Refresh runs either way, so old field messages disappear as soon as they no longer apply.
    return !m_emailError && !m_passwordError;
}

QCoro::Task<void> SignInPage::signIn()
{
    // validate() runs before the busy check, so the field messages are updated even when a sign-in
    // is already running.
    if (!validate() || m_signingIn)
        co_return;
    m_signingIn = true;
    // Clears the previous outcome so the error box hides while the request is pending.
    m_signedIn = false;
    m_error.reset();
    m_errorValues.clear();
    refresh();

    // The page may be destroyed while the call is awaited. The QPointer tells the code after the
    // await whether members may still be touched.
    const QPointer self(this);
    std::optional<QString> failure;
    FormatValues failureValues;
    try {
        // The email is sent trimmed; the password is sent exactly as typed.
        QCoro::Task<void> pending = m_authService.signIn(m_email->text().trimmed(), m_password->text());
        co_await pending;
    } catch (const platform::AuthException& e) {
        qDebug().noquote() << QStringLiteral("Sign-in failed: ") + e.code();
        failure = signInErrorMessage(e.code());
        // A lock-out says how long it lasts, so the person knows when to try.
        if (e.code() == QLatin1String("too-many-requests") && e.retryAfterSeconds())
            std::tie(failure, failureValues) = lockedOutMessage(*e.retryAfterSeconds());
    } catch (const std::exception& e) {
        // Any other exception is logged with its text but shown only as the generic message.
        qDebug().noquote() << QStringLiteral("Sign-in failed: ") + QString::fromUtf8(e.what());
        failure = QStringLiteral("Unable to sign in right now. Please try again.");
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Sign-in failed: unknown error");
        failure = QStringLiteral("Unable to sign in right now. Please try again.");
    }
    // The gate replaces the page as soon as the sign-in state changes.
    if (!self)
        co_return;
    // Cleared on both success and failure before the outcome is shown.
    m_signingIn = false;
    if (failure) {
        m_error = failure;
        m_errorValues = failureValues;
        refresh();
        co_return;
    }
    // After success the button shows "Signed in" for signedInFeedbackMs and then returns to ready.
    // The timer is tied to this page, so it does not fire after the page is gone.
    m_signedIn = true;
    refresh();
    QTimer::singleShot(signedInFeedbackMs, this, [this] {
        m_signedIn = false;
        refresh();
    });
}

// A second request is ignored while one is in flight. The email check only asks for an '@', so
// "a@" passes and is left to the service to refuse.
QCoro::Task<void> SignInPage::resetPassword()
{
    if (m_sendingReset)
        co_return;
    const QString email = m_email->text().trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        // A local validation error clears any earlier notice, so only the error box is shown.
        m_notice.reset();
        m_error = QStringLiteral("Enter a valid email address before requesting a reset.");
        m_errorValues.clear();
        refresh();
        co_return;
    }
    m_sendingReset = true;
    m_error.reset();
    m_errorValues.clear();
    m_notice.reset();
    refresh();

    // Guards against the page being destroyed during the await, as in signIn().
    const QPointer self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> pending = m_authService.sendPasswordResetEmail(email);
        co_await pending;
    } catch (const platform::AuthException& e) {
        qDebug().noquote() << QStringLiteral("Password reset failed: ") + e.code();
        failure = passwordResetErrorMessage(e.code());
    } catch (...) {
        failure = QStringLiteral("Unable to request a password reset right now.");
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failure;
        m_errorValues.clear();
    } else
        m_notice = QStringLiteral("If an account is associated with that email, reset instructions have been sent.");
    // The busy flag is cleared on both paths before a single refresh shows the outcome.
    m_sendingReset = false;
    refresh();
}
