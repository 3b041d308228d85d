// The dashboard inside the real workspace over a temporary store: the figures
// on the cards against the seeded documents, a booking written by a second
// store client arriving on its own, the links into the calendar and the
// patients section, the breakpoints, and screenshots in both languages.
//
// The seeded week (workspace fixture): the clinic clock stands at Wednesday
// 12 March 2025, 10:00 in Amman; today holds Lina Noor and Sami Haddad at
// 09:00 and a cancelled visit at 09:30; one no-show on Friday.

#include "lib/workspace/recording_navigator.h"
#include "lib/workspace/workspace_test_support.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/widgets/feedback_analytics.h"
#include "screens/dashboard/widgets/weekly_bar_chart.h"
#include "widgets/labels.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

using namespace workspace_test;

namespace {

class DashboardFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // Two active patients and one who left.
        putPatient(QStringLiteral("p1"), QStringLiteral("Bella Hart"), true);
        putPatient(QStringLiteral("p2"), QStringLiteral("Omar Said"), true);
        putPatient(QStringLiteral("p3"), QStringLiteral("Rana Aziz"), false);
        // Completed visits: Bella three times, Omar once, in February.
        for (int i = 0; i < 3; ++i)
            putVisit(QStringLiteral("v-bella-%1").arg(i), QStringLiteral("p1"), QStringLiteral("Bella Hart"), 3 + i);
        putVisit(QStringLiteral("v-omar"), QStringLiteral("p2"), QStringLiteral("Omar Said"), 10);
        // One positive and two negative responses; a neutral one is not rated.
        putFeedback(QStringLiteral("f1"), "positive");
        putFeedback(QStringLiteral("f2"), "negative");
        putFeedback(QStringLiteral("f3"), "negative");
        putFeedback(QStringLiteral("f4"), "neutral");
    }

    // Omar Said at 15:30 today, booked from another computer of the clinic.
    void bookOmarThisAfternoon(platform::Firestore& other, const QString& id)
    {
        const platform::DateTime start = amman(2025, 3, 12, 15, 30);
        olvex_test::await(
            other.doc(appointmentPath(id))
                .set(platform::ValueMap{{"patientId", "p2"},
                                        {"patient_name", "Omar Said"},
                                        {"startAt", platform::Timestamp::fromDateTime(start)},
                                        {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::hours(1)))},
                                        {"timezone", "Asia/Amman"},
                                        {"status", "scheduled"},
                                        {"title", "Dental cleaning"},
                                        {"schemaVersion", 2}}));
    }

    void putPatient(const QString& id, const QString& name, bool active)
    {
        put(FirestorePaths::patients(kClinic) + "/" + id,
            platform::ValueMap{
                {"fullName", name}, {"searchName", name.toLower()}, {"active", active}, {"phone", "+962790000000"}});
    }

    void putVisit(const QString& id, const QString& patientId, const QString& name, int day)
    {
        const platform::DateTime start = amman(2025, 2, day, 11, 0);
        put(appointmentPath(id),
            platform::ValueMap{{"patientId", patientId},
                               {"patient_name", name},
                               {"startAt", platform::Timestamp::fromDateTime(start)},
                               {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::hours(1)))},
                               {"timezone", "Asia/Amman"},
                               {"status", "completed"},
                               {"schemaVersion", 2}});
    }

    void putFeedback(const QString& id, const char* sentiment)
    {
        put(FirestorePaths::feedback(kClinic) + "/" + id, platform::ValueMap{{"sentiment", sentiment}});
    }

    QString text(const QString& key) const
    {
        if (auto* label = find<QLabel>(key))
            return label->text();
        if (auto* elided = find<ElidedLabel>(key))
            return elided->text();
        if (auto* button = find<QAbstractButton>(key))
            return button->text();
        ADD_FAILURE() << "no text under " << key.toStdString();
        return {};
    }

    DashboardScreen* dashboard() const { return find<DashboardScreen>(QStringLiteral("dashboard")); }

    // Until the three streams and the workspace's appointments have arrived.
    void waitForData()
    {
        ASSERT_TRUE(olvex_test::processEventsUntil([&]() {
            return dashboard() && text(QStringLiteral("dashboard-metric-active-patients-value")) == "2" &&
                   text(QStringLiteral("dashboard-metric-in-system-value")).toInt() >= 11 &&
                   text(QStringLiteral("feedback-total")) == "3";
        }));
    }
};

TEST_F(DashboardFixture, CardsMatchTheSeededData)
{
    open({1280, 720});
    waitForData();
    EXPECT_TRUE(dashboard()->isVisible());

    // Header: the clinic's date and hour, today's two visits (the cancelled
    // one counts nowhere).
    EXPECT_EQ(text("dashboard-date"), "Wednesday, 12 March 2025");
    EXPECT_EQ(text("dashboard-greeting"), "Good morning, Demo Clinic");
    EXPECT_EQ(text("dashboard-today-count"), "2 appointments scheduled for today");
    EXPECT_EQ(text("dashboard-open-calendar"), "Open calendar");

    // Cards: today 2; active patients 2 of 3; in the system the 7 seeded
    // non-cancelled plus 4 completed; one no-show.
    EXPECT_EQ(text("dashboard-metric-today-value"), "2");
    EXPECT_EQ(text("dashboard-metric-today-label"), QStringLiteral("Today’s appointments"));
    EXPECT_EQ(text("dashboard-metric-active-patients-value"), "2");
    EXPECT_EQ(text("dashboard-metric-in-system-value"), "11");
    EXPECT_EQ(text("dashboard-metric-missed-value"), "1");

    // The week ends today: Thursday 6 to Wednesday 12 March; Monday 1,
    // Tuesday 1, Wednesday 2.
    auto* chart = find<WeeklyBarChart>(QStringLiteral("weekly-chart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->firstDay(), QDate(2025, 3, 6));
    EXPECT_EQ(chart->counts(), (QList<int>{0, 0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(chart->height(), 174);

    // Feedback: one of three rated responses is positive.
    EXPECT_EQ(text("feedback-percent"), "33%");
    EXPECT_EQ(text("feedback-positive-count"), "1");
    EXPECT_EQ(text("feedback-negative-count"), "2");

    // Today's schedule, and the most visited patients by completed visits.
    EXPECT_EQ(text("today-schedule-row-0-name"), "Lina Noor");
    EXPECT_EQ(text("today-schedule-row-0-subtitle"), "Check-up");
    EXPECT_EQ(text("today-schedule-row-0-time"), "9:00 AM");
    EXPECT_EQ(text("today-schedule-row-1-name"), "Sami Haddad");
    EXPECT_FALSE(find(QStringLiteral("today-schedule-row-2"))->isVisible());
    EXPECT_EQ(text("most-visited-row-0-name"), "Bella Hart");
    EXPECT_EQ(text("most-visited-row-0-count"), "3 visits");
    EXPECT_EQ(text("most-visited-row-0-rank"), "1");
    EXPECT_EQ(text("most-visited-row-1-name"), "Omar Said");
    EXPECT_FALSE(find(QStringLiteral("most-visited-row-2"))->isVisible());
}

TEST_F(DashboardFixture, BookingByASecondStoreClientArrivesWithoutAnyAction)
{
    open({1280, 720});
    waitForData();
    ASSERT_EQ(text("dashboard-metric-today-value"), "2");

    // Another computer of the clinic books an afternoon visit for today.
    platform::Firestore other = platform::Firestore::open(m_storePath);
    bookOmarThisAfternoon(other, QStringLiteral("remote"));

    EXPECT_TRUE(
        olvex_test::processEventsUntil([&]() { return text(QStringLiteral("dashboard-metric-today-value")) == "3"; }));
    EXPECT_EQ(text("dashboard-today-count"), "3 appointments scheduled for today");
    EXPECT_EQ(text("today-schedule-row-2-name"), "Omar Said");
    EXPECT_EQ(text("today-schedule-row-2-time"), "3:30 PM");
    EXPECT_EQ(find<WeeklyBarChart>(QStringLiteral("weekly-chart"))->counts().last(), 3);

    // Cancelled from there too: it leaves every figure again.
    olvex_test::await(other.doc(appointmentPath(QStringLiteral("remote"))).update({{"status", "cancelled"}}));
    EXPECT_TRUE(
        olvex_test::processEventsUntil([&]() { return text(QStringLiteral("dashboard-metric-today-value")) == "2"; }));
    EXPECT_EQ(text("dashboard-metric-in-system-value"), "11");
    EXPECT_EQ(find<WeeklyBarChart>(QStringLiteral("weekly-chart"))->counts().last(), 2);
}

TEST_F(DashboardFixture, ChangesWhileElsewhereShowWhenTheDashboardIsBack)
{
    // A hidden dashboard skips its refreshes; coming back must still show
    // what changed meanwhile, patients and appointments alike.
    open({1280, 720});
    waitForData();
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    ASSERT_FALSE(dashboard()->isVisible());

    platform::Firestore other = platform::Firestore::open(m_storePath);
    bookOmarThisAfternoon(other, QStringLiteral("while-away"));
    olvex_test::await(other.doc(FirestorePaths::patients(kClinic) + "/p3").update({{"active", true}}));
    // The booking has reached the open calendar, so the workspace holds it
    // before the dashboard is shown again; the patient change travels on the
    // same store thread and lands in the same turns.
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&]() { return find(QStringLiteral("calendar-card-while-away")) != nullptr; }));
    olvex_test::processEventsUntil([] { return false; }, 300);

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-dashboard")), Qt::LeftButton);
    ASSERT_TRUE(dashboard()->isVisible());
    EXPECT_EQ(text("dashboard-metric-today-value"), "3");
    EXPECT_EQ(text("today-schedule-row-2-name"), "Omar Said");
    EXPECT_EQ(text("dashboard-metric-active-patients-value"), "3");
}

TEST_F(DashboardFixture, LinksLeadIntoTheCalendarAndThePatients)
{
    open({1280, 720});
    waitForData();
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("dashboard-open-calendar")), Qt::LeftButton);
    EXPECT_TRUE(find(QStringLiteral("calendar-section"))->isVisible());
    EXPECT_FALSE(dashboard()->isVisible());

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-dashboard")), Qt::LeftButton);
    ASSERT_TRUE(dashboard()->isVisible());
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("dashboard-view-calendar")), Qt::LeftButton);
    EXPECT_TRUE(find(QStringLiteral("calendar-section"))->isVisible());

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-dashboard")), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("dashboard-browse-patients")), Qt::LeftButton);
    EXPECT_FALSE(dashboard()->isVisible());
    EXPECT_FALSE(find(QStringLiteral("calendar-section"))->isVisible());
}

TEST_F(DashboardFixture, LinksGoThroughTheNavigator)
{
    RecordingNavigator navigator;
    const WorkspaceContext context{kClinic, m_uid, ClinicRole::staff, m_store, FirebaseAuthService(*m_auth)};
    DashboardScreen page(context, navigator);
    page.resize(1200, 900);
    for (const char* key : {"dashboard-open-calendar", "dashboard-view-calendar", "dashboard-browse-patients"}) {
        auto* button = page.findChild<QAbstractButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr) << key;
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty()) << key;
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << key;
        button->click();
    }
    EXPECT_EQ(navigator.calls, (QStringList{"showSection:calendar", "showSection:calendar", "showSection:patients"}));

    // The navigator's list drives the figures of the page in view.
    page.show();
    navigator.setAppointments({AppointmentData::fromAppointment([] {
        Appointment a;
        a.id = QStringLiteral("x");
        a.startAt = amman(2025, 3, 12, 8, 0);
        a.timezone = QStringLiteral("Asia/Amman");
        a.status = AppointmentStatus::noShow;
        return a;
    }())});
    EXPECT_EQ(page.figures().todaysAppointments.size(), 1);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("dashboard-metric-missed-value"))->text(), "1");
}

TEST_F(DashboardFixture, BreakpointsFollowTheContentWidth)
{
    open({1280, 720});
    waitForData();
    auto* content = find(QStringLiteral("dashboard-content"));
    auto y = [&](const char* key) { return find(QString::fromLatin1(key))->mapTo(content, QPoint(0, 0)).y(); };
    // 1280: the content is under 1100 wide, and the four cards still stand
    // in one row (three would leave the fourth alone on a row of its own).
    ASSERT_LT(content->width(), 1100);
    EXPECT_EQ(y("dashboard-metric-today"), y("dashboard-metric-in-system"));
    EXPECT_EQ(y("dashboard-metric-missed"), y("dashboard-metric-today"));
    EXPECT_EQ(y("dashboard-weekly-card"), y("dashboard-feedback-card"));

    // 1920: the content reaches 1240, four cards to a row.
    m_scope->resize(1920, 1080);
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return content->width() == 1240; }));
    // The new layout takes effect through posted events.
    EXPECT_TRUE(
        olvex_test::processEventsUntil([&]() { return y("dashboard-metric-today") == y("dashboard-metric-missed"); }));
    EXPECT_EQ(y("dashboard-metric-today"), y("dashboard-metric-missed"));
    const int cardWidth = find(QStringLiteral("dashboard-metric-today"))->width();
    EXPECT_NEAR(cardWidth, (1240 - 3 * 14) / 4.0, 1.0);

    // Narrow: the charts stack, and so do the schedule and the patients.
    m_scope->resize(820, 900);
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return content->width() < 700; }));
    EXPECT_TRUE(olvex_test::processEventsUntil([&]() {
        return y("dashboard-feedback-card") > y("dashboard-weekly-card") && y("most-visited") > y("today-schedule");
    }));
    EXPECT_GT(y("dashboard-feedback-card"), y("dashboard-weekly-card"));
    EXPECT_GT(y("most-visited"), y("today-schedule"));
    // Two by two.
    EXPECT_EQ(y("dashboard-metric-today"), y("dashboard-metric-active-patients"));
    EXPECT_EQ(y("dashboard-metric-in-system"), y("dashboard-metric-missed"));
    EXPECT_GT(y("dashboard-metric-in-system"), y("dashboard-metric-today"));
}

TEST_F(DashboardFixture, ArabicGreetsByTheArabicName)
{
    open({1280, 720}, QStringLiteral("ar"));
    waitForData();
    EXPECT_EQ(dashboard()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(text("dashboard-greeting"), QStringLiteral("صباح الخير، عيادة العرض"));
    EXPECT_EQ(text("today-schedule-row-0-time"), QStringLiteral("9:00 ص"));
    // The oldest day stays at the left of the chart.
    EXPECT_EQ(find<WeeklyBarChart>(QStringLiteral("weekly-chart"))->dayLabels().first(), QStringLiteral("خمي"));
}

TEST_F(DashboardFixture, FollowsTheClinicClockWhenShownAgain)
{
    // 11:59 in Amman, while the computer's own clock (New York) reads 04:59.
    platform::Clock::setFixed(amman(2025, 3, 12, 11, 59));
    open({1280, 720});
    waitForData();
    EXPECT_EQ(text("dashboard-greeting"), "Good morning, Demo Clinic");

    platform::Clock::setFixed(amman(2025, 3, 12, 12, 0));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-dashboard")), Qt::LeftButton);
    EXPECT_EQ(text("dashboard-greeting"), "Good afternoon, Demo Clinic");
}

TEST_F(DashboardFixture, AfterClinicMidnightTheScheduleShowsTheNewDay)
{
    // 00:20 on Thursday in Amman is still Wednesday evening in New York.
    putAppointment(QStringLiteral("early"), QStringLiteral("Noor Ali"), amman(2025, 3, 13, 0, 10));
    platform::Clock::setFixed(amman(2025, 3, 13, 0, 20));
    ASSERT_EQ(platform::Clock::now().day(), 12);
    open({1280, 720});
    waitForData();
    EXPECT_EQ(text("dashboard-date"), "Thursday, 13 March 2025");
    EXPECT_EQ(text("today-schedule-row-0-name"), "Noor Ali");
    EXPECT_EQ(text("today-schedule-row-0-time"), "12:10 AM");
    EXPECT_EQ(text("today-schedule-row-1-name"), "Bella Hart");
    EXPECT_EQ(text("dashboard-metric-today-value"), "2");
    EXPECT_EQ(find<WeeklyBarChart>(QStringLiteral("weekly-chart"))->firstDay(), QDate(2025, 3, 7));
}

TEST_F(DashboardFixture, WithoutANameOrZoneTheClinicIsInAmman)
{
    // (Without its document the clinic is refused to everyone.)
    olvex_test::await(m_store.doc(FirestorePaths::clinic(kClinic)).set({{"active", true}}));
    platform::Clock::setFixed(amman(2025, 3, 12, 17, 0));
    open({1280, 720});
    waitForData();
    EXPECT_EQ(text("dashboard-greeting"), "Good evening, Clinic"); // the name a clinic without one reads as
    EXPECT_EQ(text("dashboard-metric-today-value"), "2");
}

// The clinic's records are read only for a signed-in member: without one the
// page shows no patient count and the feedback card its own message.
TEST_F(DashboardFixture, WithoutASignedInUserTheClinicsRecordsAreAbsent)
{
    RecordingNavigator navigator;
    const WorkspaceContext context{kClinic, QString(), ClinicRole::staff, m_store, FirebaseAuthService(*m_auth)};
    DashboardScreen page(context, navigator);
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() {
        auto* unavailable = page.findChild<QWidget*>(QStringLiteral("feedback-unavailable"));
        return unavailable && unavailable->isVisibleTo(&page);
    }));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("dashboard-metric-active-patients-value"))->text(),
              QStringLiteral("—"));
}

// Screenshots to look at: $OLVEX_SCREENSHOT_DIR/olvex-dashboard-<language>-<w>x<h>.png
// (the window) and ...-page.png (the whole scrolled page).
class DashboardScreenshots : public DashboardFixture,
                             public ::testing::WithParamInterface<std::tuple<const char*, QSize>> { };

TEST_P(DashboardScreenshots, Dashboard)
{
    const QString directory = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    if (directory.isEmpty())
        GTEST_SKIP() << "OLVEX_SCREENSHOT_DIR is not set";
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    const QSize size = std::get<1>(GetParam());
    open(size, language);
    waitForData();
    // Hover Wednesday for the read-out.
    auto* chart = find<WeeklyBarChart>(QStringLiteral("weekly-chart"));
    const QPointF wednesday(chart->width() - 10, chart->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, wednesday, chart->mapToGlobal(wednesday), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
    olvex_test::processEventsFor(200);
    const QString base =
        QStringLiteral("%1/olvex-dashboard-%2-%3x%4").arg(directory, language).arg(size.width()).arg(size.height());
    EXPECT_TRUE(m_scope->grab().save(base + QStringLiteral(".png")));
    EXPECT_TRUE(find(QStringLiteral("dashboard-column"))->grab().save(base + QStringLiteral("-page.png")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DashboardScreenshots,
                         ::testing::Combine(::testing::Values("en", "ar"),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         [](const auto& info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(size.width()) + "x" +
                                    std::to_string(size.height());
                         });

} // namespace
