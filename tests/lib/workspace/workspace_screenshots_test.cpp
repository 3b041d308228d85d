// Screenshots of the calendar in both languages at two window sizes, to look
// at: /tmp/olvex-calendar-<language>-<width>x<height>.png.

#include "workspace_test_support.h"

#include "screens/appointments_calender/widgets/calendar_week_grid.h"

#include <QAbstractButton>

using namespace workspace_test;

class WorkspaceScreenshots : public WorkspaceFixture, public ::testing::WithParamInterface<std::tuple<const char*, QSize>> {};

TEST_P(WorkspaceScreenshots, CalendarWeek)
{
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    const QSize size = std::get<1>(GetParam());
    CalendarPage* page = open(size, language);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-calendar")), Qt::LeftButton);
    ASSERT_TRUE(olvex_test::processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
    olvex_test::processEventsFor(300);
    EXPECT_EQ(page->layoutDirection(), language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    // Positions are measured from the left in both directions.
    EXPECT_LT(page->weekGrid()->column(0)->x(), page->weekGrid()->column(6)->x());
    const QString path = QStringLiteral("/tmp/olvex-calendar-%1-%2x%3.png").arg(language).arg(size.width()).arg(size.height());
    EXPECT_TRUE(m_scope->grab().save(path));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkspaceScreenshots,
                         ::testing::Combine(::testing::Values("en", "ar"),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         [](const auto& info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(size.width()) + "x"
                                    + std::to_string(size.height());
                         });
