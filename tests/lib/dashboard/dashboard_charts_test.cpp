// The dashboard's two charts as widgets: the hover read-out under synthetic
// pointer events at the chart's edges, drawing only when the data or the size
// changes, and what a screen reader is told.

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "screens/dashboard/widgets/feedback_analytics.h"
#include "screens/dashboard/widgets/feedback_ring.h"
#include "screens/dashboard/widgets/weekly_bar_chart.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <stdexcept>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Delivers a move with no button held, at a local position and its global mapping; sendEvent runs
// the chart's handler before it returns, so hoveredIndex can be read on the very next line.
void moveTo(QWidget* widget, QPointF position)
{
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Like moveTo but a left-button press, to show that a press alone, with no move before it, picks
// the day under the pointer.
void pressAt(QWidget* widget, QPointF position)
{
    QMouseEvent event(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A bare Leave event with no matching enter event; the chart has to drop its hovered day on this
// alone.
void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Finds the read-out by object name among all descendants; the result is null when there is none,
// which the first test asserts against before using it.
QWidget* readoutOf(WeeklyBarChart* chart)
{
    return chart->findChild<QWidget*>(QStringLiteral("weekly-chart-readout"));
}

// The box itself, without the room for its shadow around it.
QRect readoutBox(WeeklyBarChart* chart)
{
    // Six on each side: a box at (0, 0, 112, 26) means the read-out widget itself sits at (-6, -6,
    // 124, 38).
    return readoutOf(chart)->geometry().adjusted(6, 6, -6, -6);
}

// Each test gets a fresh chart, so hover state and render counts never carry over from one test to
// the next.
class WeeklyChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fonts are loaded before the chart is built, as in every test here that builds one.
        AppFonts::ensureLoaded();
        chart = std::make_unique<WeeklyBarChart>();
        // Slots of 40 from x 30.
        chart->resize(310, 174);
        // 6 March 2025 is a Thursday, so the labels run Thu to Wed; 7 is the largest count, so
        // days 0 and 6 have full-height bars.
        chart->setWeek({7, 1, 3, 0, 0, 2, 7}, QDate(2025, 3, 6));
    }

    std::unique_ptr<WeeklyBarChart> chart;
};

TEST_F(WeeklyChartTest, ReadoutFollowsThePointerAndStaysInside)
{
    QWidget* readout = readoutOf(chart.get());
    ASSERT_NE(readout, nullptr);
    // Transparent to the mouse, the box never takes moves that land on it, so the chart under it
    // keeps tracking the pointer.
    EXPECT_TRUE(readout->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The value gutter shows nothing.
    for (double x : {0.0, 15.0, 29.5}) {
        // Every x below 30 is left of the first slot; y plays no part in picking a day.
        moveTo(chart.get(), {x, 80});
        EXPECT_EQ(chart->hoveredIndex(), std::nullopt) << x;
        EXPECT_FALSE(readout->isVisibleTo(chart.get())) << x;
    }

    // The first day: the box is pushed back to the left edge and the top.
    moveTo(chart.get(), {30, 170});
    EXPECT_EQ(chart->hoveredIndex(), 0);
    EXPECT_TRUE(readout->isVisibleTo(chart.get()));
    EXPECT_EQ(readoutBox(chart.get()), QRect(0, 0, 112, 26));
    EXPECT_EQ(readout->accessibleName(), "7 appointments");

    // A day with one visit has no singular form.
    moveTo(chart.get(), {75, 5});
    EXPECT_EQ(chart->hoveredIndex(), 1);
    EXPECT_EQ(readout->accessibleName(), "1 appointments");

    // An empty day: above the baseline, centred over its slot.
    moveTo(chart.get(), {150, 100});
    EXPECT_EQ(chart->hoveredIndex(), 3);
    EXPECT_EQ(readoutBox(chart.get()), QRect(30 + 140 - 56, 150 - 28, 112, 26));

    // The last day, right up to the edge: the box ends at the right edge.
    moveTo(chart.get(), {309.5, 60});
    EXPECT_EQ(chart->hoveredIndex(), 6);
    EXPECT_EQ(readoutBox(chart.get()), QRect(310 - 112, 0, 112, 26));
    EXPECT_TRUE(chart->rect().contains(readoutBox(chart.get())));

    // Past the edge, and leaving the chart, hide it.
    moveTo(chart.get(), {310, 60});
    EXPECT_EQ(chart->hoveredIndex(), std::nullopt);
    EXPECT_FALSE(readout->isVisibleTo(chart.get()));
    // Day 4 is hovered again first so that leave() has something to clear.
    moveTo(chart.get(), {200, 60});
    EXPECT_EQ(chart->hoveredIndex(), 4);
    leave(chart.get());
    EXPECT_EQ(chart->hoveredIndex(), std::nullopt);
    EXPECT_FALSE(readout->isVisibleTo(chart.get()));
}

TEST_F(WeeklyChartTest, PressShowsTheReadoutAndNewCountsKeepTheHoveredDay)
{
    // (235 - 30) / 40 = 5.125, day 5, which holds 2.
    pressAt(chart.get(), {235, 140});
    EXPECT_EQ(chart->hoveredIndex(), 5);
    EXPECT_EQ(readoutOf(chart.get())->accessibleName(), "2 appointments");
    // New counts with the same week start keep the hovered day and refresh the box's text and
    // place: 9 is now the tallest bar, its top 8 less 28 is above the chart, so the box sits at y
    // 0, centred at 30 + 200 + 20 - 56.
    chart->setWeek({0, 0, 0, 0, 0, 9, 0}, QDate(2025, 3, 6));
    EXPECT_EQ(chart->hoveredIndex(), 5);
    EXPECT_EQ(readoutOf(chart.get())->accessibleName(), "9 appointments");
    EXPECT_EQ(readoutBox(chart.get()), QRect(30 + 220 - 56, 0, 112, 26));
}

TEST_F(WeeklyChartTest, DrawsAgainOnlyWhenDataOrSizeChanges)
{
    (void)chart->grab();
    // grab() paints the chart; the count read after it is the baseline for every comparison below.
    const int first = chart->renderCount();
    EXPECT_GE(first, 1);

    // Pointer movement, repaints and the same data again reuse the drawing.
    moveTo(chart.get(), {100, 60});
    moveTo(chart.get(), {250, 60});
    chart->setWeek({7, 1, 3, 0, 0, 2, 7}, QDate(2025, 3, 6));
    (void)chart->grab();
    (void)chart->grab();
    EXPECT_EQ(chart->renderCount(), first);

    // One count differs, so exactly one new drawing.
    chart->setWeek({7, 1, 3, 0, 0, 2, 8}, QDate(2025, 3, 6));
    (void)chart->grab();
    EXPECT_EQ(chart->renderCount(), first + 1);

    // Same counts a day later: the labels shift, so it draws again.
    chart->setWeek({7, 1, 3, 0, 0, 2, 8}, QDate(2025, 3, 7));
    (void)chart->grab();
    EXPECT_EQ(chart->renderCount(), first + 2);

    // A new width changes every slot, so it draws again.
    chart->resize(500, 174);
    (void)chart->grab();
    EXPECT_EQ(chart->renderCount(), first + 3);
}

TEST_F(WeeklyChartTest, DescribesEveryDayForScreenReaders)
{
    EXPECT_EQ(chart->accessibleName(), "Appointments this week");
    // Every day appears with its label and count, and the plural is used even for 0 and 1.
    EXPECT_EQ(chart->accessibleDescription(),
              "Thu: 7 appointments, Fri: 1 appointments, Sat: 3 appointments, Sun: 0 appointments, "
              "Mon: 0 appointments, Tue: 2 appointments, Wed: 7 appointments");
    EXPECT_EQ(chart->dayLabels(), (QStringList{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"}));
    // The description also reaches assistive tools through Qt's accessibility interface, under the
    // chart role.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chart.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Chart);
    EXPECT_EQ(accessible->text(QAccessible::Description), chart->accessibleDescription());
}

TEST(WeeklyChartArabic, LabelsFollowTheLanguageAndTheOldestDayStaysLeft)
{
    AppFonts::ensureLoaded();
    AppLocaleController controller;
    // The chart sits in a locale scope, so a language change on the controller reaches it.
    AppLocaleScope scope(&controller);
    auto* chart = new WeeklyBarChart;
    scope.setContent(chart);
    scope.resize(310, 174);
    chart->setWeek({1, 0, 0, 0, 0, 0, 4}, QDate(2025, 3, 6));
    (void)chart->grab();
    const int rendered = chart->renderCount();

    // await returns once the language change has completed; after it the first and last labels and
    // the description's first day are in Arabic.
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    EXPECT_EQ(chart->dayLabels().first(), QStringLiteral("خمي"));
    EXPECT_EQ(chart->dayLabels().last(), QStringLiteral("أرب"));
    EXPECT_TRUE(chart->accessibleDescription().startsWith(QStringLiteral("خمي: 1 ")));
    (void)chart->grab();
    // The new labels cost exactly one new drawing.
    EXPECT_EQ(chart->renderCount(), rendered + 1);

    // The pointer maps to the same day in both directions.
    moveTo(chart, {35, 80});
    EXPECT_EQ(chart->hoveredIndex(), 0);
}

TEST(FeedbackRingWidget, DrawsAgainOnlyWhenTheShareChanges)
{
    FeedbackRing ring;
    EXPECT_EQ(ring.size(), QSize(142, 142));
    (void)ring.grab();
    const int first = ring.renderCount();
    // A new ratio, 1 of 3, draws again.
    ring.setShare({1, 2});
    (void)ring.grab();
    EXPECT_EQ(ring.renderCount(), first + 1);
    // The same share from other counts keeps the drawing, but not the text.
    ring.setShare({2, 4});
    (void)ring.grab();
    // 2 of 6 is the same 1 of 3, so no new drawing, yet the description shows 2, 4 and 6 rated.
    EXPECT_EQ(ring.renderCount(), first + 1);
    EXPECT_EQ(ring.accessibleName(), "Patient feedback");
    EXPECT_EQ(ring.accessibleDescription(), "33% Positive, Positive: 2, Negative: 4, Rated responses: 6");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&ring);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Chart);
}

// Builds one item per sentiment, with ids f0, f1 and so on taken from the list size before each
// append.
QList<Feedback> feedbackOf(std::initializer_list<FeedbackSentiment> sentiments)
{
    QList<Feedback> list;
    for (FeedbackSentiment sentiment : sentiments) {
        Feedback item;
        item.id = QStringLiteral("f%1").arg(list.size());
        item.sentiment = sentiment;
        list.append(item);
    }
    return list;
}

QString labelText(const QWidget& widget, const char* key)
{
    auto* label = widget.findChild<QLabel*>(QString::fromLatin1(key));
    // A marker text stands in when no label has that object name, so a missing label fails the
    // comparison instead of dereferencing null.
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(FeedbackCard, ShowsTheShareAndTheCounts)
{
    using S = FeedbackSentiment;
    // Only unrated feedback: the whole ring is the remainder, and no share.
    FeedbackAnalytics neutral(platform::Stream<QList<Feedback>>::value(feedbackOf({S::neutral, S::mixed})));
    // Waits until the stream's value has reached the card.
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return neutral.share().total() == 0; }));
    // A total of 0 cannot tell a delivered share from none yet, so events run a little longer
    // before the labels are read.
    olvex_test::processEventsFor(20);
    // Neutral and mixed count as unrated: no percent, and zero in every count.
    EXPECT_EQ(labelText(neutral, "feedback-percent"), QStringLiteral("—"));
    EXPECT_EQ(labelText(neutral, "feedback-total"), "0");
    EXPECT_EQ(labelText(neutral, "feedback-positive-count"), "0");
    EXPECT_EQ(labelText(neutral, "feedback-negative-count"), "0");

    // One of eight: 12.5 % shows as 13 %.
    FeedbackAnalytics eighth(platform::Stream<QList<Feedback>>::value(
        feedbackOf({S::positive, S::negative, S::negative, S::negative, S::negative, S::negative, S::negative,
                    S::negative, S::uncertain})));
    // Nine items, one of them uncertain and so unrated, leave 1 positive out of 8 rated.
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return eighth.share().total() == 8; }));
    EXPECT_EQ(labelText(eighth, "feedback-percent"), "13%");
    EXPECT_EQ(labelText(eighth, "feedback-total"), "8");
    // The ring inside the card gets the same counts, positive 1 and negative 7.
    EXPECT_EQ(eighth.findChild<FeedbackRing*>(QStringLiteral("feedback-ring"))->share(),
              (dashboard::FeedbackShare{1, 7}));
}

TEST(FeedbackCard, AFailedStreamShowsItsOwnMessage)
{
    // A stream that fails straight away with an error.
    FeedbackAnalytics card(
        platform::Stream<QList<Feedback>>::error(std::make_exception_ptr(std::runtime_error("permission-denied"))));
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return card.isUnavailable(); }));
    auto* message = card.findChild<QLabel*>(QStringLiteral("feedback-unavailable"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Feedback is currently unavailable");
    // The message is one page of a stacked widget and must be its current page.
    auto* stack = qobject_cast<QStackedWidget*>(message->parentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), message);
}

} // namespace
