// The booking panel as the workspace opens it: from the toolbar, with the
// calendar moving to the booked week and day and the success message.

#include "lib/workspace/workspace_test_support.h"
#include "screens/booking/new_appointment_drawer.h"
#include "widgets/app_dialog.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using workspace_test::kClinic;

namespace {

// Adds helpers over the workspace fixture: settle waits for a condition by processing events, and
// snackBarText reads the message only while it is visible.
class BookingWorkspaceTest : public workspace_test::WorkspaceFixture {
protected:
    // One active patient, p1, with searchName given directly.
    void seedPatient()
    {
        put(FirestorePaths::patients(kClinic) + QStringLiteral("/p1"), platform::ValueMap{{"firstName", "Sara"},
                                                                                          {"lastName", "Haddad"},
                                                                                          {"searchName", "sara haddad"},
                                                                                          {"phone", "+962791111111"},
                                                                                          {"active", true}});
    }

    // Sends one key press per character, with Key_unknown and the character as the event text, so
    // the line edit receives the input as typed rather than through setText. The ASSERT ends only
    // this helper.
    void typeInto(const QString& key, const QString& text)
    {
        auto* edit = find<QLineEdit>(key);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }

    bool settle(const std::function<bool()>& condition) { return olvex_test::processEventsUntil(condition); }

    // Empty when the snack bar is absent or hidden, so tests can wait for a message to appear.
    QString snackBarText()
    {
        auto* label = find<QLabel>(QStringLiteral("snack-bar-text"));
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST_F(BookingWorkspaceTest, ABookingMovesTheCalendarToItsWeekAndDay)
{
    seedPatient();
    CalendarPage* page = open();
    auto* button = find<QPushButton>(QStringLiteral("new-appointment-button"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    NewAppointmentDrawer* panel = nullptr;
    ASSERT_TRUE(settle([&] {
        panel = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        return panel && !panel->isLoadingHours();
    }));
    // Once the panel has loaded, no placeholder remains in its place.
    EXPECT_EQ(find(QStringLiteral("booking-panel-placeholder")), nullptr);

    typeInto(QStringLiteral("appointment-patient-search"), QStringLiteral("sara"));
    QPushButton* row = nullptr;
    ASSERT_TRUE(settle([&] { return (row = find<QPushButton>(QStringLiteral("patient-option-p1"))) != nullptr; }));
    QTest::mouseClick(row, Qt::LeftButton);

    // Tuesday of the next week.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("appointment-date-field")), Qt::LeftButton);
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(settle(
        [&] { return (calendar = find<QCalendarWidget>(QStringLiteral("appointment-date-calendar"))) != nullptr; }));
    // 18 March 2025 is a Tuesday, so the calendar's week should then start on Monday 17 March, as
    // checked below.
    calendar->setSelectedDate(QDate(2025, 3, 18));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("appointment-date-confirm")), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return panel->date().date() == QDate(2025, 3, 18); }));
    // The slot chosen for today stays: the new day offers it too.
    ASSERT_EQ(panel->slot(), QStringLiteral("10:30 AM"));

    // Booking shows the success message, moves the calendar to the booked week and day, and closes
    // the side panel.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("create-appointment-button")), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), QStringLiteral("Appointment created for Sara Haddad on Tue 18 Mar 2025 at 10:30 AM."));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 17));
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 18));
    EXPECT_TRUE(settle([&] { return find(QStringLiteral("side-panel")) == nullptr; }));
}

TEST_F(BookingWorkspaceTest, ABookingFromAProfileOffersViewInCalendar)
{
    seedPatient();
    CalendarPage* page = open();
    QTest::mouseClick(find<QWidget>(QStringLiteral("nav-patients")), Qt::LeftButton);
    Patient sara =
        Patient::fromFirestore(QStringLiteral("p1"), *read(FirestorePaths::patients(kClinic) + "/p1").data());
    // Opening with a preset patient skips the search: the card shows and the search field is
    // hidden.
    page->navigator().openNewAppointment({.patient = sara});
    NewAppointmentDrawer* panel = nullptr;
    ASSERT_TRUE(settle([&] {
        panel = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        return panel && !panel->isLoadingHours();
    }));
    // The preset patient shows as the chosen card; "Change" would search again.
    ASSERT_NE(find(QStringLiteral("selected-patient-card")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("selected-patient-card"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("appointment-patient-search"))->isVisible());

    QTest::mouseClick(find<QPushButton>(QStringLiteral("create-appointment-button")), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), QStringLiteral("Appointment created for Sara Haddad on Wed 12 Mar 2025 at 10:30 AM."));
    auto* action = find<QPushButton>(QStringLiteral("snack-bar-action"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("View in calendar"));
    // The snack bar's action moves the calendar to the booked day.
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return page->selectedDay() == QDate(2025, 3, 12); }));
}

TEST_F(BookingWorkspaceTest, ChangeReturnsToTheSearch)
{
    seedPatient();
    CalendarPage* page = open();
    Patient sara =
        Patient::fromFirestore(QStringLiteral("p1"), *read(FirestorePaths::patients(kClinic) + "/p1").data());
    page->navigator().openNewAppointment({.patient = sara});
    QPushButton* change = nullptr;
    ASSERT_TRUE(settle([&] {
        change = find<QPushButton>(QStringLiteral("selected-patient-change"));
        auto* panel = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        return change && change->isVisible() && panel && !panel->isLoadingHours();
    }));
    // Change hides the card and brings back the search. The preset patient no longer counts as
    // chosen, so Create is refused with the patient error.
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return find(QStringLiteral("appointment-patient-search"))->isVisible(); }));
    EXPECT_FALSE(find(QStringLiteral("selected-patient-card"))->isVisible());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("create-appointment-button")), Qt::LeftButton);
    auto* error = find<InlineMessage>(QStringLiteral("appointment-patient-error"));
    ASSERT_TRUE(settle([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), QStringLiteral("Choose a patient."));
}

TEST_F(BookingWorkspaceTest, APanelThatCannotOpenSaysSo)
{
    // Without the clinic document the panel cannot open. Its error goes to the snack bar and no
    // side panel appears.
    olvex_test::await(m_store.doc(FirestorePaths::clinic(kClinic)).remove());
    open();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("new-appointment-button")), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), QStringLiteral("Clinic working hours could not be loaded. Close and retry."));
    EXPECT_EQ(find(QStringLiteral("side-panel")), nullptr);
}

} // namespace
