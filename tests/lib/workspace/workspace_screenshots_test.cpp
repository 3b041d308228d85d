// The calendar in both languages at two window sizes: what a person sees, and
// pictures of it for the screenshot script
// (olvex-calendar-<language>-<width>x<height>.png).

#include "workspace_test_support.h"

#include "support/screenshots.h"

#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/app_dialog.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>

using namespace workspace_test;

class WorkspaceScreenshots : public WorkspaceFixture,
                             public ::testing::WithParamInterface<std::tuple<const char*, QSize>> { };

// Opens the calendar, checks which edge the week and its Arabic date range start from, and saves a
// picture. It then types a filter, checks the toolbar and the search field, and saves a second
// picture.
TEST_P(WorkspaceScreenshots, CalendarWeek)
{
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    const QSize size = std::get<1>(GetParam());
    CalendarPage* page = open(size, language);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    // The week loads asynchronously, so the test waits until the grid exists and holds at least
    // one card. The extra 300 ms after that gives layout and painting time to settle before
    // positions and pixels are read.
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
    olvex_test::processEventsFor(300);
    // Only "ar" is expected to flip the page to right-to-left; every other language in the
    // parameter list must stay left-to-right.
    EXPECT_EQ(page->layoutDirection(), language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    // The week reads from the start edge: Monday next to the time column,
    // at the left in English and at the right in Arabic.
    if (language == QLatin1String("ar"))
        EXPECT_GT(page->weekGrid()->column(0)->x(), page->weekGrid()->column(6)->x());
    else
        EXPECT_LT(page->weekGrid()->column(0)->x(), page->weekGrid()->column(6)->x());
    // The week range reads from the start edge: in Arabic "10 مارس 2025 – 16
    // مارس 2025" starts at the right, so its left end is the year, not "10".
    if (language == QLatin1String("ar")) {
        auto* week = find<QAbstractButton>(QStringLiteral("week-range-button"));
        ASSERT_NE(week, nullptr);
        EXPECT_EQ(week->text(), QStringLiteral("10 مارس 2025 – 16 مارس 2025"));
        // The button is rendered off screen. The pixel at x = 1, half way down, serves as the
        // background colour, so the test relies on no text being drawn at the button's very edge.
        const QImage image = week->grab().toImage();
        const QRgb background = image.pixel(1, image.height() / 2);
        // A column counts as inked when any of its pixels differs from the background by more than
        // 150 in summed absolute RGB. For example, against (240,240,240) a pixel of (100,100,100)
        // scores 420 and is ink, while an antialiased (200,200,200) scores 120 and is not.
        const auto inked = [&](int x) {
            for (int y = 0; y < image.height(); ++y) {
                const QRgb c = image.pixel(x, y);
                if (std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                        std::abs(qBlue(c) - qBlue(background)) >
                    150)
                    return true;
            }
            return false;
        };
        // If no column is inked, first reaches the image width, the loop below never runs and
        // leftWord comes out as -4, so the expectation fails.
        int first = 0;
        while (first < image.width() && !inked(first))
            ++first;
        int end = first;
        // Walks right from the first inked column and stops once four blank columns in a row have
        // been seen. Gaps of up to three columns inside the word, such as between glyphs, keep the
        // walk going.
        for (int gap = 0; end < image.width() && gap < 4; ++end)
            gap = inked(end) ? 0 : gap + 1;
        // When gap reaches 4, end already stands one past the fourth blank column, so subtracting
        // 4 gives the inked span. For example, with ink in columns 10–39 and blanks in 40–43, end
        // stops at 44 and leftWord = 44 - 4 - 10 = 30.
        const int leftWord = end - 4 - first;
        const QFontMetrics metrics(week->font());
        // The leftmost word must be wider than "10" plus 6 px of slack. If the range were laid out
        // left-to-right, the day number would sit at the left edge and fail this check.
        EXPECT_GT(leftWord, metrics.horizontalAdvance(QStringLiteral("10")) + 6)
            << "left word is " << leftWord << " wide";
    }
    // This is the unfiltered picture; the -filtered one is saved after the search below.
    EXPECT_TRUE(olvex_test::saveScreenshot(
        m_scope.get(), QStringLiteral("olvex-calendar-%1-%2x%3").arg(language).arg(size.width()).arg(size.height())));

    // With a filter the summary joins the toolbar: nothing in it is squeezed
    // below its own size.
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    ASSERT_NE(search, nullptr);
    // Setting the text directly, rather than typing, triggers the filter; 200 ms gives the toolbar
    // time to re-lay out with the summary in it.
    search->setText(QStringLiteral("bella"));
    olvex_test::processEventsFor(200);
    QWidget* toolbar = find(QStringLiteral("calendar-toolbar"));
    ASSERT_NE(toolbar, nullptr);
    // Each control must be at least as wide as its minimum size hint and must lie wholly inside
    // the toolbar's rectangle.
    for (const char* key :
         {"previous-week-button", "week-range-button", "next-week-button", "today-button", "new-appointment-button"}) {
        QWidget* control = find(QString::fromLatin1(key));
        ASSERT_NE(control, nullptr) << key;
        EXPECT_GE(control->width(), control->minimumSizeHint().width()) << key;
        EXPECT_TRUE(toolbar->rect().contains(control->geometry())) << key;
    }
    EXPECT_TRUE(find(QStringLiteral("calendar-filter-summary"))->isVisible());
    QWidget* summaryText = find(QStringLiteral("calendar-filter-summary-text"));
    ASSERT_NE(summaryText, nullptr);
    // The summary text may be narrower than its hint only when the hint exceeds 120 px. A hint of
    // 200 still needs at least 120 px; a hint of 90 needs the full 90.
    EXPECT_GE(summaryText->width(), std::min(summaryText->sizeHint().width(), 120));
    // The query never runs under the clear button, a Latin one in Arabic too.
    QWidget* clear = find(QStringLiteral("calendar-search-clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    // Checks the cursor rectangle at both ends of the text, before the first character and after
    // the last, so the query can't reach under the button on either side.
    for (const int position : {0, static_cast<int>(search->text().size())}) {
        search->setCursorPosition(position);
        EXPECT_FALSE(search->inputMethodQuery(Qt::ImCursorRectangle).toRect().intersects(clear->geometry()))
            << "cursor at " << position;
    }
    EXPECT_TRUE(olvex_test::saveScreenshot(
        m_scope.get(),
        QStringLiteral("olvex-calendar-%1-%2x%3-filtered").arg(language).arg(size.width()).arg(size.height())));
}

// The day list and an appointment's details, in both languages:
// olvex-dialog-<language>-<key>.png.
TEST_P(WorkspaceScreenshots, Dialogs)
{
    // Dialogs run only for the 1280-wide instances, so each language produces one set of dialog
    // pictures.
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    if (std::get<1>(GetParam()).width() != 1280)
        GTEST_SKIP() << "dialogs have one size";
    CalendarPage* page = open(std::get<1>(GetParam()), language);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
    // Waits for the dialog with this object name to become visible and checks its wrapped labels.
    // It then saves the dialog and the whole window, rejects the dialog, and waits until it is
    // gone so the next call cannot find the old one.
    const auto grabDialog = [&](const QString& key) {
        AppDialog* dialog = nullptr;
        EXPECT_TRUE(olvex_test::processEventsUntil([&]() {
            dialog = find<AppDialog>(key);
            return dialog != nullptr && dialog->isVisible();
        }));
        // A timed-out wait has already failed the EXPECT above; returning here avoids using a null
        // dialog.
        if (dialog == nullptr)
            return;
        olvex_test::processEventsFor(200);
        // Names and reasons start at the dialog's start edge in both languages,
        // whatever their own script.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // Only visible, non-empty, word-wrapped labels are checked, and the inline message
            // text is left out.
            if (label->wordWrap() && !label->text().isEmpty() && label->isVisible() &&
                label->objectName() != QLatin1String("inline-message-text")) {
                SCOPED_TRACE(label->text().toStdString());
                // The label's alignment must contain the start-edge flag for the page's direction:
                // AlignRight in right-to-left, AlignLeft otherwise.
                EXPECT_TRUE(label->alignment() &
                            (page->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
            }
        }
        EXPECT_TRUE(olvex_test::saveScreenshot(dialog, QStringLiteral("olvex-dialog-%1-%2").arg(language, key)));
        // And the whole window: the dialog sits in it over the dimmed page.
        EXPECT_TRUE(olvex_test::saveScreenshot(m_scope.get(), QStringLiteral("olvex-window-%1-%2").arg(language, key)));
        dialog->reject();
        olvex_test::processEventsUntil([&]() { return find<AppDialog>(key) == nullptr; });
    };
    // Clicking the third column's header opens the day list.
    QTest::mouseClick(find(QStringLiteral("day-header-2")), Qt::LeftButton);
    grabDialog(QStringLiteral("day-appointments-dialog"));
    // Details are opened straight from the page's loaded data rather than by clicking a card. If
    // a6 is absent, nothing opens and grabDialog's wait fails.
    for (const AppointmentData& a : page->latestAppointments()) {
        if (a.id == QLatin1String("a6"))
            page->showAppointmentDetails(a);
    }
    grabDialog(QStringLiteral("appointment-details-dialog"));
}

// The booking side panel over the calendar, a picture only (for the screenshot
// script): olvex-window-<language>-side-panel.png.
TEST_P(WorkspaceScreenshots, SidePanel)
{
    // This test checks nothing beyond saving the picture, so it is skipped when no screenshot
    // directory is set.
    if (olvex_test::screenshotDir().isEmpty())
        GTEST_SKIP() << "a picture only: scripts/screenshots.sh";
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    if (std::get<1>(GetParam()).width() != 1280)
        GTEST_SKIP() << "the panel has one size";
    CalendarPage* page = open(std::get<1>(GetParam()), language);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("new-appointment-button")), Qt::LeftButton);
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() {
        QWidget* panel = find(QStringLiteral("side-panel"));
        return panel != nullptr && panel->isVisible();
    }));
    // Waits for the window's animations to finish so the picture is not taken part way through
    // one.
    ASSERT_TRUE(olvex_test::waitForAnimations(m_scope.get()));
    EXPECT_TRUE(olvex_test::saveScreenshot(m_scope.get(), QStringLiteral("olvex-window-%1-side-panel").arg(language)));
}

// Crosses en and ar with 1280x720 and 1920x1080, giving four instances. The name generator turns
// each pair into a suffix such as "ar_1920x1080".
INSTANTIATE_TEST_SUITE_P(Sizes, WorkspaceScreenshots,
                         ::testing::Combine(::testing::Values("en", "ar"),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         [](const auto& info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(size.width()) + "x" +
                                    std::to_string(size.height());
                         });
