#pragma once

// One document of a clinic's "patients" collection: a person, or (in a
// veterinary clinic) an animal together with its caregiver, whose English and
// Arabic names the record then holds.

#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace platform {
class DocumentSnapshot;
}

// A full Arabic name split into its first word and the rest.
struct ArabicNameParts {
    QString first{};
    QString last{};

    friend bool operator==(const ArabicNameParts&, const ArabicNameParts&) = default;
};

struct Patient {
    QString id{}; // "" for a patient not stored yet
    QString firstName{};
    QString lastName{};
    QString searchName{};
    std::optional<QString> phone{};
    std::optional<QString> phoneNormalized{}; // "+" and digits
    std::optional<QString> email{};
    bool active = true;
    std::optional<platform::DateTime> createdAt{};
    std::optional<platform::DateTime> updatedAt{};
    std::optional<QString> createdBy{};
    std::optional<QString> updatedBy{};
    std::optional<QString> nameAr{}; // of the person, or of an animal's caregiver
    std::optional<QString> animalName{};
    std::optional<QString> animalType{};

    // Never fails: missing keys and values of another kind read as defaults.
    static Patient fromFirestore(const QString& id, const platform::ValueMap& data);
    // The same, read straight from a stored document (without building its
    // map when it is not decoded yet).
    static Patient fromSnapshot(const platform::DocumentSnapshot& snapshot);

    // The field map of a create or an update. Throws FormatException when the
    // phone cannot be brought into international form.
    [[nodiscard]] platform::ValueMap toFirestore() const;

    [[nodiscard]] bool isAnimal() const;
    // nameAr when set, else the English first and last names.
    [[nodiscard]] QString caregiverDisplayName() const;
    // "Bella — <caregiver>" for an animal, else the caregiver's name.
    [[nodiscard]] QString displayName() const;
    // The digits of a WhatsApp chat with the patient, or none.
    [[nodiscard]] std::optional<QString> whatsAppDigits() const;
    // The click-to-chat link, or none when there are no digits.
    [[nodiscard]] std::optional<QUrl> whatsAppUri() const;

    // First and last name joined, trimmed, lower-cased, whitespace collapsed.
    static QString normalizeSearchName(const QString& first, const QString& last);
    // "+" followed by 8 to 15 digits. Jordanian local mobile numbers are
    // expanded to the country code 962; Arabic-Indic digits are accepted.
    // Throws FormatException with "Enter a valid international phone number"
    // or "Include the country code for non-Jordanian numbers".
    static QString normalizePhone(const QString& text);
    static bool isValidArabicNamePart(const QString& text);
    static QString combineArabicName(const QString& first, const QString& second);
    static ArabicNameParts splitArabicName(const std::optional<QString>& fullName);

    static constexpr qsizetype maxArabicNamePartLength = 120;

    friend bool operator==(const Patient&, const Patient&) = default;
};
