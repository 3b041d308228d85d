#pragma once

// Text lookup keyed by the English wording. Every shown text goes through
// text() or format() when it is shown; the Arabic interface reads the two
// translation tables, the English one returns the key.

#include <QLocale>
#include <QString>
#include <QVariant>

#include <utility>

class QDate;
class QWidget;

namespace platform {
class DateTime;
}

// The text as one left-to-right run inside any paragraph: a phone number
// ("+962 79 …"), a count with its sign ("+1"). Without it, an Arabic line
// moves the leading "+" to the number's other end. The empty text stays empty.
[[nodiscard]] QString leftToRightIsolated(const QString& text);

// Placeholder values for format(), in the order they are applied.
using FormatValues = QList<std::pair<QString, QVariant>>;

class AppLocalizations {
public:
    // "en" or "ar"; anything else counts as English.
    explicit AppLocalizations(QString languageCode = QStringLiteral("en"));

    // The instance for the widget's AppLocaleScope, or English when the widget
    // has no scope above it (the start-up screens).
    static AppLocalizations of(const QWidget* widget);
    static const AppLocalizations& english();

    [[nodiscard]] const QString& languageCode() const { return m_languageCode; }
    [[nodiscard]] bool isArabic() const { return m_languageCode == QLatin1String("ar"); }
    // The locale of the toolkit's own controls and of localized dates and
    // times: English (United States), or Arabic with the Western digits the
    // rest of the interface writes (the United Arab Emirates' Arabic: the
    // month names "يناير" ... "ديسمبر", "ص" and "م").
    [[nodiscard]] QLocale qlocale() const;
    // The separator of a spoken or written list: ", " in English, the Arabic
    // comma "، " in Arabic.
    [[nodiscard]] QString listSeparator() const;
    // Data that reads left to right (a phone number, a path) as one such run
    // inside an Arabic line: leftToRightIsolated() in Arabic, the text as it
    // is in English, where it reads so already.
    [[nodiscard]] QString leftToRightRun(const QString& text) const;

    // The text to show for an English key. A text that the tables produced
    // (an Arabic value) turns back into its key first, so translating twice
    // is harmless. A key without a row shows as given in both languages.
    [[nodiscard]] QString text(const QString& key) const;
    // text(key) with every "{name}" filled from values, in one pass over the
    // translated text, so a value that itself holds "{other}" stays as written.
    // A null value gives "null"; numbers give plain decimal digits (3, 2.5);
    // a placeholder without a value stays; when a name appears twice in
    // values, the first entry counts.
    [[nodiscard]] QString format(const QString& key, const FormatValues& values) const;

    // Fixed getters.
    [[nodiscard]] QString reviews() const;
    [[nodiscard]] QString scheduling() const;
    [[nodiscard]] QString clinicProfile() const;
    [[nodiscard]] QString clinicProfileDescription() const;
    [[nodiscard]] QString clinicSettings() const;
    [[nodiscard]] QString settingsDescription() const;
    [[nodiscard]] QString editor() const;
    [[nodiscard]] QString viewOnly() const;
    [[nodiscard]] QString language() const;
    [[nodiscard]] QString active() const;
    [[nodiscard]] QString inactive() const;

    // Phrase functions (app_localizations_phrases.cpp). The English forms are
    // those of AppDateFormat; the date functions read the value's own
    // calendar fields (no zone conversion). The QDate overloads serve the
    // widget edge (pickers, calendar days).
    [[nodiscard]] QString shortWeekday(const platform::DateTime& date) const; // "Mon" / "اثن"
    [[nodiscard]] QString shortWeekday(const QDate& date) const;
    [[nodiscard]] QString dayMonthYear(const platform::DateTime& date) const; // "5 Jan 2025" / "5 يناير 2025"
    [[nodiscard]] QString dayMonthYear(const QDate& date) const;
    [[nodiscard]] QString shortDate(const platform::DateTime& date) const; // "Mon 5 Jan 2025"
    [[nodiscard]] QString shortDate(const QDate& date) const;
    [[nodiscard]] QString longDate(const platform::DateTime& date) const; // "Monday, 5 January 2025"
    [[nodiscard]] QString longDate(const QDate& date) const;
    // The week from its first day to six calendar days later. Arabic writes
    // both dates in full.
    [[nodiscard]] QString weekRange(const platform::DateTime& start) const;
    [[nodiscard]] QString weekRange(const QDate& start) const;
    // A stored time label normalised ("09:05am" -> "9:05 AM"); Arabic writes
    // "ص" and "م" for AM and PM.
    [[nodiscard]] QString timeLabel(const QString& label) const;
    [[nodiscard]] QString time(const platform::DateTime& dateTime) const; // "9:05 AM" / "9:05 ص"

    // A count with its thousands grouped, in the Western digits of the whole
    // interface: "12,033" in both languages.
    [[nodiscard]] QString number(qint64 value) const;
    [[nodiscard]] QString appointmentCount(qint64 count) const;      // "2 appointments" / "موعدان"
    [[nodiscard]] QString patientCount(qint64 count) const;          // "1 patient" / "1 مريض"
    [[nodiscard]] QString ofCount(qint64 count, qint64 total) const; // "3 of 12" / "3 من 12"
    [[nodiscard]] QString patientsMatch(const QString& query) const;
    [[nodiscard]] QString addedPatient(const QString& name) const;
    // English turns the Arabic labels of the two built-in animal types into
    // "Cat" and "Dog"; every other label, and every label in Arabic, stays.
    [[nodiscard]] QString animalTypeLabel(const QString& label) const;
    // Arabic translates the known appointment-type words; others stay.
    [[nodiscard]] QString appointmentType(const QString& type) const;
    // The label of a stored clinic-type key ("dental"); "Other facility" for
    // an unknown or missing (empty) key.
    [[nodiscard]] QString communicationType(const QString& key) const;

private:
    QString m_languageCode;
};
