// One visit shows one time on every screen, and a feedback item its
// clinic-local time, on a computer whose zone is not the clinic's (the tests
// run in New York, and again with TZ=UTC): the clinic is in Amman.

#include "lib/workspace/workspace_test_support.h"

#include "screens/booking/new_appointment_drawer.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "screens/patients/patient_profile_page.h"
#include "widgets/app_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using workspace_test::amman;
using workspace_test::kClinic;

// Adds a polling helper and two readers of shown text to the workspace fixture, and both
// visit-time tests use them.
class VisitTimesTest : public workspace_test::WorkspaceFixture {
protected:
    // Runs the event loop until the condition holds or 30000 ms pass. It returns false on timeout,
    // so each ASSERT_TRUE stops the test instead of touching a widget that never appeared.
    bool settle(const std::function<bool()>& condition) { return olvex_test::processEventsUntil(condition, 30000); }

    // Gives an empty string while the snack bar is absent or hidden, so an empty result means no
    // message has been shown yet.
    QString snackBarText() const
    {
        auto* label = find<QLabel>(QStringLiteral("snack-bar-text"));
        return label && label->isVisible() ? label->text() : QString();
    }

    // Every text the dialog's labels show, joined.
    static QString dialogTexts(const AppDialog* dialog)
    {
        QStringList texts;
        // Only labels are read, so a time held by any other kind of widget in the dialog would not
        // be found by the check.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
};

// Books one visit and reads its time from four places: the confirmation message, the profile's
// appointment row, the details dialog and the calendar card. Each must show the same clinic-clock
// time.
TEST_F(VisitTimesTest, OneVisitShowsOneTimeOnEveryScreen)
{
    put(FirestorePaths::patients(kClinic) + QStringLiteral("/p1"), platform::ValueMap{{"firstName", "Sara"},
                                                                                      {"lastName", "Haddad"},
                                                                                      {"searchName", "sara haddad"},
                                                                                      {"phone", "+962791111111"},
                                                                                      {"active", true}});
    CalendarPage* page = open();
    QTest::mouseClick(find<QWidget>(QStringLiteral("nav-patients")), Qt::LeftButton);
    // The stored record is read back to build the Patient value that the navigator and the booking
    // panel take.
    const Patient sara =
        Patient::fromFirestore(QStringLiteral("p1"), *read(FirestorePaths::patients(kClinic) + "/p1").data());
    page->navigator().openPatient(sara);
    PatientProfilePage* profile = nullptr;
    ASSERT_TRUE(settle([&] {
        profile = find<PatientProfilePage>(QStringLiteral("patient-profile-p1"));
        return profile && profile->isVisible();
    }));

    // Booked from the profile at 10:30 AM on the clinic's clock (7:30 in
    // UTC, 3:30 in New York).
    page->navigator().openNewAppointment({.patient = sara});
    NewAppointmentDrawer* panel = nullptr;
    ASSERT_TRUE(settle([&] {
        panel = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        // Waits for the panel to finish loading the clinic's hours before its default slot is
        // read.
        return panel && !panel->isLoadingHours();
    }));
    // The default slot must already be on the clinic's clock. Read in the computer's zone, it
    // would show 3:30 AM in New York or 7:30 AM under UTC.
    ASSERT_EQ(panel->slot(), QStringLiteral("10:30 AM"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("create-appointment-button")), Qt::LeftButton);
    // A non-empty snack bar marks the booking as created.
    ASSERT_TRUE(settle([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), QStringLiteral("Appointment created for Sara Haddad on Wed 12 Mar 2025 at 10:30 AM."));

    // The profile beside it.
    std::optional<AppointmentData> booked;
    // The wait needs both the booked appointment among the page's latest ones and a row for it in
    // the profile's model, because the row may show up later.
    ASSERT_TRUE(settle([&] {
        for (const AppointmentData& a : page->latestAppointments()) {
            if (a.patientId == QStringLiteral("p1"))
                booked = a;
        }
        return booked && profile->appointmentsModel()->rowOf(booked->id) >= 0;
    }));
    const QModelIndex row = profile->appointmentsModel()->index(profile->appointmentsModel()->rowOf(booked->id), 0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(),
              QStringLiteral("Wed 12 Mar 2025, 10:30 AM, Consultation, Scheduled"));

    // The details dialog.
    page->showAppointmentDetails(*booked);
    AppDialog* details = nullptr;
    ASSERT_TRUE(settle([&] {
        details = find<AppDialog>(QStringLiteral("appointment-details-dialog"));
        return details && details->isOpen();
    }));
    // Prints the dialog's label texts on failure, so the time it did show can be seen.
    EXPECT_TRUE(dialogTexts(details).contains(QStringLiteral("10:30 AM"))) << dialogTexts(details).toStdString();
    details->reject();
    // Waits for the dialog to close before switching to the calendar.
    ASSERT_TRUE(settle([&] { return find<AppDialog>(QStringLiteral("appointment-details-dialog")) == nullptr; }));

    // The calendar's card.
    QTest::mouseClick(find<QWidget>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    QWidget* card = nullptr;
    // Calendar cards are keyed by appointment id, so this is the card of the visit just booked.
    ASSERT_TRUE(settle([&] {
        card = find(QStringLiteral("calendar-card-") + booked->id);
        return card && card->isVisible();
    }));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Sara Haddad, 10:30 AM, Scheduled"));
}

// 1:30 AM in Amman is 22:30 on 28 February in UTC. A date taken in the computer's zone would
// therefore be a day early.
TEST_F(VisitTimesTest, FeedbackShowsTheClinicsTime)
{
    // 1 March, 1:30 AM in Amman: still 28 February in UTC and in New York.
    const platform::DateTime written = amman(2025, 3, 1, 1, 30);
    put(FirestorePaths::patients(kClinic) + QStringLiteral("/p1"),
        platform::ValueMap{{"firstName", "Sara"}, {"lastName", "Haddad"}, {"active", true}});
    put(QStringLiteral("clinics/c1/feedback/f1"), {{"patientId", "p1"},
                                                   {"sentiment", "positive"},
                                                   {"summary", "Kind staff."},
                                                   {"createdAt", platform::Timestamp::fromDateTime(written)},
                                                   {"updatedAt", platform::Timestamp::fromDateTime(written)}});
    open();
    QTest::mouseClick(find<QWidget>(QStringLiteral("nav-feedback")), Qt::LeftButton);
    QComboBox* period = nullptr;
    ASSERT_TRUE(settle([&] { return (period = find<QComboBox>(QStringLiteral("feedback-period-today"))) != nullptr; }));
    // Selects the last period entry and emits activated by hand, because setCurrentIndex alone
    // emits currentIndexChanged but not activated.
    period->setCurrentIndex(period->count() - 1);
    emit period->activated(period->currentIndex());
    FeedbackInboxListView* inbox = nullptr;
    ASSERT_TRUE(settle([&] {
        inbox = find<FeedbackInboxListView>(QStringLiteral("feedback-inbox-list"));
        // Exactly one row is expected: the single stored feedback item.
        return inbox && inbox->isVisible() && inbox->model()->rowCount() == 1;
    }));
    auto* model = static_cast<FeedbackInboxListModel*>(inbox->model());
    // The list's short date is formed against the model's own now and must give the Amman date,
    // not 28 Feb.
    EXPECT_EQ(feedback_page::formatMoment(model->itemAt(0).activityAt(), model->now(), AppLocalizations()),
              QStringLiteral("1 Mar 2025"));
    // Clicking the centre of the first row opens its summary, whose time label is read next.
    QTest::mouseClick(inbox->viewport(), Qt::LeftButton, {}, inbox->visualRect(model->index(0, 0)).center());
    QLabel* time = nullptr;
    ASSERT_TRUE(settle([&] {
        time = find<QLabel>(QStringLiteral("feedback-summary-time"));
        return time && time->isVisible() && !time->text().isEmpty();
    }));
    // In the computer's zone, the date here would read 28 Feb, 10:30 PM under UTC.
    EXPECT_EQ(time->text(), QStringLiteral("1 Mar 2025 · 1:30 AM"));
}

} // namespace
