/*
 * Tests for Appointment: reading stored records through fromFirestore (trimming, defaults and
 * rebuilding legacy date and time fields), the status transition table, the first problem
 * validateForCreate reports, and what toFirestore writes. Each test builds a ValueMap or a valid()
 * record, reads or changes it, and checks the fields or the error that result. LegacyStart runs
 * once per computer time zone, because a start rebuilt from a date and a time of day depends on
 * the local zone. The final round trip requires that a written record reads back and writes out
 * unchanged.
 */
#include "core/errors.h"
#include "models/appointment.h"
#include "lib/firebase/scoped_time_zone.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using platform::DateTime;
using platform::Timestamp;
using platform::TimeZone;
using platform::Value;
using platform::ValueMap;

namespace {

using S = AppointmentStatus;

// The smallest record that passes validateForCreate: a patient, a zone, and an end one hour after
// the start. Every validation case starts from a fresh copy and breaks one thing.
Appointment valid()
{
    Appointment a;
    a.patientId = "p1";
    a.startAt = DateTime::utc(2025, 3, 14, 6);
    a.endAt = DateTime::utc(2025, 3, 14, 7);
    a.timezone = "Asia/Amman";
    return a;
}

// Builds the stored value from local wall-clock time, so the instant it holds depends on the zone
// that ScopedTimeZone has set.
Value localTimestamp(int year, int month, int day, int hour = 0, int minute = 0)
{
    return Value(DateTime::local(year, month, day, hour, minute));
}

} // namespace

TEST(Appointment, ReadsCurrentDocuments)
{
    // A current-schema record with surrounding blanks, an empty providerId and two keys
    // (physician, room) that have no Appointment field. The only requirement for those two keys is
    // that reading does not fail on them.
    const ValueMap data{
        {"patientId", " p1 "},
        {"providerId", ""},
        {"serviceName", "Cleaning"},
        {"title", "Checkup"},
        {"startAt", Timestamp{1741932000, 0}},
        {"endAt", Timestamp{1741935600, 0}},
        {"timezone", "Asia/Amman"},
        {"status", " completed "},
        {"completedAt", Timestamp{1741936000, 500000}},
        {"source", "calendar"},
        {"createdBy", "u1"},
        {"schemaVersion", 2},
        {"physician", "Dr. X"},
        {"room", "3"},
    };
    const Appointment a = Appointment::fromFirestore("a1", data);
    EXPECT_EQ(a.id, "a1");
    // " p1 " comes back trimmed.
    EXPECT_EQ(a.patientId, QStringLiteral("p1"));
    // An empty provider text reads as absent, not as an empty string.
    EXPECT_EQ(a.providerId, std::nullopt);
    EXPECT_EQ(a.serviceName, QStringLiteral("Cleaning"));
    // The stored title is kept as legacyTitle even when serviceName is present.
    EXPECT_EQ(a.legacyTitle, QStringLiteral("Checkup"));
    ASSERT_TRUE(a.startAt && a.endAt && a.completedAt);
    EXPECT_EQ(a.startAt->microsecondsSinceEpoch(), 1741932000LL * 1000000);
    // Timestamp nanoseconds become microseconds: 500000 ns adds 500 µs.
    EXPECT_EQ(a.completedAt->microsecondsSinceEpoch(), 1741936000LL * 1000000 + 500);
    EXPECT_EQ(a.status, S::completed);
    EXPECT_EQ(a.source, QStringLiteral("calendar"));
    EXPECT_EQ(a.schemaVersion, 2);
    // With startAt and endAt stored, the display instants are those fields unchanged.
    EXPECT_EQ(a.displayStartAt(), a.startAt);
    EXPECT_EQ(a.displayEndAt(), a.endAt);
}

TEST(Appointment, ReadsFieldsWithDefaults)
{
    // Each case gives a label for SCOPED_TRACE, a partial record and a check run on what
    // fromFirestore returns.
    struct Case {
        const char* name;
        ValueMap data;
        std::function<void(const Appointment&)> check;
    };
    const Case cases[] = {
        {"title fills the service name",
         {{"title", "Checkup"}},
         [](const Appointment& a) {
             // With no serviceName, the title fills both the service name and legacyTitle.
             EXPECT_EQ(a.serviceName, QStringLiteral("Checkup"));
             EXPECT_EQ(a.legacyTitle, QStringLiteral("Checkup"));
         }},
        {"blank service name",
         {{"serviceName", "   "}, {"title", "Checkup"}},
         [](const Appointment& a) { EXPECT_EQ(a.serviceName, QStringLiteral("Checkup")); }},
        {"no schema version", {}, [](const Appointment& a) { EXPECT_EQ(a.schemaVersion, 1); }},
        {"schema version text", {{"schemaVersion", "2"}}, [](const Appointment& a) { EXPECT_EQ(a.schemaVersion, 2); }},
        {"schema version fraction",
         {{"schemaVersion", 2.9}},
         [](const Appointment& a) { EXPECT_EQ(a.schemaVersion, 2); }},
        {"schema version of another kind",
         {{"schemaVersion", true}},
         [](const Appointment& a) { EXPECT_EQ(a.schemaVersion, 1); }},
        {"no duration", {}, [](const Appointment& a) { EXPECT_EQ(a.legacyDurationMinutes, std::nullopt); }},
        {"null duration",
         {{"duration", Value()}},
         [](const Appointment& a) { EXPECT_EQ(a.legacyDurationMinutes, std::nullopt); }},
        {"text duration", {{"duration", "long"}}, [](const Appointment& a) { EXPECT_EQ(a.legacyDurationMinutes, 0); }},
        {"numeric text duration",
         {{"duration", "30"}},
         [](const Appointment& a) { EXPECT_EQ(a.legacyDurationMinutes, 30); }},
        {"status with blanks",
         {{"status", " completed "}},
         [](const Appointment& a) { EXPECT_EQ(a.status, S::completed); }},
        {"unknown status", {{"status", "done"}}, [](const Appointment& a) { EXPECT_EQ(a.status, S::scheduled); }},
        {"status in capitals", {{"status", "NoShow"}}, [](const Appointment& a) { EXPECT_EQ(a.status, S::scheduled); }},
        {"no show", {{"status", "noShow"}}, [](const Appointment& a) { EXPECT_EQ(a.status, S::noShow); }},
        {"instants of another kind",
         {{"startAt", true}, {"endAt", 1.5}},
         [](const Appointment& a) {
             EXPECT_EQ(a.startAt, std::nullopt);
             EXPECT_EQ(a.endAt, std::nullopt);
         }},
        {"legacy texts",
         {{"patient_name", " Sara "}, {"type", "checkup"}, {"time", "9:30 AM"}},
         [](const Appointment& a) {
             EXPECT_EQ(a.legacyPatientName, QStringLiteral("Sara"));
             EXPECT_EQ(a.legacyType, QStringLiteral("checkup"));
             EXPECT_EQ(a.legacyTime, QStringLiteral("9:30 AM"));
         }},
    };
    // Each record is read under the id "x". The trace names the failing case, because the checks
    // live in the lambdas.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Appointment::fromFirestore("x", c.data));
    }
}

// The parameter is a zone name that ScopedTimeZone applies for the length of one test.
class LegacyStart : public ::testing::TestWithParam<const char*> { };

TEST_P(LegacyStart, RebuildsTheLocalStartFromDateAndTime)
{
    const ScopedTimeZone zone(GetParam());
    const Value date = localTimestamp(2024, 3, 1);
    // A date with no time gives its own local midnight as the display start. Later cases compare
    // against this value.
    const DateTime dateItself = *Appointment::fromFirestore("x", {{"date", date}}).displayStartAt();
    EXPECT_TRUE(dateItself.isAtSameMomentAs(DateTime::local(2024, 3, 1)));

    struct Case {
        const char* time;
        int hour; // -1: the date itself
        int minute;
    };
    // Accepted forms include 12-hour forms with or without a space and in either case, and 24-hour
    // forms. "12:15 AM" becomes 0:15 and "12:15 PM" becomes 12:15. Rejected forms fall back to the
    // date alone: a 12-hour hour of 0 or 13, an hour of 24, a one-digit minute, a minute of 60,
    // words, and empty text.
    const Case cases[] = {
        {"2:30 PM", 14, 30}, {"12:15 AM", 0, 15}, {"12:15 PM", 12, 15}, {"7:05 pm", 19, 5},  {" 09:45 ", 9, 45},
        {"13:00", 13, 0},    {"9:30am", 9, 30},   {"0:30 AM", -1, 0},   {"13:00 PM", -1, 0}, {"24:10", -1, 0},
        {"9:5", -1, 0},      {"noon", -1, 0},     {"9:60", -1, 0},      {"", -1, 0},
    };
    for (const auto& c : cases) {
        const Appointment a = Appointment::fromFirestore("x", {{"date", date}, {"time", c.time}});
        const std::optional<DateTime> start = a.displayStartAt();
        ASSERT_TRUE(start.has_value()) << c.time;
        if (c.hour < 0) {
            EXPECT_TRUE(start->isAtSameMomentAs(dateItself)) << c.time;
        } else {
            EXPECT_TRUE(start->isAtSameMomentAs(DateTime::local(2024, 3, 1, c.hour, c.minute))) << c.time;
            // The hour is also checked on the local clock, so the rebuilt start is local wall time
            // and not that time in UTC.
            EXPECT_EQ(start->toLocal().hour(), c.hour) << c.time;
        }
    }

    const Appointment withDuration =
        Appointment::fromFirestore("x", {{"date", date}, {"time", "2:30 PM"}, {"duration", 45}});
    // Worked example: a 14:30 start plus 45 minutes ends at 15:15.
    EXPECT_TRUE(withDuration.displayEndAt()->isAtSameMomentAs(DateTime::local(2024, 3, 1, 15, 15)));

    const Appointment zeroDuration =
        Appointment::fromFirestore("x", {{"date", date}, {"time", "2:30 PM"}, {"duration", "n/a"}});
    // An unreadable duration counts as 0 minutes, so the end equals the start.
    EXPECT_EQ(zeroDuration.displayEndAt(), zeroDuration.displayStartAt());

    const Appointment noDuration = Appointment::fromFirestore("x", {{"date", date}, {"time", "2:30 PM"}});
    // With no duration at all, the end stays unknown.
    EXPECT_EQ(noDuration.displayEndAt(), std::nullopt);
    EXPECT_EQ(Appointment::fromFirestore("x", {}).displayStartAt(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(ComputerZones, LegacyStart, ::testing::Values("America/New_York", "Europe/Berlin"),
                         olvex_test::NameByData());

TEST(Appointment, StartAndDurationWithoutEnd)
{
    const DateTime start = DateTime::utc(2025, 3, 14, 6);
    const Appointment a = Appointment::fromFirestore("x", {{"startAt", Value(start)}, {"duration", 30}});
    ASSERT_TRUE(a.displayEndAt().has_value());
    // With startAt and a duration but no endAt, the end is start plus 30 minutes: 06:00 becomes
    // 06:30.
    EXPECT_TRUE(a.displayEndAt()->isAtSameMomentAs(DateTime::utc(2025, 3, 14, 6, 30)));

    // A duration no visit has leaves the end unknown rather than overflowing.
    const Appointment huge =
        Appointment::fromFirestore("x", {{"startAt", Value(start)}, {"duration", "0x7fffffffffffffff"}});
    EXPECT_EQ(huge.displayEndAt(), std::nullopt);
}

TEST(Appointment, CanTransitionTable)
{
    // Every status, in the order of the table's rows and columns.
    const S all[] = {S::scheduled, S::confirmed, S::inProgress, S::completed, S::cancelled, S::noShow};
    // Rows: from; columns: to, in the order of `all`.
    const bool allowed[6][6] = {
        {true, true, false, true, true, true},     // scheduled
        {false, true, true, true, true, true},     // confirmed
        {false, false, true, true, true, true},    // inProgress
        {false, false, false, true, false, false}, // completed
        {false, false, false, false, true, false}, // cancelled
        {false, false, false, false, false, true}, // noShow
    };
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            // On failure, the message names both statuses of the pair.
            EXPECT_EQ(Appointment::canTransition(all[from], all[to]), allowed[from][to])
                << appointmentStatusName(all[from]).toStdString() << " -> "
                << appointmentStatusName(all[to]).toStdString();
        }
    }
}

TEST(Appointment, ValidateForCreateGivesTheFirstProblem)
{
    struct Case {
        const char* name;
        std::function<void(Appointment&)> change;
        const char* message; // nullptr: valid
        const char* argument;
    };
    const Case cases[] = {
        {"valid", [](Appointment&) {}, nullptr, ""},
        {"no patient", [](Appointment& a) { a.patientId.reset(); }, "is required", "patientId"},
        {"blank patient", [](Appointment& a) { a.patientId = "  "; }, "is required", "patientId"},
        {"blank patient before missing start",
         [](Appointment& a) {
             // Both the patient and the start are broken. The patient error is expected, because
             // the patient is checked first.
             a.patientId = "";
             a.startAt.reset();
         },
         "is required", "patientId"},
        {"no start", [](Appointment& a) { a.startAt.reset(); }, "startAt and endAt are required", ""},
        {"no end", [](Appointment& a) { a.endAt.reset(); }, "startAt and endAt are required", ""},
        {"end equals start", [](Appointment& a) { a.endAt = a.startAt; }, "endAt must be after startAt", ""},
        {"end before start", [](Appointment& a) { a.endAt = a.startAt->subtract(std::chrono::minutes(1)); },
         "endAt must be after startAt", ""},
        {"no zone", [](Appointment& a) { a.timezone.reset(); }, "is required", "timezone"},
        {"blank zone", [](Appointment& a) { a.timezone = " "; }, "is required", "timezone"},
        {"completed without completedAt", [](Appointment& a) { a.status = S::completed; },
         "completedAt is required for completed appointments", ""},
        {"scheduled with completedAt", [](Appointment& a) { a.completedAt = a.endAt; },
         "completedAt is only valid for completed appointments", ""},
        {"completed with completedAt",
         [](Appointment& a) {
             a.status = S::completed;
             a.completedAt = a.endAt;
         },
         nullptr, ""},
    };
    // A case without a message must pass. Every other case must throw ArgumentError with exactly
    // that message, the same text from what(), and the named argument, which is empty for
    // cross-field errors.
    for (const auto& c : cases) {
        Appointment a = valid();
        c.change(a);
        if (!c.message) {
            EXPECT_NO_THROW(a.validateForCreate()) << c.name;
            continue;
        }
        try {
            a.validateForCreate();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.name(), QString::fromUtf8(c.argument)) << c.name;
        }
        // toFirestore refuses each invalid record as well.
        EXPECT_THROW((void)a.toFirestore(), ArgumentError) << c.name;
    }

    try {
        Appointment a = valid();
        a.patientId = "  ";
        a.validateForCreate();
    } catch (const ArgumentError& e) {
        // The error carries the rejected text, blanks included.
        EXPECT_EQ(e.invalidValue(), QStringLiteral("  "));
    }
}

TEST(Appointment, WritesTheCurrentSchemaOnly)
{
    const ValueMap minimal = valid().toFirestore();
    // A minimal record writes exactly these six keys. Optional fields that are absent are left
    // out.
    EXPECT_EQ(minimal.keys(), (QStringList{"endAt", "patientId", "schemaVersion", "startAt", "status", "timezone"}));
    // The default status is written as "scheduled".
    EXPECT_EQ(minimal.value("status"), Value("scheduled"));
    // Writing always stamps version 2.
    EXPECT_EQ(minimal.value("schemaVersion"), Value(2));
    EXPECT_EQ(minimal.value("startAt"), Value(Timestamp{1741932000, 0}));

    Appointment full = valid();
    full.providerId = "dr";
    full.serviceName = "Cleaning";
    full.status = S::completed;
    full.completedAt = full.endAt;
    full.source = "calendar";
    full.createdBy = "u1";
    full.legacyTitle = "Old";
    full.legacyDurationMinutes = 30;
    const ValueMap written = full.toFirestore();
    EXPECT_EQ(written.value("status"), Value("completed"));
    EXPECT_EQ(written.value("providerId"), Value("dr"));
    EXPECT_TRUE(written.contains("completedAt"));
    // Legacy fields set on the record (title, duration) are never written back.
    EXPECT_FALSE(written.contains("title"));
    EXPECT_FALSE(written.contains("duration"));
    EXPECT_FALSE(written.contains("cancelledAt"));

    // What is written reads back as the same record.
    EXPECT_EQ(Appointment::fromFirestore("", written).toFirestore(), written);
}
