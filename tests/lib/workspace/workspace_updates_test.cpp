// The workspace updates in place: data that arrives, a keystroke or a dialog
// never rebuilds the shell's widgets nor moves the keyboard focus, and the
// dialogs stay inside the window.

#include "workspace_test_support.h"

#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/app_dialog.h"
#include "widgets/labels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>

using namespace workspace_test;
using olvex_test::processEventsUntil;

namespace {

// Every widget of the sidebar, as guarded pointers: one that was deleted reads
// null.
QList<QPointer<QWidget>> sidebarWidgets(QWidget* sidebar)
{
    // QPointer clears itself when its widget is deleted, so a sidebar torn down and rebuilt shows
    // up here as null entries.
    QList<QPointer<QWidget>> widgets;
    // findChildren searches recursively by default, so nested widgets are included.
    for (QWidget* w : sidebar->findChildren<QWidget*>())
        widgets.append(w);
    return widgets;
}

bool allAlive(const QList<QPointer<QWidget>>& widgets)
{
    // A single deleted widget makes this false.
    return std::all_of(widgets.begin(), widgets.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); });
}

// Tooltip labels are left out, so a tooltip appearing during a test does not change the count.
int visibleWindows()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->inherits("QTipLabel"))
            ++count;
    return count;
}

} // namespace

class WorkspaceUpdatesTest : public WorkspaceFixture {
protected:
    // Opens the workspace, switches to the calendar and waits until the week grid exists and has
    // cards.
    CalendarPage* openCalendar()
    {
        CalendarPage* page = open();
        QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
        // setFocus only gives real keyboard focus in an active window, and every test below checks
        // focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_scope.get()));
        return page;
    }
};

TEST_F(WorkspaceUpdatesTest, ARemoteChangeKeepsTheKeyboardFocusAndTheSidebar)
{
    CalendarPage* page = openCalendar();
    auto* item = find<QAbstractButton>(QStringLiteral("nav-patients"));
    // Focus set as by the Tab key, on a sidebar item other than the calendar one.
    item->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return item->hasFocus(); }));
    // Snapshot taken once focus is in place; the later checks compare against these same widgets.
    const QList<QPointer<QWidget>> sidebar = sidebarWidgets(find(QStringLiteral("workspace-sidebar")));

    // A new visit and a renamed clinic, written by another client of the store.
    putAppointment(QStringLiteral("x1"), QStringLiteral("Nadia Farouk"), amman(2025, 3, 13, 8));
    // The card's object name carries the appointment id, so its appearance shows the new document
    // reached the page.
    ASSERT_TRUE(processEventsUntil(
        [&] { return page->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-x1")) != nullptr; }));
    // The clinic document is written with only a name and a timezone.
    put(FirestorePaths::clinic(kClinic), {{"name", "Renamed Clinic"}, {"timezone", "Asia/Amman"}});
    ASSERT_TRUE(processEventsUntil([&] { return page->displayClinicName() == QStringLiteral("Renamed Clinic"); }));
    // A further 100 ms lets any late reaction to the two writes run before focus and widgets are
    // checked.
    olvex_test::processEventsFor(100);

    EXPECT_TRUE(item->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), item);
    EXPECT_TRUE(allAlive(sidebar));
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("sidebar-clinic-name"))->text(), QStringLiteral("Renamed Clinic"));
}

TEST_F(WorkspaceUpdatesTest, TypingOnlyRefiltersTheCalendar)
{
    CalendarPage* page = openCalendar();
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    search->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return search->hasFocus(); }));
    const QList<QPointer<QWidget>> sidebar = sidebarWidgets(find(QStringLiteral("workspace-sidebar")));
    const QPointer<QWidget> toolbar = find(QStringLiteral("calendar-toolbar"));
    const QPointer<QWidget> account = find(QStringLiteral("account-menu"));

    // Three seeded appointments belong to Bella Hart, a1, a6 and a8, hence the count of three.
    QTest::keyClicks(search, QStringLiteral("bella"));
    EXPECT_EQ(page->filteredAppointments().size(), 3);
    EXPECT_TRUE(find(QStringLiteral("calendar-filter-summary"))->isVisible());
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(allAlive(sidebar));
    EXPECT_TRUE(toolbar && account);
    // Ctrl+A then Delete empties the field, which brings back all eight seeded appointments.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Delete);
    EXPECT_EQ(page->filteredAppointments().size(), 8);
    EXPECT_TRUE(allAlive(sidebar));
}

TEST_F(WorkspaceUpdatesTest, DialogsOpenInsideTheWindowAndGiveTheFocusBack)
{
    CalendarPage* page = openCalendar();
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    // Taken from the page's loaded appointments; the ASSERT below stops the test if a6 was not
    // loaded.
    AppointmentData a6;
    for (const AppointmentData& a : page->latestAppointments())
        if (a.id == QLatin1String("a6"))
            a6 = a;
    ASSERT_EQ(a6.id, QStringLiteral("a6"));

    // Each case closes the same dialog a different way, and each must give focus back to the
    // search field.
    const struct {
        const char* name;
        std::function<void(AppDialog*)> close;
    } cases[] = {
        {"Escape", [](AppDialog*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        // A click through the window at its top-left corner lands on the barrier.
        {"barrier click",
         [](AppDialog* d) { QTest::mouseClick(d->window()->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4)); }},
        {"close button",
         [](AppDialog* d) {
             QTest::mouseClick(d->findChild<QAbstractButton*>(QStringLiteral("appointment-details-close")),
                               Qt::LeftButton);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus goes back to the search field each round, so the final check does not rest on the
        // previous case.
        search->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return search->hasFocus(); }));
        // Counted before opening; an equal count afterwards shows the dialog made no window of its
        // own.
        const int windows = visibleWindows();
        page->showAppointmentDetails(a6);
        AppDialog* dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            dialog = find<AppDialog>(QStringLiteral("appointment-details-dialog"));
            return dialog != nullptr && dialog->isVisible();
        }));
        // The dialog's window is the scope, so it lives inside the workspace window.
        EXPECT_EQ(dialog->window(), m_scope.get());
        EXPECT_EQ(visibleWindows(), windows);
        // Opening moves focus into the dialog, which is also where the Escape case sends its key.
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        c.close(dialog);
        // findChild no longer finding the dialog means it has left the scope, not merely been
        // hidden.
        EXPECT_TRUE(processEventsUntil(
            [&] { return find<AppDialog>(QStringLiteral("appointment-details-dialog")) == nullptr; }));
        EXPECT_TRUE(search->hasFocus());
    }
}
