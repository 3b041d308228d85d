#pragma once

// Animal types of a veterinary clinic: the two built-in types and the ones a
// clinic adds (stored in the clinic document under "animalTypes").

#include "platform/database/value.h"

#include <QString>
#include <QStringList>

class Veterinary {
public:
    Veterinary() = delete;

    // The built-in types, in order: cat, dog.
    static const QStringList& builtInTypes();

    // The clinic's types: the built-in ones, then every text item of the
    // stored list (when it is a list) that is a valid label after
    // normalization, in stored order, each listed once at its first place.
    static QStringList types(const platform::Value& raw);

    // Trimmed, every whitespace run replaced by one blank.
    static QString normalize(const QString& text);

    // After normalization: 1 to 60 characters, at least one Arabic letter and
    // nothing but Arabic letters, marks and blanks.
    static bool validLabel(const QString& text);

    static constexpr qsizetype maxLabelLength = 60;
};
