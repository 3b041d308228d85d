#include "app.h"

#include "auth/auth_gate.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/utils/desktop_fullscreen.h"
#include "platform/channel/method_channel.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/test_app.h"

#include <QCoroTask>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::MethodChannel;
using platform::MethodResult;

// A host that switches its full-screen flag and records the calls.
struct FakeHost {
    FakeHost()
    {
        MethodChannel(DesktopFullscreen::channelName)
            .setMethodCallHandler([this](const QString& method, const QVariant&) {
                calls.append(method);
                fullscreen = method == QLatin1String("toggleFullscreen") && !fullscreen;
                return MethodResult::success(fullscreen);
            });
    }
    ~FakeHost() { MethodChannel(DesktopFullscreen::channelName).setMethodCallHandler({}); }
    QStringList calls;
    bool fullscreen = false;
};

// A focused control that records the keys it receives.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed.append(event->key()); }
};

bool settle(KestrovaApp& app)
{
    return olvex_test::processEventsUntil([&] { return !app.fullscreen()->busy(); });
}

TEST(KestrovaAppTest, ShowsTheGateInsideTheLanguageScope)
{
    KestrovaApp app;
    app.resize(1280, 720);
    app.show();
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Olvex"));
    auto* gate = app.findChild<AuthGate*>(QStringLiteral("auth-gate"));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(AppLocaleScope::of(gate), app.localeController());
    EXPECT_EQ(app.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(app.palette().color(QPalette::Window).rgba(), 0xFFFAF8FFu);
    EXPECT_EQ(KestrovaApp::routeNames(), (QStringList{QStringLiteral("/sign-in"), QStringLiteral("/appointments")}));
    for (const QString& route : KestrovaApp::routeNames())
        EXPECT_NE(dynamic_cast<AuthGate*>(app.buildRoute(route).get()), nullptr) << route.toStdString();
    EXPECT_EQ(app.buildRoute(QStringLiteral("/nowhere")), nullptr);
    olvex_test::saveScreenshot(app, QStringLiteral("olvex-root-app"));
}

TEST(KestrovaAppTest, OwnControllerIsEnglishAndGoesWithTheApp)
{
    auto app = std::make_unique<KestrovaApp>();
    QPointer<AppLocaleController> own = app->localeController();
    ASSERT_FALSE(own.isNull());
    EXPECT_FALSE(own->isArabic());
    EXPECT_FALSE(own->savesToPreferences());
    app.reset();
    EXPECT_TRUE(own.isNull());

    AppLocaleController handed;
    app = std::make_unique<KestrovaApp>(&handed);
    EXPECT_EQ(app->localeController(), &handed);
    app.reset();
    EXPECT_FALSE(handed.isArabic()); // still alive and usable
}

TEST(KestrovaAppTest, LanguageChangeTurnsTheFrameRightToLeft)
{
    AppLocaleController controller;
    KestrovaApp app(&controller);
    app.show();
    auto* label = app.findChild<QLabel*>(QStringLiteral("auth-gate-state"));
    ASSERT_NE(label, nullptr);
    const QString english = label->text();

    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    EXPECT_EQ(app.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(app.locale().language(), QLocale::Arabic);
    EXPECT_NE(label->text(), english);

    olvex_test::await(controller.setLocale(QStringLiteral("en")));
    EXPECT_EQ(app.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label->text(), english);
}

TEST(KestrovaAppTest, F11NeverReachesTheFocusedControl)
{
    FakeHost host;
    auto app = std::make_unique<KestrovaApp>();
    auto* recorder = new KeyRecorder(app.get());
    recorder->setFocusPolicy(Qt::StrongFocus);
    app->show();
    recorder->setFocus();

    QTest::keyPress(recorder, Qt::Key_F11);
    QTest::keyRelease(recorder, Qt::Key_F11);
    ASSERT_TRUE(settle(*app));
    QTest::keyClick(recorder, Qt::Key_A);
    EXPECT_EQ(recorder->pressed, QList<int>{Qt::Key_A});
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("toggleFullscreen")});
    EXPECT_TRUE(app->fullscreen()->isFullscreen());

    // Without the root application the key handler is gone.
    auto* orphan = new KeyRecorder;
    orphan->setFocusPolicy(Qt::StrongFocus);
    app.reset();
    orphan->show();
    QTest::keyClick(orphan, Qt::Key_F11);
    EXPECT_EQ(orphan->pressed, QList<int>{Qt::Key_F11});
    delete orphan;
}

TEST(KestrovaAppTest, EscapeClosesADialogOnlyOutsideFullScreen)
{
    FakeHost host;
    KestrovaApp app;
    app.show();

    {
        QDialog dialog(&app);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()); // windowed: Escape reaches the dialog
        EXPECT_TRUE(host.calls.isEmpty());
    }

    QTest::keyClick(&app, Qt::Key_F11);
    ASSERT_TRUE(settle(app));
    ASSERT_TRUE(app.fullscreen()->isFullscreen());
    host.calls.clear();

    QDialog dialog(&app);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_TRUE(settle(app));
    EXPECT_TRUE(dialog.isVisible()); // in full screen Escape only leaves full screen
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("exitFullscreen")});
    EXPECT_FALSE(app.fullscreen()->isFullscreen());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
