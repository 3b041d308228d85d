// The bell in the workspace's top bar: where it stands and where it leads.

#include "lib/localization/qstring_printer.h"
#include "lib/workspace/workspace_test_support.h"
#include "widgets/staff_attention/staff_attention_notifications.h"
#include "support/case_names.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>

namespace {

using namespace workspace_test;
using olvex_test::processEventsUntil;

// Runs once per interface language. Each run stores one feedback item that is flagged with an open
// escalation, so the bell has exactly one case to count.
class AttentionBellInWorkspace : public WorkspaceFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        put(QStringLiteral("clinics/c1/feedback/f1"),
            platform::ValueMap{{"requiresStaffAttention", true},
                               {"escalationStatus", "open"},
                               {"summary", "Pain after the filling"},
                               {"updatedAt", platform::Timestamp::fromDateTime(amman(2025, 3, 11, 9, 0))}});
    }
};

TEST_P(AttentionBellInWorkspace, StandsBeforeTheAccountMenuAndOpensTheFeedbackCasesNeedingAttention)
{
    const QString language = QString::fromLatin1(GetParam());
    CalendarPage* page = open({1280, 720}, language);
    auto* bell = find<StaffAttentionNotifications>(QStringLiteral("staff-attention-notifications"));
    auto* account = find<QWidget>(QStringLiteral("account-menu"));
    ASSERT_NE(bell, nullptr);
    ASSERT_NE(account, nullptr);
    // The two must share a parent for their geometries to be compared in one coordinate space.
    EXPECT_EQ(bell->parentWidget(), account->parentWidget());
    // Just before the account menu, in the reading direction.
    if (language == QLatin1String("ar"))
        EXPECT_GT(bell->geometry().left(), account->geometry().right());
    else
        EXPECT_LT(bell->geometry().right(), account->geometry().left());
    EXPECT_EQ(bell->actorUid(), m_uid);
    // The badge must read 1, the single case stored in SetUp. isVisibleTo(bell) tests visibility
    // relative to the bell rather than on screen.
    ASSERT_TRUE(processEventsUntil([&]() {
        auto* badge = bell->findChild<QLabel*>(QStringLiteral("staff-attention-badge"));
        return badge->isVisibleTo(bell) && badge->text() == QLatin1String("1");
    }));

    // The top bar is saved as an image only when the screenshot directory variable is set;
    // otherwise this step is skipped.
    const QString dir = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        const QRect topBar = bell->parentWidget()->geometry();
        EXPECT_TRUE(page->grab(topBar).save(QDir(dir).filePath("olvex-attention-topbar-" + language + ".png")));
    }

    // "View all cases needing follow-up": the feedback section, filtered.
    auto* content = find<QStackedWidget>(QStringLiteral("workspace-content"));
    ASSERT_NE(content, nullptr);
    // Keeps the current page so the wait below can detect the switch.
    QWidget* before = content->currentWidget();
    bell->menu()->findChild<QAction*>(QStringLiteral("staff-attention-view-all"))->trigger();
    ASSERT_TRUE(processEventsUntil([&]() { return content->currentWidget() != before; }));
    const QString shown = content->currentWidget()->objectName();
    // Either the filtered feedback page or its placeholder counts as reaching the feedback
    // section.
    EXPECT_TRUE(shown == QLatin1String("feedback-reviews-true") ||
                shown == QLatin1String("section-placeholder-feedback"))
        << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, AttentionBellInWorkspace, ::testing::Values("en", "ar"), olvex_test::NameByData());

} // namespace
