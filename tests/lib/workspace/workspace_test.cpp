// The workspace driven as a person would: sections, the week of the seeded
// appointments with every card where the lane layout puts it, week
// navigation, the search, the dialogs and the status changes, and a change
// written by another process arriving in the open week.

#include "workspace_test_support.h"

#include "core/errors.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/side_panel.h"

#include "widgets/app_dialog.h"
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace workspace_test;
using olvex_test::processEventsUntil;
using platform::DateTime;

namespace {

// Returns the ids of the grid's visible cards, sorted, so comparisons ignore creation order and
// hidden cards. A null grid gives an empty list.
QStringList cardIds(CalendarWeekGrid* grid)
{
    QStringList ids;
    if (grid == nullptr)
        return ids;
    for (CalendarAppointmentCard* card : grid->cards())
        if (card->isVisible())
            ids.append(card->appointment().id);
    ids.sort();
    return ids;
}

} // namespace

// Builds on WorkspaceFixture with helpers used across the tests: opening the calendar, reading the
// filter summary, waiting for a dialog, clicking a named button, opening a card and reading the
// snack bar.
class WorkspaceTest : public WorkspaceFixture {
protected:
    // Opens the workspace, switches to the calendar and waits for cards. If the wait times out it
    // records a failure but still returns the page, so the caller goes on.
    CalendarPage* openCalendar()
    {
        CalendarPage* page = open();
        QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
        return page;
    }

    // Reads the summary from the label's accessible name, not its displayed text; a missing label
    // gives an empty string.
    QString summary() const
    {
        QWidget* label = find(QStringLiteral("calendar-filter-summary-text"));
        return label ? label->accessibleName() : QString();
    }

    // Returns the dialog last found under key once the wait ends. That can be null, or a dialog
    // that never became visible, if the wait timed out.
    AppDialog* waitForDialog(const QString& key)
    {
        AppDialog* dialog = nullptr;
        processEventsUntil([&]() {
            dialog = find<AppDialog>(key);
            return dialog != nullptr && dialog->isVisible();
        });
        return dialog;
    }

    // A null parent or a missing button fails the test. Because this helper returns void, the
    // ASSERT only leaves the helper, and the calling test keeps running.
    void click(QWidget* parent, const QString& key)
    {
        auto* button = parent ? parent->findChild<QAbstractButton*>(key) : nullptr;
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void openCard(CalendarPage* page, const QString& id)
    {
        auto* card = page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-") + id);
        ASSERT_NE(card, nullptr) << id.toStdString();
        // Clicks at the card's horizontal centre, 6 px above its bottom edge; a 120x80 card is
        // clicked at (60, 74).
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 6));
    }

    // Returns empty when the snack bar's label is missing or hidden, so waiting on its text also
    // waits for it to appear.
    QString snackText() const
    {
        auto* label = find<QLabel>(QStringLiteral("snack-bar-text"));
        return label && label->isVisible() ? label->text() : QString();
    }
};

// The workspace starts on the dashboard. Each navigation button must switch the stacked content to
// its page and show as checked, and the search field is visible only on the calendar.
TEST_F(WorkspaceTest, OpensOnTheDashboardAndSwitchesEverySection)
{
    CalendarPage* page = open();
    auto* content = page->findChild<QStackedWidget*>(QStringLiteral("workspace-content"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("dashboard"));
    EXPECT_FALSE(find(QStringLiteral("calendar-search-field"))->isVisible());

    const struct {
        const char* nav;
        const char* page;
    } cases[] = {{"nav-calendar", "calendar-section"},
                 {"nav-patients", "patient-directory"},
                 {"nav-feedback", "feedback-reviews-false"},
                 {"nav-settings", "clinic-settings"},
                 {"nav-dashboard", "dashboard"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nav);
        QTest::mouseClick(find<QAbstractButton>(QString::fromLatin1(c.nav)), Qt::LeftButton);
        // The page switch may land after the click returns, so the test waits for it. The EXPECT
        // that follows reports a timeout.
        processEventsUntil([&]() { return content->currentWidget()->objectName() == QLatin1String(c.page); });
        EXPECT_EQ(content->currentWidget()->objectName(), QString::fromLatin1(c.page));
        EXPECT_TRUE(find<QAbstractButton>(QString::fromLatin1(c.nav))->isChecked());
        EXPECT_EQ(find(QStringLiteral("calendar-search-field"))->isVisible(),
                  QLatin1String(c.nav) == QLatin1String("nav-calendar"));
    }
}

// At 1099 px the sidebar is 76 wide and its buttons carry tooltips; one more pixel, 1100, gives
// the 240-wide sidebar with the tooltips cleared.
TEST_F(WorkspaceTest, SidebarIsCompactBelow1100Pixels)
{
    CalendarPage* page = open({1099, 720});
    processEventsUntil([&]() { return find(QStringLiteral("workspace-sidebar"))->width() == 76; });
    EXPECT_EQ(find(QStringLiteral("workspace-sidebar"))->width(), 76);
    EXPECT_EQ(find(QStringLiteral("nav-calendar"))->toolTip(), QStringLiteral("Calendar"));
    m_scope->resize(1100, 720);
    processEventsUntil([&]() { return find(QStringLiteral("workspace-sidebar"))->width() == 240; });
    EXPECT_EQ(find(QStringLiteral("workspace-sidebar"))->width(), 240);
    EXPECT_TRUE(find(QStringLiteral("nav-calendar"))->toolTip().isEmpty());
    EXPECT_EQ(page->displayClinicName(), QStringLiteral("Demo Clinic"));
}

TEST_F(WorkspaceTest, ShowsTheWeekWithEveryCardWhereTheLanesPutIt)
{
    CalendarPage* page = openCalendar();
    CalendarWeekGrid* grid = page->weekGrid();
    ASSERT_NE(grid, nullptr);
    // The seeded week begins on Monday 10 March 2025; "today" in this fixture is Wednesday 12
    // March (see the today-button check in the next test).
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 10));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("week-range-button"))->text(), QStringLiteral("10–16 Mar 2025"));

    // Every placement of every day has its card at the computed rectangle.
    const QList<AppointmentData> all = page->latestAppointments();
    int placements = 0;
    for (int i = 0; i < 7; ++i) {
        CalendarDayColumn* column = grid->column(i);
        QList<AppointmentData> day;
        for (const AppointmentData& a : all)
            if (a.dayIndexForWeek(page->weekStart()) == i)
                day.append(a);
        // The expected layout is recomputed with the calendar_grid helpers and
        // layoutDayAppointments and must match exactly. The test therefore follows any change to
        // those helpers and catches the grid drifting from them.
        const double usable = calendar_grid::usableWidth(column->width());
        for (const CalendarPlacement& p : layoutDayAppointments(day, calendar_grid::maxLanes(column->width()))) {
            ++placements;
            auto* card =
                column->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-") + p.appointment.id);
            ASSERT_NE(card, nullptr) << p.appointment.id.toStdString();
            EXPECT_EQ(card->geometry(), calendar_grid::cardRect(p, usable, grid->hourHeight()).toRect());
            // A card's hidden count equals the number of appointments folded into its placement,
            // and it has a "more" chip exactly when that number is non-zero.
            EXPECT_EQ(card->hiddenCount(), p.hiddenAppointments.size());
            EXPECT_EQ(card->moreChip() != nullptr, !p.hiddenAppointments.isEmpty());
        }
    }
    // Comparing totals rules out cards that no placement accounts for.
    EXPECT_EQ(grid->cards().size(), placements);
    // At this width one lane fits: the three Wednesday visits fold into one
    // card (the first live one) with a "+2" chip.
    EXPECT_EQ(cardIds(grid), (QStringList{"a1", "a2", "a3", "a6", "a7"}));
    auto* wednesday = page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a3"));
    ASSERT_NE(wednesday->moreChip(), nullptr);
    EXPECT_EQ(wednesday->moreChip()->objectName(), QStringLiteral("calendar-more-a3"));
    EXPECT_EQ(wednesday->parentWidget()->objectName(), QStringLiteral("calendar-day-column-2"));
    // The header chip counts the day's live appointments only.
    EXPECT_EQ(page->findChild<CalendarDayHeaderCell*>(QStringLiteral("day-header-2"))->count(), 2);
    EXPECT_TRUE(page->findChild<CalendarDayHeaderCell*>(QStringLiteral("day-header-2"))->isToday());
    // The current-time line stands in today's column only.
    auto* now = grid->column(2)->findChild<QWidget*>(QStringLiteral("calendar-now-indicator"));
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->isVisibleTo(grid));
    // The indicator's top is 10 hour-heights down, less 4 px. With an hourHeight of 64, for
    // example, that is 636.
    EXPECT_EQ(now->y(), qRound(10 * grid->hourHeight() - 4));
    // Other columns must not hold an indicator at all; a hidden one would also fail this check.
    EXPECT_EQ(grid->column(1)->findChild<QWidget*>(QStringLiteral("calendar-now-indicator")), nullptr);
}

TEST_F(WorkspaceTest, NavigatesWeeksAndFiltersWithTheSearch)
{
    CalendarPage* page = openCalendar();
    CalendarWeekGrid* grid = page->weekGrid();

    // One week forward (17 March) shows only a8. Two back (3 March) is empty and clears the
    // selected day. Today returns to 10 March and selects 12 March.
    click(page, QStringLiteral("next-week-button"));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 17));
    EXPECT_EQ(cardIds(page->weekGrid()), QStringList{"a8"});
    click(page, QStringLiteral("previous-week-button"));
    click(page, QStringLiteral("previous-week-button"));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 3));
    EXPECT_TRUE(cardIds(page->weekGrid()).isEmpty());
    EXPECT_FALSE(page->selectedDay().has_value());
    click(page, QStringLiteral("today-button"));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 10));
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 12));
    EXPECT_EQ(cardIds(grid), (QStringList{"a1", "a2", "a3", "a6", "a7"}));

    // Typing narrows the cards and the summary counts the other weeks too.
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    // Typing mixed case with surrounding spaces must still match, so the search ignores case and
    // trims the query.
    QTest::keyClicks(search, QStringLiteral("  BELLA "));
    EXPECT_EQ(cardIds(page->weekGrid()), (QStringList{"a1", "a6"}));
    EXPECT_TRUE(find(QStringLiteral("calendar-filter-summary"))->isVisible());
    EXPECT_EQ(summary(), QStringLiteral("2 matches this week · 1 in other weeks"));
    // The jump-to-other-weeks button stays hidden while the current week has matches; with
    // "review" below it is shown and clicked.
    EXPECT_FALSE(find(QStringLiteral("calendar-filter-show"))->isVisible());

    // The status is matched by its English label.
    search->setText(QStringLiteral("no-show"));
    EXPECT_EQ(cardIds(page->weekGrid()), QStringList{"a7"});
    search->setText(QStringLiteral("review"));
    EXPECT_TRUE(cardIds(page->weekGrid()).isEmpty());
    EXPECT_EQ(summary(), QStringLiteral("0 matches this week · 1 in other weeks"));
    // Jumps to the week holding the other-week match, 17 March, where a8 is the only card.
    click(page, QStringLiteral("calendar-filter-show"));
    EXPECT_EQ(page->weekStart().date(), QDate(2025, 3, 17));
    EXPECT_EQ(cardIds(page->weekGrid()), QStringList{"a8"});
    search->setText(QStringLiteral("nobody"));
    // When there are no matches anywhere, the summary changes wording instead of showing two zero
    // counts.
    EXPECT_EQ(summary(), QStringLiteral("No matching appointments"));
    // Clearing empties the field and hides the summary. A query of only spaces is treated as empty
    // and hides it too.
    click(page, QStringLiteral("calendar-filter-clear"));
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(find(QStringLiteral("calendar-filter-summary"))->isVisible());
    search->setText(QStringLiteral("   "));
    EXPECT_FALSE(find(QStringLiteral("calendar-filter-summary"))->isVisible());
}

TEST_F(WorkspaceTest, CompletesAVisitAndMarksANoShow)
{
    CalendarPage* page = openCalendar();

    // Lina Noor's visit this morning: details, then the confirmation.
    openCard(page, QStringLiteral("a3"));
    AppDialog* details = waitForDialog(QStringLiteral("appointment-details-dialog"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("appointment-details-name"))->text(),
              QStringLiteral("Lina Noor"));
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("appointment-detail-time-value"))->text(),
              QStringLiteral("9:00 AM · 60 min"));
    EXPECT_TRUE(page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a3"))->isHighlighted());
    click(details, QStringLiteral("appointment-action-complete"));
    AppDialog* confirm = waitForDialog(QStringLiteral("complete-appointment-dialog"));
    ASSERT_NE(confirm, nullptr);
    // The "starts later" notice is absent because a3's time is not ahead of the fixture's clock.
    EXPECT_EQ(confirm->findChild<QWidget*>(QStringLiteral("complete-dialog-starts-later")), nullptr);
    click(confirm, QStringLiteral("complete-dialog-confirm"));
    // Completion is checked through a separate event document whose path FirestorePaths derives
    // from the clinic and the appointment id. The wait allows up to 10 s for the write.
    const QString event = FirestorePaths::appointmentCompletedEvent(kClinic, QStringLiteral("a3"));
    EXPECT_TRUE(processEventsUntil([&]() { return read(event).exists(); }, 10000));
    EXPECT_TRUE(processEventsUntil([&]() { return snackText().startsWith(QStringLiteral("Appointment completed.")); }));
    EXPECT_EQ(read(appointmentPath(QStringLiteral("a3"))).get("status"), platform::Value("completed"));

    // Omar Said did not come yesterday.
    openCard(page, QStringLiteral("a2"));
    details = waitForDialog(QStringLiteral("appointment-details-dialog"));
    ASSERT_NE(details, nullptr);
    // On a2, yesterday's visit, the cancel action ends with status noShow, not a cancellation.
    click(details, QStringLiteral("appointment-action-cancel"));
    confirm = waitForDialog(QStringLiteral("cancel-appointment-dialog"));
    ASSERT_NE(confirm, nullptr);
    click(confirm, QStringLiteral("cancel-dialog-confirm"));
    EXPECT_TRUE(processEventsUntil(
        [&]() { return read(appointmentPath(QStringLiteral("a2"))).get("status") == platform::Value("noShow"); },
        10000));
    EXPECT_TRUE(processEventsUntil([&]() { return snackText() == QStringLiteral("Appointment marked as no-show."); }));
    // The stream brings the new status to the card.
    EXPECT_TRUE(processEventsUntil([&]() {
        auto* card = page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a2"));
        return card && card->appointment().status == QLatin1String("noShow");
    }));
}

// A separate admin process writes appointment x9 into the same store path. The open page must pick
// it up without being reloaded.
TEST_F(WorkspaceTest, ChangesWrittenByAnotherProcessAppearInTheOpenWeek)
{
    CalendarPage* page = openCalendar();
    QProcess admin;
    admin.start(QStringLiteral(OLVEX_ADMIN_EXE),
                {QStringLiteral("--store"), m_storePath, QStringLiteral("doc"), QStringLiteral("set"),
                 appointmentPath(QStringLiteral("x9")),
                 QStringLiteral(R"({"patientId": "p9", "patient_name": "Nadia Farouk", "title": "Walk-in",
                    "startAt": {"$timestamp": "2025-03-13T08:00:00.000000Z"},
                    "endAt": {"$timestamp": "2025-03-13T09:00:00.000000Z"},
                    "timezone": "Asia/Amman", "status": "scheduled", "schemaVersion": 2})")});
    // Allows the admin tool up to 60 s; on a non-zero exit the failure message includes the tool's
    // stderr.
    ASSERT_TRUE(admin.waitForFinished(60000));
    ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
    EXPECT_TRUE(processEventsUntil([&]() { return cardIds(page->weekGrid()).contains(QStringLiteral("x9")); }, 10000));
    auto* card = page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-x9"));
    ASSERT_NE(card, nullptr);
    // 13 March is the Thursday, index 3 of the week that starts on 10 March.
    EXPECT_EQ(card->parentWidget()->objectName(), QStringLiteral("calendar-day-column-3"));
    // 08:00 UTC is shown as 11:00 AM, three hours ahead, which is the offset of the record's own
    // Asia/Amman zone.
    EXPECT_EQ(card->appointment().displayTime(), QStringLiteral("11:00 AM"));
}

// An invalid status transition gives the "already updated" text. Both StateError texts give the
// same "can't be updated" text. ArgumentError and DatabaseException both give the connection text.
TEST(WorkspaceStatusChange, MapsEachKindOfFailureToItsMessage)
{
    const struct {
        std::exception_ptr error;
        const char* message;
    } cases[] = {
        {std::make_exception_ptr(InvalidAppointmentTransition(AppointmentStatus::noShow, AppointmentStatus::completed)),
         "This appointment was already updated. Check its current status."},
        {std::make_exception_ptr(StateError(QStringLiteral("Appointment not found"))),
         "This appointment can't be updated from here."},
        {std::make_exception_ptr(StateError(QStringLiteral("A completion event already exists for this visit"))),
         "This appointment can't be updated from here."},
        {std::make_exception_ptr(ArgumentError(QStringLiteral("bad id"))),
         "The appointment couldn't be updated. Check your connection and try again."},
        {std::make_exception_ptr(platform::DatabaseException(QStringLiteral("unavailable"), QStringLiteral("gone"))),
         "The appointment couldn't be updated. Check your connection and try again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarPage::statusChangeErrorMessage(c.error), QString::fromLatin1(c.message));
}

TEST_F(WorkspaceTest, DetailsOfferOnlyTheChangesTheRecordAllows)
{
    CalendarPage* page = openCalendar();
    const QList<AppointmentData> all = page->latestAppointments();
    // Returns a default AppointmentData when the id is not loaded.
    auto byId = [&](const char* id) {
        for (const AppointmentData& a : all)
            if (a.id == QLatin1String(id))
                return a;
        return AppointmentData{};
    };
    // The two read-only cases are copies of a1 changed in one field each: an older schemaVersion,
    // or no patientId. Either one alone removes both actions and shows the read-only notice.
    AppointmentData imported = byId("a1");
    imported.schemaVersion = 1;
    AppointmentData withoutPatient = byId("a1");
    withoutPatient.patientId.reset();
    const struct {
        const char* name;
        AppointmentData appointment;
        bool cancel;
        bool complete;
        bool readOnly;
        const char* hint;
    } cases[] = {
        {"imported", imported, false, false, true, nullptr},
        {"no patient", withoutPatient, false, false, true, nullptr},
        {"no-show", byId("a7"), false, false, false, nullptr},
        {"future day", byId("a6"), true, false, false,
         "This appointment is on a future date. It can be marked as completed on or after Thu 13 Mar 2025."},
        {"earlier this week", byId("a1"), true, true, false, nullptr},
    };
    // Each case opens details straight from the data and checks which actions, notices and hints
    // exist. A missing hint compares as an empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->showAppointmentDetails(c.appointment);
        AppDialog* dialog = waitForDialog(QStringLiteral("appointment-details-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("appointment-action-cancel")) != nullptr, c.cancel);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("appointment-action-complete")) != nullptr, c.complete);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("appointment-readonly-notice")) != nullptr, c.readOnly);
        auto* hint = dialog->findChild<InlineMessage*>(QStringLiteral("appointment-completion-hint"));
        EXPECT_EQ(hint ? hint->text() : QString(), c.hint ? QString::fromLatin1(c.hint) : QString());
        // Closes the dialog and waits until it is gone, so the next iteration's waitForDialog
        // cannot return this one.
        click(dialog, QStringLiteral("appointment-details-close"));
        processEventsUntil([&]() { return find<AppDialog>(QStringLiteral("appointment-details-dialog")) == nullptr; });
    }
}

TEST_F(WorkspaceTest, DayAndGroupDialogsListTheirAppointments)
{
    CalendarPage* page = openCalendar();
    // Today: three visits, one of them cancelled; slots are left to book.
    QTest::mouseClick(find(QStringLiteral("day-header-2")), Qt::LeftButton);
    AppDialog* day = waitForDialog(QStringLiteral("day-appointments-dialog"));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 12));
    EXPECT_EQ(day->findChild<QLabel*>(QStringLiteral("day-dialog-count"))->text(),
              QStringLiteral("3 appointments · 1 cancelled"));
    // The list is sized to its rows, 68 px each, so three appointments give 204 px.
    EXPECT_EQ(day->findChild<QWidget*>(QStringLiteral("day-dialog-list"))->height(), 3 * 68);
    EXPECT_NE(day->findChild<QWidget*>(QStringLiteral("day-dialog-new-appointment")), nullptr);
    for (const char* id : {"a3", "a4", "a5"})
        EXPECT_NE(day->findChild<QWidget*>(QStringLiteral("day-appointment-") + QLatin1String(id)), nullptr) << id;
    click(day, QStringLiteral("day-dialog-close"));
    processEventsUntil([&]() { return find<AppDialog>(QStringLiteral("day-appointments-dialog")) == nullptr; });
    // Closing the dialog keeps the selected day.
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 12));

    // A past day offers no booking; a day without visits says so.
    QTest::mouseClick(find(QStringLiteral("day-header-0")), Qt::LeftButton);
    day = waitForDialog(QStringLiteral("day-appointments-dialog"));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->findChild<QWidget*>(QStringLiteral("day-dialog-new-appointment")), nullptr);
    EXPECT_EQ(day->findChild<QWidget*>(QStringLiteral("day-dialog-list"))->height(), 96);
    click(day, QStringLiteral("day-dialog-close"));
    processEventsUntil([&]() { return find<AppDialog>(QStringLiteral("day-appointments-dialog")) == nullptr; });

    // The "+2" chip lists the group, live visits first, then opens a row.
    QTest::mouseClick(find(QStringLiteral("calendar-more-a3")), Qt::LeftButton);
    AppDialog* group = waitForDialog(QStringLiteral("day-appointments-dialog"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->findChild<QLabel*>(QStringLiteral("day-dialog-subtitle"))->text(),
              QStringLiteral("Overlapping appointments"));
    EXPECT_EQ(group->findChild<QWidget*>(QStringLiteral("day-dialog-new-appointment")), nullptr);
    // Row names look like "day-appointment-a4". Taking them from position 16 drops the
    // 16-character "day-appointment-" prefix and leaves "a4", in the order findChildren returns
    // the rows.
    QStringList order;
    for (QWidget* row : group->findChildren<QWidget*>())
        if (row->objectName().startsWith(QStringLiteral("day-appointment-a")))
            order.append(row->objectName().mid(16));
    EXPECT_EQ(order, (QStringList{"a3", "a4", "a5"}));
    // Clicking a row inside the group dialog opens that appointment's details.
    QTest::mouseClick(group->findChild<QWidget*>(QStringLiteral("day-appointment-a4")), Qt::LeftButton);
    AppDialog* details = waitForDialog(QStringLiteral("appointment-details-dialog"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("appointment-details-name"))->text(),
              QStringLiteral("Sami Haddad"));
    click(details, QStringLiteral("appointment-details-close"));
}

TEST_F(WorkspaceTest, ClinicDocumentNamesTheWorkspaceOnlyWithAKnownZone)
{
    // Opened in Arabic, the workspace first shows the seeded clinic's Arabic name.
    CalendarPage* page = open({1280, 720}, QStringLiteral("ar"));
    EXPECT_TRUE(processEventsUntil([&]() { return page->displayClinicName() == QStringLiteral("عيادة العرض"); }));
    const struct {
        const char* name;
        platform::ValueMap clinic;
        const char* shown;
        const char* zone;
    } cases[] = {
        // A blank Arabic name falls back to the clinic's name.
        {"blank Arabic name",
         {{"name", "Demo Clinic"}, {"nameAr", "   "}, {"timezone", "Europe/Berlin"}},
         "Demo Clinic",
         "Europe/Berlin"},
        // Without a zone, or with one the database does not know, nothing changes.
        {"no zone", {{"name", "Renamed"}, {"nameAr", QStringLiteral("اسم آخر")}}, "Demo Clinic", "Europe/Berlin"},
        {"unknown zone",
         {{"name", "Renamed"}, {"nameAr", QStringLiteral("اسم آخر")}, {"timezone", "Mars/Olympus"}},
         "Demo Clinic",
         "Europe/Berlin"},
        {"Arabic name",
         {{"name", "Renamed"}, {"nameAr", QStringLiteral("اسم آخر")}, {"timezone", "Asia/Amman"}},
         "اسم آخر",
         "Asia/Amman"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the clinic document. The cases depend on their order: "no zone" and
        // "unknown zone" expect the name and zone left by the first case.
        put(FirestorePaths::clinic(kClinic), c.clinic);
        // Let the snapshot arrive; the cases that change nothing have no state
        // to wait for, the others wait for theirs (later on a loaded machine).
        olvex_test::processEventsFor(400);
        EXPECT_TRUE(processEventsUntil([&]() {
            return page->displayClinicName() == QString::fromUtf8(c.shown) &&
                   page->clockTimezone() == QString::fromLatin1(c.zone);
        }));
        EXPECT_EQ(page->displayClinicName(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page->clockTimezone(), QString::fromLatin1(c.zone));
    }
}
