/*
 * Tests AppLocalizations, a value that answers text lookups, placeholder filling, counts, dates
 * and fixed labels for one language code. Two shared instances, en and ar, serve most tests, and
 * lang picks between them for parameterized cases. The cases pin down how text is looked up:
 * Arabic input is first mapped back to its English key, then table A is consulted before table B,
 * and unknown text passes through unchanged. Format cases run through the FormatTest fixture with
 * named parameters. The date tests depend on the process time zone, which the ComputerZone global
 * environment sets through TZ.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/translation_tables.h"
#include "platform/timezone/date_time.h"

#include <QDate>
#include <QWidget>

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

// File-scope instances built once during static initialization and shared read-only by every test
// here.
const AppLocalizations en(QStringLiteral("en"));
const AppLocalizations ar(QStringLiteral("ar"));

// Lets parameterized cases choose a language with a bool.
const AppLocalizations& lang(bool arabic)
{
    return arabic ? ar : en;
}

// Only the exact code "ar" selects Arabic. Any other value, including empty, upper-case or
// region-tagged codes, reports "en" as its language code.
TEST(AppLocalizations, LanguageCodes)
{
    EXPECT_FALSE(AppLocalizations().isArabic());
    EXPECT_TRUE(ar.isArabic());
    EXPECT_EQ(ar.languageCode(), "ar");
    for (const char* other : {"fr", "", "AR", "ar_JO"}) {
        const AppLocalizations l{QString::fromLatin1(other)};
        EXPECT_FALSE(l.isArabic()) << other;
        EXPECT_EQ(l.languageCode(), "en") << other;
    }
    EXPECT_FALSE(AppLocalizations::english().isArabic());
}

TEST(AppLocalizations, OfAWidgetWithoutScopeIsEnglish)
{
    // A null widget is accepted and gives English.
    EXPECT_FALSE(AppLocalizations::of(nullptr).isArabic());
    QWidget startupScreen;
    EXPECT_EQ(AppLocalizations::of(&startupScreen).text(QStringLiteral("Retry")), "Retry");
}

// The English instance also maps Arabic input back to its key. That is why Arabic-only strings in
// the table come out in English there.
TEST(AppLocalizations, TextLooksUpBothTablesInArabic)
{
    struct Case {
        QString key;
        QString english;
        QString arabic;
    };
    // Lookups are case-sensitive: "calendar" matches no key, so it comes back unchanged in both
    // languages.
    const Case cases[] = {
        {"Calendar", "Calendar", "التقويم"},                             // table A
        {"Olvex logo", "Olvex logo", "شعار Olvex"},                      // table B only
        {"Feedback received", "Feedback received", "تم استلام ملاحظات"}, // both: table A wins
        // An Arabic value turns back into its key first.
        {"تحتاج إلى متابعة", "Needs attention", "تحتاج إلى متابعة"},
        {"التقويم", "Calendar", "التقويم"},
        {"شعار Olvex", "Olvex logo", "شعار Olvex"},
        // Table B's Arabic of a key that table A also holds gives table A's Arabic.
        {"وصلت ملاحظات جديدة", "Feedback received", "تم استلام ملاحظات"},
        // Texts in no table stay as given, in both languages.
        {"Dr. Sara Haddad", "Dr. Sara Haddad", "Dr. Sara Haddad"},
        {"سارة حداد", "سارة حداد", "سارة حداد"},
        {"", "", ""},
        {"calendar", "calendar", "calendar"},
    };
    for (const Case& c : cases) {
        // The key is streamed with each check so that a failing row names itself.
        EXPECT_EQ(en.text(c.key), c.english) << c.key.toStdString();
        EXPECT_EQ(ar.text(c.key), c.arabic) << c.key.toStdString();
    }
}

// For each table B row, the expected Arabic is table A's value when A also holds the key, and B's
// own Arabic otherwise. Both the key and B's Arabic text must give that result.
TEST(AppLocalizations, EveryKeyWithDifferentArabicShowsTableA)
{
    const auto& tableA = localization::arabicTextMap();
    for (const localization::TranslationRow& row : localization::moreArabicTexts()) {
        const QString key = QString::fromUtf16(row.english);
        // QHash::value with a default returns B's Arabic only when table A lacks the key.
        const QString expected = tableA.value(key, QString::fromUtf16(row.arabic));
        EXPECT_EQ(ar.text(key), expected) << key.toStdString();
        EXPECT_EQ(ar.text(QString::fromUtf16(row.arabic)), expected) << key.toStdString();
    }
}

// Feeding Arabic output back into text maps it to its key and then forward again, so the result is
// unchanged. This guards screens that translate a string that is already translated.
TEST(AppLocalizations, TranslatingTwiceIsHarmless)
{
    for (const auto table : {localization::arabicTexts(), localization::moreArabicTexts()}) {
        for (const localization::TranslationRow& row : table) {
            const QString key = QString::fromUtf16(row.english);
            EXPECT_EQ(ar.text(ar.text(key)), ar.text(key)) << key.toStdString();
        }
    }
}

// Starts 8 threads that each do 50 rounds of 3 lookups, 1200 lookups in all, all racing to be the
// first user of the lookup maps.
TEST(AppLocalizations, LookupMapsAreBuiltOnceForConcurrentFirstUse)
{
    // Run on its own (as CTest does), this is the first lookup of the process.
    std::vector<std::thread> threads;
    // Atomic because every thread increments the same counter.
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&mismatches] {
            const AppLocalizations arabic(QStringLiteral("ar"));
            const AppLocalizations english(QStringLiteral("en"));
            for (int i = 0; i < 50; ++i) {
                if (arabic.text(QStringLiteral("Calendar")) != QStringLiteral("التقويم") ||
                    english.text(QStringLiteral("تحتاج إلى متابعة")) != QStringLiteral("Needs attention") ||
                    arabic.text(QStringLiteral("Olvex logo")) != QStringLiteral("شعار Olvex"))
                    ++mismatches;
            }
        });
    }
    // All threads are joined before the load, so every increment is visible to it.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// name becomes the gtest parameter name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
// it must contain only letters, digits and underscores.
struct FormatCase {
    const char* name;
    bool arabic;
    QString key;
    FormatValues values;
    QString expected;
};

// Without this overload gtest would print the struct as raw bytes in failure messages. With it,
// only the case name is printed.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> { };

TEST_P(FormatTest, FillsPlaceholders)
{
    const FormatCase& c = GetParam();
    // format translates the key in the chosen language, then fills placeholders from values.
    EXPECT_EQ(lang(c.arabic).format(c.key, c.values), c.expected);
}

// Two table B keys with placeholders, so the Arabic cases also check that placeholders survive
// translation.
const QString kOfTotal = QStringLiteral("{count} of {total} appointments");
const QString kCreated = QStringLiteral("Appointment created for {patient}{when}.");

// The cases fix one-pass substitution: unknown placeholders stay as written, and only the first
// entry for a repeated name is used. Null values print "null", numbers print without grouping or
// exponent, and bools print "true". For example, "{{count}}" with count=1 replaces only the inner
// "{count}", giving "{1}". The last case shows that an Arabic template is first mapped back to its
// key, then translated and filled.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, FormatTest,
    ::testing::Values(
        FormatCase{"count_and_total_en", false, kOfTotal, {{"count", 3}, {"total", 12}}, "3 of 12 appointments"},
        FormatCase{"count_and_total_ar", true, kOfTotal, {{"count", 3}, {"total", 12}}, "3 من 12 موعدًا"},
        FormatCase{"missing_value_en", false, kOfTotal, {{"count", 3}}, "3 of {total} appointments"},
        FormatCase{"missing_value_ar", true, kOfTotal, {{"count", 3}}, "3 من {total} موعدًا"},
        FormatCase{"no_values", false, kOfTotal, {}, kOfTotal},
        FormatCase{"extra_value_changes_nothing", false, "{count} min", {{"count", 5}, {"total", 9}}, "5 min"},
        FormatCase{"repeated_placeholder", false, "{n} and {n}", {{"n", 7}}, "7 and 7"},
        FormatCase{"first_entry_of_a_name_counts", false, "{n}", {{"n", 1}, {"n", 2}}, "1"},
        // One pass: a value holding another placeholder is shown as written.
        FormatCase{"value_with_placeholder_en",
                   false,
                   kCreated,
                   {{"patient", "{when}"}, {"when", " on 5 Jan 2025 at 9:00 AM"}},
                   "Appointment created for {when} on 5 Jan 2025 at 9:00 AM."},
        FormatCase{"value_with_placeholder_ar",
                   true,
                   kCreated,
                   {{"patient", "{when}"}, {"when", ""}},
                   "تم إنشاء موعد لـ{when}."},
        FormatCase{"value_with_its_own_placeholder", false, "Copy {label}", {{"label", "{label}"}}, "Copy {label}"},
        // The value itself is not translated.
        FormatCase{"value_not_translated", true, "Copy {label}", {{"label", "Phone"}}, "نسخ Phone"},
        FormatCase{"null_value", false, "Copy {label}", {{"label", QVariant()}}, "Copy null"},
        FormatCase{"null_pointer_value", false, "Copy {label}", {{"label", QVariant::fromValue(nullptr)}}, "Copy null"},
        FormatCase{"empty_text_is_not_null", false, "Copy {label}", {{"label", QString()}}, "Copy "},
        FormatCase{"double_integral", false, "{count} min", {{"count", 3.0}}, "3 min"},
        FormatCase{"double_fraction", false, "{count} min", {{"count", 2.5}}, "2.5 min"},
        FormatCase{"double_large", false, "{count} min", {{"count", 1e21}}, "1000000000000000000000 min"},
        FormatCase{"negative", false, "{count} min", {{"count", -4}}, "-4 min"},
        FormatCase{
            "int64", false, "{count} min", {{"count", std::numeric_limits<qint64>::max()}}, "9223372036854775807 min"},
        FormatCase{"uint64",
                   false,
                   "{count} min",
                   {{"count", std::numeric_limits<quint64>::max()}},
                   "18446744073709551615 min"},
        FormatCase{"bool", false, "{count} min", {{"count", true}}, "true min"},
        FormatCase{"key_without_row", false, "Hello {name}!", {{"name", "Sara"}}, "Hello Sara!"},
        FormatCase{"unclosed_brace", false, "{count min {count}", {{"count", 1}}, "{count min 1"},
        FormatCase{"double_braces", false, "{{count}}", {{"count", 1}}, "{1}"},
        FormatCase{"lone_closing_brace", false, "} {count} {", {{"count", 1}}, "} 1 {"},
        FormatCase{"arabic_value_of_a_row_with_placeholders",
                   true,
                   "{count} من {total} موعدًا",
                   {{"count", 1}, {"total", 2}},
                   "1 من 2 موعدًا"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Each row pairs a pointer to a const, no-argument member with its English and Arabic results, so
// one loop checks every fixed label.
TEST(AppLocalizations, FixedGetters)
{
    struct Getter {
        QString (AppLocalizations::*get)() const;
        QString english;
        QString arabic;
    };
    const Getter getters[] = {
        {&AppLocalizations::reviews, "Reviews & follow-up", "التقييمات والمتابعة"},
        {&AppLocalizations::scheduling, "Scheduling & timezone", "الجدولة والمنطقة الزمنية"},
        {&AppLocalizations::clinicProfile, "Clinic profile", "ملف العيادة"},
        {&AppLocalizations::clinicProfileDescription, "The name and contact number shown across Olvex.",
         "الاسم ورقم الاتصال الظاهران في Olvex."},
        {&AppLocalizations::clinicSettings, "Clinic settings", "إعدادات العيادة"},
        {&AppLocalizations::settingsDescription, "Manage clinic identity, local time, and follow-up preferences",
         "إدارة هوية العيادة والتوقيت المحلي وتفضيلات المتابعة"},
        {&AppLocalizations::editor, "Editor", "محرر"},
        {&AppLocalizations::viewOnly, "View only", "عرض فقط"},
        {&AppLocalizations::language, "Language", "اللغة"},
        {&AppLocalizations::active, "Active", "نشطة"},
        {&AppLocalizations::inactive, "Inactive", "غير نشطة"},
    };
    for (const Getter& g : getters) {
        // (en.*g.get)() calls the chosen member on the English instance. The parentheses are
        // required because .* binds more loosely than the call.
        EXPECT_EQ((en.*g.get)(), g.english);
        EXPECT_EQ((ar.*g.get)(), g.arabic);
    }
}

// Arabic appointment counts use four wordings: one for 1, one for 2, one for 3 to 10, and one for
// 0 or 11 and up. The number is taken as a whole, so 102 falls in the last group. Patient counts
// only switch between 1 and every other value.
TEST(AppLocalizationsPhrases, AppointmentAndPatientCounts)
{
    struct Case {
        qint64 n;
        QString english;
        QString arabic;
    };
    const Case appointments[] = {
        {0, "0 appointments", "0 موعدًا"},       {1, "1 appointment", "موعد واحد"},
        {2, "2 appointments", "موعدان"},        {3, "3 appointments", "3 مواعيد"},
        {10, "10 appointments", "10 مواعيد"},   {11, "11 appointments", "11 موعدًا"},
        {102, "102 appointments", "102 موعدًا"}, {1250, "1,250 appointments", "1,250 موعدًا"},
    };
    for (const Case& c : appointments) {
        EXPECT_EQ(en.appointmentCount(c.n), c.english);
        EXPECT_EQ(ar.appointmentCount(c.n), c.arabic);
    }
    const Case patients[] = {
        {0, "0 patients", "0 مرضى"},
        {1, "1 patient", "1 مريض"},
        {2, "2 patients", "2 مرضى"},
        {25, "25 patients", "25 مرضى"},
        // Thousands grouped, in the Western digits of the whole interface.
        {12033, "12,033 patients", "12,033 مرضى"},
    };
    for (const Case& c : patients) {
        EXPECT_EQ(en.patientCount(c.n), c.english);
        EXPECT_EQ(ar.patientCount(c.n), c.arabic);
    }
    // ofCount groups thousands with a comma in both languages, for example 1500 → "1,500".
    EXPECT_EQ(en.ofCount(3, 12), "3 of 12");
    EXPECT_EQ(ar.ofCount(3, 12), "3 من 12");
    EXPECT_EQ(en.ofCount(1500, 12033), "1,500 of 12,033");
    EXPECT_EQ(ar.ofCount(1500, 12033), "1,500 من 12,033");
}

// The Arabic locale uses the Western zero digit, so numbers from stock controls match the rest of
// the interface. It also uses Arabic month names. The list separator is the Arabic comma followed
// by a space.
TEST(AppLocalizations, OneKindOfDigitsAndTheArabicComma)
{
    // The stock controls' locale writes the digits the interface writes, and
    // names the months as its own dates do.
    EXPECT_EQ(ar.qlocale().language(), QLocale::Arabic);
    EXPECT_EQ(ar.qlocale().zeroDigit(), QStringLiteral("0"));
    EXPECT_EQ(ar.qlocale().toString(QDate(2026, 3, 17), QStringLiteral("d MMMM yyyy")), QStringLiteral("17 مارس 2026"));
    EXPECT_EQ(ar.qlocale().monthName(1), QStringLiteral("يناير"));
    // The English locale is specifically English (United States), not just any English locale.
    EXPECT_EQ(en.qlocale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ar.listSeparator(), QStringLiteral("، "));
    EXPECT_EQ(en.listSeparator(), QStringLiteral(", "));
    // "OK" has one wording.
    EXPECT_EQ(ar.text(QStringLiteral("OK")), QStringLiteral("حسنًا"));
    // A phone number and a signed count stay one left-to-right run.
    EXPECT_EQ(leftToRightIsolated(QStringLiteral("+962 79")), QStringLiteral("\u2066+962 79\u2069"));
    // leftToRightIsolated wraps text in U+2066 and U+2069, the Unicode isolate marks, but leaves
    // an empty string empty with no marks.
    EXPECT_EQ(leftToRightIsolated(QString()), QString());
}

TEST(AppLocalizationsPhrases, PatientMessages)
{
    // The given name is inserted as is, inside curly quotation marks, and is not translated.
    EXPECT_EQ(en.patientsMatch(QStringLiteral("Sara")), "No patients match “Sara”");
    EXPECT_EQ(ar.patientsMatch(QStringLiteral("سارة")), "لا يوجد مرضى يطابقون “سارة”");
    EXPECT_EQ(en.addedPatient(QStringLiteral("Sara Haddad")), "Sara Haddad was added.");
    EXPECT_EQ(ar.addedPatient(QStringLiteral("سارة حداد")), "تمت إضافة سارة حداد.");
}

// In English, two known Arabic labels become English words, and any other label is returned as
// given. In Arabic, every label is returned unchanged.
TEST(AppLocalizationsPhrases, AnimalTypeLabels)
{
    const std::pair<QString, QString> english[] = {
        {"قطة", "Cat"}, {"كلب", "Dog"}, {"أرنب", "أرنب"}, {"Parrot", "Parrot"}, {"", ""}};
    for (const auto& [label, expected] : english) {
        EXPECT_EQ(en.animalTypeLabel(label), expected);
        EXPECT_EQ(ar.animalTypeLabel(label), label);
    }
}

// English returns each type unchanged. Arabic maps listed spellings, including "Consult" and
// "Follow up" as variants. Unlisted, lower-case or empty types come back unchanged in both
// languages.
TEST(AppLocalizationsPhrases, AppointmentTypes)
{
    const std::pair<QString, QString> types[] = {
        {"Consultation", "استشارة"}, {"Consult", "استشارة"},
        {"Check-up", "فحص"},         {"Follow-up", "متابعة"},
        {"Follow up", "متابعة"},     {"Follow-up visit", "زيارة متابعة"},
        {"Screening", "فحص تحرّي"},   {"Triage Consult", "استشارة فرز"},
        {"Arrived", "وصل"},          {"Active", "نشط"},
        {"Scheduled", "مجدول"},
    };
    for (const auto& [type, arabic] : types) {
        EXPECT_EQ(en.appointmentType(type), type);
        EXPECT_EQ(ar.appointmentType(type), arabic);
    }
    for (const QString& other : {QStringLiteral("Surgery"), QStringLiteral("consultation"), QString()}) {
        EXPECT_EQ(en.appointmentType(other), other);
        EXPECT_EQ(ar.appointmentType(other), other);
    }
}

// communicationType matches exact lower-case keys. Empty, unknown or differently cased keys all
// fall back to the "other" wording.
TEST(AppLocalizationsPhrases, ClinicTypes)
{
    struct Case {
        QString key;
        QString english;
        QString arabic;
    };
    const Case cases[] = {
        {"general", "General medicine", "طب عام"},
        {"dental", "Dental", "طب الأسنان"},
        {"veterinary", "Veterinary", "طب بيطري"},
        {"laboratory", "Medical laboratory", "مختبر طبي"},
        {"radiology", "Radiology and imaging", "الأشعة والتصوير"},
        {"other", "Other facility", "منشأة أخرى"},
        {"", "Other facility", "منشأة أخرى"},
        {"spa", "Other facility", "منشأة أخرى"},
        {"Dental", "Other facility", "منشأة أخرى"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(en.communicationType(c.key), c.english) << c.key.toStdString();
        EXPECT_EQ(ar.communicationType(c.key), c.arabic) << c.key.toStdString();
    }
}

TEST(AppLocalizationsPhrases, WeekdayAndMonthNames)
{
    const QString englishShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const QString arabicShort[] = {"اثن", "ثلا", "أرب", "خمي", "جمع", "سبت", "أحد"};
    const QString arabicLong[] = {"الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت", "الأحد"};
    // The start day is a Monday, so offset i is weekday i counting from Monday, matching the array
    // order.
    const QDate monday(2025, 1, 6);
    for (int i = 0; i < 7; ++i) {
        const QDate day = monday.addDays(i);
        EXPECT_EQ(en.shortWeekday(day), englishShort[i]);
        EXPECT_EQ(ar.shortWeekday(day), arabicShort[i]);
        // Arabic long dates begin with the full weekday name followed by the Arabic comma.
        EXPECT_TRUE(ar.longDate(day).startsWith(arabicLong[i] + QStringLiteral("، ")));
    }
    const QString arabicMonths[] = {"يناير", "فبراير", "مارس",   "أبريل",  "مايو",   "يونيو",
                                    "يوليو", "أغسطس",  "سبتمبر", "أكتوبر", "نوفمبر", "ديسمبر"};
    const QString englishMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The first day of each month checks all twelve month names in both languages.
    for (int m = 1; m <= 12; ++m) {
        const QDate first(2025, m, 1);
        EXPECT_EQ(ar.dayMonthYear(first), QStringLiteral("1 ") + arabicMonths[m - 1] + QStringLiteral(" 2025"));
        EXPECT_EQ(en.dayMonthYear(first), QStringLiteral("1 ") + englishMonths[m - 1] + QStringLiteral(" 2025"));
    }
}

TEST(AppLocalizationsPhrases, Dates)
{
    const QDate day(2025, 1, 5); // a Sunday
    // English short dates use short weekday and month names. Arabic uses a short weekday and the
    // full month name.
    EXPECT_EQ(en.shortDate(day), "Sun 5 Jan 2025");
    EXPECT_EQ(ar.shortDate(day), "أحد 5 يناير 2025");
    EXPECT_EQ(en.longDate(day), "Sunday, 5 January 2025");
    EXPECT_EQ(ar.longDate(day), "الأحد، 5 يناير 2025");
    EXPECT_EQ(en.dayMonthYear(QDate(2031, 11, 30)), "30 Nov 2031");
}

TEST(AppLocalizationsPhrases, DatesReadTheValuesOwnFields)
{
    // 22:30 UTC on Sunday 5 January is already Monday in Amman; the computer
    // runs on New York time (Sunday afternoon).
    platform::TimeZoneDatabase::initialize();
    // The zone database is initialized just before a named zone is looked up. The value's own zone
    // fields give a Monday, 1:30 AM, while the same instant is a Sunday on the computer's clock.
    const platform::DateTime amman =
        platform::DateTime::utc(2025, 1, 5, 22, 30).toZone(platform::TimeZone::named("Asia/Amman"));
    EXPECT_EQ(en.shortDate(amman), "Mon 6 Jan 2025");
    EXPECT_EQ(ar.shortDate(amman), "اثن 6 يناير 2025");
    EXPECT_EQ(ar.longDate(amman), "الاثنين، 6 يناير 2025");
    EXPECT_EQ(en.time(amman), "1:30 AM");
    EXPECT_EQ(ar.time(amman), "1:30 ص");
    // toLocal converts to the process zone set through TZ. The same instant then reads as Sunday
    // afternoon, "5:30 م" in Arabic.
    const platform::DateTime newYork = amman.toLocal();
    EXPECT_EQ(en.shortDate(newYork), "Sun 5 Jan 2025");
    EXPECT_EQ(ar.time(newYork), "5:30 م");
}

// A range covers the start day plus six. English drops the repeated month and year: within one
// month it writes "5–11 Jan 2025", across months it writes the year once, and across years it
// writes both dates in full. Arabic always writes both full dates. The February case starts in a
// leap year, so it ends on the 2nd of March.
TEST(AppLocalizationsPhrases, WeekRanges)
{
    struct Case {
        QDate start;
        QString english;
        QString arabic;
    };
    const Case cases[] = {
        {QDate(2025, 1, 5), "5–11 Jan 2025", "5 يناير 2025 – 11 يناير 2025"},
        {QDate(2025, 4, 28), "28 Apr – 4 May 2025", "28 أبريل 2025 – 4 مايو 2025"},
        {QDate(2025, 12, 29), "29 Dec 2025 – 4 Jan 2026", "29 ديسمبر 2025 – 4 يناير 2026"},
        {QDate(2024, 12, 30), "30 Dec 2024 – 5 Jan 2025", "30 ديسمبر 2024 – 5 يناير 2025"},
        {QDate(2024, 2, 25), "25 Feb – 2 Mar 2024", "25 فبراير 2024 – 2 مارس 2024"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(en.weekRange(c.start), c.english);
        EXPECT_EQ(ar.weekRange(c.start), c.arabic);
    }
}

// timeLabel trims spaces, drops a leading zero, and normalizes an am/pm suffix to "AM"/"PM" (or
// the Arabic letters). Labels with an hour over 12 or one-digit minutes are kept as written apart
// from the suffix, and labels without a suffix are left alone.
TEST(AppLocalizationsPhrases, TimeLabels)
{
    struct Case {
        QString label;
        QString english;
        QString arabic;
    };
    const Case cases[] = {
        {"09:05am", "9:05 AM", "9:05 ص"},
        {"9:05 am", "9:05 AM", "9:05 ص"},
        {" 12:30 pm ", "12:30 PM", "12:30 م"},
        {"13:00 PM", "13:00 PM", "13:00 م"},
        {"14:00", "14:00", "14:00"},
        {"7:5 PM", "7:5 PM", "7:5 م"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(en.timeLabel(c.label), c.english) << c.label.toStdString();
        EXPECT_EQ(ar.timeLabel(c.label), c.arabic) << c.label.toStdString();
    }
}

} // namespace
