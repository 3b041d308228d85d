#pragma once

// The accepted clinic types, follow-up tones and conversation languages, each
// as a table from the stored value to its Arabic label. The stored values (the
// keys) are the sets of accepted values; readers fall back to a default for
// anything else.

#include "platform/database/value.h"

#include <QList>
#include <QString>

#include <utility>

class ClinicCommunication {
public:
    // Stored value -> Arabic label, in a fixed order.
    using LabelMap = QList<std::pair<QString, QString>>;

    ClinicCommunication() = delete;

    // "ar", "en"
    static const LabelMap& languageLabels();
    // "warm", "formal"
    static const LabelMap& toneLabels();
    // "general", "dental", "veterinary", "laboratory", "radiology", "other"
    static const LabelMap& typeLabels();

    // Whether key is a stored value of the map (compared exactly).
    static bool containsKey(const LabelMap& labels, const QString& key);

    // The raw value when it is exactly a key of languageLabels, else "ar".
    static QString languageOrDefault(const platform::Value& raw);
    // The raw value when it is exactly a key of toneLabels, else "warm".
    static QString toneOrDefault(const platform::Value& raw);
    // The raw value when it is exactly a key of typeLabels; "general" when the
    // raw value is null (absent), "other" for any other value.
    static QString typeOrDefault(const platform::Value& raw);
};
