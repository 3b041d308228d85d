#pragma once

// Live access to one clinic document and the save of the settings that
// owners and administrators edit. The save validates everything first, then
// writes in one transaction that re-checks the acting member's right and
// refuses to change the WhatsApp number while WhatsApp is connected (the
// connection is managed in the administration panel).

#include "models/clinic.h"
#include "models/clinic_working_hours.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QString>

#include <optional>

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

    friend bool operator==(const ClinicSettingsUpdate&, const ClinicSettingsUpdate&) = default;

private:
    static std::optional<QString> trimToNull(const std::optional<QString>& text);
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

    // Validates the update (ArgumentError with the first message), then in one
    // transaction: refuses a member of clinics/{clinicId}/members/{actingUid}
    // who is not an active owner or admin (StateError), a missing clinic
    // (StateError "Clinic not found") and a WhatsApp number change while
    // WhatsApp is connected (StateError), and updates the clinic document.
    // A failure writes nothing.
    [[nodiscard]] QCoro::Task<void> updateSettings(ClinicSettingsUpdate update, QString actingUid) const;

    // The fixed texts of the save's own refusals.
    static QString notPermittedMessage();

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
