#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

namespace olvex_test {

// Made by the test main. Widget tests link tests/support/widget_app.cpp,
// which replaces this with a QApplication.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

// Runs the event loop until pred() holds or the timeout passes; returns pred().
// It returns as soon as pred() holds, so the default limit is generous: a
// sanitizer build on a loaded two-core machine can take seconds for what takes
// milliseconds alone, and a wait that gives up early fails a sound test.
inline constexpr int kDefaultWaitMs = 30000;
inline bool processEventsUntil(const std::function<bool()>& pred, int timeoutMs = kDefaultWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop until no animation below `root` is running (a side
// panel's slide-in, a button's cross-fade), so that a check or a picture sees
// things where they come to rest.
inline bool waitForAnimations(const QObject* root, int timeoutMs = kDefaultWaitMs)
{
    return processEventsUntil(
        [root] {
            const auto animations = root->findChildren<QAbstractAnimation*>();
            return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation* animation) {
                return animation->state() == QAbstractAnimation::Running;
            });
        },
        timeoutMs);
}

// Runs the event loop for a while (to see that nothing else arrives).
inline void processEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace olvex_test
