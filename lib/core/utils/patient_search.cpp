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
    thread_local const QRegularExpression re(QStringLiteral("[\\s()+\\-.]"), QRegularExpression::UseUnicodePropertiesOption);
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

bool matchesName(const Patient& patient, const QString& query)
{
    const QStringList fields{patient.firstName, patient.lastName, patient.nameAr.value_or(QString()),
                             patient.animalName.value_or(QString()), patient.animalType.value_or(QString())};
    QString text = fields.join(QLatin1Char(' ')).toLower();
    text.replace(whitespaceRun(), QStringLiteral(" "));
    text = text.trimmed();

    if (text.contains(query))
        return true;

    const QStringList queryWords = query.split(whitespaceRun(), Qt::SkipEmptyParts);
    const QStringList textWords = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto beginsSomeWord = [&textWords](const QString& word) {
        return std::any_of(textWords.cbegin(), textWords.cend(),
                           [&word](const QString& candidate) { return candidate.startsWith(word); });
    };
    const bool everyWordBegins =
        !queryWords.isEmpty() && std::all_of(queryWords.cbegin(), queryWords.cend(), beginsSomeWord);
    if (everyWordBegins)
        return true;

    const QString email = patient.email.value_or(QString()).toLower();
    return !email.isEmpty() && email.contains(query);
}

} // namespace

bool patientMatchesQuery(const Patient& patient, const QString& query)
{
    const QString normalized = query.trimmed().toLower();
    if (normalized.isEmpty())
        return true;

    QString compact = normalized;
    compact.remove(phoneSeparators());
    const QString queryDigits = digitsOf(normalized);
    if (queryDigits.size() >= 3 && compact == queryDigits)
        return matchesPhone(patient, queryDigits);

    return matchesName(patient, normalized);
}

QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query)
{
    QList<Patient> result;
    for (const Patient& patient : patients) {
        if (patientMatchesQuery(patient, query))
            result.append(patient);
    }
    return result;
}
