/*
 * Builds the two per-device preference widgets for the settings page: a card whose switch mirrors
 * a shared boolean notifier for the current clinic and user, and a two-segment bar that switches
 * the interface language. NotificationSoundSection never changes its switch directly. A click
 * reverts the switch, asks for the value to be stored, and waits for the notifier's changed signal
 * to move it. bind() swaps the notifier and starts a load, and a generation counter lets only the
 * newest load mark the switch usable. LanguageSwitchBar hands the chosen code to the nearest
 * locale controller and reads the checked segment back from that controller in refresh().
 */
#include "screens/settings/settings_device_preferences.h"

#include "core/errors.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/localization/app_localizations.h"
#include "core/notifications/notification_sound_settings.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/settings/settings_widgets.h"
#include "widgets/labels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

// ---- notification sound -----------------------------------------------------------

NotificationSoundSection::NotificationSoundSection(QString clinicId, QString userId,
                                                   std::function<void(const QString&)> showMessage, QWidget* parent)
    : QWidget(parent), m_showMessage(std::move(showMessage))
{
    // Zero margins let the card fill the section edge to edge, so the card's own margins set the
    // spacing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new SettingsSectionCard(QStringLiteral("notification-sound-section"),
                                     QStringLiteral("notifications_active"), QStringLiteral("Notification sound"),
                                     QStringLiteral("Choose whether new staff notifications play a sound."), this);
    layout->addWidget(m_card);

    auto* line = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(m_card);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppFonts::font(AppFonts::inter, 14, 600));
    texts->addWidget(m_title);
    m_subtitle = mutedLabel(QString(), m_card, 12);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    // The stretch factor of 1 gives the texts the spare width, which keeps the switch at its fixed
    // size against the end edge.
    line->addLayout(texts, 1);
    m_switch = new ToggleSwitch(m_card);
    m_switch->setObjectName(QStringLiteral("notification-sound-switch"));
    // The buddy ties the title label to the switch for keyboard and accessibility purposes;
    // retranslate also copies the title into the switch's accessible name.
    m_title->setBuddy(m_switch);
    line->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_card->content()->addLayout(line);

    // The switch shows the stored value: a click asks for the new one, and
    // the switch follows once it is stored.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        // The button has already flipped itself by the time clicked fires, so refresh() puts it
        // back to the notifier's value first. setSound then stores the new value, and the
        // notifier's changed signal connected in bind() moves the switch once storage succeeds.
        refresh();
        setSound(checked);
    });
    // The texts are set before bind(), so refresh() and load() run on a fully built widget.
    retranslate();
    bind(std::move(clinicId), std::move(userId));
}

void NotificationSoundSection::bind(const QString& clinicId, const QString& userId)
{
    m_clinicId = clinicId;
    m_userId = userId;
    // Clearing the flag disables the switch, through refresh() below, until this clinic and user's
    // stored value has arrived.
    m_loaded = false;
    // Dropping the old connection stops the previous notifier from moving the switch once it
    // belongs to another clinic or user.
    disconnect(m_notifierConnection);
    m_notifier = NotificationSoundSettings::listenable(m_userId, m_clinicId);
    m_notifierConnection = connect(m_notifier, &BoolNotifier::changed, this, [this]() { refresh(); });
    refresh();
    // The returned task is not awaited; the load continues on its own, and its result arrives
    // through the notifier and the generation check in load().
    load();
}

QCoro::Task<void> NotificationSoundSection::load()
{
    // Each call takes a new number. If bind() runs for clinic A (generation 1) and then clinic B
    // (generation 2), A's late completion sees 1 != 2 and leaves m_loaded alone.
    const int generation = ++m_loadGeneration;
    const QPointer self(this);
    try {
        auto loading = NotificationSoundSettings::load(m_userId, m_clinicId);
        co_await std::move(loading);
    } catch (...) {
        // A failed load is only logged; the code below still marks the section loaded, so the
        // switch becomes usable and shows whatever the notifier holds.
        qDebug().noquote() << QStringLiteral("Notification sound preference load failed: ") +
                                  errorText(std::current_exception());
    }
    // A later bind started its own load.
    if (!self || generation != m_loadGeneration)
        co_return;
    // !self is tested before m_loadGeneration is read, so a widget destroyed during the await is
    // never touched.
    m_loaded = true;
    refresh();
}

QCoro::Task<void> NotificationSoundSection::setSound(bool enabled)
{
    const QPointer self(this);
    try {
        // Nothing is changed locally here, and on success the switch moves only when the notifier
        // reports the stored value.
        auto saving = NotificationSoundSettings::setEnabled(m_userId, m_clinicId, enabled);
        co_await std::move(saving);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Notification sound preference save failed: ") +
                                  errorText(std::current_exception());
        // After a failed save the switch already shows the old stored value, because the click
        // handler reverted it. The message is only sent while the widget still exists.
        if (self && m_showMessage)
            m_showMessage(QStringLiteral("Could not save the notification sound preference."));
    }
}

void NotificationSoundSection::refresh()
{
    // Without a notifier the switch shows on, which matches the subtitle's "On by default".
    const bool value = m_notifier ? m_notifier->value() : true;
    // setChecked emits toggled but not clicked, so updating the switch here never loops back into
    // setSound.
    if (m_switch->isChecked() != value)
        m_switch->setChecked(value);
    // The switch stays disabled until load() finishes for the current binding, which stops a click
    // from racing the first read.
    m_switch->setEnabled(m_loaded);
}

void NotificationSoundSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void NotificationSoundSection::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Play sound for new notifications")));
    m_subtitle->setText(loc.text(QStringLiteral("On by default. Your choice is saved on this device.")));
    // The switch has no text of its own, so the translated title doubles as its accessible name
    // and tooltip.
    m_switch->setAccessibleName(m_title->text());
    m_switch->setToolTip(m_title->text());
}

// ---- language ---------------------------------------------------------------------

LanguageSwitchBar::LanguageSwitchBar(QWidget* parent) : QWidget(parent)
{
    // The object name scopes the style sheet below to this bar, so child widgets do not inherit
    // its border and background.
    setObjectName(QStringLiteral("language-switch-bar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#language-switch-bar { background: %1; border: 1px solid %2; "
                                 "border-radius: %3px; }")
                      .arg(AppTheme::css(AppColors::subtleSurface), AppTheme::css(AppColors::outline))
                      .arg(AppTheme::controlRadius));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(10);
    auto* globe = new QLabel(this);
    globe->setPixmap(AppIcons::pixmap(QStringLiteral("language"), 20, QColor::fromRgb(AppColors::iconForeground),
                                      devicePixelRatioF()));
    layout->addWidget(globe);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(AppFonts::font(AppFonts::inter, 14, 600));
    layout->addWidget(m_label, 1);

    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("language-switch-segments"));
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    // The group is exclusive, so checking one segment unchecks the other; refresh() still sets
    // both states explicitly.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The two names are written in their own language and never translated.
    m_english = new QPushButton(QStringLiteral("English"), segments);
    m_english->setObjectName(QStringLiteral("language-switch-en"));
    m_arabic = new QPushButton(QStringLiteral("العربية"), segments);
    m_arabic->setObjectName(QStringLiteral("language-switch-ar"));
    const QString brand = AppTheme::css(AppColors::brandRed);
    const QString segmentStyle =
        QStringLiteral("QPushButton { min-height: 32px; padding: 0px 16px; border: 1px solid %1; background: %2; "
                       "color: %3; font-weight: 600; }"
                       "QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(AppTheme::css(AppColors::outline), AppTheme::css(AppColors::surface),
                 AppTheme::css(AppColors::onSurface), brand, AppTheme::css(AppColors::onPrimary));
    // Both segments share one style, and the :checked rule fills the active segment with the brand
    // colour.
    for (QPushButton* segment : {m_english, m_arabic}) {
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setStyleSheet(segmentStyle);
        group->addButton(segment);
        segmentLayout->addWidget(segment);
    }
    // The English name reads left to right, the Arabic one right to left,
    // whatever the interface language.
    m_english->setLayoutDirection(Qt::LeftToRight);
    m_arabic->setLayoutDirection(Qt::RightToLeft);
    layout->addWidget(segments);

    connect(m_english, &QPushButton::clicked, this, [this]() { choose(QStringLiteral("en")); });
    connect(m_arabic, &QPushButton::clicked, this, [this]() { choose(QStringLiteral("ar")); });
    // Only the caption is set here; the checked segment is first set in refresh(), which showEvent
    // calls before the bar is seen.
    const QString label = AppLocalizations::of(this).language();
    m_label->setText(label);
}

void LanguageSwitchBar::choose(const QString& code)
{
    // The controller may be null; the lambda receives it as a QPointer and returns at once when
    // there is none or it has gone.
    AppLocaleController* controller = AppLocaleScope::of(this);
    // The controller switches at once and saves the choice afterwards; a
    // failed save keeps the switch for this run.
    [](QPointer<AppLocaleController> target, QString language) -> QCoro::Task<void> {
        if (!target)
            co_return;
        auto switching = target->setLocale(language);
        co_await std::move(switching);
    }(controller, code);
    // refresh() reads the controller's current language, so the segments reflect the switch made
    // by setLocale before its first suspension.
    refresh();
}

void LanguageSwitchBar::refresh()
{
    const AppLocaleScope* scope = AppLocaleScope::nearest(this);
    // Without a scope or controller this falls back to English, so exactly one segment is always
    // checked.
    const bool arabic = scope && scope->controller() && scope->controller()->isArabic();
    m_arabic->setChecked(arabic);
    m_english->setChecked(!arabic);
    const AppLocalizations loc = AppLocalizations::of(this);
    m_label->setText(loc.language());
    // With an English caption of "Language", for example, the segments are announced as "Language:
    // English" and "Language: العربية".
    m_english->setAccessibleName(loc.language() + QStringLiteral(": English"));
    m_arabic->setAccessibleName(loc.language() + QStringLiteral(": العربية"));
}

void LanguageSwitchBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void LanguageSwitchBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The bar re-reads the controller each time it appears, so it is correct on first show and
    // after any change made while it was hidden.
    refresh();
}
