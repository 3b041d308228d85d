/*
 * Tests that each FirestorePaths builder joins its ids into the expected slash-separated
 * collection or document path. The builders insert ids exactly as given, so empty, blank or
 * slash-containing ids pass through unchanged, and any checking must happen before the call. A
 * final test checks that every clinic-scoped path lies under that clinic's own path.
 */
#include "core/firebase/firestore_paths.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// name labels a failing row; path is the builder's result, computed when the table is built;
// expected is the UTF-8 text it must equal.
struct PathCase {
    const char* name;
    QString path;
    const char* expected;
};

} // namespace

TEST(FirestorePaths, JoinsIdsIntoEveryPath)
{
    // The completed-event id is derived from the appointment id between a fixed prefix and suffix:
    // "a1" gives appointment_a1_completed_v1, so one appointment always maps to the same event
    // path.
    const PathCase cases[] = {
        {"user", FirestorePaths::user("u1"), "users/u1"},
        {"clinic", FirestorePaths::clinic("c1"), "clinics/c1"},
        {"members", FirestorePaths::members("c1"), "clinics/c1/members"},
        {"member", FirestorePaths::member("c1", "u1"), "clinics/c1/members/u1"},
        {"patients", FirestorePaths::patients("c1"), "clinics/c1/patients"},
        {"appointments", FirestorePaths::appointments("c1"), "clinics/c1/appointments"},
        {"automationOutbox", FirestorePaths::automationOutbox("c1"), "clinics/c1/automationOutbox"},
        {"appointmentCompletedEvent", FirestorePaths::appointmentCompletedEvent("c1", "a1"),
         "clinics/c1/automationOutbox/appointment_a1_completed_v1"},
        {"feedback", FirestorePaths::feedback("c1"), "clinics/c1/feedback"},
        {"conversations", FirestorePaths::conversations("c1"), "clinics/c1/conversations"},
        {"conversationMessages", FirestorePaths::conversationMessages("c1", "v1"),
         "clinics/c1/conversations/v1/messages"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, QString::fromUtf8(c.expected)) << c.name;
}

TEST(FirestorePaths, JoinsUncheckedIdsUnchanged)
{
    // A slash inside an id splits it into extra segments: clinic "a/b" gives clinics/a/b, which
    // names a place other than a clinic document.
    const PathCase cases[] = {
        {"empty uid", FirestorePaths::user(""), "users/"},
        {"slash in clinic id", FirestorePaths::clinic("a/b"), "clinics/a/b"},
        {"blank member id", FirestorePaths::member("c1", "  "), "clinics/c1/members/  "},
        {"slash in appointment id", FirestorePaths::appointmentCompletedEvent("c1", "x/y"),
         "clinics/c1/automationOutbox/appointment_x/y_completed_v1"},
        {"empty conversation", FirestorePaths::conversationMessages("", ""), "clinics//conversations//messages"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, QString::fromUtf8(c.expected)) << c.name;
}

TEST(FirestorePaths, ClinicScopedPathsBeginWithTheClinicPath)
{
    // Adding '/' keeps c9 from matching paths of a clinic whose id merely begins with c9, such as
    // c90.
    const QString clinic = FirestorePaths::clinic("c9") + QLatin1Char('/');
    for (const QString& path :
         {FirestorePaths::members("c9"), FirestorePaths::member("c9", "u"), FirestorePaths::patients("c9"),
          FirestorePaths::appointments("c9"), FirestorePaths::automationOutbox("c9"),
          FirestorePaths::appointmentCompletedEvent("c9", "a"), FirestorePaths::feedback("c9"),
          FirestorePaths::conversations("c9"), FirestorePaths::conversationMessages("c9", "v")})
        EXPECT_TRUE(path.startsWith(clinic)) << path.toStdString();
}
