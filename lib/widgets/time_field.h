#pragma once

// The kit's time field: hours, minutes and, on a 12-hour clock, the day
// period, laid out left to right as the clinic's clock reads them in both
// languages ("10:00 AM", in Arabic "10:00 ص", isolated inside a right-to-left
// form). When it takes the focus from the keyboard or from an opening dialog,
// the hours are selected, so typed digits fill the hours and then the minutes
// ("1130" is 11:30); Up and Down change the selected part; the mouse wheel
// follows the wheel rule (widgets/control_rules.h).
//
//     auto* edit = new TimeField(QTime(9, 0), TimeField::Clock::twelveHour, dialog);
//     edit->setObjectName(QStringLiteral("appointment-time-edit"));

#include <QTimeEdit>

class TimeField : public QTimeEdit {
    Q_OBJECT

public:
    enum class Clock { twelveHour, twentyFourHour };

    TimeField(QTime time, Clock clock, QWidget* parent = nullptr);

    [[nodiscard]] Clock clock() const { return m_clock; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLanguage();

    Clock m_clock;
    bool m_arabic = false;
    bool m_formatted = false;
};
