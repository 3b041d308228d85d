#pragma once

// The patient form's rules, apart from its widgets: the check of every field
// (run together when the form is submitted), the texts the fields start with
// when a patient is edited, and the record the form builds from its entries.
// Messages are the English texts the form translates when it shows them.

#include "core/localization/app_localizations.h"
#include "models/patient.h"
#include "models/veterinary.h"
#include "repositories/patient_repository.h"

#include <QString>
#include <QStringList>

#include <optional>

// A message for a field or the whole form, with the values of its
// placeholders ("Maximum {count} characters").
struct FormMessage {
    QString text;
    FormatValues values{};

    // The message as the person reads it.
    [[nodiscard]] QString shown(const AppLocalizations& loc) const { return loc.format(text, values); }

    friend bool operator==(const FormMessage&, const FormMessage&) = default;
};

// What the form's fields hold.
struct PatientFormEntries {
    bool veterinary = false;
    QString animalName{};
    std::optional<QString> animalType{};
    QString firstNameAr{};
    QString lastNameAr{};
    QString firstName{};
    QString lastName{};
    QString phone{};
    QString email{};

    friend bool operator==(const PatientFormEntries&, const PatientFormEntries&) = default;
};

// One message per field with a problem. The animal fields are checked only
// in a veterinary clinic; the English names never.
struct PatientFormErrors {
    std::optional<FormMessage> animalName{};
    std::optional<FormMessage> animalType{};
    std::optional<FormMessage> firstNameAr{};
    std::optional<FormMessage> lastNameAr{};
    std::optional<FormMessage> phone{};
    std::optional<FormMessage> email{};

    [[nodiscard]] bool isEmpty() const
    {
        return !animalName && !animalType && !firstNameAr && !lastNameAr && !phone && !email;
    }

    friend bool operator==(const PatientFormErrors&, const PatientFormErrors&) = default;
};

namespace patient_form {

// Longest texts the fields take (the field counters show them).
inline constexpr qsizetype maxArabicNamePartLength = Patient::maxArabicNamePartLength;
inline constexpr qsizetype maxAnimalNameLength = Veterinary::maxLabelLength;
inline constexpr qsizetype maxAnimalTypeLength = Veterinary::maxLabelLength;

enum class ArabicNamePart { first, family };

std::optional<FormMessage> animalNameError(const QString& text);
std::optional<FormMessage> animalTypeError(const std::optional<QString>& type);
std::optional<FormMessage> arabicNamePartError(const QString& text, ArabicNamePart part);
// The refusal of Patient::normalizePhone, for a text that is not blank.
std::optional<FormMessage> phoneError(const QString& text);
// Only a text that is not blank is checked.
std::optional<FormMessage> emailError(const QString& text);

PatientFormErrors validate(const PatientFormEntries& entries);

// The texts the fields start with: those of the edited patient (its stored
// Arabic name split into the first word and the rest), or empty ones.
PatientFormEntries entriesFor(const std::optional<Patient>& patient, bool veterinary);

// The chosen type when an edited animal opens: its stored type when the
// clinic still offers it, else none.
std::optional<QString> initialAnimalType(const std::optional<Patient>& patient, const QStringList& offered);

// The record the form stores. The id, the active flag, the stamps and (in a
// clinic that is not veterinary) the animal fields are those of the edited
// patient, or empty, active and none for a new one. Throws FormatException
// for a phone that validate() refuses; validate first.
Patient buildPatient(const PatientFormEntries& entries, const std::optional<Patient>& edited);

// The stored fields that the entries change on the patient the form started
// from: those whose value, built from the entries, differs from the value
// built from the patient's own entries (so a stored text with blanks around
// it, which the form trims, is not a change).
PatientFields changedFields(const PatientFormEntries& entries, const Patient& baseline);

// The entries after a new stored version of the patient arrived: each entry
// the person has not changed from `start` takes the stored one, the others
// stay as typed.
PatientFormEntries takeInStored(const PatientFormEntries& current, const PatientFormEntries& start,
                                const PatientFormEntries& stored);

// `stored`, with the fields in `kept` as `baseline` holds them: the baseline
// of a form that follows the stored patient, whose edited fields are still
// checked against what the person started from.
Patient withFields(Patient stored, const Patient& baseline, PatientFields kept);

// A copy of the patient with another id.
Patient copyWith(Patient patient, QString id);

// The "Add animal type" dialog's field: the message it shows, or none.
std::optional<FormMessage> newAnimalTypeError(const QString& text);

// The counter under a field with a length limit: "12/120".
QString counterText(qsizetype length, qsizetype maximum);

} // namespace patient_form
