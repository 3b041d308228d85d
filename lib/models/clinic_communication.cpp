/*
 * Keeps the three fixed key-to-label tables as function-local statics built on first call, and
 * maps a raw stored value onto one of their keys. The three readers share keyOrDefault, which
 * accepts only a string that equals a key exactly. typeOrDefault alone tells an absent value apart
 * from an unknown one.
 */
#include "models/clinic_communication.h"

namespace {

// Non-string values such as numbers or bools fall back. The comparison is case-sensitive, so "EN"
// gives the fallback rather than "en".
QString keyOrDefault(const ClinicCommunication::LabelMap& labels, const platform::Value& raw, const QString& fallback)
{
    if (raw.isString() && ClinicCommunication::containsKey(labels, raw.toString()))
        return raw.toString();
    return fallback;
}

} // namespace

const ClinicCommunication::LabelMap& ClinicCommunication::languageLabels()
{
    // Built once on the first call; the list keeps the order written here.
    static const LabelMap labels{
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("en"), QStringLiteral("English")},
    };
    return labels;
}

const ClinicCommunication::LabelMap& ClinicCommunication::toneLabels()
{
    static const LabelMap labels{
        {QStringLiteral("warm"), QStringLiteral("ودّي ومهني")},
        {QStringLiteral("formal"), QStringLiteral("رسمي")},
    };
    return labels;
}

const ClinicCommunication::LabelMap& ClinicCommunication::typeLabels()
{
    static const LabelMap labels{
        {QStringLiteral("general"), QStringLiteral("طب عام")},
        {QStringLiteral("dental"), QStringLiteral("أسنان")},
        {QStringLiteral("veterinary"), QStringLiteral("بيطري")},
        {QStringLiteral("laboratory"), QStringLiteral("مختبر طبي")},
        {QStringLiteral("radiology"), QStringLiteral("أشعة وتصوير")},
        {QStringLiteral("other"), QStringLiteral("منشأة أخرى")},
    };
    return labels;
}

bool ClinicCommunication::containsKey(const LabelMap& labels, const QString& key)
{
    // A linear scan, which is enough for tables of two to six entries.
    for (const auto& [value, label] : labels) {
        if (value == key)
            return true;
    }
    return false;
}

QString ClinicCommunication::languageOrDefault(const platform::Value& raw)
{
    return keyOrDefault(languageLabels(), raw, QStringLiteral("ar"));
}

QString ClinicCommunication::toneOrDefault(const platform::Value& raw)
{
    return keyOrDefault(toneLabels(), raw, QStringLiteral("warm"));
}

QString ClinicCommunication::typeOrDefault(const platform::Value& raw)
{
    // Only a null raw value gives "general". A present but unknown value, such as the text "spa"
    // or the number 5, reads as "other".
    if (raw.isNull())
        return QStringLiteral("general");
    return keyOrDefault(typeLabels(), raw, QStringLiteral("other"));
}
