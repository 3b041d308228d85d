// The phrase functions of AppLocalizations: counts with the Arabic dual and
// plural, weekday and month names, week ranges, 12-hour times and the
// appointment-type and clinic-type labels.

#include "core/localization/app_localizations.h"

#include "core/utils/app_date_format.h"
#include "platform/timezone/date_time.h"

#include <QDate>
#include <QHash>

#include <array>

namespace {

// Monday first.
constexpr std::array<const char16_t*, 7> kArabicShortWeekdays = {u"اثن", u"ثلا", u"أرب", u"خمي",
                                                                 u"جمع", u"سبت", u"أحد"};
// January first.
constexpr std::array<const char16_t*, 12> kArabicMonths = {u"يناير",  u"فبراير", u"مارس",   u"أبريل",
                                                           u"مايو",   u"يونيو",  u"يوليو",  u"أغسطس",
                                                           u"سبتمبر", u"أكتوبر", u"نوفمبر", u"ديسمبر"};

// Picks a name from a one-based table, so a QDate's dayOfWeek() (1 Monday to 7 Sunday) or month()
// (1 to 12) indexes it directly; any index outside 1..N, such as the 0 an invalid QDate gives,
// yields an empty string instead of reading past the array.
template <std::size_t N>
QString arabicNameAt(const std::array<const char16_t*, N>& names, int oneBasedIndex)
{
    if (oneBasedIndex < 1 || oneBasedIndex > static_cast<int>(N))
        return {};
    return QString::fromUtf16(names[static_cast<std::size_t>(oneBasedIndex - 1)]);
}

// Western digits without leading zeros, then the Arabic month name: 5 January 2025 gives "5", the
// first month name and "2025", separated by single spaces.
QString arabicDayMonthYear(const QDate& date)
{
    return QString::number(date.day()) + u' ' + arabicNameAt(kArabicMonths, date.month()) + u' ' +
           QString::number(date.year());
}

// Swaps every "AM" and "PM" in a label that AppDateFormat::timeLabel has already normalised, so
// only the period markers change and the digits stay as they are.
QString withArabicDayPeriods(QString label)
{
    label.replace(QLatin1String("AM"), QStringLiteral("ص"));
    label.replace(QLatin1String("PM"), QStringLiteral("م"));
    return label;
}

// Keyed by the exact stored word, with its case and hyphen, so "Follow-up" and "Follow up" are
// separate keys that lead to the same Arabic text; a word not listed here is shown as stored.
const QHash<QString, QString>& arabicAppointmentTypes()
{
    // Built once, on the first call, as a function-local static; later calls share the same map.
    static const QHash<QString, QString> types = {
        {QStringLiteral("Consultation"), QStringLiteral("استشارة")},
        {QStringLiteral("Consult"), QStringLiteral("استشارة")},
        {QStringLiteral("Check-up"), QStringLiteral("فحص")},
        {QStringLiteral("Follow-up"), QStringLiteral("متابعة")},
        {QStringLiteral("Follow up"), QStringLiteral("متابعة")},
        {QStringLiteral("Follow-up visit"), QStringLiteral("زيارة متابعة")},
        {QStringLiteral("Screening"), QStringLiteral("فحص تحرّي")},
        {QStringLiteral("Triage Consult"), QStringLiteral("استشارة فرز")},
        {QStringLiteral("Arrived"), QStringLiteral("وصل")},
        {QStringLiteral("Active"), QStringLiteral("نشط")},
        {QStringLiteral("Scheduled"), QStringLiteral("مجدول")},
    };
    return types;
}

// Stored clinic-type keys, lower case and exact, mapped to English labels; communicationType()
// then passes the label through text(), so the Arabic comes from the translation tables.
const QHash<QString, QString>& clinicTypeLabels()
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("general"), QStringLiteral("General medicine")},
        {QStringLiteral("dental"), QStringLiteral("Dental")},
        {QStringLiteral("veterinary"), QStringLiteral("Veterinary")},
        {QStringLiteral("laboratory"), QStringLiteral("Medical laboratory")},
        {QStringLiteral("radiology"), QStringLiteral("Radiology and imaging")},
        {QStringLiteral("other"), QStringLiteral("Other facility")},
    };
    return labels;
}

} // namespace

// Each platform::DateTime overload formats the value's calendar date() through the QDate overload,
// so both forms give the same text for the same day.
QString AppLocalizations::shortWeekday(const platform::DateTime& date) const
{
    return shortWeekday(date.date());
}

QString AppLocalizations::shortWeekday(const QDate& date) const
{
    if (!isArabic())
        return AppDateFormat::shortWeekday(date);
    // dayOfWeek() counts from Monday, as the table does; an invalid date gives an empty name.
    return arabicNameAt(kArabicShortWeekdays, date.dayOfWeek());
}

QString AppLocalizations::dayMonthYear(const platform::DateTime& date) const
{
    return dayMonthYear(date.date());
}

QString AppLocalizations::dayMonthYear(const QDate& date) const
{
    return isArabic() ? arabicDayMonthYear(date) : AppDateFormat::dayMonthYear(date);
}

QString AppLocalizations::shortDate(const platform::DateTime& date) const
{
    return shortDate(date.date());
}

QString AppLocalizations::shortDate(const QDate& date) const
{
    if (!isArabic())
        return AppDateFormat::shortDate(date);
    // The abbreviated Arabic weekday, a space, then the day, month name and year.
    return shortWeekday(date) + u' ' + arabicDayMonthYear(date);
}

QString AppLocalizations::longDate(const platform::DateTime& date) const
{
    return longDate(date.date());
}

QString AppLocalizations::longDate(const QDate& date) const
{
    if (!isArabic())
        return AppDateFormat::longDate(date);
    // The full Arabic weekday is the translation of the English name from
    // AppDateFormat::longWeekdayName(), so it comes from the tables, not from a local array; an
    // Arabic comma follows it.
    return text(AppDateFormat::longWeekdayName(date.dayOfWeek())) + QStringLiteral("، ") + arabicDayMonthYear(date);
}

QString AppLocalizations::weekRange(const platform::DateTime& start) const
{
    return weekRange(start.date());
}

QString AppLocalizations::weekRange(const QDate& start) const
{
    if (!isArabic())
        return AppDateFormat::weekRange(start);
    // addDays(6) carries across month and year ends, and each end writes its own year: a start of
    // 29 Dec 2025 gives an end of 4 Jan 2026.
    return arabicDayMonthYear(start) + QStringLiteral(" – ") + arabicDayMonthYear(start.addDays(6));
}

QString AppLocalizations::timeLabel(const QString& label) const
{
    // Normalises in English first, so Arabic only swaps the markers: "09:05am" becomes "9:05 AM"
    // and then "9:05" followed by the Arabic morning marker.
    const QString english = AppDateFormat::timeLabel(label);
    return isArabic() ? withArabicDayPeriods(english) : english;
}

QString AppLocalizations::time(const platform::DateTime& dateTime) const
{
    // The English time text from AppDateFormat::time() goes through timeLabel(), so stored labels
    // and live times share one Arabic substitution.
    return timeLabel(AppDateFormat::time(dateTime));
}

QString AppLocalizations::number(qint64 value) const
{
    return qlocale().toString(value);
}

QString AppLocalizations::appointmentCount(qint64 count) const
{
    // English uses the singular only for exactly 1; 0 and negative counts take the plural: 0 gives
    // "0 appointments".
    if (!isArabic())
        return number(count) + (count == 1 ? QStringLiteral(" appointment") : QStringLiteral(" appointments"));
    // The Arabic one and two are whole words with no digit.
    if (count == 1)
        return QStringLiteral("موعد واحد");
    if (count == 2)
        return QStringLiteral("موعدان");
    // 3 to 10 take the plural after the number.
    if (count >= 3 && count <= 10)
        return number(count) + QStringLiteral(" مواعيد");
    // Every other count falls through to this form: 11 and above, and also 0 and negative counts.
    // For example, 11 gives "11" followed by the singular with its accusative ending.
    return number(count) + QStringLiteral(" موعدًا");
}

QString AppLocalizations::patientCount(qint64 count) const
{
    if (!isArabic())
        return number(count) + (count == 1 ? QStringLiteral(" patient") : QStringLiteral(" patients"));
    // Arabic uses only two forms here: the singular for exactly 1, and the plural for every other
    // count, including 2.
    return number(count) + (count == 1 ? QStringLiteral(" مريض") : QStringLiteral(" مرضى"));
}

QString AppLocalizations::ofCount(qint64 count, qint64 total) const
{
    // Both numbers are grouped through number(): 1200 of 12033 gives "1,200 of 12,033".
    return number(count) + (isArabic() ? QStringLiteral(" من ") : QStringLiteral(" of ")) + number(total);
}

QString AppLocalizations::patientsMatch(const QString& query) const
{
    // The query is inserted as given, between curly quotes, in both languages.
    return (isArabic() ? QStringLiteral("لا يوجد مرضى يطابقون “") : QStringLiteral("No patients match “")) + query +
           QStringLiteral("”");
}

QString AppLocalizations::addedPatient(const QString& name) const
{
    // Arabic puts the name after the verb phrase and ends with a full stop.
    if (isArabic())
        return QStringLiteral("تمت إضافة ") + name + u'.';
    return name + QStringLiteral(" was added.");
}

QString AppLocalizations::animalTypeLabel(const QString& label) const
{
    if (isArabic())
        return label;
    // Only an exact match of the two Arabic words is turned into English; any other label is
    // returned unchanged.
    if (label == QStringLiteral("قطة"))
        return QStringLiteral("Cat");
    if (label == QStringLiteral("كلب"))
        return QStringLiteral("Dog");
    return label;
}

QString AppLocalizations::appointmentType(const QString& type) const
{
    if (!isArabic())
        return type;
    // value(type, type) falls back to the type itself, so unknown words pass through untranslated.
    return arabicAppointmentTypes().value(type, type);
}

QString AppLocalizations::communicationType(const QString& key) const
{
    // An empty or unknown key falls back to "Other facility"; text() then gives its Arabic row, or
    // the English label when no row exists.
    return text(clinicTypeLabels().value(key, QStringLiteral("Other facility")));
}
