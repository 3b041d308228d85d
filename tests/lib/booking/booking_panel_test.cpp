/*
 * Drives the new-appointment panel through its widgets the way a user would, and checks both what
 * it shows and what it writes to the fixture's store. The fixture fixes the clock at 10:00 in
 * Amman on 12 March 2025 and seeds patients and appointments. It then opens the panel with
 * showNewAppointmentPanel and waits until the working hours have loaded. Each test collects the
 * panel's outcome and every AppointmentData passed to onCreated in shared objects, so it can wait
 * for completion and inspect what was booked. Widgets are found by object name, so these names are
 * part of what the tests hold the panel to.
 */
#include "screens/booking/new_appointment_drawer.h"

#include "lib/patient_form/panel_test_support.h"
#include "screens/patients/patient_form_drawer.h"
#include "widgets/app_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>

#include <gtest/gtest.h>

using panel_test::kClinic;
using panel_test::kUid;
using panel_test::Outcome;
using platform::DateTime;

namespace {

// Builds a wall-clock time in the Asia/Amman zone. The zone database is initialized on every call
// before the zone is looked up, so the helper works no matter which test calls it first.
DateTime amman(int y, int mo, int d, int h = 0, int mi = 0)
{
    platform::TimeZoneDatabase::initialize();
    return DateTime::inZone(platform::TimeZone::named(QStringLiteral("Asia/Amman")), y, mo, d, h, mi);
}

// What a test varies when it opens the panel.
struct PanelOptions {
    // The panel's opening list of appointments. The overlap notice is computed from these, not
    // from the store, as the overlap tests show.
    QList<AppointmentData> existing{};
    // Defaults to the day the fixed clock is set to in SetUp.
    DateTime initialDate = DateTime::local(2025, 3, 12);
};

class BookingPanelTest : public panel_test::PanelFixture {
protected:
    // Fixes the clock after the base setup so every test sees the same now. TearDown runs the base
    // teardown first and then clears the clock source set here.
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Wednesday 12 March 2025, 10:00 in Amman; open 08:00 to 18:00.
        platform::Clock::setFixed(amman(2025, 3, 12, 10, 0));
    }
    void TearDown() override
    {
        PanelFixture::TearDown();
        platform::Clock::setSource({});
    }

    // Three patients: two active, and an inactive Sara (p3) who shares p1's first name, so a
    // search for "sara" can show that inactive patients are left out.
    void seedPatients()
    {
        putPatient(QStringLiteral("p1"), QStringLiteral("Sara"), QStringLiteral("Haddad"),
                   QStringLiteral("+962791111111"));
        putPatient(QStringLiteral("p2"), QStringLiteral("Omar"), QStringLiteral("Said"),
                   QStringLiteral("+962792222222"));
        putPatient(QStringLiteral("p3"), QStringLiteral("Sara"), QStringLiteral("Old"), QStringLiteral("+962793333333"),
                   false);
    }

    // Stores a patient document under the clinic's patients path, with the id as the last path
    // segment. The phone is stored both raw and as phoneNormalized, and searchName comes from
    // Patient::normalizeSearchName.
    void putPatient(const QString& id, const QString& first, const QString& last, const QString& phone,
                    bool active = true)
    {
        put(FirestorePaths::patients(kClinic) + QLatin1Char('/') + id,
            platform::ValueMap{{"firstName", first},
                               {"lastName", last},
                               {"searchName", Patient::normalizeSearchName(first, last)},
                               {"phone", phone},
                               {"phoneNormalized", phone},
                               {"active", active}});
    }

    // A stored appointment at a wall-clock time in Amman.
    void putAppointment(const QString& id, const DateTime& start, const QString& status = QStringLiteral("scheduled"))
    {
        // Every appointment stored here belongs to p2 and lasts 60 minutes, with endAt derived
        // from start; status defaults to scheduled.
        put(FirestorePaths::appointments(kClinic) + QLatin1Char('/') + id,
            platform::ValueMap{{"patientId", "p2"},
                               {"patient_name", "Omar Said"},
                               {"startAt", platform::Timestamp::fromDateTime(start)},
                               {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::minutes(60)))},
                               {"timezone", "Asia/Amman"},
                               {"status", status},
                               {"schemaVersion", 2}});
    }

    // Reads every document in the clinic's appointments collection, waiting for the query to
    // finish.
    QList<platform::DocumentSnapshot> storedAppointments()
    {
        auto query = m_store.collection(FirestorePaths::appointments(kClinic)).get();
        return olvex_test::await(std::move(query)).docs();
    }

    // Shared pointers let the outcome and the onCreated lambda outlive the call that opened the
    // panel.
    struct Opened {
        std::shared_ptr<Outcome<void>> outcome;
        std::shared_ptr<QList<AppointmentData>> created;
    };

    // Opens the panel with no preset patient or time, finds it by object name and waits until its
    // hours have loaded, so each test starts from a ready form. If the panel is never found, the
    // failure is recorded, m_panel stays null and the result is still returned.
    Opened openPanel(PanelOptions setup = {})
    {
        Opened opened{std::make_shared<Outcome<void>>(), std::make_shared<QList<AppointmentData>>()};
        // onCreated appends each appointment the panel reports, so tests can count the bookings.
        NewAppointmentPanelArgs args{
            .actorUid = kUid,
            .appointmentRepository = appointments_calender::AppointmentRepository(kClinic, kUid, m_store),
            .clinicId = kClinic,
            .existingAppointments = setup.existing,
            .initialDate = setup.initialDate,
            .initialPatient = std::nullopt,
            .initialTime = std::nullopt,
            .onCreated = [created = opened.created](const AppointmentData& data) { created->append(data); },
            .firestore = m_store};
        // The panel's result goes into the shared outcome; tests poll its done flag to learn that
        // the panel has finished.
        runInto(showNewAppointmentPanel(m_page, std::move(args)), opened.outcome);
        m_panel = waitFor<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        EXPECT_NE(m_panel, nullptr);
        if (m_panel) {
            EXPECT_TRUE(settle([&] { return !m_panel->isLoadingHours(); }));
        }
        return opened;
    }

    // Types a query, clicks the matching patient row and requires the chosen-patient card to
    // appear. An ASSERT inside this void helper returns only from the helper, not from the test.
    void choosePatient(const QString& query, const QString& id)
    {
        type(QStringLiteral("appointment-patient-search"), query);
        auto* row = waitFor<QPushButton>(QStringLiteral("patient-option-") + id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_NE(waitFor(QStringLiteral("selected-patient-card")), nullptr);
    }

    // The time list's object name carries the panel's current date in ISO form, such as
    // appointment-time-2025-03-12, so the lookup follows date changes.
    QComboBox* timeList() const
    {
        return find<QComboBox>(QStringLiteral("appointment-time-") + m_panel->date().date().toString(Qt::ISODate));
    }

    // Returns an empty string for a missing or hidden message, so tests can assert that no message
    // is shown by comparing with QString().
    QString shownText(const QString& key) const
    {
        auto* box = find<InlineMessage>(key);
        return box && box->isVisible() ? box->text() : QString();
    }

    // Whether the widget of `key` lies wholly in the visible part of the
    // panel's scrolling form.
    bool inView(const QString& key) const
    {
        auto* scroll = find<QScrollArea>(QStringLiteral("new-appointment-scroll"));
        QWidget* widget = find(key);
        if (!scroll || !widget || !widget->isVisible())
            return false;
        // Maps the widget's top-left corner into viewport coordinates. A widget scrolled even
        // partly above or below the viewport then gives a rectangle that the viewport's rect does
        // not contain.
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
        return scroll->viewport()->rect().contains(shown);
    }

    // The window the panel is shown over; each test sets it with openWindow before calling
    // openPanel.
    QWidget* m_page = nullptr;
    // QPointer turns null if the panel is destroyed, so later checks never reach a deleted widget.
    QPointer<NewAppointmentDrawer> m_panel;
};

// Covers the full path: the filtering of inactive patients, the empty result, search by phone
// digits, type and time choice, and booking with Enter. It then checks both the onCreated data and
// the stored document.
TEST_F(BookingPanelTest, BooksAsAPersonWould)
{
    seedClinic(false, QStringLiteral("staff"));
    seedPatients();
    m_page = openWindow();
    auto opened = openPanel();
    EXPECT_EQ(find<QLabel>(QStringLiteral("side-panel-title"))->text(), QStringLiteral("New appointment"));
    // 10:00 has begun: the first slot is 10:30, and 09:00 is gone.
    EXPECT_EQ(m_panel->slot(), QStringLiteral("10:30 AM"));
    EXPECT_EQ(timeList()->currentText(), QStringLiteral("10:30 AM"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("appointment-date-field"))->text(), QStringLiteral("Wed 12 Mar 2025"));
    EXPECT_TRUE(settle([&] {
        return QApplication::focusWidget() == find(QStringLiteral("appointment-patient-search"));
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

    // The inactive Sara never shows.
    type(QStringLiteral("appointment-patient-search"), QStringLiteral("sara"));
    ASSERT_NE(waitFor(QStringLiteral("patient-option-p1")), nullptr);
    EXPECT_EQ(find(QStringLiteral("patient-option-p3")), nullptr);
    // A query with no match shows the empty-state message rather than an empty list.
    type(QStringLiteral("appointment-patient-search"), QStringLiteral("nobody"));
    ASSERT_TRUE(settle([&] { return find(QStringLiteral("appointment-patient-message"))->isVisible(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("appointment-patient-message-title"))->text(),
              QStringLiteral("No matching patients"));

    // A partial phone number also finds p1.
    choosePatient(QStringLiteral("0791111"), QStringLiteral("p1"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("selected-patient-name"))->text(), QStringLiteral("Sara Haddad"));
    type(QStringLiteral("appointment-reason-field"), QStringLiteral("  Back pain "));
    auto* types = find<QComboBox>(QStringLiteral("appointment-type-field"));
    // Both the index change and activated are sent, because setCurrentIndex alone does not emit
    // activated. Index 2 is Follow-up, as checked below.
    types->setCurrentIndex(2);
    types->activated(2);
    auto* times = timeList();
    // Times are looked up by item data, which holds the zero-padded 12-hour label.
    const int eleven = times->findData(QStringLiteral("11:00 AM"));
    times->setCurrentIndex(eleven);
    times->activated(eleven);
    // Enter in the reason field books.
    QTest::keyClick(find(QStringLiteral("appointment-reason-field")), Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return opened.outcome->done; }));

    ASSERT_EQ(opened.created->size(), 1);
    const AppointmentData data = opened.created->first();
    EXPECT_EQ(data.patientId, QStringLiteral("p1"));
    EXPECT_EQ(data.patientName, QStringLiteral("Sara Haddad"));
    EXPECT_EQ(data.time, QStringLiteral("11:00 AM"));
    EXPECT_EQ(data.type, QStringLiteral("Follow-up"));
    // The leading and trailing spaces of "  Back pain " are trimmed before saving.
    EXPECT_EQ(data.reason, QStringLiteral("Back pain"));
    const auto stored = storedAppointments();
    ASSERT_EQ(stored.size(), 1);
    const Appointment appointment = Appointment::fromFirestore(stored.first().id(), *stored.first().data());
    ASSERT_TRUE(appointment.startAt);
    // The stored start is the same instant as 11:00 in Amman.
    EXPECT_TRUE(appointment.startAt->isAtSameMomentAs(amman(2025, 3, 12, 11, 0)));
    // createdBy comes from the actor uid passed in openPanel.
    EXPECT_EQ(stored.first().data()->value(QStringLiteral("createdBy")).toString(), kUid);
}

TEST_F(BookingPanelTest, ASameTimeBookingAsksFirstAndCancelKeepsTheEntries)
{
    seedClinic(false);
    seedPatients();
    // Stored after the panel's list was taken: no notice, but the check finds it.
    putAppointment(QStringLiteral("a1"), amman(2025, 3, 12, 10, 30));
    m_page = openWindow();
    auto opened = openPanel();
    EXPECT_EQ(shownText(QStringLiteral("appointment-overlap-notice")), QString());
    choosePatient(QStringLiteral("omar"), QStringLiteral("p2"));
    type(QStringLiteral("appointment-reason-field"), QStringLiteral("Review"));
    // The overlap is found at save time. A confirmation dialog opens, and until the user answers,
    // the panel stays in its saving state with Create disabled and the reason read-only.
    click(QStringLiteral("create-appointment-button"));

    auto* dialog = waitFor<AppDialog>(QStringLiteral("overlap-confirmation-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(m_panel->isSaving());
    EXPECT_FALSE(find(QStringLiteral("create-appointment-button"))->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("appointment-reason-field"))->isReadOnly());
    screenshot(QStringLiteral("booking_overlap_confirmation_en_1280"));
    // Cancelling returns the panel to editing with the entries kept, no error shown and no new
    // document, so only a1 is stored.
    click(QStringLiteral("overlap-confirmation-cancel"));
    ASSERT_TRUE(settle([&] { return !m_panel->isSaving(); }));
    EXPECT_FALSE(opened.outcome->done);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("appointment-reason-field"))->text(), QStringLiteral("Review"));
    EXPECT_EQ(shownText(QStringLiteral("appointment-form-error")), QString());
    EXPECT_EQ(storedAppointments().size(), 1);

    click(QStringLiteral("create-appointment-button"));
    ASSERT_NE(waitFor<AppDialog>(QStringLiteral("overlap-confirmation-dialog")), nullptr);
    // Confirming books anyway, which adds a second stored document beside a1.
    click(QStringLiteral("overlap-confirmation-confirm"));
    ASSERT_TRUE(settle([&] { return opened.outcome->done; }));
    EXPECT_EQ(opened.created->size(), 1);
    EXPECT_EQ(storedAppointments().size(), 2);
}

TEST_F(BookingPanelTest, OverlapNoticeComesFromTheOpeningList)
{
    seedClinic(false);
    // startMinutes counts from 08:00: 150 is 10:30 here, and 360 is 14:00 in a later test.
    AppointmentData same;
    same.id = QStringLiteral("x");
    same.date = DateTime::local(2025, 3, 12);
    same.startMinutes = 150; // 10:30
    // A cancelled copy at the same time is not counted, so the notice says 1 rather than 2.
    AppointmentData cancelled = same;
    cancelled.id = QStringLiteral("y");
    cancelled.status = QStringLiteral("cancelled");
    m_page = openWindow();
    openPanel({.existing = {same, cancelled}});
    EXPECT_EQ(shownText(QStringLiteral("appointment-overlap-notice")),
              QStringLiteral("1 other appointment is booked at this time. Same-time bookings are allowed."));
    auto* times = timeList();
    // Moving to 14:00, where the opening list has nothing, hides the notice.
    const int later = times->findData(QStringLiteral("02:00 PM"));
    times->setCurrentIndex(later);
    times->activated(later);
    EXPECT_EQ(shownText(QStringLiteral("appointment-overlap-notice")), QString());
}

// In a veterinary clinic, the new-patient form asks for the animal. The patient saved there is
// selected in the panel at once, with the animal's name before the owner's, and booked without
// another search.
TEST_F(BookingPanelTest, NewPatientFromThePanelIsSelectedAtOnceInAVeterinaryClinic)
{
    seedClinic(true);
    m_page = openWindow();
    auto opened = openPanel();
    click(QStringLiteral("appointment-new-patient"));
    auto* form = waitFor<PatientFormDrawer>(QStringLiteral("patient-form"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(settle([&] { return !form->isLoading(); }));
    // A veterinary clinic asks for the animal.
    EXPECT_TRUE(find(QStringLiteral("animal-name"))->isVisible());
    type(QStringLiteral("animal-name"), QStringLiteral("بسبس"));
    // activated is emitted by hand alongside setCurrentIndex, as with the other lists.
    auto* types = find<QComboBox>(QStringLiteral("animal-type-none"));
    types->setCurrentIndex(0);
    types->activated(0);
    type(QStringLiteral("patient-first-name-ar"), QStringLiteral("أحمد"));
    type(QStringLiteral("patient-last-name-ar"), QStringLiteral("الخطيب"));
    type(QStringLiteral("patient-phone"), QStringLiteral("0791234567"));
    click(QStringLiteral("patient-form-save"));

    auto* card = waitFor(QStringLiteral("selected-patient-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("selected-patient-name"))->text(), QStringLiteral("بسبس — أحمد الخطيب"));
    click(QStringLiteral("create-appointment-button"));
    ASSERT_TRUE(settle([&] { return opened.outcome->done; }));
    ASSERT_EQ(opened.created->size(), 1);
    // The created appointment carries the id the new patient received.
    EXPECT_FALSE(opened.created->first().patientId.value_or(QString()).isEmpty());
}

TEST_F(BookingPanelTest, EveryEntryProblemShowsAtOnce)
{
    seedClinic(false);
    m_page = openWindow();
    auto opened = openPanel();
    // 501 characters is one past the 500-character limit.
    type(QStringLiteral("appointment-reason-field"), QString(501, QLatin1Char('x')));
    click(QStringLiteral("create-appointment-button"));
    // One click shows both errors together, the patient's and the reason's, while the default time
    // raises none.
    olvex_test::processEventsFor(50);
    EXPECT_EQ(shownText(QStringLiteral("appointment-patient-error")), QStringLiteral("Choose a patient."));
    EXPECT_EQ(messageOf(QStringLiteral("appointment-reason-field")), QStringLiteral("Use 500 characters or fewer."));
    EXPECT_EQ(shownText(QStringLiteral("appointment-time-error")), QString());
    screenshot(QStringLiteral("booking_errors_en_1280"));
    // Typing clears the reason's message.
    QTest::keyClick(find(QStringLiteral("appointment-reason-field")), Qt::Key_Backspace);
    EXPECT_EQ(messageOf(QStringLiteral("appointment-reason-field")), QString());
    EXPECT_TRUE(storedAppointments().isEmpty());
}

TEST_F(BookingPanelTest, AnExactTimeOutsideTheHoursIsRefused)
{
    seedClinic(false);
    seedPatients();
    m_page = openWindow();
    auto opened = openPanel();
    choosePatient(QStringLiteral("omar"), QStringLiteral("p2"));
    click(QStringLiteral("appointment-exact-time"));
    auto* edit = waitFor<QTimeEdit>(QStringLiteral("appointment-time-edit"));
    ASSERT_NE(edit, nullptr);
    // The exact-time editor starts at the current slot, 10:30.
    EXPECT_EQ(edit->time(), QTime(10, 30));
    // 19:15 falls after the 18:00 close.
    edit->setTime(QTime(19, 15));
    click(QStringLiteral("appointment-time-confirm"));
    ASSERT_TRUE(settle([&] { return m_panel->slot() == QStringLiteral("07:15 PM"); }));
    // Shown first in the list and chosen.
    EXPECT_EQ(timeList()->itemData(0).toString(), QStringLiteral("07:15 PM"));
    // The item data holds the zero-padded 07:15 PM, while the text shown is 7:15 PM.
    EXPECT_EQ(timeList()->currentText(), QStringLiteral("7:15 PM"));
    click(QStringLiteral("create-appointment-button"));
    ASSERT_TRUE(settle([&] { return !shownText(QStringLiteral("appointment-time-error")).isEmpty(); }));
    EXPECT_EQ(shownText(QStringLiteral("appointment-time-error")),
              QStringLiteral("The full appointment must be within clinic working hours."));
    // The overlap notice stays hidden while the time error shows.
    EXPECT_EQ(shownText(QStringLiteral("appointment-overlap-notice")), QString());
    // Create does not seem to do nothing: the message comes into view at the
    // window's default size and the time list it names takes the focus.
    EXPECT_TRUE(settle([&] { return inView(QStringLiteral("appointment-time-error")); }));
    EXPECT_TRUE(timeList()->hasFocus());
    // Nothing is stored and the panel stays open.
    EXPECT_TRUE(storedAppointments().isEmpty());
    EXPECT_FALSE(opened.outcome->done);
}

TEST_F(BookingPanelTest, ARefusalScrollsToItsFirstMessageAndField)
{
    seedClinic(false);
    // A 600-pixel-high window makes the form scroll.
    m_page = openWindow({1280, 600});
    openPanel();
    // Scrolled down to Create's neighbourhood, no patient chosen.
    auto* scroll = find<QScrollArea>(QStringLiteral("new-appointment-scroll"));
    ASSERT_NE(scroll, nullptr);
    // Scrolled to the bottom, the patient error starts out of view. The refusal must scroll it
    // back into view and move the focus to the patient search.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    click(QStringLiteral("create-appointment-button"));
    EXPECT_TRUE(settle([&] { return inView(QStringLiteral("appointment-patient-error")); }));
    EXPECT_TRUE(find(QStringLiteral("appointment-patient-search"))->hasFocus());
}

TEST_F(BookingPanelTest, ManyMatchesShowTheirCountLineWithoutScrolling)
{
    seedClinic(false);
    // Twelve active patients named Sara, with phones ending 00 to 11: more than the eight rows the
    // list shows.
    for (int i = 0; i < 12; ++i)
        putPatient(QStringLiteral("s%1").arg(i), QStringLiteral("Sara"), QStringLiteral("Patient %1").arg(i),
                   QStringLiteral("+9627900000%1").arg(i, 2, 10, QLatin1Char('0')));
    m_page = openWindow();
    openPanel();
    type(QStringLiteral("appointment-patient-search"), QStringLiteral("sara"));
    auto* count = waitFor<QLabel>(QStringLiteral("appointment-patient-count"));
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(settle([&] { return count->isVisible(); }));
    EXPECT_EQ(count->text(), QStringLiteral("Showing 8 of 12 — keep typing to narrow the list."));
    // The line stands under the rows, in the box and outside their scrolling;
    // the box stays within its 280 pixels.
    auto* box = find(QStringLiteral("appointment-patient-results"));
    EXPECT_TRUE(box->rect().contains(QRect(count->mapTo(box, QPoint()), count->size())));
    EXPECT_FALSE(find(QStringLiteral("appointment-patient-results-list"))->isAncestorOf(count));
    EXPECT_LE(box->height(), 280);
}

TEST_F(BookingPanelTest, ChoosingAnOverlappingTimeBringsTheNoticeIntoView)
{
    seedClinic(false);
    AppointmentData same;
    same.id = QStringLiteral("x");
    same.date = DateTime::local(2025, 3, 12);
    same.startMinutes = 360; // 14:00
    m_page = openWindow({1280, 600});
    openPanel({.existing = {same}});
    auto* scroll = find<QScrollArea>(QStringLiteral("new-appointment-scroll"));
    // Starting from the top, choosing the overlapping 14:00 must bring the notice into view.
    scroll->verticalScrollBar()->setValue(0);
    auto* times = timeList();
    const int overlapping = times->findData(QStringLiteral("02:00 PM"));
    times->setCurrentIndex(overlapping);
    times->activated(overlapping);
    EXPECT_TRUE(settle([&] { return inView(QStringLiteral("appointment-overlap-notice")); }));
}

TEST_F(BookingPanelTest, InvalidStoredHoursKeepThePanelFromBooking)
{
    // The stored hours for day "1" open at 25:00, which is not a valid time, so loading the hours
    // fails.
    seedClinic(
        false, QStringLiteral("staff"), true,
        platform::ValueMap{
            {"workingHours",
             platform::ValueMap{{"1", platform::ValueMap{{"enabled", true}, {"open", "25:00"}, {"close", "18:00"}}}}}});
    m_page = openWindow();
    openPanel();
    EXPECT_EQ(shownText(QStringLiteral("appointment-form-error")),
              QStringLiteral("Clinic working hours could not be loaded. Close and retry."));
    // With no hours, both ways of choosing a time and booking are disabled and the loading
    // indicator is hidden, leaving only the error.
    EXPECT_FALSE(find(QStringLiteral("create-appointment-button"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("appointment-exact-time"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("appointment-hours-loading"))->isVisible());
}

TEST_F(BookingPanelTest, DatePickerRunsFromTodayToTwoYearsOn)
{
    // Tuesday 29 February 2028: two years on there is no 29 February.
    platform::Clock::setFixed(amman(2028, 2, 29, 9, 0));
    seedClinic(false);
    m_page = openWindow();
    openPanel({.initialDate = DateTime::local(2028, 2, 29)});
    click(QStringLiteral("appointment-date-field"));
    auto* calendar = waitFor<QCalendarWidget>(QStringLiteral("appointment-date-calendar"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->minimumDate(), QDate(2028, 2, 29));
    // Two years on from 29 February 2028 falls back to 28 February 2030.
    EXPECT_EQ(calendar->maximumDate(), QDate(2030, 2, 28));
    EXPECT_EQ(calendar->selectedDate(), QDate(2028, 2, 29));
    calendar->setSelectedDate(QDate(2028, 3, 6));
    click(QStringLiteral("appointment-date-confirm"));
    ASSERT_TRUE(settle([&] { return m_panel->date().date() == QDate(2028, 3, 6); }));
    // The time list is rebuilt under the new date's object name.
    ASSERT_NE(find(QStringLiteral("appointment-time-2028-03-06")), nullptr);
    // The slot chosen before stays while the new day offers it.
    EXPECT_EQ(m_panel->slot(), QStringLiteral("09:30 AM"));
}

TEST_F(BookingPanelTest, KeyboardAndNames)
{
    seedClinic(false);
    seedPatients();
    m_page = openWindow();
    auto opened = openPanel();
    // tabOrder walks the focus chain from the close button. The time list's entry in the expected
    // order carries today's date.
    find(QStringLiteral("side-panel-close"))->setFocus();
    const QStringList order = tabOrder();
    const QStringList expected{"side-panel-close",
                               "appointment-patient-search",
                               "appointment-new-patient",
                               "appointment-reason-field",
                               "appointment-type-field",
                               "appointment-date-field",
                               "appointment-time-2025-03-12",
                               "appointment-exact-time",
                               "appointment-cancel",
                               "create-appointment-button"};
    // Joining the names into one string gives a readable diff when the order differs.
    EXPECT_EQ(order.join(QLatin1Char(',')).toStdString(), expected.join(QLatin1Char(',')).toStdString());
    // Escape closes the panel when nothing is being saved.
    QTest::keyClick(find(QStringLiteral("appointment-reason-field")), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return opened.outcome->done; }));
    EXPECT_TRUE(opened.created->isEmpty());
}

TEST_F(BookingPanelTest, Screenshots)
{
    // Four passes, two languages by two sizes. Each pass seeds the clinic and patients and opens a
    // fresh window.
    for (const char* language : {"en", "ar"}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            seedClinic(false);
            seedPatients();
            m_page = openWindow(size, QString::fromLatin1(language));
            AppointmentData same;
            same.date = DateTime::local(2025, 3, 12);
            same.startMinutes = 150;
            // Two entries at 10:30 in the opening list put the overlap notice into the shots.
            openPanel({.existing = {same, same}});
            type(QStringLiteral("appointment-patient-search"), QStringLiteral("a"));
            olvex_test::processEventsFor(200);
            const QString name = QStringLiteral("booking_%1_%2").arg(QString::fromLatin1(language)).arg(size.width());
            screenshot(name + QStringLiteral("_search"));
            type(QStringLiteral("appointment-reason-field"), QString(501, QLatin1Char('x')));
            click(QStringLiteral("create-appointment-button"));
            screenshot(name + QStringLiteral("_errors"));
            // The confirmation over the panel.
            putAppointment(QStringLiteral("a1"), amman(2025, 3, 12, 10, 30));
            type(QStringLiteral("appointment-reason-field"), QStringLiteral("Review"));
            choosePatient(QStringLiteral("omar"), QStringLiteral("p2"));
            click(QStringLiteral("create-appointment-button"));
            EXPECT_NE(waitFor<AppDialog>(QStringLiteral("overlap-confirmation-dialog")), nullptr);
            screenshot(name + QStringLiteral("_confirmation"));
            click(QStringLiteral("overlap-confirmation-cancel"));
            EXPECT_TRUE(settle([&] { return !m_panel->isSaving(); }));
            // m_scope is reset at the end of each pass, before the next pass seeds and opens its
            // own window.
            m_scope.reset();
        }
    }
}

} // namespace
