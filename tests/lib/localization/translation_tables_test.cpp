/*
 * Checks the two translation tables and the maps built from them: row counts, unique keys, order
 * at the edges, keys held by both tables, placeholder parity, chosen values, and the reverse map
 * from Arabic back to keys. keysOf and placeholdersOf reduce rows to string lists that can be
 * compared directly. The constant lists fix which keys both tables share, which of those differ in
 * Arabic, and which Arabic texts stand for several keys.
 */
#include "core/localization/translation_tables.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using localization::TranslationRow;

QString str(const char16_t* text)
{
    // Converts a row's UTF-16 literal to a QString for comparisons and messages.
    return QString::fromUtf16(text);
}

// Keeps row order and any duplicates, so comparing its size with its set size below reveals
// repeated keys.
QStringList keysOf(std::span<const TranslationRow> rows)
{
    QStringList keys;
    for (const TranslationRow& row : rows)
        keys << str(row.english);
    return keys;
}

// Returns every brace-delimited token, duplicates kept, sorted so that word order between
// languages does not matter. For example, "{count} of {total}" gives ["{count}", "{total}"].
QStringList placeholdersOf(const QString& text)
{
    // The pattern excludes inner braces, so "{{n}}" yields just "{n}". Being static, it is
    // compiled once for the whole run.
    static const QRegularExpression placeholder(QStringLiteral("\\{[^{}]*\\}"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// The 22 keys expected in both tables; the intersection of their key sets must equal exactly this
// list.
const QStringList kKeysInBothTables = {
    "Now",
    "Current time",
    "View in calendar",
    "Clinic management",
    "Unknown patient",
    "Feedback received",
    "Changes saved.",
    "Date unavailable",
    "Enter your email address",
    "Enter your password",
    "Sign in to your account",
    "CLINIC MANAGEMENT",
    "Account not provisioned",
    "Access disabled",
    "Clinic access unavailable",
    "Your sign-in is valid, but no application profile exists. Ask an administrator to provision your account.",
    "This staff profile is inactive. Contact a clinic administrator.",
    "No default clinic is assigned to this profile.",
    "The assigned clinic could not be found.",
    "The assigned clinic is inactive.",
    "You do not have a membership for the assigned clinic.",
    "Your clinic membership is inactive.",
};

// The 10 of those 22 keys whose Arabic differs between table A and table B.
const QStringList kKeysWithDifferentArabic = {
    "Feedback received",
    "Enter your email address",
    "Account not provisioned",
    "Access disabled",
    "Your sign-in is valid, but no application profile exists. Ask an administrator to provision your account.",
    "This staff profile is inactive. Contact a clinic administrator.",
    "No default clinic is assigned to this profile.",
    "The assigned clinic could not be found.",
    "The assigned clinic is inactive.",
    "You do not have a membership for the assigned clinic.",
};

// Arabic texts that stand for several keys, and the key each turns back into.
const QHash<QString, QString> kSharedArabic = {
    {QStringLiteral("عيادتك"), QStringLiteral("YOUR CLINIC")},
    {QStringLiteral("إدارة العيادة"), QStringLiteral("CLINIC MANAGEMENT")},
    {QStringLiteral("تحتاج إلى متابعة"), QStringLiteral("Needs attention")},
    {QStringLiteral("تعذّر تحميل المرضى"), QStringLiteral("Patients couldn't be loaded")},
    {QStringLiteral("عرض مواعيد"), QStringLiteral("View appointments for")},
    {QStringLiteral("تعذّر تحميل المواعيد"), QStringLiteral("Appointments couldn't be loaded")},
};

// 322 + 152 = 474 rows. Set sizes equal to list sizes mean no key repeats inside a table. Map
// sizes equal to row counts mean no row was lost while building the maps.
TEST(TranslationTables, RowCountsAndUniqueKeys)
{
    const QStringList a = keysOf(localization::arabicTexts());
    const QStringList b = keysOf(localization::moreArabicTexts());
    EXPECT_EQ(a.size(), 322);
    // Table B: 147 rows, the two lock-out waits of the sign-in page, the
    // refusals of a patient edit and of a settings save that another computer
    // changed meanwhile, and the settings page's line saying so.
    EXPECT_EQ(b.size(), 152);
    EXPECT_EQ(a.size() + b.size(), 474);
    EXPECT_EQ(QSet<QString>(a.begin(), a.end()).size(), 322) << "a key repeats in table A";
    EXPECT_EQ(QSet<QString>(b.begin(), b.end()).size(), 152) << "a key repeats in table B";
    EXPECT_EQ(localization::arabicTextMap().size(), 322);
    EXPECT_EQ(localization::moreArabicTextMap().size(), 152);
}

// Fixing the first, last and one middle row of each table catches rows that were reordered,
// dropped or inserted.
TEST(TranslationTables, TableOrderAtTheEdges)
{
    const auto a = localization::arabicTexts();
    const auto b = localization::moreArabicTexts();
    EXPECT_EQ(str(a.front().english), "Amman");
    EXPECT_EQ(str(a[265].english), "Monday");
    EXPECT_EQ(str(a.back().english), "Inactive");
    EXPECT_EQ(str(b.front().english), "Following current time");
    EXPECT_EQ(str(b[115].english), "Olvex logo");
    EXPECT_EQ(str(b.back().english), "{count} of {total} — keep typing to narrow the list.");
}

TEST(TranslationTables, TheTwentyTwoKeysInBothTables)
{
    const QStringList a = keysOf(localization::arabicTexts());
    const QStringList b = keysOf(localization::moreArabicTexts());
    QSet<QString> both = QSet<QString>(a.begin(), a.end()) & QSet<QString>(b.begin(), b.end());
    EXPECT_EQ(both, QSet<QString>(kKeysInBothTables.begin(), kKeysInBothTables.end()));

    const auto& tableA = localization::arabicTextMap();
    const auto& tableB = localization::moreArabicTextMap();
    for (const QString& key : kKeysInBothTables) {
        // value() on a missing key gives an empty QString, so a key absent from one table would
        // show up as a difference.
        const bool differs = tableA.value(key) != tableB.value(key);
        EXPECT_EQ(differs, kKeysWithDifferentArabic.contains(key)) << key.toStdString();
    }
}

TEST(TranslationTables, EveryArabicTextKeepsThePlaceholdersOfItsKey)
{
    // U+0621 to U+064A spans the basic Arabic letters. Each Arabic text must contain at least one
    // of them, so a row whose Arabic was left in English fails.
    static const QRegularExpression arabicLetter(QStringLiteral("[\\x{0621}-\\x{064A}]"));
    for (const auto table : {localization::arabicTexts(), localization::moreArabicTexts()}) {
        for (const TranslationRow& row : table) {
            const QString english = str(row.english);
            const QString arabic = str(row.arabic);
            EXPECT_EQ(placeholdersOf(arabic), placeholdersOf(english)) << english.toStdString();
            EXPECT_TRUE(arabic.contains(arabicLetter)) << "no Arabic for " << english.toStdString();
            // Fragments that are appended to other texts keep their leading space.
            EXPECT_EQ(arabic.startsWith(u' '), english.startsWith(u' ')) << english.toStdString();
        }
    }
}

// tableA chooses which map the row's expected Arabic is read from.
struct QuotedRow {
    bool tableA;
    QString english;
    QString arabic;
};

TEST(TranslationTables, QuotedArabicTexts)
{
    const QuotedRow rows[] = {
        {true, "Amman", "عمّان"},
        {true, "New York", "نيويورك"},
        {true, "Arabic", "العربية"},
        {true, "English", "الإنجليزية"},
        {true, "Monday", "الاثنين"},
        {true, "Sunday", "الأحد"},
        {true, "No-show", "لم يحضر"},
        {true, "Active", "نشط"},
        {true, "Inactive", "غير نشط"},
        {true, "Can't connect to Olvex", "تعذر الاتصال بـ Olvex"},
        {true, "Trouble signing in? Contact your clinic's Olvex administrator.",
         "هل تواجه مشكلة في تسجيل الدخول؟ تواصل مع مسؤول Olvex في عيادتك."},
        {false, "Olvex logo", "شعار Olvex"},
        {false, "{count} of {total} appointments", "{count} من {total} موعدًا"},
        {false, "+{count} more at this time", "+{count} مواعيد أخرى بنفس الوقت"},
        {false, " · {count} cancelled", " · {count} ملغاة"},
        {false, "Appointment created for {patient}{when}.", "تم إنشاء موعد لـ{patient}{when}."},
        {false, " on {date} at {time}", " بتاريخ {date} الساعة {time}"},
        {false, "{count} of {total} — keep typing to narrow the list.",
         "{count} من {total} — واصل الكتابة لتضييق القائمة."},
    };
    for (const QuotedRow& row : rows) {
        // Direct map reads, with none of the key mapping that AppLocalizations::text applies.
        const auto& table = row.tableA ? localization::arabicTextMap() : localization::moreArabicTextMap();
        EXPECT_EQ(table.value(row.english), row.arabic) << row.english.toStdString();
    }
}

// Each Arabic text must map back to its row's English key. The exceptions are texts in
// kSharedArabic, where several keys share one Arabic text and the map holds the one key listed
// there.
TEST(TranslationTables, ReverseMapTurnsEveryArabicTextBackIntoItsKey)
{
    const auto& reverse = localization::englishKeyMap();
    for (const auto table : {localization::arabicTexts(), localization::moreArabicTexts()}) {
        for (const TranslationRow& row : table) {
            const QString arabic = str(row.arabic);
            // kSharedArabic's value is used as the default only when the Arabic is shared.
            // Otherwise the row's own key is expected.
            const QString expected = kSharedArabic.value(arabic, str(row.english));
            EXPECT_EQ(reverse.value(arabic), expected) << arabic.toStdString();
        }
    }
}

TEST(TranslationTables, SharedArabicTextsGiveTheTableAKey)
{
    // Each shared Arabic text must resolve to the chosen key, whichever table its rows sit in.
    const auto& reverse = localization::englishKeyMap();
    for (auto it = kSharedArabic.cbegin(); it != kSharedArabic.cend(); ++it)
        EXPECT_EQ(reverse.value(it.key()), it.value()) << it.key().toStdString();
    // Curly and plain apostrophes share their Arabic; the plain one is the key.
    EXPECT_EQ(localization::arabicTextMap().value(QStringLiteral("Patients couldn’t be loaded")),
              localization::arabicTextMap().value(QStringLiteral("Patients couldn't be loaded")));
}

} // namespace
