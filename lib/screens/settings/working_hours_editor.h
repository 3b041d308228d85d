#pragma once

// The working-hours editor of the clinic settings page: an expandable panel,
// collapsed at first, with one row per weekday (Monday first): whether the
// clinic is open, whether it is open 24 hours, and its opening and closing
// times. A closing time before the opening time is an overnight window.
//
// The editor writes nothing: each change is reported with dayChanged() and
// the page puts the new hours back with setHours(). The time fields are
// read-only and open the time picker (owners and administrators only).
//
// Keys: "working-hours-editor", "working-hours-toggle",
// "working-hours-<weekday>-enabled", "working-hours-<weekday>-all-day", and
// the time fields "working-hours-<weekday>-true-<time>" (opening) and
// "working-hours-<weekday>-false-<time>" (closing), whose key follows the
// shown time; each field's message carries the key
// "working-hours-<weekday>-<true|false>-error".

#include "models/clinic_working_hours.h"
#include "screens/settings/clinic_settings_form.h"

#include <QMap>
#include <QWidget>

#include <array>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class WorkingHoursEditor : public QWidget {
    Q_OBJECT

public:
    explicit WorkingHoursEditor(QWidget* parent = nullptr);

    // The hours shown and whether they may be changed.
    void setHours(const ClinicWorkingHours& hours, bool canEdit);
    // The messages of the time fields (translated here); others are cleared.
    void setErrors(const QMap<WorkingHoursField, QString>& errors);

    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

signals:
    void dayChanged(int weekday, const DayHoursChange& change);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DayRow {
        QCheckBox* enabled = nullptr;
        QLabel* allDayLabel = nullptr;
        QAbstractButton* allDay = nullptr;
        QWidget* times = nullptr;
        QLineEdit* open = nullptr;
        QLineEdit* close = nullptr;
        QLabel* openError = nullptr;
        QLabel* closeError = nullptr;
        QLabel* openLabel = nullptr;
        QLabel* closeLabel = nullptr;
    };

    void retranslate();
    void refresh();
    QCoro::Task<void> pickTime(int weekday, bool opening);

    ClinicWorkingHours m_hours = ClinicWorkingHours::defaults();
    QMap<WorkingHoursField, QString> m_errors;
    bool m_canEdit = false;
    bool m_expanded = false;
    QToolButton* m_toggle = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_note = nullptr;
    std::array<DayRow, 7> m_rows;
};
