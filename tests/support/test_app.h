#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>
#include <memory>

namespace olvex_test {

// Made by the test main. Widget tests link tests/support/widget_app.cpp,
// which replaces this with a QApplication.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

// Runs the event loop until pred() holds or the timeout passes; returns pred().
inline bool processEventsUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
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
