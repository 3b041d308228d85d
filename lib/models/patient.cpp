/*
 * Converts patient records between stored field maps or snapshots and the Patient struct, and
 * holds the text rules for names and phone numbers. Both readers share readPatientField, so a
 * field is read the same way whichever path a document arrives by. toFirestore trims names,
 * derives searchName and passes the phone through normalizePhone, which can throw FormatException;
 * whatsAppDigits and whatsAppUri reuse normalizePhone but skip numbers it rejects. Each regular
 * expression is compiled once per thread on first use and shared by the helpers.
 */
#include "models/patient.h"

#include "core/errors.h"
#include "core/firebase/firestore_helpers.h"
#include "platform/database/firestore.h"

#include <QRegularExpression>

namespace {

const QString invalidPhoneMessage = QStringLiteral("Enter a valid international phone number");
const QString countryCodeMessage = QStringLiteral("Include the country code for non-Jordanian numbers");

const QRegularExpression& whitespaceRun()
{
    thread_local const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& arabicLetterPattern()
{
    // The Arabic letters hamza to yeh. Tatweel (U+0640) sits inside that block
    // but only stretches a word; it is no letter, so a text of tatweels alone
    // does not count as Arabic.
    thread_local const QRegularExpression re(QStringLiteral("[\\x{0621}-\\x{063F}\\x{0641}-\\x{064A}]"));
    return re;
}

// Allows letters, tatweel, harakat, superscript alef, alef wasla and spaces. Diacritics or tatweel
// alone still pass this pattern, so isValidArabicNamePart also demands arabicLetterPattern.
const QRegularExpression& arabicNamePartPattern()
{
    thread_local const QRegularExpression re(
        QStringLiteral("^[\\x{0621}-\\x{063A}\\x{0640}-\\x{0652}\\x{0670}\\x{0671} ]+$"));
    return re;
}

const QRegularExpression& phoneCharacters()
{
    // Only an optional leading "+", ASCII digits, whitespace, parentheses, dots and hyphens.
    // Arabic-Indic digits pass because normalizePhone converts them before this check.
    thread_local const QRegularExpression re(QStringLiteral("^\\+?[0-9\\s().-]+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The digit patterns of the phone rules, each matched against the whole text.
const QRegularExpression& jordanMobileWithZero()
{
    // Ten digits, for example 0791234567.
    thread_local const QRegularExpression re(QStringLiteral("^07[789]\\d{7}$"));
    return re;
}

const QRegularExpression& jordanMobile()
{
    thread_local const QRegularExpression re(QStringLiteral("^7[789]\\d{7}$"));
    return re;
}

const QRegularExpression& internationalDigits()
{
    // 8 to 15 digits in all, never starting with 0.
    thread_local const QRegularExpression re(QStringLiteral("^[1-9]\\d{7,14}$"));
    return re;
}

const QRegularExpression& jordanDigits()
{
    // 962 followed by 8 or 9 more digits whose first is not 0, so 11 or 12 digits in all.
    thread_local const QRegularExpression re(QStringLiteral("^962[1-9]\\d{7,8}$"));
    return re;
}

bool matches(const QRegularExpression& re, const QString& text)
{
    return re.match(text).hasMatch();
}

QString collapseWhitespace(const QString& text)
{
    QString result = text.trimmed();
    result.replace(whitespaceRun(), QStringLiteral(" "));
    return result;
}

// Keeps only ASCII 0-9; every other character, including non-ASCII digits, is dropped.
QString asciiDigits(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

QString textOrEmpty(const platform::Value& value)
{
    // Falls back to an empty string wherever nullableString gives none.
    return nullableString(value).value_or(QString());
}

bool isPresentAndNotBlank(const std::optional<QString>& text)
{
    return text.has_value() && !text->trimmed().isEmpty();
}

} // namespace

namespace {

// Reads one stored field into the patient; other fields are left alone. A
// directory reads every patient of the clinic, so each name is told apart by
// its length first.
void readPatientField(Patient& p, const QString& name, const platform::Value& value)
{
    // Each case compares only names of that length; unknown names and lengths leave the patient
    // untouched.
    switch (name.size()) {
    case 5:
        if (name == u"phone")
            p.phone = nullableString(value);
        else if (name == u"email")
            p.email = nullableString(value);
        return;
    // A stored "active" that is not a bool reads as true.
    case 6:
        if (name == u"active")
            p.active = value.isBool() ? value.toBool() : true;
        else if (name == u"nameAr")
            p.nameAr = nullableString(value);
        return;
    case 8:
        if (name == u"lastName")
            p.lastName = textOrEmpty(value);
        return;
    case 9:
        if (name == u"firstName")
            p.firstName = textOrEmpty(value);
        else if (name == u"createdAt")
            p.createdAt = dateTimeFromFirestore(value);
        else if (name == u"updatedAt")
            p.updatedAt = dateTimeFromFirestore(value);
        else if (name == u"createdBy")
            p.createdBy = nullableString(value);
        else if (name == u"updatedBy")
            p.updatedBy = nullableString(value);
        return;
    case 10:
        if (name == u"searchName")
            p.searchName = textOrEmpty(value);
        else if (name == u"animalName")
            p.animalName = nullableString(value);
        else if (name == u"animalType")
            p.animalType = nullableString(value);
        return;
    case 15:
        if (name == u"phoneNormalized")
            p.phoneNormalized = nullableString(value);
        return;
    default:
        return;
    }
}

} // namespace

Patient Patient::fromFirestore(const QString& id, const platform::ValueMap& data)
{
    // A field that is absent reads as the struct's default.
    Patient patient{.id = id};
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        readPatientField(patient, it.key(), it.value());
    return patient;
}

Patient Patient::fromSnapshot(const platform::DocumentSnapshot& snapshot)
{
    Patient patient{.id = snapshot.id()};
    snapshot.forEachField(
        [&patient](const QString& name, const platform::Value& value) { readPatientField(patient, name, value); });
    return patient;
}

platform::ValueMap Patient::toFirestore() const
{
    platform::ValueMap map;
    map.insert(QStringLiteral("firstName"), firstName.trimmed());
    map.insert(QStringLiteral("lastName"), lastName.trimmed());
    // Always derived from the names being written, so any searchName already in the struct is
    // ignored.
    map.insert(QStringLiteral("searchName"), normalizeSearchName(firstName, lastName));
    if (nameAr)
        map.insert(QStringLiteral("nameAr"), nameAr->trimmed());
    if (animalName)
        map.insert(QStringLiteral("animalName"), animalName->trimmed());
    if (animalType)
        map.insert(QStringLiteral("animalType"), animalType->trimmed());
    // A blank or missing phone writes neither phone field. Otherwise both get the same value, e.g.
    // "0791234567" becomes "+962791234567"; a rejected number throws here and no map is returned.
    if (isPresentAndNotBlank(phone)) {
        const QString normalized = normalizePhone(*phone);
        map.insert(QStringLiteral("phone"), normalized);
        map.insert(QStringLiteral("phoneNormalized"), normalized);
    }
    if (email)
        map.insert(QStringLiteral("email"), *email);
    // Written on every save, unlike the optional fields around it.
    map.insert(QStringLiteral("active"), active);
    if (createdAt)
        map.insert(QStringLiteral("createdAt"), *createdAt);
    if (updatedAt)
        map.insert(QStringLiteral("updatedAt"), *updatedAt);
    if (createdBy)
        map.insert(QStringLiteral("createdBy"), *createdBy);
    if (updatedBy)
        map.insert(QStringLiteral("updatedBy"), *updatedBy);
    return map;
}

bool Patient::isAnimal() const
{
    return isPresentAndNotBlank(animalName);
}

QString Patient::caregiverDisplayName() const
{
    // A blank nameAr falls back to the English names; the trim drops the joining space when either
    // English name is empty.
    if (isPresentAndNotBlank(nameAr))
        return nameAr->trimmed();
    return (firstName + QLatin1Char(' ') + lastName).trimmed();
}

QString Patient::displayName() const
{
    if (isAnimal())
        return animalName->trimmed() + QStringLiteral(" \u2014 ") + caregiverDisplayName();
    return caregiverDisplayName();
}

std::optional<QString> Patient::whatsAppDigits() const
{
    // Tries phoneNormalized first, then phone. A value normalizePhone rejects is skipped instead
    // of throwing, so a bad stored number yields none rather than an error.
    for (const std::optional<QString>* candidate : {&phoneNormalized, &phone}) {
        if (!isPresentAndNotBlank(*candidate))
            continue;
        QString normalized;
        try {
            normalized = normalizePhone(**candidate);
        } catch (const FormatException&) {
            continue;
        }
        // Strips "+" and whitespace, then accepts the rest only if every character is an ASCII
        // digit: "+962791234567" gives "962791234567".
        normalized.remove(QLatin1Char('+'));
        normalized.remove(whitespaceRun());
        if (!normalized.isEmpty() && asciiDigits(normalized).size() == normalized.size())
            return normalized;
    }
    return std::nullopt;
}

std::optional<QUrl> Patient::whatsAppUri() const
{
    const auto digits = whatsAppDigits();
    if (!digits)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("wa.me"));
    url.setPath(QLatin1Char('/') + *digits);
    return url;
}

QString Patient::normalizeSearchName(const QString& first, const QString& last)
{
    // For example "  Ann " and "De  Vries" give "ann de vries".
    return collapseWhitespace((first + QLatin1Char(' ') + last).trimmed().toLower());
}

QString Patient::normalizePhone(const QString& text)
{
    QString value = text.trimmed();
    // Maps Arabic-Indic (U+0660-0669) and Extended Arabic-Indic (U+06F0-06F9) digits onto ASCII,
    // e.g. U+0667 becomes '7'.
    for (QChar& c : value) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
    }
    if (!phoneCharacters().match(value).hasMatch())
        throw FormatException(invalidPhoneMessage, text);

    QString digits = asciiDigits(value);
    // A leading "+" or "00" marks a number as already international; the "00" is dropped, so "00
    // 44 20 7946 0000" becomes "442079460000".
    const bool international = value.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1String("00"));
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);

    // Local input: "0791234567" and "791234567" both become "962791234567". Other local input of
    // 11 or more digits is taken as already carrying its country code; anything shorter throws the
    // country-code message.
    if (!international) {
        if (matches(jordanMobileWithZero(), digits))
            digits = QStringLiteral("962") + digits.mid(1);
        else if (matches(jordanMobile(), digits))
            digits = QStringLiteral("962") + digits;
        else if (digits.size() < 11)
            throw FormatException(countryCodeMessage, text);
    }

    // Every result must have 8 to 15 digits with no leading 0.
    if (!matches(internationalDigits(), digits))
        throw FormatException(invalidPhoneMessage, text);
    // A number claiming Jordan's code must also fit the Jordanian length, so "9621234" is rejected
    // even though it starts with 962.
    if (digits.startsWith(QLatin1String("962")) && !matches(jordanDigits(), digits))
        throw FormatException(invalidPhoneMessage, text);
    return QLatin1Char('+') + digits;
}

bool Patient::isValidArabicNamePart(const QString& text)
{
    const QString value = text.trimmed();
    // Length counts UTF-16 units after trimming, capped at maxArabicNamePartLength.
    if (value.isEmpty() || value.size() > maxArabicNamePartLength)
        return false;
    // Requires both allowed characters only and at least one real letter, so a run of tatweels
    // fails.
    return arabicNamePartPattern().match(value).hasMatch() && arabicLetterPattern().match(value).hasMatch();
}

QString Patient::combineArabicName(const QString& first, const QString& second)
{
    QStringList parts;
    for (const QString& part : {first, second}) {
        // Each part is trimmed with inner whitespace collapsed; empty parts are dropped so no
        // stray space is left, e.g. "" and " X  Y " give "X Y".
        const QString cleaned = collapseWhitespace(part);
        if (!cleaned.isEmpty())
            parts.append(cleaned);
    }
    return parts.join(QLatin1Char(' '));
}

ArabicNameParts Patient::splitArabicName(const std::optional<QString>& fullName)
{
    // Splits on any whitespace run; none or a blank name gives empty parts.
    const QStringList words = fullName.value_or(QString()).trimmed().split(whitespaceRun(), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // "A B C" gives first "A" and last "B C"; a single word leaves last empty.
    return ArabicNameParts{.first = words.first(), .last = words.mid(1).join(QLatin1Char(' '))};
}
