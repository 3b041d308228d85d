#pragma once

// The appointment and patient status badges, and the one fixed style of each
// appointment status (label, icon, colours) that the calendar cards use too.

#include "models/appointment.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

struct AppointmentStatusStyle {
    // English; callers translate it.
    QString label;
    // An AppIcons name.
    QString icon;
    QColor foreground; // icon and text
    QColor background; // chip
    QColor accent;     // border of the calendar card

    // The style of a stored status name; the empty text and every name not
    // known give the "Scheduled" style.
    [[nodiscard]] static const AppointmentStatusStyle& of(const QString& statusName);
    [[nodiscard]] static const AppointmentStatusStyle& of(AppointmentStatus status);
};

// The style's English label ("No-show" for "noShow"); callers translate it.
[[nodiscard]] QString appointmentStatusLabel(const QString& statusName);

// A small box (corner radius 6) in a background colour with an icon (13 px)
// and one line of 12 px semi-bold text in the foreground colour. Keys:
// "status-chip-icon", "status-chip-text".
class StatusChip : public QWidget {
    Q_OBJECT

public:
    explicit StatusChip(QWidget* parent = nullptr);

    void setContent(const QString& text, const QString& icon, const QColor& foreground, const QColor& background);
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString icon() const { return m_icon; }
    [[nodiscard]] QColor foreground() const { return m_foreground; }
    [[nodiscard]] QColor background() const { return m_background; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateIcon();

    QString m_icon;
    QColor m_foreground;
    QColor m_background;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_text = nullptr;
};

// The badge of an appointment status name: a chip with the translated label,
// or, compact, only the icon (15 px) with the translated label as tooltip and
// accessibility label. Key "appointment-status-badge".
class AppointmentStatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit AppointmentStatusBadge(QString status, bool compact = false, QWidget* parent = nullptr);
    AppointmentStatusBadge(AppointmentStatus status, bool compact = false, QWidget* parent = nullptr);

    void setStatus(const QString& status);
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] bool isCompact() const { return m_compact; }
    [[nodiscard]] const AppointmentStatusStyle& style() const { return AppointmentStatusStyle::of(m_status); }
    // The translated label (shown in the chip, or as the compact icon's tooltip).
    [[nodiscard]] QString label() const;
    // The chip; null when compact.
    [[nodiscard]] StatusChip* chip() const { return m_chip; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    QString m_status;
    bool m_compact;
    StatusChip* m_chip = nullptr;
    QLabel* m_icon = nullptr;
};

// "Active" (check in a circle, success on its soft background) or "Inactive"
// (pause in a circle, neutral on its soft background), translated. Key "patient-status-badge".
class PatientStatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit PatientStatusBadge(bool active, QWidget* parent = nullptr);

    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QString label() const;
    [[nodiscard]] StatusChip* chip() const { return m_chip; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    bool m_active;
    StatusChip* m_chip = nullptr;
};
