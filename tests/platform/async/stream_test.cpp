/*
 * Tests platform::Stream, a cold stream built from a function that gets a Sink and returns a stop
 * callback, run anew for each listen. Values added to the sink from any thread are queued and
 * delivered on the listening thread once its event loop runs, and platform::Inbound counts events
 * still on their way to a thread. The Subscription that listen returns stops the producer and
 * drops queued events when cancelled or destroyed, and map transforms values, turning a throw into
 * an error event. The tests pump the loop with olvex_test helpers to wait for deliveries.
 */
#include "platform/async/inbound.h"
#include "platform/async/stream.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>

using platform::Stream;
using platform::Subscription;

namespace {

// A stream that emits 1..n from a background thread, counting how often it was stopped.
Stream<int> countingStream(int n, std::shared_ptr<std::atomic<int>> stops)
{
    // Each listen runs this function again and starts a new detached producer thread, which keeps
    // its own copy of the sink after the function returns.
    return Stream<int>([n, stops](Stream<int>::Sink sink) -> std::function<void()> {
        std::thread([n, sink]() {
            for (int i = 1; i <= n; ++i)
                sink->add(i);
        }).detach();
        // The stop callback only counts calls, so a test can check how many subscriptions were
        // stopped.
        return [stops]() { ++*stops; };
    });
}

} // namespace

TEST(Stream, IsColdAndDeliversOnTheListeningThread)
{
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto stream = countingStream(3, stops);
    QList<int> got;
    QList<QThread*> threads;
    {
        Subscription sub = stream.listen([&](const int& v) {
            got.append(v);
            // Records the thread each value is handled on, while the values are produced on a
            // background thread.
            threads.append(QThread::currentThread());
        });
        // Values arrive only while the event loop runs, so the test pumps it until all three came.
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return got.size() == 3; }));
        // A second listener starts its own producer.
        QList<int> second;
        Subscription sub2 = stream.listen([&](const int& v) { second.append(v); });
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return second.size() == 3; }));
    }
    EXPECT_EQ(got, (QList<int>{1, 2, 3}));
    for (auto* t : threads)
        EXPECT_EQ(t, QThread::currentThread());
    // Both subscriptions end at the closing brace and each stops its own producer once, giving 2.
    EXPECT_EQ(stops->load(), 2);
}

TEST(Stream, CancelledSubscriptionReceivesNothingMore)
{
    Stream<int>::Sink captured;
    Stream<int> stream([&](Stream<int>::Sink sink) -> std::function<void()> {
        captured = sink;
        // An empty stop callback: this stream has nothing to stop.
        return {};
    });
    int received = 0;
    auto sub = stream.listen([&](const int&) { ++received; });
    captured->add(1);
    sub.cancel();     // the queued event must not be delivered
    captured->add(2); // nor anything after
    olvex_test::processEventsFor(30);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(captured->isCancelled());
}

TEST(Stream, QueuedEventsAreOnTheirWayUntilTheyRunOrAreDropped)
{
    // It must start empty so the checks below see only this test's events.
    const std::shared_ptr<platform::Inbound>& inbound = platform::Inbound::ofThisThread();
    ASSERT_TRUE(inbound->isEmpty());
    Stream<int>::Sink captured;
    Stream<int> stream([&](Stream<int>::Sink sink) -> std::function<void()> {
        captured = sink;
        return {};
    });
    QList<bool> emptyWhenRun;
    // Each handler records whether anything was still queued toward this thread when it ran.
    auto sub = stream.listen([&](const int&) { emptyWhenRun.append(inbound->isEmpty()); });

    captured->add(1);
    std::thread([&] { captured->add(2); }).join(); // counted on the listening thread's count
    // Both events are queued and none has run, since the loop has not been pumped yet.
    EXPECT_FALSE(inbound->isEmpty());
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return emptyWhenRun.size() == 2; }));
    // Each had arrived by the time it ran; the second was still on its way when the first ran.
    EXPECT_EQ(emptyWhenRun, (QList<bool>{false, true}));
    EXPECT_TRUE(inbound->isEmpty());

    // An event dropped with its subscription is on its way no longer.
    captured->add(3);
    sub.cancel();
    EXPECT_FALSE(inbound->isEmpty());
    // The dropped event stays counted until deferred deletions are sent and the loop runs again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    olvex_test::processEventsFor(30);
    EXPECT_TRUE(inbound->isEmpty());
    EXPECT_EQ(emptyWhenRun.size(), 2);
}

TEST(Stream, MapTransformsAndTurnsThrowsIntoErrors)
{
    // Values are added inside the subscribe function, during listen, yet reach the handler only
    // through the event loop.
    auto stream = Stream<int>([](Stream<int>::Sink sink) -> std::function<void()> {
        sink->add(1);
        sink->add(0);
        sink->add(4);
        return {};
    });
    // The inputs 1, 0 and 4 give the values 2 and 8 with one error, from the 0, between them.
    auto mapped = stream.map([](const int& v) {
        if (v == 0)
            throw std::runtime_error("zero");
        return QString::number(v * 2);
    });
    QStringList values;
    QStringList errors;
    auto sub = mapped.listen([&](const QString& v) { values.append(v); },
                             [&](std::exception_ptr e) {
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const std::exception& ex) {
                                     errors.append(QString::fromUtf8(ex.what()));
                                 }
                             });
    // Waits for three deliveries in all: two values and the error.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return values.size() + errors.size() == 3; }));
    EXPECT_EQ(values, (QStringList{"2", "8"}));
    EXPECT_EQ(errors, QStringList{"zero"});
}

TEST(Stream, MovedSubscriptionCancelsOnce)
{
    int stops = 0;
    Stream<int> stream([&](Stream<int>::Sink) -> std::function<void()> { return [&] { ++stops; }; });
    {
        Subscription a = stream.listen([](const int&) {});
        Subscription b = std::move(a);
        // The moved-from subscription is inactive, so its destruction does not stop the producer a
        // second time.
        EXPECT_FALSE(a.isActive());
        EXPECT_TRUE(b.isActive());
    }
    EXPECT_EQ(stops, 1);
}

TEST(Stream, MappedEventsKeepTheirOrderAndStopWithTheSubscription)
{
    // From a background thread: values with an error between them, through
    // two maps; the listener cancels from inside its handler at the third value.
    auto stops = std::make_shared<std::atomic<int>>(0);
    Stream<int> source([stops](Stream<int>::Sink sink) -> std::function<void()> {
        std::thread([sink]() {
            sink->add(1);
            sink->add(2);
            sink->addError(std::make_exception_ptr(std::runtime_error("between")));
            for (int i = 3; i <= 6; ++i)
                sink->add(i);
        }).detach();
        return [stops]() { ++*stops; };
    });
    const auto mapped =
        source.map([](const int& v) { return v * 10; }).map([](const int& v) { return QString::number(v); });
    QStringList got;
    // Declared before listen so the handler can cancel its own subscription by reference.
    Subscription sub;
    sub = mapped.listen(
        [&](const QString& v) {
            got.append(v);
            if (v == QLatin1String("30"))
                sub.cancel();
        },
        [&](std::exception_ptr) { got.append(QStringLiteral("error")); });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return got.contains(QStringLiteral("30")); }));
    // Extra time so that 40, 50 and 60, already produced, would show up if cancelling left them
    // queued.
    olvex_test::processEventsFor(50);
    EXPECT_EQ(got, (QStringList{"10", "20", "error", "30"}));
    // One stop, from the cancel inside the handler; the later destruction of sub does not stop
    // again.
    EXPECT_EQ(stops->load(), 1);
}

TEST(Stream, MappedEventsArriveInTheTurnOfTheirSource)
{
    Stream<int>::Sink captured;
    Stream<int> source([&](Stream<int>::Sink sink) -> std::function<void()> {
        captured = sink;
        return {};
    });
    QList<int> got;
    auto sub = source.map([](const int& v) { return v + 1; })
                   .map([](const int& v) { return v * 2; })
                   .listen([&](const int& v) { got.append(v); });
    // Becomes (1 + 1) * 2 = 4 after the two maps.
    captured->add(1);
    // Queued after the source's event: by the time it runs, the mapped
    // event has been delivered, not queued again behind it.
    QList<int> atMarker{-1};
    // atMarker holds -1 until the posted call runs, which tells that moment apart from got still
    // being empty.
    QMetaObject::invokeMethod(
        qApp, [&]() { atMarker = got; }, Qt::QueuedConnection);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return atMarker != QList<int>{-1}; }));
    EXPECT_EQ(atMarker, QList<int>{4});
}
