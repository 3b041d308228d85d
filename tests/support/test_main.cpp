// Common main() of every test executable: a QApplication (offscreen) when the
// test links Qt Widgets, a QCoreApplication otherwise, then GoogleTest.
#include <QCoreApplication>
#include <QStandardPaths>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_app.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    auto app = olvex_test::makeApplication(argc, argv);
    return RUN_ALL_TESTS();
}
