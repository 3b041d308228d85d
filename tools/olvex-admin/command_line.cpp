/*
 * Splits an argument list into plain words and name/value option pairs, keeping each in the order
 * it appears, then answers every lookup by a linear scan of those pairs. value() and required()
 * take the last occurrence of a name, values() takes all of them, and allowOnly() rejects any
 * option whose name is outside a given set. Flags are stored with an empty value, so has() is the
 * only way to tell a given flag from an absent one.
 */
#include "command_line.h"

namespace olvex_admin {

CommandLine CommandLine::parse(const QStringList& arguments, const QSet<QString>& flags)
{
    CommandLine line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // Once "--" has been seen, every later argument is a word, even one starting with "--";
        // before that, any argument not starting with "--" is also a word.
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            line.m_words.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" splits the option, so "--note=a=b" gives the name "--note" and the
        // value "a=b".
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        if (flags.contains(name)) {
            if (eq >= 0)
                throw UsageError(QStringLiteral("%1 takes no value").arg(name));
            line.m_options.append({name, QString()});
            continue;
        }
        if (eq >= 0) {
            line.m_options.append({name, arg.mid(eq + 1)});
            continue;
        }
        // An option that takes a value consumes the next argument whatever it looks like, so
        // "--clinic --force" gives --clinic the value "--force". Only an option in last place has
        // no value to take.
        if (i + 1 >= arguments.size())
            throw UsageError(QStringLiteral("%1 needs a value").arg(name));
        line.m_options.append({name, arguments.at(++i)});
    }
    return line;
}

bool CommandLine::has(const QString& name) const
{
    for (const auto& option : m_options) {
        if (option.first == name)
            return true;
    }
    return false;
}

QString CommandLine::value(const QString& name) const
{
    // The scan never stops early, so a repeated option yields its last value.
    QString found;
    for (const auto& option : m_options) {
        if (option.first == name)
            found = option.second;
    }
    return found;
}

QStringList CommandLine::values(const QString& name) const
{
    QStringList found;
    for (const auto& option : m_options) {
        if (option.first == name)
            found.append(option.second);
    }
    return found;
}

void CommandLine::allowOnly(const QSet<QString>& allowed) const
{
    for (const auto& option : m_options) {
        if (!allowed.contains(option.first))
            throw UsageError(QStringLiteral("Unknown option %1 for this command").arg(option.first));
    }
}

QString CommandLine::required(const QString& name) const
{
    // The value is trimmed first, so a value of only spaces counts as missing.
    const QString found = value(name).trimmed();
    if (found.isEmpty())
        throw UsageError(QStringLiteral("%1 is required").arg(name));
    return found;
}

} // namespace olvex_admin
