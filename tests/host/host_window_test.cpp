/*
 * Tests the host window that loads an application module from a project folder and runs it inside
 * its view. Projects come from EngineProject::fromExecutableFolder, which derives the data, assets
 * and module paths. The test module from test_module.cpp fills the view with a label named
 * "test-module-label" that shows its arguments joined by "|", so creation tests can read back what
 * the window passed in. The fullscreen tests drive the window both directly and through the
 * "olvex/window" method channel, which only answers while a window is open.
 */
#include "host_window.h"

#include "engine_project.h"
#include "plugin_registrant.h"

#include "platform/channel/method_channel.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QCoroTask>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::MethodResult;

// Runs a call to its end and hands back its reply or rethrows its failure.
QVariant callWindowChannel(const QString& method)
{
    // The await helper runs the channel call to its end, so a call with no handler open surfaces
    // as a thrown MissingPluginException, as the close step of the creation test relies on.
    return olvex_test::await(platform::MethodChannel(QStringLiteral("olvex/window")).invokeMethod(method));
}

EngineProject testProject()
{
    // Creation loads <folder>/data/libapp.so, following the path rule checked in
    // ProjectLivesInTheDataFolder, so this folder must hold the built test module there.
    EngineProject project = EngineProject::fromExecutableFolder(QStringLiteral(OLVEX_TEST_MODULE_FOLDER));
    // The second argument holds a blank and a non-ASCII letter, so the label check shows each
    // argument arrives whole and correctly encoded.
    project.entrypointArguments = {QStringLiteral("--first"), QStringLiteral("zweite ü")};
    return project;
}

TEST(HostWindowTest, ProjectLivesInTheDataFolder)
{
    const EngineProject project = EngineProject::fromExecutableFolder(QStringLiteral("/opt/olvex"));
    EXPECT_EQ(project.dataDirectory, QStringLiteral("/opt/olvex/data"));
    EXPECT_EQ(project.assetsDirectory, QStringLiteral("/opt/olvex/data/assets"));
    EXPECT_EQ(project.applicationModule, QStringLiteral("/opt/olvex/data/libapp.so"));
}

TEST(HostWindowTest, WindowChannelAnswers)
{
    HostWindow window(testProject());
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.isVisible(); }));

    struct Step {
        QString method;
        MethodResult::Kind kind;
        bool fullscreenAfter;
    };
    // The steps run in order on one window, each starting from the state the previous one left;
    // the first exitFullscreen runs while still windowed.
    const Step steps[] = {
        {QStringLiteral("exitFullscreen"), MethodResult::Kind::Success, false}, // windowed: nothing changes
        {QStringLiteral("toggleFullscreen"), MethodResult::Kind::Success, true},
        {QStringLiteral("toggleFullscreen"), MethodResult::Kind::Success, false},
        {QStringLiteral("toggleFullscreen"), MethodResult::Kind::Success, true},
        {QStringLiteral("exitFullscreen"), MethodResult::Kind::Success, false},
        {QStringLiteral("ToggleFullscreen"), MethodResult::Kind::NotImplemented, false}, // names are exact
        {QStringLiteral("maximize"), MethodResult::Kind::NotImplemented, false},
        {QString(), MethodResult::Kind::NotImplemented, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method.toStdString());
        // None of the window methods take arguments, so an empty QVariant is passed.
        const MethodResult result = window.handleWindowCall(step.method, QVariant());
        EXPECT_EQ(result.kind, step.kind);
        if (step.kind == MethodResult::Kind::Success) {
            // A successful call answers with a bool: the fullscreen state after the call.
            EXPECT_EQ(result.value.typeId(), QMetaType::Bool);
            EXPECT_EQ(result.value.toBool(), step.fullscreenAfter);
        }
        EXPECT_EQ(window.isFullscreen(), step.fullscreenAfter);
        // Both the window's own flag and Qt's window state are checked, so the two cannot drift
        // apart.
        EXPECT_EQ(window.windowState().testFlag(Qt::WindowFullScreen), step.fullscreenAfter);
    }
}

TEST(HostWindowTest, LeavingFullScreenRestoresAMaximisedWindow)
{
    HostWindow window(testProject());
    window.resize(640, 480);
    window.showMaximized();
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.setFullscreen(true));
    // setFullscreen returns the new fullscreen state; leaving fullscreen must bring back the
    // maximised state shown before.
    EXPECT_FALSE(window.setFullscreen(false));
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(window.windowState().testFlag(Qt::WindowFullScreen));
}

TEST(HostWindowTest, CreateRunsTheModuleAndShowsAfterTheFirstFrame)
{
    HostWindow window(testProject());
    ASSERT_TRUE(window.create(QStringLiteral("Olvex"), QPoint(10, 10), QSize(1280, 720)))
        << window.errorString().toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Olvex"));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    // Content is built, but the window is not mapped before its first frame.
    auto* label = window.findChild<QLabel*>(QStringLiteral("test-module-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("--first|zweite ü"));
    // Creation builds the content but keeps the window hidden until its first frame is drawn.
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.firstFrameDrawn());
    EXPECT_EQ(window.registeredPlugins(),
              (QStringList{QStringLiteral("olvex.audio_player"), QStringLiteral("olvex.cloud_database"),
                           QStringLiteral("olvex.authentication"), QStringLiteral("olvex.cloud_core"),
                           QStringLiteral("olvex.url_launcher")}));

    // The first frame only comes through the event loop, so events are processed until the window
    // shows.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.firstFrameDrawn());
    EXPECT_EQ(label->window(), &window);
    // The label's parent being the view shows the module received the view as its host widget.
    EXPECT_EQ(label->parentWidget(), window.view());

    // The window channel is open while the window lives.
    EXPECT_EQ(callWindowChannel(QStringLiteral("toggleFullscreen")), QVariant(true));
    EXPECT_TRUE(window.isFullscreen());

    window.close();
    EXPECT_THROW(callWindowChannel(QStringLiteral("exitFullscreen")), platform::MissingPluginException);
}

TEST(HostWindowTest, MissingOrBrokenModuleFailsCreation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray moduleContent; // empty: no module file at all
    };
    // "missing" writes nothing, so no module file exists; "not a library" puts plain text where
    // the module is expected.
    const Case cases[] = {{"missing", {}}, {"not a library", QByteArray("not an ELF file")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        EngineProject project = EngineProject::fromExecutableFolder(folder);
        if (!c.moduleContent.isEmpty()) {
            QDir().mkpath(project.dataDirectory);
            QFile module(project.applicationModule);
            ASSERT_TRUE(module.open(QIODevice::WriteOnly));
            module.write(c.moduleContent);
        }
        HostWindow window(project);
        EXPECT_FALSE(window.create(QStringLiteral("Olvex"), QPoint(10, 10), QSize(1280, 720)));
        // The error must name the module path so a failed start can be traced to its file.
        EXPECT_TRUE(window.errorString().contains(project.applicationModule)) << window.errorString().toStdString();
        // Events run briefly so that any deferred show would have happened before visibility is
        // checked.
        olvex_test::processEventsFor(20);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(HostWindowTest, RegistrationOrder)
{
    QStringList keys;
    for (const PluginRegistration& registration : pluginRegistrations())
        keys.append(registration.key);
    // registerPlugins must report the same keys, in the same order, as the registration list.
    EXPECT_EQ(keys, registerPlugins());
    EXPECT_EQ(keys.size(), 5);
    EXPECT_EQ(keys.first(), QStringLiteral("olvex.audio_player"));
    EXPECT_EQ(keys.last(), QStringLiteral("olvex.url_launcher"));
}

} // namespace
