#include "widgets/time_field.h"

#include "core/localization/app_localizations.h"
#include "widgets/control_rules.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

// A left-to-right mark sits before the day period: an Arabic "ص" after the
// digits would otherwise be moved in front of them by the bidirectional
// algorithm, even in a left-to-right field.
const QString kFormat12 = QStringLiteral("hh:mm\u200E AP");
const QString kFormat24 = QStringLiteral("HH:mm");

} // namespace

TimeField::TimeField(QTime time, Clock clock, QWidget* parent) : QTimeEdit(time, parent), m_clock(clock)
{
    // The clinic's clock reads left to right in both languages; the field's
    // own direction also keeps the toolkit from selecting the last part
    // (the day period) first, as it does in a right-to-left field.
    setLayoutDirection(Qt::LeftToRight);
    lineEdit()->setLayoutDirection(Qt::LeftToRight);
    setWrapping(true);
    applyWheelRule(this);
    applyLanguage();
}

void TimeField::applyLanguage()
{
    const bool arabic = AppLocalizations::of(this).isArabic();
    if (m_formatted && arabic == m_arabic)
        return;
    m_formatted = true;
    m_arabic = arabic;
    // The Arabic day periods "ص" and "م" with Latin digits, as every other
    // time of the application is written; the Egyptian locale of the
    // interface would write Arabic-Indic digits.
    setLocale(arabic ? QLocale(QLocale::Arabic, QLocale::Tunisia) : QLocale(QLocale::English, QLocale::UnitedStates));
    const QTime kept = time();
    setDisplayFormat(m_clock == Clock::twelveHour ? kFormat12 : kFormat24);
    setTime(kept);
}

void TimeField::focusInEvent(QFocusEvent* event)
{
    QTimeEdit::focusInEvent(event);
    switch (event->reason()) {
    case Qt::MouseFocusReason:
        // The click put the cursor where it points.
        return;
    case Qt::BacktabFocusReason:
        setSelectedSection(sectionAt(sectionCount() - 1));
        return;
    default:
        // From Tab, an opening dialog or a shortcut: the hours first.
        setSelectedSection(HourSection);
        return;
    }
}

void TimeField::changeEvent(QEvent* event)
{
    QTimeEdit::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyLanguage();
}
