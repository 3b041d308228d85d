// The shell as its pages see it: the context, the navigator's calls and the
// data and signals it serves.

#include "recording_navigator.h"
#include "workspace_test_support.h"

#include "widgets/labels.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace workspace_test;
using olvex_test::processEventsUntil;

namespace {

// This is the patient both groups of tests use. Its id p-1 is what the profile object name and the
// booking assertion check.
Patient bella()
{
    Patient p;
    p.id = QStringLiteral("p-1");
    p.firstName = QStringLiteral("Bella");
    p.lastName = QStringLiteral("Hart");
    return p;
}

} // namespace

class WorkspaceContractTest : public WorkspaceFixture {
protected:
    // Returns the current widget of the stack named workspace-content, or null when no such stack
    // is found.
    QWidget* shown() const
    {
        auto* content = find<QStackedWidget>(QStringLiteral("workspace-content"));
        return content ? content->currentWidget() : nullptr;
    }
};

TEST_F(WorkspaceContractTest, GivesEveryPageTheSameContext)
{
    // The context the calendar page holds must carry the fixture's clinic, signed-in user and
    // staff role, and the auth service must report the same signed-in email.
    CalendarPage* page = open();
    const WorkspaceContext& context = page->workspaceContext();
    EXPECT_EQ(context.clinicId, kClinic);
    EXPECT_EQ(context.actorUid, m_uid);
    EXPECT_EQ(context.role, ClinicRole::staff);
    ASSERT_TRUE(context.authService.currentUser().has_value());
    EXPECT_EQ(context.authService.currentUser()->email, kEmail);
}

TEST_F(WorkspaceContractTest, ServesTheLatestAppointmentsAndTheClinicZoneWithTheirSignals)
{
    CalendarPage* page = open();
    WorkspaceNavigator& navigator = page->navigator();
    QSignalSpy appointments(&navigator, &WorkspaceNavigator::appointmentsChanged);
    QSignalSpy zone(&navigator, &WorkspaceNavigator::clinicTimeZoneChanged);
    // This waits until the served list reaches eight entries. The spy was attached before that, so
    // the first load must have emitted appointmentsChanged at least once.
    ASSERT_TRUE(processEventsUntil([&] { return navigator.latestAppointments().size() == 8; }));
    EXPECT_GE(appointments.count(), 1);
    EXPECT_EQ(navigator.clinicTimeZone(), QStringLiteral("Asia/Amman"));

    // A ninth appointment written to the store must reach latestAppointments while the page stays
    // open.
    putAppointment(QStringLiteral("a9"), QStringLiteral("New Visit"), amman(2025, 3, 13, 11));
    EXPECT_TRUE(processEventsUntil([&] { return navigator.latestAppointments().size() == 9; }));
    // Rewriting the clinic document with another timezone must emit clinicTimeZoneChanged before
    // the getter reports the new zone.
    put(FirestorePaths::clinic(kClinic), {{"name", "Demo Clinic"}, {"timezone", "Europe/Berlin"}});
    EXPECT_TRUE(processEventsUntil([&] { return zone.count() == 1; }));
    EXPECT_EQ(navigator.clinicTimeZone(), QStringLiteral("Europe/Berlin"));
}

TEST_F(WorkspaceContractTest, NavigatesAsTheSidebarAndTheProfileDo)
{
    CalendarPage* page = open();
    WorkspaceNavigator& navigator = page->navigator();

    navigator.showSection(WorkspaceSection::calendar);
    EXPECT_EQ(shown()->objectName(), QStringLiteral("calendar-section"));

    // A profile opened from the calendar goes back to it.
    navigator.openPatient(bella());
    // The profile page is named after the patient id. The sidebar marks patients even though the
    // profile was opened from the calendar, and the back button names the section it returns to.
    EXPECT_EQ(shown()->objectName(), QStringLiteral("patient-profile-p-1"));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("nav-patients"))->isChecked());
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("patient-profile-back"))->text(), QStringLiteral("Calendar"));
    navigator.closePatientProfile();
    EXPECT_EQ(shown()->objectName(), QStringLiteral("calendar-section"));

    // 2025-03-18 is a Tuesday, so the week shown starts on Monday 2025-03-17.
    navigator.showCalendarAt(amman(2025, 3, 18, 9));
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 18));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 17));

    // The attention filter starts a fresh feedback page; the sidebar ends it.
    navigator.showSection(WorkspaceSection::feedback);
    // The plain feedback page is kept so it can be compared with the attention page. A second
    // showFeedbackAttention keeps the same attention page, and showSection(feedback) replaces it.
    QWidget* plain = shown();
    navigator.showFeedbackAttention();
    QWidget* attention = shown();
    EXPECT_NE(attention, plain);
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("nav-feedback"))->isChecked());
    navigator.showFeedbackAttention();
    EXPECT_EQ(shown(), attention);
    navigator.showSection(WorkspaceSection::feedback);
    EXPECT_NE(shown(), attention);

    // Only the message is passed here, so the other showMessage parameters must have defaults
    // where WorkspaceNavigator declares them.
    navigator.showMessage(QStringLiteral("Saved."));
    EXPECT_EQ(find<QLabel>(QStringLiteral("snack-bar-text"))->text(), QStringLiteral("Saved."));
}

TEST_F(WorkspaceContractTest, ShowsTheSavedClinicName)
{
    CalendarPage* page = open();
    // Saving the name must update the page, the navigator and the sidebar label at once, with
    // exactly one clinicNameChanged.
    QSignalSpy names(&page->navigator(), &WorkspaceNavigator::clinicNameChanged);
    page->navigator().clinicNameSaved(QStringLiteral("Hart Vets"));
    EXPECT_EQ(page->displayClinicName(), QStringLiteral("Hart Vets"));
    EXPECT_EQ(page->navigator().displayClinicName(), QStringLiteral("Hart Vets"));
    EXPECT_EQ(names.count(), 1);
    auto* name = find<ElidedLabel>(QStringLiteral("sidebar-clinic-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Hart Vets"));
}

// This test runs without the fixture or any window and checks only the recorder's own log.
TEST(RecordingNavigatorTest, RecordsWhatAPageAsks)
{
    RecordingNavigator navigator;
    QSignalSpy changed(&navigator, &WorkspaceNavigator::appointmentsChanged);
    // setAppointments emits even for an empty list, which gives the count of one. It adds nothing
    // to calls because it is not a navigator call.
    navigator.setAppointments({});
    navigator.openNewAppointment({.patient = bella()});
    navigator.showSection(WorkspaceSection::calendar);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(navigator.calls, (QStringList{"openNewAppointment", "showSection:calendar"}));
    // lastBooking and its patient are both optionals, so both are checked before the id is read.
    ASSERT_TRUE(navigator.lastBooking && navigator.lastBooking->patient);
    EXPECT_EQ(navigator.lastBooking->patient->id, QStringLiteral("p-1"));
}
