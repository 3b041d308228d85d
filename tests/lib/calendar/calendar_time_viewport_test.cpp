/*
 * Runs a real CalendarTimeViewport on screen and checks where its vertical scroll bar settles, the
 * mode label text and the Now button. The fixture builds the viewport with a counter for the Now
 * callback and a grid factory that records each hour height it is asked for. It sizes the window
 * so that 500 pixels remain below the header. Tests wait for scrolling by pumping events until the
 * bar reaches a value, because focus runs after layout and glides animate. Each expected value is
 * (hour - 2) × hourHeight, clamped to the bar's range.
 */
#include "calendar_test_support.h"

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "screens/appointments_calender/widgets/calendar_time_viewport.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <memory>

using calendar_test::day;
using calendar_test::inZone;
using platform::DateTime;

namespace {

DateTime clinicTime(int hour, int minute = 0)
{
    return inZone("Asia/Amman", 2025, 3, 12, hour, minute);
}
DateTime thisWeek()
{
    return day(2025, 3, 10);
}
DateTime nextWeek()
{
    return day(2025, 3, 17);
}

class CalendarTimeViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory gets the current hour height on each build. The list of heights lets tests
        // read the latest height and count builds.
        m_viewport = std::make_unique<CalendarTimeViewport>(
            clinicTime(10), thisWeek(), 0, [this] { ++m_goToNowCalls; },
            [this](double hourHeight) {
                m_builtHeights.append(hourHeight);
                auto* grid = new QWidget;
                grid->setObjectName(QStringLiteral("test-grid"));
                return grid;
            });
        // 540 high: 500 below the header, so 100-pixel hours.
        m_viewport->resize(600, 540);
        m_viewport->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_viewport.get()));
    }

    QScrollBar* bar() const { return m_viewport->scrollArea()->verticalScrollBar(); }
    QString modeText() const { return m_viewport->findChild<QLabel*>(QStringLiteral("calendar-time-mode"))->text(); }
    bool settlesAt(int value) const
    {
        // Pumps events for up to 3000 milliseconds until the bar shows the value, and returns
        // false if it never does.
        return olvex_test::processEventsUntil([&] { return bar()->value() == value; }, 3000);
    }
    void userWheel(int angle)
    {
        QWidget* target = m_viewport->scrollArea()->viewport();
        const QPointF pos(20, 20);
        // A synthetic wheel event with only a vertical angle delta. It is sent to the scroll
        // area's viewport, which is where a QScrollArea takes wheel input.
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<CalendarTimeViewport> m_viewport;
    int m_goToNowCalls = 0;
    QList<double> m_builtHeights;
};

TEST_F(CalendarTimeViewportTest, KeysAndLayout)
{
    // When a screenshot folder is set, the grab waits until the first focus has settled at 800.
    if (qEnvironmentVariableIsSet("OLVEX_SCREENSHOT_DIR")) {
        ASSERT_TRUE(settlesAt(800));
        m_viewport->grab().save(qEnvironmentVariable("OLVEX_SCREENSHOT_DIR") +
                                QStringLiteral("/calendar_time_viewport.png"));
    }
    EXPECT_NE(m_viewport->findChild<QToolButton*>(QStringLiteral("calendar-now-button")), nullptr);
    QScrollArea* scroll = m_viewport->findChild<QScrollArea*>(QStringLiteral("calendar-time-scroll"));
    ASSERT_EQ(scroll, m_viewport->scrollArea());
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m_viewport->findChild<QToolButton*>(QStringLiteral("calendar-now-button"))->text(), "Now");
    // 500 pixels below the header give 100-pixel hours, so the grid built for them spans at least
    // 24 × 100 pixels.
    EXPECT_DOUBLE_EQ(m_viewport->hourHeight(), 100);
    ASSERT_FALSE(m_builtHeights.isEmpty());
    EXPECT_DOUBLE_EQ(m_builtHeights.last(), 100);
    // The grid holds the whole day.
    EXPECT_GE(m_viewport->grid()->height(), 2400);
}

TEST_F(CalendarTimeViewportTest, FollowsTheCurrentHourFromTheStart)
{
    // 10:00: two hour rows above the current hour.
    EXPECT_TRUE(settlesAt(800));
    EXPECT_EQ(modeText(), "Following current time");
    EXPECT_TRUE(m_viewport->logic().isLive());
}

TEST_F(CalendarTimeViewportTest, UserScrollBrowsesUntilNow)
{
    ASSERT_TRUE(settlesAt(800));
    // A wheel turn moves the bar away from 800 and switches the label to browsing.
    userWheel(-240);
    EXPECT_NE(bar()->value(), 800);
    EXPECT_EQ(modeText(), "Browsing schedule");
    const int browsed = bar()->value();

    // The minute and even the hour tick leave the grid where the user put it.
    m_viewport->setValues(clinicTime(10, 1), thisWeek(), 0);
    m_viewport->setValues(clinicTime(11, 0), thisWeek(), 0);
    olvex_test::processEventsFor(100);
    EXPECT_EQ(bar()->value(), browsed);

    // "Now" glides back to 11:00 and the shell hears of it.
    QTest::mouseClick(m_viewport->findChild<QToolButton*>(QStringLiteral("calendar-now-button")), Qt::LeftButton);
    // The click calls the shell's callback once and shows following right away, before any
    // scrolling.
    EXPECT_EQ(m_goToNowCalls, 1);
    EXPECT_EQ(modeText(), "Following current time");
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&] { return m_viewport->findChild<QPropertyAnimation*>() != nullptr; }, 1000));
    const QPropertyAnimation* glide = m_viewport->findChild<QPropertyAnimation*>();
    EXPECT_EQ(glide->duration(), 280);
    EXPECT_EQ(glide->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(settlesAt(900));
    // The glide itself does not count as the user's scrolling.
    EXPECT_EQ(modeText(), "Following current time");
}

TEST_F(CalendarTimeViewportTest, EveryKindOfUserScrollBrowses)
{
    const struct {
        const char* name;
        std::function<void()> scroll;
    } inputs[] = {
        {"wheel", [&] { userWheel(120); }},
        {"page key", [&] { QTest::keyClick(m_viewport->scrollArea(), Qt::Key_PageDown); }},
        {"scroll bar", [&] { bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        // Raising the focus request past its current value brings the view back to following at
        // 800, so each input starts from the same state.
        m_viewport->setValues(clinicTime(10), thisWeek(), m_viewport->logic().focusRequest() + 1);
        ASSERT_TRUE(settlesAt(800));
        ASSERT_EQ(modeText(), "Following current time");
        input.scroll();
        EXPECT_EQ(modeText(), "Browsing schedule");
        EXPECT_NE(bar()->value(), 800);
    }
}

TEST_F(CalendarTimeViewportTest, FocusRequestRefocusesAfterBrowsing)
{
    ASSERT_TRUE(settlesAt(800));
    userWheel(240);
    EXPECT_EQ(modeText(), "Browsing schedule");
    // Focus request 1 refocuses even after browsing, and 10:30 still targets hour 10.
    m_viewport->setValues(clinicTime(10, 30), thisWeek(), 1);
    EXPECT_EQ(modeText(), "Following current time");
    EXPECT_TRUE(settlesAt(800));
}

TEST_F(CalendarTimeViewportTest, AnotherWeekBrowsesAndReturningFollows)
{
    ASSERT_TRUE(settlesAt(800));
    m_viewport->setValues(clinicTime(10), nextWeek(), 0);
    EXPECT_EQ(modeText(), "Browsing schedule");
    // A position chosen on another week is kept while time passes.
    bar()->setValue(0);
    m_viewport->setValues(clinicTime(14), nextWeek(), 0);
    olvex_test::processEventsFor(100);
    EXPECT_EQ(bar()->value(), 0);

    m_viewport->setValues(clinicTime(14), thisWeek(), 0);
    EXPECT_EQ(modeText(), "Following current time");
    // Back on the current week, 14:00 targets 12 × 100 = 1200.
    EXPECT_TRUE(settlesAt(1200));
}

TEST_F(CalendarTimeViewportTest, ShortViewsKeep64PixelHours)
{
    ASSERT_TRUE(settlesAt(800));
    // 250 pixels over five hours would be 50, which is below the 64-pixel floor. So the hours are
    // 64 high, and the refocus lands at 8 × 64 = 512.
    m_viewport->resize(600, 290); // 250 below the header
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return m_viewport->hourHeight() == 64; }));
    EXPECT_DOUBLE_EQ(m_builtHeights.last(), 64);
    EXPECT_GE(m_viewport->grid()->height(), 24 * 64);
    // Still following: the new height refocuses on 10:00.
    EXPECT_TRUE(settlesAt(8 * 64));
}

TEST_F(CalendarTimeViewportTest, RebuildKeepsTheScrollPosition)
{
    ASSERT_TRUE(settlesAt(800));
    userWheel(-120);
    const int browsed = bar()->value();
    const qsizetype builds = m_builtHeights.size();
    // rebuild() asks the factory for exactly one new grid and keeps the scroll position.
    m_viewport->rebuild();
    olvex_test::processEventsFor(50);
    EXPECT_EQ(m_builtHeights.size(), builds + 1);
    EXPECT_EQ(bar()->value(), browsed);
}

TEST(CalendarTimeViewportArabic, HeaderFollowsTheInterfaceLanguage)
{
    AppLocaleController controller;
    AppLocaleScope scope(&controller);
    // No Now callback is given. The viewport sits in a locale scope, so a language change reaches
    // it.
    auto* viewport = new CalendarTimeViewport(clinicTime(10), thisWeek(), 0, {}, [](double) { return new QWidget; });
    scope.setContent(viewport);
    scope.resize(600, 540);
    scope.show();
    auto mode = [&] { return viewport->findChild<QLabel*>(QStringLiteral("calendar-time-mode"))->text(); };
    auto now = [&] { return viewport->findChild<QToolButton*>(QStringLiteral("calendar-now-button"))->text(); };
    EXPECT_EQ(mode(), "Following current time");

    // Switching to Arabic retranslates both texts and turns the viewport right to left. Later mode
    // changes use the new language.
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    EXPECT_EQ(mode(), QStringLiteral("متابعة الوقت الحالي"));
    EXPECT_EQ(now(), QStringLiteral("الآن"));
    EXPECT_EQ(viewport->layoutDirection(), Qt::RightToLeft);
    viewport->setValues(clinicTime(10), nextWeek(), 0);
    EXPECT_EQ(mode(), QStringLiteral("تصفح الجدول"));
}

TEST(CalendarTimeViewportLate, LateHourShowsTheEndOfTheDay)
{
    CalendarTimeViewport viewport(clinicTime(23, 10), thisWeek(), 0, {}, [](double) { return new QWidget; });
    viewport.resize(600, 540);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    QScrollBar* bar = viewport.scrollArea()->verticalScrollBar();
    // At 23:10 the target of 2100 is past the range, so the bar ends at its maximum, 2400 - 500 =
    // 1900.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    EXPECT_EQ(bar->maximum(), 2400 - 500);
}

} // namespace
