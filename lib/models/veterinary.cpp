#include "models/veterinary.h"

#include <QRegularExpression>

namespace {

// One pattern object per thread: the labels are also checked inside store
// transactions, which run on the store's worker thread.

const QRegularExpression& whitespaceRun()
{
    thread_local const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& arabicLetter()
{
    // The Arabic letters hamza to yeh. Tatweel (U+0640) sits inside that block
    // but only stretches a word; it is no letter, so a text of tatweels alone
    // does not count as Arabic.
    thread_local const QRegularExpression re(QStringLiteral("[\\x{0621}-\\x{063F}\\x{0641}-\\x{064A}]"));
    return re;
}

const QRegularExpression& arabicLabel()
{
    thread_local const QRegularExpression re(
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
