/*
 * Checks that invokeMethod reaches the handler last registered under the channel's name, and that
 * the handler's MethodResult decides how the awaited task ends. Success gives a value, an error
 * gives PlatformException, and notImplemented or no handler gives MissingPluginException; anything
 * the handler throws reaches the caller unchanged. The handler never runs inside invokeMethod. It
 * runs on a later turn, on the thread that registered it, and it is looked up only when the call
 * runs. Registrations are shared by every channel object of one name, so the fixture clears them
 * after each test.
 */
#include "platform/channel/method_channel.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

using platform::MethodChannel;
using platform::MethodResult;
using platform::MissingPluginException;
using platform::PlatformException;

namespace {

// One channel per test; each test installs its own handler on it.
class MethodChannelTest : public ::testing::Test {
protected:
    // A fresh object of the same name reaches the same registration, so this clears whatever the
    // test installed. Without it, a handler that captures the test's locals by reference would
    // stay registered for the next test.
    void TearDown() override { MethodChannel(QStringLiteral("test/channel")).setMethodCallHandler({}); }
    MethodChannel channel{QStringLiteral("test/channel")};
};

} // namespace

TEST_F(MethodChannelTest, SuccessCarriesTheValueAndTheCall)
{
    QString seenMethod;
    QVariant seenArguments;
    channel.setMethodCallHandler([&](const QString& method, const QVariant& arguments) {
        seenMethod = method;
        seenArguments = arguments;
        return MethodResult::success(true);
    });

    // The handler has not run yet when invokeMethod returns (see TheReplyArrivesOnALaterTurn), so
    // the captured values are read only after awaiting.
    const QVariant reply =
        olvex_test::await(channel.invokeMethod(QStringLiteral("toggleFullscreen"), QStringLiteral("x")));

    EXPECT_EQ(reply, QVariant(true));
    EXPECT_EQ(seenMethod, QStringLiteral("toggleFullscreen"));
    EXPECT_EQ(seenArguments, QVariant(QStringLiteral("x")));
}

TEST_F(MethodChannelTest, AnEmptySuccessIsAnEmptyValue)
{
    // A success that carries an empty QVariant arrives as an invalid value, not as a failure.
    channel.setMethodCallHandler([](const QString&, const QVariant&) { return MethodResult::success({}); });
    EXPECT_FALSE(olvex_test::await(channel.invokeMethod(QStringLiteral("m"))).isValid());
}

TEST_F(MethodChannelTest, AnErrorReplyIsAPlatformException)
{
    channel.setMethodCallHandler([](const QString&, const QVariant&) {
        return MethodResult::error(QStringLiteral("bad-state"), QStringLiteral("Window is gone"));
    });
    try {
        olvex_test::await(channel.invokeMethod(QStringLiteral("m")));
        // Reached only if the await returns normally; an error result must arrive as an exception
        // instead.
        FAIL() << "expected a PlatformException";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("bad-state"));
        // The message only has to contain the handler's text, not equal it.
        EXPECT_NE(std::string(e.what()).find("Window is gone"), std::string::npos);
    }
}

TEST_F(MethodChannelTest, NotImplementedAndNoHandlerAreMissingPlugin)
{
    channel.setMethodCallHandler([](const QString&, const QVariant&) { return MethodResult::notImplemented(); });
    EXPECT_THROW(olvex_test::await(channel.invokeMethod(QStringLiteral("other"))), MissingPluginException);

    // An empty handler unregisters the name, which must fail exactly like a name never registered.
    channel.setMethodCallHandler({});
    try {
        olvex_test::await(channel.invokeMethod(QStringLiteral("toggleFullscreen")));
        FAIL() << "expected a MissingPluginException";
    } catch (const MissingPluginException& e) {
        // The exact message names both the method and the channel.
        EXPECT_STREQ(e.what(), "No implementation found for method toggleFullscreen on channel test/channel");
    }
    EXPECT_THROW(olvex_test::await(MethodChannel(QStringLiteral("never/registered")).invokeMethod(QStringLiteral("m"))),
                 MissingPluginException);
}

TEST_F(MethodChannelTest, TheReplyArrivesOnALaterTurn)
{
    int calls = 0;
    channel.setMethodCallHandler([&](const QString&, const QVariant&) {
        ++calls;
        return MethodResult::success(1);
    });

    auto task = channel.invokeMethod(QStringLiteral("m"));
    // Still zero right after invokeMethod, and the task is not ready; the handler runs once, while
    // the task is awaited.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(olvex_test::await(std::move(task)), QVariant(1));
    EXPECT_EQ(calls, 1);

    // A missing handler, too, fails only after the caller has gone on.
    auto missing = MethodChannel(QStringLiteral("never/registered")).invokeMethod(QStringLiteral("m"));
    EXPECT_FALSE(missing.isReady());
    EXPECT_THROW(olvex_test::await(std::move(missing)), MissingPluginException);
}

TEST_F(MethodChannelTest, TheLatestHandlerAnswersAndChannelsAreFoundByName)
{
    channel.setMethodCallHandler([](const QString&, const QVariant&) { return MethodResult::success(1); });
    // The second registration replaces the first rather than adding to it.
    channel.setMethodCallHandler([](const QString&, const QVariant&) { return MethodResult::success(2); });
    // Another object of the same name reaches the same handler.
    EXPECT_EQ(olvex_test::await(MethodChannel(QStringLiteral("test/channel")).invokeMethod(QStringLiteral("m"))),
              QVariant(2));
}

TEST_F(MethodChannelTest, RemovingTheHandlerBeforeTheCallRunsFailsTheCall)
{
    bool called = false;
    channel.setMethodCallHandler([&](const QString&, const QVariant&) {
        called = true;
        return MethodResult::success(1);
    });
    auto task = channel.invokeMethod(QStringLiteral("m"));
    // The handler is removed before the event loop runs the call, so the call finds no handler and
    // the old one is never invoked.
    channel.setMethodCallHandler({});
    EXPECT_THROW(olvex_test::await(std::move(task)), MissingPluginException);
    EXPECT_FALSE(called);
}

TEST_F(MethodChannelTest, WhatTheHandlerThrowsReachesTheCaller)
{
    channel.setMethodCallHandler(
        [](const QString&, const QVariant&) -> MethodResult { throw std::runtime_error("handler broke"); });
    try {
        olvex_test::await(channel.invokeMethod(QStringLiteral("m")));
        FAIL() << "expected the handler's exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "handler broke");
    }
}

TEST_F(MethodChannelTest, TheHandlerRunsOnTheThreadThatRegisteredIt)
{
    QThread host;
    host.start();
    // The anchor's affinity is host, so lambdas queued to it run on that thread.
    QObject anchor;
    anchor.moveToThread(&host);

    // Atomic because host writes it while the test thread reads it.
    std::atomic<QThread*> ranOn{nullptr};
    // BlockingQueuedConnection waits until the registration has run on host, so the call below
    // cannot start before the handler exists.
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            channel.setMethodCallHandler([&](const QString&, const QVariant&) {
                ranOn = QThread::currentThread();
                return MethodResult::success(QStringLiteral("from host"));
            });
        },
        Qt::BlockingQueuedConnection);

    EXPECT_EQ(olvex_test::await(channel.invokeMethod(QStringLiteral("m"))), QVariant(QStringLiteral("from host")));
    EXPECT_EQ(ranOn.load(), &host);

    // Cleared while host still runs; TearDown comes only after host, a local, has been destroyed.
    channel.setMethodCallHandler({});
    host.quit();
    host.wait();
}
