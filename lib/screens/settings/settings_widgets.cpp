/*
 * Defines reusable settings-page widgets that keep their display texts as English keys and
 * re-render them through AppLocalizations in a private retranslate(). Each widget calls
 * retranslate() at construction, after every setter, and on QEvent::LanguageChange, so the shown
 * text always matches both its stored state and the current language. The text field and the
 * choice field mark their input as failing through setFieldError, which flips an "error" dynamic
 * property that the theme's style sheet reacts to. ToggleSwitch is a checkable button painted by
 * hand, and its knob side depends on both the checked state and the layout direction.
 */
#include "screens/settings/settings_widgets.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/choice_box.h"
#include "widgets/labels.h"
#include "widgets/status_badges.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Captions are 13px semibold in the on-surface colour; small help and error lines below use
    // 12px regular.
    label->setFont(AppFonts::font(AppFonts::inter, 13, 600));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::onSurface)));
    return label;
}

QLabel* smallLine(QWidget* parent, QRgb color)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Word wrap lets long validation messages grow downwards instead of widening the field.
    label->setWordWrap(true);
    label->setFont(AppFonts::font(AppFonts::inter, 12, 400));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(color)));
    // Help and messages start at the start edge, whatever their own script.
    alignToStart(label);
    return label;
}

} // namespace

void setFieldError(QWidget* field, bool failing)
{
    // Returning early when nothing changes avoids a repolish and repaint on every refresh.
    if (field->property("error").toBool() == failing)
        return;
    field->setProperty("error", failing);
    // Style sheet selectors on dynamic properties are not re-evaluated when a property changes, so
    // the widget is unpolished and polished again to pick up the error border.
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

// ---- switch -------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A fixed size policy pins the switch to its 44 by 26 size hint, which the geometry in
    // paintEvent relies on.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return {44, 26};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For the 44 by 26 hint the track runs from x 2 to 42 and from y 3 to 23, a 40 by 20 pill
    // whose corner radius of 10 rounds both ends fully.
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const bool on = isChecked();
    QColor trackColor = on ? QColor::fromRgb(AppColors::brandRed) : QColor::fromRgb(AppColors::outline);
    if (!isEnabled())
        trackColor.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Here that is 20 - 4 = 16, giving a 2px inset inside the track on every side.
    const qreal knob = track.height() - 4;
    // The knob stands at the end when on (the right in English, the left in Arabic).
    const bool atRight = on != isRightToLeft();
    // With the hint size the knob's left edge is 42 - 2 - 16 = 24 at the right, or 2 + 2 = 4 at
    // the left, with its top at y 5.
    const qreal x = atRight ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor::fromRgb(AppColors::surface));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgb(AppColors::brandRed), 1.5));
        // The focus ring is inset by half its 1.5px pen, so the stroke stays inside the widget
        // rectangle.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 1.75, -0.75, -1.75), 12, 12);
    }
}

// ---- section card ------------------------------------------------------------------

SettingsSectionCard::SettingsSectionCard(const QString& key, const QString& icon, QString title, QString description,
                                         QWidget* parent)
    : QFrame(parent), m_title(std::move(title)), m_description(std::move(description))
{
    // The key becomes the object name, which scopes the QFrame#key style below to this card alone,
    // so nested frames do not inherit the border.
    setObjectName(key);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                      .arg(key, AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline))
                      .arg(AppTheme::dialogRadius));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* iconTile = new QLabel(this);
    iconTile->setFixedSize(40, 40);
    iconTile->setAlignment(Qt::AlignCenter);
    iconTile->setPixmap(AppIcons::pixmap(icon, 22, QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
    // The icon tile uses a 9% tint of the brand red behind a full-strength brand-red icon.
    iconTile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                .arg(AppTheme::tint(AppColors::brandRed, 0.09).name(QColor::HexArgb)));
    head->addWidget(iconTile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_titleLabel = titleLabel(QString(), this);
    titleRow->addWidget(m_titleLabel, 1);
    m_chip = new StatusChip(this);
    // The chip stays hidden until a caller fills it through chip() and shows it.
    m_chip->hide();
    titleRow->addWidget(m_chip, 0, Qt::AlignTop);
    texts->addLayout(titleRow);
    m_descriptionLabel = mutedLabel(QString(), this);
    m_descriptionLabel->setWordWrap(true);
    texts->addWidget(m_descriptionLabel);
    head->addLayout(texts, 1);
    layout->addLayout(head);

    // Callers add their rows to this layout through content(); it sits under the header with the
    // same 16px spacing.
    m_content = new QVBoxLayout;
    m_content->setSpacing(16);
    layout->addLayout(m_content);
    // The labels are created empty, so this first call fills them from the stored keys.
    retranslate();
}

void SettingsSectionCard::setTitleText(const QString& title, const QString& description)
{
    m_title = title;
    m_description = description;
    // Both texts go through retranslate() like the constructor's, and they are looked up again on
    // each language change.
    retranslate();
}

void SettingsSectionCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SettingsSectionCard::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_titleLabel->setText(loc.text(m_title));
    m_descriptionLabel->setText(loc.text(m_description));
}

// ---- text field --------------------------------------------------------------------

SettingsTextField::SettingsTextField(const QString& key, QString label, QWidget* parent)
    : QWidget(parent), m_label(std::move(label))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_labelLabel = captionLabel(this);
    layout->addWidget(m_labelLabel);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(key);
    // The buddy lets the caption's mnemonic move focus into the line edit.
    m_labelLabel->setBuddy(m_edit);
    layout->addWidget(m_edit);
    m_helpLabel = smallLine(this, AppColors::secondaryText);
    m_helpLabel->hide();
    layout->addWidget(m_helpLabel);
    m_errorLabel = smallLine(this, AppColors::error);
    // Deriving the error label's name from the key lets a lookup find a field's message, for
    // example "clinic-name-error" for the key "clinic-name".
    m_errorLabel->setObjectName(key + QStringLiteral("-error"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    retranslate();
}

void SettingsTextField::setHint(QString hint, bool translated)
{
    m_hint = std::move(hint);
    // When translated is false the hint is shown exactly as given, without a lookup.
    m_translateHint = translated;
    retranslate();
}

void SettingsTextField::setHelp(QString help)
{
    m_help = std::move(help);
    retranslate();
}

void SettingsTextField::setLeadingIcon(const QString& icon)
{
    m_leadingIcon = icon;
    // Each call adds another action to the line edit, and m_leadingAction keeps the latest one.
    m_leadingAction =
        m_edit->addAction(AppIcons::icon(icon, QColor::fromRgb(AppColors::iconForeground)), QLineEdit::LeadingPosition);
}

QAction* SettingsTextField::setTrailingIcon(const QString& icon)
{
    m_trailingIcon = icon;
    m_trailingAction = m_edit->addAction(AppIcons::icon(icon, QColor::fromRgb(AppColors::iconForeground)),
                                         QLineEdit::TrailingPosition);
    // The action is returned so the caller can connect its triggered signal; retranslate() gives
    // it the field label as its tooltip.
    return m_trailingAction;
}

void SettingsTextField::setError(const std::optional<QString>& message)
{
    m_error = message;
    // The border state changes before retranslate(), which shows or hides the message and the help
    // line.
    setFieldError(m_edit, message.has_value());
    retranslate();
}

void SettingsTextField::setText(const QString& text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

void SettingsTextField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SettingsTextField::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const QString label = loc.text(m_label);
    m_labelLabel->setText(label);
    m_edit->setAccessibleName(label);
    m_edit->setPlaceholderText(m_translateHint ? loc.text(m_hint) : m_hint);
    m_helpLabel->setText(loc.text(m_help));
    // Help and error never show together: an error replaces the help line, and the help line
    // returns when the error is cleared to nullopt.
    m_helpLabel->setVisible(!m_help.isEmpty() && !m_error);
    if (m_trailingAction)
        m_trailingAction->setToolTip(label);
    if (m_error) {
        m_errorLabel->setText(loc.text(*m_error));
        m_errorLabel->show();
    } else {
        // The error text is cleared as well as hidden, so no stale message is left for a later
        // lookup.
        m_errorLabel->clear();
        m_errorLabel->hide();
    }
}

// ---- choice field ------------------------------------------------------------------

SettingsChoiceField::SettingsChoiceField(QString label, QWidget* parent) : QWidget(parent), m_label(std::move(label))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_labelLabel = captionLabel(this);
    layout->addWidget(m_labelLabel);
    // The caption's buddy is the ChoiceBox itself, and combo() hands it out as a QComboBox.
    m_combo = new ChoiceBox(this);
    m_labelLabel->setBuddy(m_combo);
    layout->addWidget(m_combo);
    m_errorLabel = smallLine(this, AppColors::error);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    retranslate();
}

void SettingsChoiceField::setError(const std::optional<QString>& message)
{
    m_error = message;
    setFieldError(m_combo, message.has_value());
    retranslate();
}

void SettingsChoiceField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SettingsChoiceField::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const QString label = loc.text(m_label);
    m_labelLabel->setText(label);
    m_combo->setAccessibleName(label);
    // With no error the label is given an empty lookup and hidden, so a later setError only has to
    // change m_error.
    m_errorLabel->setText(loc.text(m_error.value_or(QString())));
    m_errorLabel->setVisible(m_error.has_value());
}
