#pragma once

// One document of clinics/{clinicId}/appointments. Reads the current schema
// (version 2: start and end instants) and older documents (version 1: a date,
// a time text and a duration under legacy keys); writes the current schema
// only.

#include "core/firebase/firestore_helpers.h"
#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <array>
#include <optional>

// Stored by name.
enum class AppointmentStatus { scheduled, confirmed, inProgress, completed, cancelled, noShow };

inline constexpr std::array<EnumName<AppointmentStatus>, 6> kAppointmentStatusNames{{
    {AppointmentStatus::scheduled, "scheduled"},
    {AppointmentStatus::confirmed, "confirmed"},
    {AppointmentStatus::inProgress, "inProgress"},
    {AppointmentStatus::completed, "completed"},
    {AppointmentStatus::cancelled, "cancelled"},
    {AppointmentStatus::noShow, "noShow"},
}};

// "scheduled", "inProgress", "noShow", ...
QString appointmentStatusName(AppointmentStatus status);

struct Appointment {
    // The document id; "" for an appointment not stored yet.
    QString id;
    std::optional<QString> patientId;
    std::optional<QString> providerId;
    std::optional<QString> serviceName;
    std::optional<platform::DateTime> startAt;
    std::optional<platform::DateTime> endAt;
    // An IANA zone name.
    std::optional<QString> timezone;
    AppointmentStatus status = AppointmentStatus::scheduled;
    std::optional<platform::DateTime> completedAt;
    std::optional<platform::DateTime> cancelledAt;
    std::optional<QString> cancellationReason;
    // "calendar" for visits booked in the calendar.
    std::optional<QString> source;
    std::optional<platform::DateTime> createdAt;
    std::optional<platform::DateTime> updatedAt;
    std::optional<QString> createdBy;
    std::optional<QString> updatedBy;
    // 1: written before the current schema (also a document without the key);
    // 2: the current schema.
    qint64 schemaVersion = 2;
    std::optional<platform::DateTime> legacyDate;
    // A time of day such as "9:30 AM".
    std::optional<QString> legacyTime;
    std::optional<qint64> legacyDurationMinutes;
    std::optional<QString> legacyPatientName;
    std::optional<QString> legacyTitle;
    std::optional<QString> legacyType;

    // Never fails: missing keys and values of another kind give the defaults.
    static Appointment fromFirestore(const QString& id, const platform::ValueMap& data);
    // The field map of a new document; validates first (ArgumentError).
    [[nodiscard]] platform::ValueMap toFirestore() const;
    // Throws ArgumentError with the first broken rule of a creatable
    // appointment.
    void validateForCreate() const;

    // Whether the status may change from `from` to `to`.
    static bool canTransition(AppointmentStatus from, AppointmentStatus to);

    // startAt, else the start rebuilt from the legacy date and time.
    [[nodiscard]] std::optional<platform::DateTime> displayStartAt() const;
    // endAt, else displayStartAt plus the legacy duration.
    [[nodiscard]] std::optional<platform::DateTime> displayEndAt() const;

    friend bool operator==(const Appointment&, const Appointment&) = default;

private:
    static std::optional<platform::DateTime> legacyStart(const std::optional<platform::DateTime>& date,
                                                         const std::optional<QString>& time);
};
