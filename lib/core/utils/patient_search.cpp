#include "core/utils/patient_search.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression& whitespaceRun()
{
    thread_local const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& phoneSeparators()
{
    thread_local const QRegularExpression re(QStringLiteral("[\\s()+\\-.]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    return digits;
}

QString withoutLeadingZeros(const QString& digits)
{
    qsizetype i = 0;
    while (i < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

bool matchesPhone(const Patient& patient, const QString& queryDigits)
{
    const std::optional<QString>& source = patient.phoneNormalized ? patient.phoneNormalized : patient.phone;
    if (!source)
        return false;
    const QString patientDigits = digitsOf(*source);
    if (patientDigits.isEmpty())
        return false;
    if (patientDigits.contains(queryDigits))
        return true;
    const QString trimmedQuery = withoutLeadingZeros(queryDigits);
    if (trimmedQuery.size() < 3)
        return false;
    return withoutLeadingZeros(patientDigits).contains(trimmedQuery);
}

// The query as every patient is compared with it.
struct PreparedQuery {
    QString text;        // trimmed and lower-cased
    QStringList words;   // text split at whitespace runs
    QString phoneDigits; // set in phone mode
    bool phoneMode = false;

    explicit PreparedQuery(const QString& query)
        : text(query.trimmed().toLower()), words(text.split(whitespaceRun(), Qt::SkipEmptyParts))
    {
        QString compact = text;
        compact.remove(phoneSeparators());
        const QString digits = digitsOf(text);
        // Nothing but digits once the separators are gone, and at least three.
        phoneMode = digits.size() >= 3 && compact == digits;
        if (phoneMode)
            phoneDigits = digits;
    }
};

bool matchesName(const Patient& patient, const PreparedQuery& query)
{
    const QStringList fields{patient.firstName, patient.lastName, patient.nameAr.value_or(QString()),
                             patient.animalName.value_or(QString()), patient.animalType.value_or(QString())};
    QString text = fields.join(QLatin1Char(' ')).toLower();
    text.replace(whitespaceRun(), QStringLiteral(" "));
    text = text.trimmed();

    if (text.contains(query.text))
        return true;

    const QStringList textWords = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto beginsSomeWord = [&textWords](const QString& word) {
        return std::any_of(textWords.cbegin(), textWords.cend(),
                           [&word](const QString& candidate) { return candidate.startsWith(word); });
    };
    if (!query.words.isEmpty() && std::all_of(query.words.cbegin(), query.words.cend(), beginsSomeWord))
        return true;

    const QString email = patient.email.value_or(QString()).toLower();
    return !email.isEmpty() && email.contains(query.text);
}

bool matches(const Patient& patient, const PreparedQuery& query)
{
    if (query.text.isEmpty())
        return true;
    if (query.phoneMode)
        return matchesPhone(patient, query.phoneDigits);
    return matchesName(patient, query);
}

} // namespace

bool patientMatchesQuery(const Patient& patient, const QString& query)
{
    return matches(patient, PreparedQuery(query));
}

QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query)
{
    const PreparedQuery prepared(query);
    QList<Patient> result;
    for (const Patient& patient : patients) {
        if (matches(patient, prepared))
            result.append(patient);
    }
    return result;
}
