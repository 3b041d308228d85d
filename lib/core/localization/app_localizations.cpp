/*
 * Turns text keys into English or Arabic texts and fills "{name}" placeholders. text() maps a key
 * to its English text, then looks that up in three Arabic tables in turn; format() translates
 * first and then substitutes values. of() takes the language from the nearest scope, and the
 * fixed-text getters choose by language alone.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/localization/translation_tables.h"

#include <QLocale>
#include <QStringView>

namespace {

QString normalisedLanguageCode(const QString& code)
{
    // Only an exact match counts: "ar_JO" or "AR" becomes English here, so codes must arrive
    // already normalised, as AppLocaleController::locale() gives them.
    return code == QLatin1String("ar") ? QStringLiteral("ar") : QStringLiteral("en");
}

// The text form of a placeholder value.
QString valueText(const QVariant& value)
{
    // An invalid or null variant prints as the word "null" rather than as an empty text.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Signed kinds print through 64-bit signed and unsigned kinds through 64-bit unsigned, so
    // neither loses its sign or range.
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
        // Shortest round-trip digits, never an exponent: 3 -> "3", 2.5 -> "2.5".
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}

const QVariant* findValue(const FormatValues& values, QStringView name)
{
    // A linear scan that returns the first pair whose key matches, so a repeated name uses its
    // first value.
    for (const auto& [key, value] : values) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

} // namespace

QString leftToRightIsolated(const QString& text)
{
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE.
    return text.isEmpty() ? text : QStringLiteral("\u2066") + text + QStringLiteral("\u2069");
}

AppLocalizations::AppLocalizations(QString languageCode) : m_languageCode(normalisedLanguageCode(languageCode)) { }

AppLocalizations AppLocalizations::of(const QWidget* widget)
{
    const AppLocaleScope* scope = AppLocaleScope::nearest(widget);
    // Without a scope, or when its controller is gone, the English texts are used instead of
    // failing as AppLocaleScope::of() does.
    if (scope == nullptr || scope->controller() == nullptr)
        return english();
    return AppLocalizations(scope->controller()->locale());
}

const AppLocalizations& AppLocalizations::english()
{
    // One shared instance, built on first use.
    static const AppLocalizations instance(QStringLiteral("en"));
    return instance;
}

QString AppLocalizations::text(const QString& key) const
{
    // A key missing from the English map is taken as its own English text.
    const QString english = localization::englishKeyMap().value(key, key);
    if (!isArabic())
        return english;
    // The tables are tried in this order, so a text present in more than one gets the first
    // table's translation.
    if (const auto it = localization::arabicTextMap().constFind(english); it != localization::arabicTextMap().cend())
        return it.value();
    if (const auto it = localization::moreArabicTextMap().constFind(english);
        it != localization::moreArabicTextMap().cend())
        return it.value();
    if (const auto it = localization::interfaceTextMap().constFind(english);
        it != localization::interfaceTextMap().cend())
        return it.value();
    // An Arabic lookup that finds nothing returns the key, not the English text.
    return key;
}

QString AppLocalizations::format(const QString& key, const FormatValues& values) const
{
    const QString translated = text(key);
    const QStringView source(translated);
    QString result;
    result.reserve(translated.size());

    qsizetype position = 0;
    while (position < source.size()) {
        // Each round copies the plain text up to the next "{". When none is left, the loop ends
        // and the tail is appended below.
        const qsizetype open = source.indexOf(u'{', position);
        if (open < 0)
            break;
        result.append(source.sliced(position, open - position));
        const qsizetype close = source.indexOf(u'}', open + 1);
        // An unclosed "{" stays literal: position moves back to it, and everything from there on
        // is copied as it is.
        if (close < 0) {
            position = open;
            break;
        }
        const QStringView name = source.sliced(open + 1, close - open - 1);
        // For example, "{{count}" with count 3 gives the name "{count", so one "{" is copied, the
        // scan restarts at the second brace, and the result is "{3".
        if (name.contains(u'{')) {
            // "{{count}": the first brace is plain text; the placeholder starts later.
            result.append(u'{');
            position = open + 1;
            continue;
        }
        if (const QVariant* value = findValue(values, name))
            result.append(valueText(*value));
        else
            result.append(source.sliced(open, close - open + 1));
        position = close + 1;
    }
    result.append(source.sliced(position));
    return result;
}

QLocale AppLocalizations::qlocale() const
{
    return isArabic() ? QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates)
                      : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString AppLocalizations::listSeparator() const
{
    // The Arabic comma (U+060C) followed by a space.
    return isArabic() ? QStringLiteral("\u060C ") : QStringLiteral(", ");
}

QString AppLocalizations::leftToRightRun(const QString& text) const
{
    // Only Arabic wraps the run in isolates, so a left-to-right run keeps its order inside
    // right-to-left text; English returns it unchanged.
    return isArabic() ? leftToRightIsolated(text) : text;
}

QString AppLocalizations::reviews() const
{
    // These fixed texts are not in the tables; each getter picks its pair by isArabic() alone.
    return isArabic() ? QStringLiteral("التقييمات والمتابعة") : QStringLiteral("Reviews & follow-up");
}

QString AppLocalizations::scheduling() const
{
    return isArabic() ? QStringLiteral("الجدولة والمنطقة الزمنية") : QStringLiteral("Scheduling & timezone");
}

QString AppLocalizations::clinicProfile() const
{
    return isArabic() ? QStringLiteral("ملف العيادة") : QStringLiteral("Clinic profile");
}

QString AppLocalizations::clinicProfileDescription() const
{
    return isArabic() ? QStringLiteral("الاسم ورقم الاتصال الظاهران في Olvex.")
                      : QStringLiteral("The name and contact number shown across Olvex.");
}

QString AppLocalizations::clinicSettings() const
{
    return isArabic() ? QStringLiteral("إعدادات العيادة") : QStringLiteral("Clinic settings");
}

QString AppLocalizations::settingsDescription() const
{
    return isArabic() ? QStringLiteral("إدارة هوية العيادة والتوقيت المحلي وتفضيلات المتابعة")
                      : QStringLiteral("Manage clinic identity, local time, and follow-up preferences");
}

QString AppLocalizations::editor() const
{
    return isArabic() ? QStringLiteral("محرر") : QStringLiteral("Editor");
}

QString AppLocalizations::viewOnly() const
{
    return isArabic() ? QStringLiteral("عرض فقط") : QStringLiteral("View only");
}

QString AppLocalizations::language() const
{
    return isArabic() ? QStringLiteral("اللغة") : QStringLiteral("Language");
}

QString AppLocalizations::active() const
{
    return isArabic() ? QStringLiteral("نشطة") : QStringLiteral("Active");
}

QString AppLocalizations::inactive() const
{
    return isArabic() ? QStringLiteral("غير نشطة") : QStringLiteral("Inactive");
}
