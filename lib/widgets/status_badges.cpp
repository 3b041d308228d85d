#include "widgets/status_badges.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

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
    static const std::array<AppointmentStatusStyle, 6> table{{
        makeStyle("Scheduled", "schedule", 0xFFB80035, 0xFFFFF1F2, 0xFFB80035),
        makeStyle("Confirmed", "event_available", 0xFFB80035, 0xFFFFF1F2, 0xFFB80035),
        makeStyle("In progress", "timelapse", 0xFF2F5DA8, 0xFFEAF1FB, 0xFF2F5DA8),
        makeStyle("Completed", "check_circle", 0xFF1F7A55, 0xFFE7F5EE, 0xFF1F7A55),
        makeStyle("Cancelled", "cancel", 0xFF5F6673, 0xFFEFF1F4, 0xFFD8DEE5),
        makeStyle("No-show", "person_off", 0xFF8A5300, 0xFFFFF3D9, 0xFF8A5300),
    }};
    return table;
}

QString statusNameOf(AppointmentStatus status)
{
    for (const auto& [value, name] : kAppointmentStatusNames) {
        if (value == status)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("scheduled");
}

bool retranslates(const QEvent* event)
{
    return event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange;
}

} // namespace

const AppointmentStatusStyle& AppointmentStatusStyle::of(AppointmentStatus status)
{
    const auto index = static_cast<std::size_t>(status);
    return index < styles().size() ? styles()[index] : styles()[0];
}

const AppointmentStatusStyle& AppointmentStatusStyle::of(const QString& statusName)
{
    for (const auto& [value, name] : kAppointmentStatusNames) {
        if (statusName == QLatin1String(name))
            return of(value);
    }
    return of(AppointmentStatus::scheduled);
}

QString appointmentStatusLabel(const QString& statusName)
{
    return AppointmentStatusStyle::of(statusName).label;
}

// --- StatusChip ----------------------------------------------------------------

StatusChip::StatusChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("status-chip"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(5);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("status-chip-icon"));
    m_iconLabel->setFixedSize(kChipIconSize, kChipIconSize);
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("status-chip-text"));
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
    m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(foreground.name(QColor::HexRgb)));
    updateIcon();
    update();
}

QString StatusChip::text() const
{
    return m_text->text();
}

void StatusChip::updateIcon()
{
    m_iconLabel->setPixmap(AppIcons::pixmap(m_icon, kChipIconSize, m_foreground, devicePixelRatioF()));
}

bool StatusChip::event(QEvent* event)
{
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
        setToolTip(text);
    } else {
        m_chip->setContent(text, s.icon, s.foreground, s.background);
        setToolTip({});
    }
    setAccessibleName(text);
}

void AppointmentStatusBadge::changeEvent(QEvent* event)
{
    if (retranslates(event))
        refresh();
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
    return AppLocalizations::of(this).text(m_active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
}

void PatientStatusBadge::refresh()
{
    const QString text = label();
    if (m_active)
        m_chip->setContent(text, QStringLiteral("check_circle"), QColor::fromRgb(0xFF1F7A55),
                           QColor::fromRgb(0xFFE7F5EE));
    else
        m_chip->setContent(text, QStringLiteral("pause_circle"), QColor::fromRgb(0xFF5F6673),
                           QColor::fromRgb(0xFFEFF1F4));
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
