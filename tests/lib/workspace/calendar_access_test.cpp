// The calendar in both writing directions, with the keyboard only and through
// the accessibility tree; the day of a visit booked on a computer in another
// zone; the toolbar that stays put.

#include "workspace_test_support.h"

#include "screens/appointments_calender/calendar_section.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/app_dialog.h"
#include "support/case_names.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

using namespace workspace_test;
using olvex_test::processEventsFor;
using olvex_test::processEventsUntil;

namespace {

// Opens the workspace through the fixture's open() and then the calendar page; the helpers drive
// the UI with real key and mouse events and wait on the event loop.
class CalendarAccess : public WorkspaceFixture {
protected:
    CalendarPage* openCalendar(QSize size = {1280, 720}, const QString& language = QStringLiteral("en"))
    {
        CalendarPage* page = open(size, language);
        QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
        // The page counts as ready once the week grid exists and holds at least one card, and the
        // extra 100 ms lets posted layout events settle before any position is read.
        EXPECT_TRUE(processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
        processEventsFor(100);
        return page;
    }

    AppDialog* waitForDialog(const QString& key)
    {
        AppDialog* dialog = nullptr;
        // Polls until a dialog with that key exists and is visible; the pointer returned is the
        // last lookup's result, which callers assert is non-null.
        processEventsUntil([&]() {
            dialog = find<AppDialog>(key);
            return dialog != nullptr && dialog->isVisible();
        });
        return dialog;
    }

    // Presses Tab from the current focus until the predicate holds for the
    // focused widget (at most a few hundred stops).
    QWidget* tabUntil(const std::function<bool(QWidget*)>& found)
    {
        // The focused widget is tested before each press, so a predicate that already holds
        // returns at once; after 400 presses with no match the result is nullptr.
        for (int i = 0; i < 400; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && found(focus))
                return focus;
            // With no focus widget, the key goes to the fixture's top-level scope widget so the
            // Tab chain can start.
            QTest::keyClick(focus != nullptr ? focus : m_scope.get(), Qt::Key_Tab);
        }
        return nullptr;
    }

    static void pressEnter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
};

// ---- right-to-left ------------------------------------------------------------

class CalendarDirection : public CalendarAccess, public ::testing::WithParamInterface<const char*> { };

TEST_P(CalendarDirection, WeekReadsFromTheStartEdgeWithTheTimeColumnThere)
{
    // The parameter is the language code, and "ar" lays the week out from right to left.
    const QString language = QString::fromLatin1(GetParam());
    const bool rtl = language == QLatin1String("ar");
    CalendarPage* page = openCalendar({1280, 720}, language);
    CalendarWeekGrid* grid = page->weekGrid();
    ASSERT_NE(grid, nullptr);
    auto* header = page->findChild<CalendarDayHeader*>(QStringLiteral("calendar-day-header"));
    ASSERT_NE(header, nullptr);
    // Column 0 is Monday, and each following day lies further along the reading direction, so x
    // grows in English and shrinks in Arabic.
    for (int i = 0; i + 1 < 7; ++i) {
        // Monday next to the time column, each day on the side of reading.
        if (rtl)
            EXPECT_GT(grid->column(i)->x(), grid->column(i + 1)->x()) << i;
        else
            EXPECT_LT(grid->column(i)->x(), grid->column(i + 1)->x()) << i;
    }
    // Header cells share x and width with their day columns in both directions.
    for (int i = 0; i < 7; ++i) {
        // Header cells stand over their columns.
        EXPECT_EQ(header->cell(i)->x(), grid->column(i)->x()) << i;
        EXPECT_EQ(header->cell(i)->width(), grid->column(i)->width()) << i;
    }
    // The time column: 64 pixels at the left edge, or at the right edge.
    if (rtl) {
        // Right to left, Monday's right edge meets the time column of
        // calendar_grid::timeColumnWidth at the right and Sunday starts at x 0; in English, Monday
        // starts after the time column and Sunday ends at the grid's right edge.
        EXPECT_EQ(grid->column(0)->geometry().right() + 1, grid->width() - calendar_grid::timeColumnWidth);
        EXPECT_EQ(grid->column(6)->x(), 0);
    } else {
        EXPECT_EQ(grid->column(0)->x(), calendar_grid::timeColumnWidth);
        EXPECT_EQ(grid->column(6)->geometry().right() + 1, grid->width());
    }
    // Lanes inside a column keep their positions from its left edge.
    auto* card = grid->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a1"));
    ASSERT_NE(card, nullptr);
    // A card's x is relative to its column, so laneGap holds in both directions, because lanes are
    // not mirrored within a column.
    EXPECT_EQ(card->x(), calendar_grid::laneGap);
    // A language switch mirrors the open week in place.
    olvex_test::await(m_controller->setLocale(rtl ? QStringLiteral("en") : QStringLiteral("ar")));
    // The mirrored layout follows through posted events.
    EXPECT_TRUE(processEventsUntil([&]() {
        // Waits until Monday and Sunday have swapped sides, and the check below then reports the
        // final order.
        return rtl ? grid->column(0)->x() < grid->column(6)->x() : grid->column(0)->x() > grid->column(6)->x();
    }));
    if (rtl)
        EXPECT_LT(grid->column(0)->x(), grid->column(6)->x());
    else
        EXPECT_GT(grid->column(0)->x(), grid->column(6)->x());
    // The header follows the grid once it is mirrored again.
    EXPECT_EQ(header->cell(0)->x(), grid->column(0)->x());
}

// Runs once in English and once in Arabic, with test names taken from the parameter.
INSTANTIATE_TEST_SUITE_P(Languages, CalendarDirection, ::testing::Values("en", "ar"), olvex_test::NameByData());

// ---- stock controls in the interface language ---------------------------------

TEST_F(CalendarAccess, DatePickerSpeaksTheInterfaceLanguageWithoutWeekNumbers)
{
    openCalendar({1280, 720}, QStringLiteral("ar"));
    // After opening in Arabic, the application's default locale is Arabic too.
    EXPECT_EQ(QLocale().language(), QLocale::Arabic);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("week-range-button")), Qt::LeftButton);
    AppDialog* dialog = waitForDialog(QStringLiteral("calendar-date-picker"));
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("calendar-date-picker-calendar"));
    ASSERT_NE(calendar, nullptr);
    // The picker's calendar takes the interface locale, so month names 3 and 12 and the month
    // button text come out in Arabic.
    EXPECT_EQ(calendar->locale().language(), QLocale::Arabic);
    EXPECT_EQ(calendar->locale().monthName(3), QStringLiteral("مارس"));
    EXPECT_EQ(calendar->locale().monthName(12), QStringLiteral("ديسمبر"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QStringLiteral("مارس"));
    // NoVerticalHeader means the picker shows no column of week numbers.
    EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    // The dialog's own OK and Cancel buttons are translated as well.
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("calendar-date-picker-ok"))->text(),
              QStringLiteral("حسنًا"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("calendar-date-picker-cancel"))->text(),
              QStringLiteral("إلغاء"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape closes the picker, and the short wait lets it go before it is opened again.
    processEventsFor(50);

    // Back in English the picker is English, whatever the computer speaks.
    olvex_test::await(m_controller->setLocale(QStringLiteral("en")));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("week-range-button")), Qt::LeftButton);
    dialog = waitForDialog(QStringLiteral("calendar-date-picker"));
    ASSERT_NE(dialog, nullptr);
    calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("calendar-date-picker-calendar"));
    EXPECT_EQ(calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))->text(),
              QStringLiteral("March"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("calendar-date-picker-ok"))->text(), QStringLiteral("OK"));
}

// ---- keyboard -----------------------------------------------------------------

TEST_F(CalendarAccess, TabAndEnterOpenACardAHeaderCellAndAFreeSlot)
{
    openCalendar();
    // Focus starts on the calendar's sidebar item, so each Tab search runs forward through the
    // page from the same place.
    find(QStringLiteral("nav-calendar"))->setFocus();

    QWidget* card = tabUntil([](QWidget* w) { return qobject_cast<CalendarAppointmentCard*>(w) != nullptr; });
    ASSERT_NE(card, nullptr);
    pressEnter(card);
    AppDialog* details = waitForDialog(QStringLiteral("appointment-details-dialog"));
    ASSERT_NE(details, nullptr);
    QTest::keyClick(details, Qt::Key_Escape);
    // Each dialog is closed and waited out before the next search, so that find cannot return the
    // one still closing.
    ASSERT_TRUE(processEventsUntil([&]() { return !find<AppDialog>(QStringLiteral("appointment-details-dialog")); }));

    find(QStringLiteral("nav-calendar"))->setFocus();
    // day-header-3 is the fourth cell, Thursday, counting Monday as 0.
    QWidget* cell = tabUntil([](QWidget* w) { return w->objectName() == QLatin1String("day-header-3"); });
    ASSERT_NE(cell, nullptr);
    pressEnter(cell);
    AppDialog* day = waitForDialog(QStringLiteral("day-appointments-dialog"));
    ASSERT_NE(day, nullptr);
    QTest::keyClick(day, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&]() { return !find<AppDialog>(QStringLiteral("day-appointments-dialog")); }));

    // Thursday's free slots: the column stands for the focused one, named as
    // a booking button, and Down moves to the next half hour.
    find(QStringLiteral("nav-calendar"))->setFocus();
    // A day column is a single Tab stop that stands for its focused half-hour slot.
    QWidget* slotColumn =
        tabUntil([](QWidget* w) { return w->objectName() == QLatin1String("calendar-day-column-3"); });
    ASSERT_NE(slotColumn, nullptr);
    auto* column = static_cast<CalendarDayColumn*>(slotColumn);
    // Slots are half hours from midnight: slot 16 is 16 × 30 = 480 minutes, 8:00, and Down moves
    // to slot 17, 8:30; the accessible name follows the slot.
    EXPECT_EQ(column->focusedSlot(), 16);
    EXPECT_EQ(column->accessibleName().toStdString(), "New appointment at 8:00 AM on Thu 13 Mar 2025");
    QTest::keyClick(column, Qt::Key_Down);
    EXPECT_EQ(column->focusedSlot(), 17);
    EXPECT_EQ(column->accessibleName().toStdString(), "New appointment at 8:30 AM on Thu 13 Mar 2025");
    // Enter on a free slot opens the new-appointment panel rather than a dialog.
    pressEnter(column);
    ASSERT_TRUE(processEventsUntil([&]() {
        QWidget* panel = find(QStringLiteral("new-appointment-panel"));
        return panel != nullptr && panel->isVisible();
    }));
}

TEST_F(CalendarAccess, PastDaysAreNoStopButTheirCardsAre)
{
    CalendarPage* page = openCalendar();
    // Monday lies before the clinic's Wednesday: no free slot to book.
    EXPECT_EQ(page->weekGrid()->column(0)->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(page->weekGrid()->column(3)->focusPolicy(), Qt::NoFocus);
    auto* monday = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a1"));
    ASSERT_NE(monday, nullptr);
    // Cards on a past day still take Tab focus, so past visits stay reachable by keyboard.
    EXPECT_TRUE(monday->focusPolicy() & Qt::TabFocus);
}

TEST_F(CalendarAccess, ArrowKeysMoveBetweenCardsAndDays)
{
    // A second visit on Thursday, after the first.
    putAppointment(QStringLiteral("b1"), QStringLiteral("Late Visit"), amman(2025, 3, 13, 17, 0));
    CalendarPage* page = openCalendar({1280, 720});
    ASSERT_TRUE(processEventsUntil(
        [&]() { return page->weekGrid()->findChild<QWidget*>(QStringLiteral("calendar-card-b1")) != nullptr; }));
    // a6 is Thursday's visit at 14:00.
    auto* thursday = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a6"));
    ASSERT_NE(thursday, nullptr);
    thursday->setFocus();
    QTest::keyClick(thursday, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("calendar-card-b1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("calendar-card-a6"));
    // Right goes to Friday's visit at 16:00, the nearest stop to 14:00 there
    // being its free 14:00 slot: the column takes the focus on that slot.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // Right lands on Friday's column, focused on slot 28, which is 28 × 30 minutes = 14:00, the
    // free slot at a6's time, chosen over Friday's 16:00 card.
    EXPECT_EQ(QApplication::focusWidget(), page->weekGrid()->column(4));
    EXPECT_EQ(page->weekGrid()->column(4)->focusedSlot(), 28);
    // Left comes back to Thursday.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    // Left from that slot finds a6, the nearest stop on Thursday.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("calendar-card-a6"));
    // Left again: Wednesday's free 14:00 slot, nearer than its 09:00 card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    // Wednesday likewise answers with its free 14:00 slot rather than its 09:00 card, five hours
    // away.
    EXPECT_EQ(QApplication::focusWidget(), page->weekGrid()->column(2));
    EXPECT_EQ(page->weekGrid()->column(2)->focusedSlot(), 28);
    // Up from 10:30, the first free slot of today, stays there.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(page->weekGrid()->column(2)->focusedSlot(), 21);
}

TEST_F(CalendarAccess, ArrowKeysFollowTheMirroredWeekInArabic)
{
    CalendarPage* page = openCalendar({1280, 720}, QStringLiteral("ar"));
    auto* thursday = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a6"));
    ASSERT_NE(thursday, nullptr);
    thursday->setFocus();
    // Left is the next day when the week reads from the right.
    QTest::keyClick(thursday, Qt::Key_Left);
    // In Arabic the week reads from the right, so Left moves to Friday, column 4.
    EXPECT_EQ(QApplication::focusWidget(), page->weekGrid()->column(4));
}

TEST_F(CalendarAccess, SidebarItemsAreButtonsThatEnterAndSpacePress)
{
    // Only the workspace is opened, without navigating to the calendar.
    CalendarPage* page = open();
    auto* content = page->findChild<QStackedWidget*>(QStringLiteral("workspace-content"));
    ASSERT_NE(content, nullptr);
    const struct {
        const char* nav;
        const char* page;
        Qt::Key key;
    } cases[] = {{"nav-calendar", "calendar-section", Qt::Key_Return},
                 {"nav-patients", "patient-directory", Qt::Key_Space},
                 {"nav-feedback", "feedback-reviews-false", Qt::Key_Enter},
                 {"nav-settings", "clinic-settings", Qt::Key_Return},
                 {"nav-dashboard", "dashboard", Qt::Key_Space}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nav);
        auto* item = find<QAbstractButton>(QString::fromLatin1(c.nav));
        ASSERT_NE(item, nullptr);
        item->setFocus();
        EXPECT_TRUE(item->hasFocus());
        QTest::keyClick(item, c.key);
        processEventsUntil([&]() { return content->currentWidget()->objectName() == QLatin1String(c.page); });
        EXPECT_EQ(content->currentWidget()->objectName(), QString::fromLatin1(c.page));

        // The accessibility tree presents each item as a selectable Button that is selected once
        // its page shows, never as a checkable control.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::Button);
        EXPECT_TRUE(access->state().selectable);
        EXPECT_TRUE(access->state().selected);
        EXPECT_FALSE(access->state().checkable);
    }
    // The others are not selected, and their press action switches.
    QAccessibleInterface* calendar = QAccessible::queryAccessibleInterface(find(QStringLiteral("nav-calendar")));
    EXPECT_FALSE(calendar->state().selected);
    ASSERT_NE(calendar->actionInterface(), nullptr);
    calendar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEventsUntil([&]() { return content->currentWidget()->objectName() == QLatin1String("calendar-section"); });
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("calendar-section"));
    EXPECT_TRUE(calendar->state().selected);
}

// ---- assistive technology -------------------------------------------------------

TEST_F(CalendarAccess, CardsAndHeaderCellsAreNamedButtonsWithAPressAction)
{
    CalendarPage* page = openCalendar();
    auto* card = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a1"));
    ASSERT_NE(card, nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    // A card's accessible name joins the patient name, the start time and the status.
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Bella Hart, 9:00 AM, Scheduled"));
    EXPECT_TRUE(access->state().focusable);
    ASSERT_NE(access->actionInterface(), nullptr);
    EXPECT_TRUE(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    AppDialog* details = waitForDialog(QStringLiteral("appointment-details-dialog"));
    ASSERT_NE(details, nullptr);
    QTest::keyClick(details, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&]() { return !find<AppDialog>(QStringLiteral("appointment-details-dialog")); }));

    // The folded card names what hides behind it.
    auto* folded = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a3"));
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(folded)->text(QAccessible::Name),
              QStringLiteral("Lina Noor, 9:00 AM, Scheduled, +2 more at this time"));

    auto* cell = page->findChild<CalendarDayHeaderCell*>(QStringLiteral("day-header-2"));
    ASSERT_NE(cell, nullptr);
    QAccessibleInterface* cellAccess = QAccessible::queryAccessibleInterface(cell);
    EXPECT_EQ(cellAccess->role(), QAccessible::Button);
    EXPECT_EQ(cellAccess->text(QAccessible::Name),
              QStringLiteral("Show appointments for Wednesday, 12 March 2025, 2 appointments"));
    EXPECT_TRUE(cellAccess->state().selectable);
    cellAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    AppDialog* day = waitForDialog(QStringLiteral("day-appointments-dialog"));
    ASSERT_NE(day, nullptr);
    // The day shown is now the selected one.
    EXPECT_TRUE(cellAccess->state().selected);
    QTest::keyClick(day, Qt::Key_Escape);

    // Icon-only buttons of the toolbar are named by their tooltips.
    for (const char* key : {"previous-week-button", "next-week-button"}) {
        QWidget* button = find(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->toolTip()) << key;
    }
}

TEST_F(CalendarAccess, ChevronNamesFollowTheLanguage)
{
    openCalendar({1280, 720}, QStringLiteral("ar"));
    // In Arabic the week chevrons carry Arabic accessible names.
    EXPECT_EQ(find(QStringLiteral("previous-week-button"))->accessibleName(), QStringLiteral("الأسبوع السابق"));
    EXPECT_EQ(find(QStringLiteral("next-week-button"))->accessibleName(), QStringLiteral("الأسبوع التالي"));
}

// ---- search ---------------------------------------------------------------------

TEST_F(CalendarAccess, SearchMatchesStatusLabelsInTheInterfaceLanguage)
{
    CalendarPage* page = openCalendar({1280, 720}, QStringLiteral("ar"));
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    ASSERT_NE(search, nullptr);
    // Collects the ids that the calendar section's filter currently passes, in the order it gives
    // them.
    const auto filteredIds = [&]() {
        QStringList ids;
        for (const AppointmentData& a : page->findChild<CalendarSection*>()->filteredAppointments())
            ids.append(a.id);
        return ids;
    };
    // The surrounding spaces are ignored, and the Arabic status label matches only a7.
    search->setText(QStringLiteral("  لم يحضر "));
    ASSERT_TRUE(processEventsUntil([&]() { return filteredIds() == QStringList{"a7"}; }));
    // The English label still finds them in Arabic.
    search->setText(QStringLiteral("no-show"));
    ASSERT_TRUE(processEventsUntil([&]() { return filteredIds() == QStringList{"a7"}; }));
    // In English the Arabic word matches nothing.
    search->setText(QStringLiteral("لم يحضر"));
    // The Arabic text stays in the field, and switching to English applies the filter again, which
    // then matches nothing.
    olvex_test::await(m_controller->setLocale(QStringLiteral("en")));
    ASSERT_TRUE(processEventsUntil([&]() { return filteredIds().isEmpty(); }));
}

// ---- toolbar ----------------------------------------------------------------------

TEST_F(CalendarAccess, ToolbarButtonsStayPutAcrossWeeksAndTheSummary)
{
    CalendarPage* page = openCalendar();
    Q_UNUSED(page);
    QWidget* toolbar = find(QStringLiteral("calendar-toolbar"));
    QWidget* next = find(QStringLiteral("next-week-button"));
    QWidget* today = find(QStringLiteral("today-button"));
    QWidget* grid = find(QStringLiteral("calendar-body"));
    ASSERT_TRUE(toolbar && next && today && grid);
    // Positions are recorded once; each week's range text has a different width, and the buttons
    // must not shift with it.
    const QRect nextAt = next->geometry();
    const QRect todayAt = today->geometry();
    // The grid's top is taken in window coordinates, so a toolbar growing above it would show up
    // as a change.
    const int gridTop = grid->mapTo(m_scope.get(), QPoint(0, 0)).y();
    // Forty weeks on, over a year's end ("29 Dec 2025 – 4 Jan 2026"): Next
    // never moves under the pointer.
    for (int i = 0; i < 42; ++i) {
        QTest::mouseClick(next, Qt::LeftButton);
        ASSERT_EQ(next->geometry(), nextAt) << "week " << i;
        ASSERT_EQ(today->geometry(), todayAt) << "week " << i;
    }
    EXPECT_EQ(find<QPushButton>(QStringLiteral("week-range-button"))->text(),
              QStringLiteral("29 Dec 2025 – 4 Jan 2026"));

    // A filter whose matches lie elsewhere shows the whole summary and "Show";
    // the grid does not move.
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    search->setText(QStringLiteral("bella"));
    // "Show" appears when the filter matches only in other weeks, and the wait covers the posted
    // update.
    ASSERT_TRUE(processEventsUntil([&]() { return find(QStringLiteral("calendar-filter-show"))->isVisible(); }));
    processEventsFor(50);
    EXPECT_EQ(grid->mapTo(m_scope.get(), QPoint(0, 0)).y(), gridTop);
    auto* summary = find<QLabel>(QStringLiteral("calendar-filter-summary-text"));
    ASSERT_NE(summary, nullptr);
    // The summary counts matches in the shown week and in the other weeks.
    EXPECT_EQ(summary->text(), QStringLiteral("0 matches this week · 3 in other weeks"));
    // Every line of it fits inside the box.
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    EXPECT_TRUE(toolbar->rect().contains(find(QStringLiteral("calendar-filter-summary"))->geometry()));
}

// ---- the day of a visit booked elsewhere ------------------------------------------

// Run under TZ=UTC, Europe/Berlin and Asia/Amman (see CMakeLists.txt): the
// visit was booked on a computer in Amman, whose legacy "date" is midnight
// there, 21:00 UTC the evening before.
TEST_F(CalendarAccess, VisitBookedInAmmanStandsOnItsDayOnEveryComputer)
{
    // Builds a record the way a computer in Amman writes it: a "date" at local midnight there, the
    // start and end instants, the zone, and schema version 2.
    const platform::DateTime start = amman(2025, 3, 13, 9, 0);
    put(appointmentPath(QStringLiteral("amman")),
        platform::ValueMap{{"patientId", "p-amman"},
                           {"patient_name", "Salma Al-Tamimi"},
                           {"date", platform::Timestamp::fromDateTime(amman(2025, 3, 13))},
                           {"time", "09:00 AM"},
                           {"startAt", platform::Timestamp::fromDateTime(start)},
                           {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::minutes(60)))},
                           {"timezone", "Asia/Amman"},
                           {"status", "scheduled"},
                           {"type", "Consultation"},
                           {"schemaVersion", 2}});
    CalendarPage* page = openCalendar({1920, 1080});
    auto* card = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-amman"));
    // The TZ value in the messages tells which run of this test failed.
    ASSERT_NE(card, nullptr) << "TZ=" << qgetenv("TZ").toStdString();
    // The card stands in Thursday's column whatever the machine's zone, and its date reads as
    // Thursday.
    EXPECT_EQ(card->parentWidget()->objectName(), QStringLiteral("calendar-day-column-3"))
        << "TZ=" << qgetenv("TZ").toStdString();
    EXPECT_EQ(card->appointment().date->date(), QDate(2025, 3, 13));
    // Thursday's header counts it with the 14:00 visit.
    EXPECT_EQ(page->findChild<CalendarDayHeaderCell*>(QStringLiteral("day-header-3"))->count(), 2);
    // The rules that work by day see Thursday too: not completable on
    // Wednesday.
    EXPECT_TRUE(card->appointment().occursOn(platform::DateTime::local(2025, 3, 13)));
}

// ---- the week's own stream and the whole list --------------------------------------

// A record of the older kind (a date and a time text, no start instant) is
// not in the week's own stream; it still stands in the week, and a write to
// a visit of the week shows.
TEST_F(CalendarAccess, OlderRecordsAndNewWritesBothShowInTheWeek)
{
    // The old record has a date and a time text but no start or end instants.
    put(appointmentPath(QStringLiteral("old")),
        platform::ValueMap{{"patient_name", "Old Record"},
                           {"date", platform::Timestamp::fromDateTime(platform::DateTime::local(2025, 3, 13))},
                           {"time", "11:00 AM"},
                           {"status", "scheduled"}});
    CalendarPage* page = openCalendar();
    ASSERT_TRUE(processEventsUntil(
        [&]() { return page->weekGrid()->findChild<QWidget*>(QStringLiteral("calendar-card-old")) != nullptr; }));
    // It lands in Thursday's column by its date.
    EXPECT_EQ(page->weekGrid()->findChild<QWidget*>(QStringLiteral("calendar-card-old"))->parentWidget()->objectName(),
              QStringLiteral("calendar-day-column-3"));
    // Rewriting a6 under a new name must reach its card, and the old record must stay in the week
    // afterwards.
    putAppointment(QStringLiteral("a6"), QStringLiteral("Renamed Visit"), amman(2025, 3, 13, 14, 0));
    ASSERT_TRUE(processEventsUntil([&]() {
        auto* card = page->weekGrid()->findChild<CalendarAppointmentCard*>(QStringLiteral("calendar-card-a6"));
        return card != nullptr && card->appointment().patientName == QLatin1String("Renamed Visit");
    }));
    EXPECT_NE(page->weekGrid()->findChild<QWidget*>(QStringLiteral("calendar-card-old")), nullptr);
}

// ---- the year's last week, at three window sizes ------------------------------------

// Screenshots to look at: $OLVEX_SCREENSHOT_DIR/olvex-calendar-yearend-<language>-<w>x<h>.png.
// The checks hold without them: the grid's scroll bar stays in the window,
// every "+N" chip inside its card, the toolbar's buttons inside the toolbar.
class CalendarYearEnd : public CalendarAccess, public ::testing::WithParamInterface<std::tuple<const char*, QSize>> { };

TEST_P(CalendarYearEnd, WeekWithAThreeWayOverlap)
{
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    const QSize size = std::get<1>(GetParam());
    // The fixed clock falls on a Tuesday, so the shown week starts the day before, as the check
    // below confirms.
    platform::Clock::setFixed(amman(2026, 12, 29, 10, 15));
    // y1 and y2 both start at 11:00, and y3, running 90 minutes from 11:30, overlaps them, which
    // makes a three-way overlap on Wednesday; y6 falls on the Saturday past the year's end.
    putAppointment(QStringLiteral("y1"), QStringLiteral("Salma Al-Tamimi"), amman(2026, 12, 30, 11, 0),
                   QStringLiteral("scheduled"), QStringLiteral("Vaccination"));
    putAppointment(QStringLiteral("y2"), QStringLiteral("سلمى التميمي"), amman(2026, 12, 30, 11, 0),
                   QStringLiteral("confirmed"), QStringLiteral("Dental cleaning"));
    putAppointment(QStringLiteral("y3"), QStringLiteral("Omar Abdel-Rahman Haddad"), amman(2026, 12, 30, 11, 30),
                   QStringLiteral("noShow"), QStringLiteral("Check-up"), 90);
    putAppointment(QStringLiteral("y4"), QStringLiteral("Bella Hart"), amman(2026, 12, 28, 9, 0),
                   QStringLiteral("completed"), QStringLiteral("Booster"));
    putAppointment(QStringLiteral("y5"), QStringLiteral("Rana Aziz"), amman(2026, 12, 31, 14, 0),
                   QStringLiteral("cancelled"), QStringLiteral("Follow-up"), 30);
    putAppointment(QStringLiteral("y6"), QStringLiteral("Yousef Kamal"), amman(2027, 1, 2, 10, 30));
    CalendarPage* page = openCalendar(size, language);
    EXPECT_EQ(page->weekStart().date(), QDate(2026, 12, 28));
    ASSERT_TRUE(processEventsUntil(
        [&]() { return page->weekGrid()->findChild<QWidget*>(QStringLiteral("calendar-card-y1")) != nullptr; }));
    // Scroll to the overlap.
    auto* scroll = find<QScrollArea>(QStringLiteral("calendar-time-scroll"));
    ASSERT_NE(scroll, nullptr);
    // Scrolls down by 9.5 times the hour height, for example 570 pixels with a 60-pixel hour.
    scroll->verticalScrollBar()->setValue(static_cast<int>(9.5 * page->weekGrid()->hourHeight()));
    processEventsFor(100);

    QWidget* bar = find(QStringLiteral("calendar-grid-scrollbar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The bar's rectangle in window coordinates must lie inside the window, so even at 900 × 600
    // it is not pushed past the bottom.
    const QRect barInWindow(bar->mapTo(m_scope.get(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(m_scope->rect().contains(barInWindow)) << barInWindow.y() << " of " << m_scope->height();
    for (CalendarAppointmentCard* card : page->weekGrid()->cards()) {
        // Every "+N" chip must sit within its card's own rectangle.
        if (card->moreChip() != nullptr) {
            EXPECT_TRUE(card->rect().contains(card->moreChip()->geometry())) << card->objectName().toStdString();
        }
    }
    QWidget* toolbar = find(QStringLiteral("calendar-toolbar"));
    for (const char* key : {"previous-week-button", "week-range-button", "next-week-button", "today-button"})
        EXPECT_TRUE(toolbar->rect().contains(find(QString::fromLatin1(key))->geometry())) << key;

    // Screenshots are written only when the screenshot directory variable is set, and the checks
    // above run either way.
    const QString directory = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    if (directory.isEmpty())
        return;
    // File names carry the language and the size, such as "-ar-900x600", and the second shot adds
    // "-filtered".
    const QString name = QStringLiteral("%1/olvex-calendar-yearend-%2-%3x%4")
                             .arg(directory, language)
                             .arg(size.width())
                             .arg(size.height());
    EXPECT_TRUE(m_scope->grab().save(name + QStringLiteral(".png")));
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    search->setText(QStringLiteral("bella"));
    processEventsFor(200);
    EXPECT_TRUE(m_scope->grab().save(name + QStringLiteral("-filtered.png")));
}

// Two languages by three sizes give six runs, each named from its data.
INSTANTIATE_TEST_SUITE_P(Sizes, CalendarYearEnd,
                         ::testing::Combine(::testing::Values("en", "ar"),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080), QSize(900, 600))),
                         olvex_test::NameByData());

} // namespace
