/*
 * Turns appointment and patient statuses into small Qt badges. A fixed table holds one style
 * (label, icon, colours) per appointment status in enum order, and both
 * `AppointmentStatusStyle::of` overloads resolve to an entry of it, falling back to the first one.
 * StatusChip paints a rounded background behind an icon label and a plain-text label, and
 * `setContent` swaps all of them at once. Each badge rebuilds its content in `refresh()`: when it
 * is constructed, when its status changes, when it is polished, and on language or parent change.
 * The label comes from `AppLocalizations::of(this)`, so it is re-read each time.
 */
#include "widgets/status_badges.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

// Must match the fixed label sizes set in the constructors, since the pixmap is drawn at exactly
// this many pixels.
constexpr int kChipIconSize = 13;
constexpr int kCompactIconSize = 15;

AppointmentStatusStyle makeStyle(const char* label, const char* icon, QRgb foreground, QRgb background, QRgb accent)
{
    return AppointmentStatusStyle{QString::fromLatin1(label), QString::fromLatin1(icon), QColor::fromRgb(foreground),
                                  QColor::fromRgb(background), QColor::fromRgb(accent)};
}

// In the order of AppointmentStatus.
const std::array<AppointmentStatusStyle, 6>& styles()
{
    // Built once on first call. `of(AppointmentStatus)` indexes it by the enum's integer value, so
    // reordering entries changes which style each status gets. Cancelled alone uses a different
    // accent than foreground.
    static const std::array<AppointmentStatusStyle, 6> table{{
        makeStyle("Scheduled", "schedule", AppColors::brandRed, AppColors::primarySoft, AppColors::brandRed),
        makeStyle("Confirmed", "event_available", AppColors::brandRed, AppColors::primarySoft, AppColors::brandRed),
        makeStyle("In progress", "timelapse", AppColors::signalBlue, AppColors::signalBlueGround,
                  AppColors::signalBlue),
        makeStyle("Completed", "check_circle", AppColors::signalGreen, AppColors::signalGreenGround,
                  AppColors::signalGreen),
        makeStyle("Cancelled", "cancel", AppColors::signalGrey, AppColors::signalGreyGround, AppColors::outline),
        makeStyle("No-show", "person_off", AppColors::signalAmber, AppColors::signalAmberGround,
                  AppColors::signalAmber),
    }};
    return table;
}

// Reverse lookup from enum to stored name. A value missing from kAppointmentStatusNames becomes
// the text "scheduled".
QString statusNameOf(AppointmentStatus status)
{
    for (const auto& [value, name] : kAppointmentStatusNames) {
        if (value == status)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("scheduled");
}

// Parent change counts too, because the localization is looked up from the widget itself and can
// differ under a new parent.
bool retranslates(const QEvent* event)
{
    return event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange;
}

} // namespace

const AppointmentStatusStyle& AppointmentStatusStyle::of(AppointmentStatus status)
{
    const auto index = static_cast<std::size_t>(status);
    // Any index past the table gives the first entry. For example, a value of 7 against 6 entries
    // returns the Scheduled style.
    return index < styles().size() ? styles()[index] : styles()[0];
}

const AppointmentStatusStyle& AppointmentStatusStyle::of(const QString& statusName)
{
    // An exact, case-sensitive match against the stored names. A name that matches none falls
    // through to the Scheduled style below.
    for (const auto& [value, name] : kAppointmentStatusNames) {
        if (statusName == QLatin1String(name))
            return of(value);
    }
    return of(AppointmentStatus::scheduled);
}

QString appointmentStatusLabel(const QString& statusName)
{
    // Returns the untranslated English label; translating it is left to the caller.
    return AppointmentStatusStyle::of(statusName).label;
}

// --- StatusChip ----------------------------------------------------------------

StatusChip::StatusChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("status-chip"));
    // Maximum width keeps the chip at its content width instead of stretching across a row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(5);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("status-chip-icon"));
    m_iconLabel->setFixedSize(kChipIconSize, kChipIconSize);
    // Transparent so the rounded fill drawn in `paintEvent` shows behind the icon.
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("status-chip-text"));
    // Plain text, so a status label is never parsed as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(AppFonts::font(AppFonts::inter, 12, 600));
    m_text->setWordWrap(false);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
}

void StatusChip::setContent(const QString& text, const QString& icon, const QColor& foreground,
                            const QColor& background)
{
    m_icon = icon;
    m_foreground = foreground;
    m_background = background;
    m_text->setText(text);
    // Only the text colour is applied here. `HexRgb` drops any alpha from the foreground.
    m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(foreground.name(QColor::HexRgb)));
    // The icon is recoloured with the new foreground, and `update()` repaints the background fill.
    updateIcon();
    update();
}

QString StatusChip::text() const
{
    return m_text->text();
}

void StatusChip::updateIcon()
{
    // Drawn at the widget's device pixel ratio so the 13 px icon stays sharp on high-density
    // screens.
    m_iconLabel->setPixmap(AppIcons::pixmap(m_icon, kChipIconSize, m_foreground, devicePixelRatioF()));
}

bool StatusChip::event(QEvent* event)
{
    // Rebuilds the pixmap at the ratio the widget has once polished, which may differ from the one
    // `setContent` used.
    if (event->type() == QEvent::Polish)
        updateIcon();
    return QWidget::event(event);
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(box, m_background);
}

// --- AppointmentStatusBadge ------------------------------------------------------

AppointmentStatusBadge::AppointmentStatusBadge(QString status, bool compact, QWidget* parent)
    : QWidget(parent), m_status(std::move(status)), m_compact(compact)
{
    setObjectName(QStringLiteral("appointment-status-badge"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // In compact mode only the icon label exists and `m_chip` stays null; otherwise only the chip
    // exists and `m_icon` stays null.
    if (m_compact) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("appointment-status-icon"));
        m_icon->setFixedSize(kCompactIconSize, kCompactIconSize);
        m_icon->setStyleSheet(QStringLiteral("background: transparent;"));
        layout->addWidget(m_icon);
    } else {
        m_chip = new StatusChip(this);
        layout->addWidget(m_chip);
    }
    refresh();
}

// Delegates through `statusNameOf`, so both constructors store a status name.
AppointmentStatusBadge::AppointmentStatusBadge(AppointmentStatus status, bool compact, QWidget* parent)
    : AppointmentStatusBadge(statusNameOf(status), compact, parent)
{
}

void AppointmentStatusBadge::setStatus(const QString& status)
{
    m_status = status;
    refresh();
}

QString AppointmentStatusBadge::label() const
{
    return AppLocalizations::of(this).text(style().label);
}

void AppointmentStatusBadge::refresh()
{
    const AppointmentStatusStyle& s = style();
    const QString text = label();
    if (m_compact) {
        m_icon->setPixmap(AppIcons::pixmap(s.icon, kCompactIconSize, s.foreground, devicePixelRatioF()));
        // The tooltip carries the label only when no text is visible.
        setToolTip(text);
    } else {
        m_chip->setContent(text, s.icon, s.foreground, s.background);
        // Clears any tooltip left by an earlier refresh.
        setToolTip({});
    }
    // Set in both modes so assistive tools read the translated label.
    setAccessibleName(text);
}

void AppointmentStatusBadge::changeEvent(QEvent* event)
{
    if (retranslates(event))
        refresh();
    // The base handler still runs after the refresh.
    QWidget::changeEvent(event);
}

bool AppointmentStatusBadge::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        refresh();
    return QWidget::event(event);
}

// --- PatientStatusBadge ----------------------------------------------------------

PatientStatusBadge::PatientStatusBadge(bool active, QWidget* parent) : QWidget(parent), m_active(active)
{
    setObjectName(QStringLiteral("patient-status-badge"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chip = new StatusChip(this);
    layout->addWidget(m_chip);
    refresh();
}

void PatientStatusBadge::setActive(bool active)
{
    m_active = active;
    refresh();
}

QString PatientStatusBadge::label() const
{
    // The English words are the lookup keys passed to the localization.
    return AppLocalizations::of(this).text(m_active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
}

void PatientStatusBadge::refresh()
{
    const QString text = label();
    if (m_active)
        m_chip->setContent(text, QStringLiteral("check_circle"), QColor::fromRgb(AppColors::signalGreen),
                           QColor::fromRgb(AppColors::signalGreenGround));
    else
        m_chip->setContent(text, QStringLiteral("pause_circle"), QColor::fromRgb(AppColors::signalGrey),
                           QColor::fromRgb(AppColors::signalGreyGround));
    setAccessibleName(text);
}

void PatientStatusBadge::changeEvent(QEvent* event)
{
    if (retranslates(event))
        refresh();
    QWidget::changeEvent(event);
}

bool PatientStatusBadge::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        refresh();
    return QWidget::event(event);
}
