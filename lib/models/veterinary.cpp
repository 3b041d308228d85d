#include "models/veterinary.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& whitespaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& arabicLetter()
{
    static const QRegularExpression re(QStringLiteral("[\\x{0621}-\\x{064A}]"));
    return re;
}

const QRegularExpression& arabicLabel()
{
    static const QRegularExpression re(
        QStringLiteral("^[\\x{0621}-\\x{063A}\\x{0640}-\\x{0652}\\x{0670}\\x{0671} ]+$"));
    return re;
}

} // namespace

const QStringList& Veterinary::builtInTypes()
{
    static const QStringList types{QStringLiteral("قطة"), QStringLiteral("كلب")};
    return types;
}

QStringList Veterinary::types(const platform::Value& raw)
{
    QStringList result = builtInTypes();
    if (!raw.isList())
        return result;
    for (const platform::Value& item : raw.toList()) {
        if (!item.isString())
            continue;
        const QString label = normalize(item.toString());
        if (!validLabel(label) || result.contains(label))
            continue;
        result.append(label);
    }
    return result;
}

QString Veterinary::normalize(const QString& text)
{
    QString result = text.trimmed();
    result.replace(whitespaceRun(), QStringLiteral(" "));
    return result;
}

bool Veterinary::validLabel(const QString& text)
{
    const QString label = normalize(text);
    if (label.isEmpty() || label.size() > maxLabelLength)
        return false;
    return arabicLetter().match(label).hasMatch() && arabicLabel().match(label).hasMatch();
}
