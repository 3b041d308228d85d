/*
 * Pure functions behind the patient form. validate() gathers the per-field checks into one
 * PatientFormErrors, and each message is an untranslated FormMessage. entriesFor() turns a stored
 * Patient into field texts, and buildPatient() turns the texts back into the record to store. An
 * edit follows the stored patient with three helpers. changedFields() builds both the start and
 * the current entries through buildPatient, so a difference means a different normalised record
 * rather than different raw text. takeInStored() moves untouched entries to a newer stored
 * version. withFields() rebuilds a baseline that keeps the fields the person edited.
 */
#include "screens/patients/patient_form_rules.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace patient_form {

namespace {

// Wraps an English text with no placeholder values; the form translates it only when it shows it.
FormMessage message(const char* text)
{
    return FormMessage{QString::fromUtf8(text)};
}

const QRegularExpression& emailPattern()
{
    // Unicode blanks count as blanks, as the person sees them.
    thread_local const QRegularExpression re(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Gives none for an empty or all-blank text, so an email of "   " is stored as no email rather
// than an empty one.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<FormMessage> animalNameError(const QString& text)
{
    if (Veterinary::validLabel(text))
        return std::nullopt;
    return message("Enter the animal name in Arabic (up to 60 characters)");
}

std::optional<FormMessage> animalTypeError(const std::optional<QString>& type)
{
    if (type && !type->isEmpty())
        return std::nullopt;
    return message("Choose an animal type");
}

// The checks run in order (blank, length, letters) on the trimmed text, so an over-long part gets
// the count message even when it also holds non-Arabic letters. Length is QString::size, in UTF-16
// units.
std::optional<FormMessage> arabicNamePartError(const QString& text, ArabicNamePart part)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return message(part == ArabicNamePart::first ? "Enter the first name in Arabic"
                                                     : "Enter the family name in Arabic");
    if (value.size() > maxArabicNamePartLength)
        return FormMessage{QStringLiteral("Maximum {count} characters"),
                           {{QStringLiteral("count"), static_cast<int>(maxArabicNamePartLength)}}};
    if (!Patient::isValidArabicNamePart(value))
        return message("Use Arabic letters and spaces only");
    return std::nullopt;
}

// A blank text gets its own message before normalizePhone runs, so the person never sees that
// function's refusal for an empty field. The normalised number is discarded here; buildPatient
// normalises again.
std::optional<FormMessage> phoneError(const QString& text)
{
    if (text.trimmed().isEmpty())
        return message("Enter a phone number");
    try {
        (void)Patient::normalizePhone(text);
    } catch (const FormatException& e) {
        return FormMessage{e.message()};
    }
    return std::nullopt;
}

// Email is optional: blank passes, and only a non-blank text must match the pattern.
std::optional<FormMessage> emailError(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || emailPattern().match(value).hasMatch())
        return std::nullopt;
    return message("Enter a valid email address");
}

// Every check runs even after one fails, so the form can mark all bad fields at once. Outside a
// veterinary clinic the two animal messages stay none whatever the entries hold.
PatientFormErrors validate(const PatientFormEntries& entries)
{
    PatientFormErrors errors;
    if (entries.veterinary) {
        errors.animalName = animalNameError(entries.animalName);
        errors.animalType = animalTypeError(entries.animalType);
    }
    errors.firstNameAr = arabicNamePartError(entries.firstNameAr, ArabicNamePart::first);
    errors.lastNameAr = arabicNamePartError(entries.lastNameAr, ArabicNamePart::family);
    errors.phone = phoneError(entries.phone);
    errors.email = emailError(entries.email);
    return errors;
}

// A new patient gets only the veterinary flag, with empty texts and no animal type. An edited
// patient's missing phone, email or animal name becomes an empty text.
PatientFormEntries entriesFor(const std::optional<Patient>& patient, bool veterinary)
{
    PatientFormEntries entries;
    entries.veterinary = veterinary;
    if (!patient)
        return entries;
    const ArabicNameParts parts = Patient::splitArabicName(patient->nameAr);
    entries.firstNameAr = parts.first;
    entries.lastNameAr = parts.last;
    entries.firstName = patient->firstName;
    entries.lastName = patient->lastName;
    entries.phone = patient->phone.value_or(QString());
    entries.email = patient->email.value_or(QString());
    entries.animalName = patient->animalName.value_or(QString());
    entries.animalType = patient->animalType;
    return entries;
}

// A stored type the clinic no longer offers opens as none, so validate() asks the person to choose
// a type again before saving.
std::optional<QString> initialAnimalType(const std::optional<Patient>& patient, const QStringList& offered)
{
    if (patient && patient->animalType && offered.contains(*patient->animalType))
        return patient->animalType;
    return std::nullopt;
}

// The id, active flag and stamps come from the edited patient. Only the fields the form edits are
// rebuilt from the entries.
Patient buildPatient(const PatientFormEntries& entries, const std::optional<Patient>& edited)
{
    const QString arabicFirst = Patient::combineArabicName(entries.firstNameAr, QString());
    const QString arabicLast = Patient::combineArabicName(entries.lastNameAr, QString());
    const QString englishFirst = entries.firstName.trimmed();
    const QString englishLast = entries.lastName.trimmed();
    // An English name given in either field replaces the Arabic pair as a
    // whole, so a lone English first name is never followed by an Arabic
    // family name.
    const bool english = !englishFirst.isEmpty() || !englishLast.isEmpty();

    Patient patient;
    patient.id = edited ? edited->id : QString();
    // An example with Arabic parts A1 and A2. English "Sam" and "" gives first "Sam" and last "".
    // English "" and "Lee" gives first A1 and last "Lee". Empty English in both fields gives first
    // A1 and last A2.
    patient.firstName = englishFirst.isEmpty() ? arabicFirst : englishFirst;
    patient.lastName = english ? englishLast : arabicLast;
    patient.searchName = Patient::normalizeSearchName(patient.firstName, patient.lastName);
    // Throws FormatException when the phone is refused, before any later field is set; callers
    // must have passed validate() first.
    const QString phone = Patient::normalizePhone(entries.phone);
    patient.phone = phone;
    // The displayed phone and the normalised phone hold the same normalised text.
    patient.phoneNormalized = phone;
    patient.email = trimmedOrNone(entries.email);
    // A new patient starts active, and its stamps stay at Patient's defaults.
    patient.active = edited ? edited->active : true;
    if (edited) {
        patient.createdAt = edited->createdAt;
        patient.updatedAt = edited->updatedAt;
        patient.createdBy = edited->createdBy;
        patient.updatedBy = edited->updatedBy;
    }
    patient.nameAr = Patient::combineArabicName(arabicFirst, arabicLast);
    // Outside a veterinary clinic an edit carries the stored animal fields through unchanged, so
    // saving from that form does not erase them.
    if (entries.veterinary) {
        patient.animalName = Veterinary::normalize(entries.animalName);
        patient.animalType = entries.animalType;
    } else if (edited) {
        patient.animalName = edited->animalName;
        patient.animalType = edited->animalType;
    }
    return patient;
}

PatientFields changedFields(const PatientFormEntries& entries, const Patient& baseline)
{
    // The baseline's own entries, passed through the same buildPatient as the person's entries, so
    // trimming or normalising alone never counts as a change.
    PatientFormEntries start = entriesFor(baseline, entries.veterinary);
    // What the animal list offers stands for the stored type.
    if (entries.veterinary && start.animalType != entries.animalType && !entries.animalType)
        start.animalType = std::nullopt;
    PatientFields fields;
    Patient before;
    // A stored phone that normalizePhone refuses makes buildPatient throw. The start then takes
    // the entered phone so both sides can be built, and the phone is marked changed outright.
    try {
        before = buildPatient(start, baseline);
    } catch (const FormatException&) {
        // A stored phone the form cannot keep: the person had to replace it.
        start.phone = entries.phone;
        before = buildPatient(start, baseline);
        fields |= PatientField::phone;
    }
    // Both records are built against the same baseline, so id, active flag and stamps always match
    // and only form fields can differ.
    return fields | differingPatientFields(buildPatient(entries, baseline), before);
}

PatientFormEntries takeInStored(const PatientFormEntries& current, const PatientFormEntries& start,
                                const PatientFormEntries& stored)
{
    PatientFormEntries next = current;
    // One generic lambda serves both QString and optional fields. Example: start phone "1",
    // current "1", stored "2" gives "2"; current "3" stays "3".
    const auto follow = [](auto& field, const auto& was, const auto& now) {
        if (field == was)
            field = now;
    };
    follow(next.animalName, start.animalName, stored.animalName);
    follow(next.animalType, start.animalType, stored.animalType);
    follow(next.firstNameAr, start.firstNameAr, stored.firstNameAr);
    follow(next.lastNameAr, start.lastNameAr, stored.lastNameAr);
    follow(next.firstName, start.firstName, stored.firstName);
    follow(next.lastName, start.lastName, stored.lastName);
    follow(next.phone, start.phone, stored.phone);
    follow(next.email, start.email, stored.email);
    return next;
}

// `stored` is taken by value, and only the fields named in `kept` are overwritten. nameAr is its
// own flag, separate from firstName and lastName.
Patient withFields(Patient stored, const Patient& baseline, PatientFields kept)
{
    if (kept & PatientField::firstName)
        stored.firstName = baseline.firstName;
    if (kept & PatientField::lastName)
        stored.lastName = baseline.lastName;
    if (kept & PatientField::nameAr)
        stored.nameAr = baseline.nameAr;
    if (kept & PatientField::phone)
        stored.phone = baseline.phone;
    if (kept & PatientField::email)
        stored.email = baseline.email;
    if (kept & PatientField::animalName)
        stored.animalName = baseline.animalName;
    if (kept & PatientField::animalType)
        stored.animalType = baseline.animalType;
    return stored;
}

Patient copyWith(Patient patient, QString id)
{
    patient.id = std::move(id);
    return patient;
}

// The same label rule as the animal name, with the dialog's own wording.
std::optional<FormMessage> newAnimalTypeError(const QString& text)
{
    if (Veterinary::validLabel(text))
        return std::nullopt;
    return message("Enter an animal type in Arabic (up to 60 characters)");
}

QString counterText(qsizetype length, qsizetype maximum)
{
    return QStringLiteral("%1/%2").arg(length).arg(maximum);
}

} // namespace patient_form
