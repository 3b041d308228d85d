#pragma once

// Live access to one clinic document and the save of the settings that
// owners and administrators edit. The save validates everything first, then
// writes in one transaction that re-checks the acting member's right and
// refuses to change the WhatsApp number while WhatsApp is connected (the
// connection is managed in the administration panel).

#include "core/errors.h"
#include "models/clinic.h"
#include "models/clinic_working_hours.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QList>
#include <QString>

#include <optional>

// The settings a save compares with the stored clinic and writes one by one.
// whatsapp is the sharing flag with the number; workingHours is compared and
// written day by day.
enum class ClinicSettingsField {
    name,
    nameAr,
    communicationTone,
    communicationLanguage,
    phone,
    whatsapp,
    timezone,
    googleReviewUrl,
    followUpTime,
    workingHours,
};

// The editable clinic settings as the settings form hands them over.
struct ClinicSettingsUpdate {
    QString name;
    QString nameAr;
    // "warm" or "formal"
    QString communicationTone;
    // "ar" or "en"
    QString communicationLanguage;
    std::optional<QString> phone;
    bool whatsappUsesClinicPhone = false;
    std::optional<QString> whatsappNumber;
    // An IANA zone name.
    QString timezone;
    std::optional<QString> googleReviewUrl;
    // "HH:mm", clinic-local.
    QString followUpTimeLocal;
    ClinicWorkingHours workingHours = ClinicWorkingHours::defaults();

    // A cleaned copy: texts trimmed, blank optional texts absent, and the
    // WhatsApp number taken from the phone when the two are shared.
    [[nodiscard]] ClinicSettingsUpdate normalized() const;

    // The settings of a stored clinic as a form shows them: texts trimmed,
    // blank optional texts absent, "Asia/Amman" without a zone, "16:00"
    // without a follow-up time. Without a stored sharing flag, the phone is
    // shared exactly when there is a phone and no stored WhatsApp number; the
    // WhatsApp number is the phone while the two are shared.
    static ClinicSettingsUpdate fromClinic(const Clinic& clinic);

    // Every setting, in the order above.
    static const QList<ClinicSettingsField>& fields();
    // Whether the setting holds the same value in both (the sharing flag and
    // the number together; the working hours every day).
    [[nodiscard]] bool sameSetting(const ClinicSettingsUpdate& other, ClinicSettingsField field) const;
    // Takes the setting's value from `other`.
    void takeSetting(const ClinicSettingsUpdate& other, ClinicSettingsField field);

    friend bool operator==(const ClinicSettingsUpdate&, const ClinicSettingsUpdate&) = default;

private:
    static std::optional<QString> trimToNull(const std::optional<QString>& text);
};

// A save refused because settings it changes were changed elsewhere since the
// form read them. Carries the settings in conflict, in their order, and the
// clinic as stored, so the form can take in the other changes.
class ClinicSettingsChangedElsewhere : public StateError {
public:
    ClinicSettingsChangedElsewhere(QList<ClinicSettingsField> fields, Clinic stored)
        : StateError(QStringLiteral("The clinic settings were changed on another computer")),
          m_fields(std::move(fields)), m_stored(std::move(stored))
    {
    }
    [[nodiscard]] const QList<ClinicSettingsField>& fields() const { return m_fields; }
    [[nodiscard]] const Clinic& stored() const { return m_stored; }

private:
    QList<ClinicSettingsField> m_fields;
    Clinic m_stored;
};

class ClinicSettingsRepository {
public:
    // Throws ArgumentError "A valid clinicId is required" at once when the id
    // is empty after trimming or holds "/". The id is kept untrimmed. Without
    // a store, the default cloud app's.
    explicit ClinicSettingsRepository(QString clinicId);
    ClinicSettingsRepository(QString clinicId, platform::Firestore firestore);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }

    // The clinic document, read at every change; none while it does not exist.
    // A clinic that cannot be read (a working-hours time that is not text)
    // arrives as an error event.
    [[nodiscard]] platform::Stream<std::optional<Clinic>> watchClinic() const;

    // Saves the settings in which `update` differs from `baseline` (the values
    // the form started from, as fromClinic gives them), and only those: a
    // setting the user left alone is never written, so another desk's change
    // of it stays. Validates the update (ArgumentError with the first
    // message), then in one transaction: refuses "permission-denied" unless
    // actingUid may act for the clinic as an active owner or admin (an
    // active account and profile assigned to it, an active membership, an
    // active clinic), refuses a changed setting that is stored now with
    // another value than both the baseline's and the update's
    // (ClinicSettingsChangedElsewhere; working hours day by day) and a
    // WhatsApp number change while WhatsApp is connected (StateError), and
    // updates the clinic document. A failure writes nothing; an update equal
    // to its baseline writes nothing.
    [[nodiscard]] QCoro::Task<void> updateSettings(ClinicSettingsUpdate baseline, ClinicSettingsUpdate update,
                                                   QString actingUid) const;

private:
    [[nodiscard]] platform::DocumentReference clinic() const;

    QString m_clinicId;
    platform::Firestore m_firestore;
};

// Each validator trims its text (an absent text counts as empty) and returns
// the problem as a message, or none.
std::optional<QString> validateClinicName(const std::optional<QString>& value);
// The one message is Arabic: an Arabic name without Latin letters, up to 120
// characters.
std::optional<QString> validateArabicName(const std::optional<QString>& value);
std::optional<QString> validateClinicPhone(const std::optional<QString>& value);
std::optional<QString> validateClinicWhatsappNumber(const std::optional<QString>& value);
// Initialises the time-zone database on first use.
std::optional<QString> validateClinicTimezone(const std::optional<QString>& value);
std::optional<QString> validateGoogleReviewUrl(const std::optional<QString>& value);
std::optional<QString> validateFollowUpTime(const std::optional<QString>& value);

// The digits of the text only, without a leading "00".
QString normalizeWhatsappNumber(const QString& value);
