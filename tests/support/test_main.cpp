// Common main() of every test executable: a fixed environment, a
// QApplication (offscreen) when the test links Qt Widgets, a QCoreApplication
// otherwise, then GoogleTest.
//
// The environment: QT_QPA_PLATFORM=offscreen, LC_ALL=C, OLVEX_TEST=1 and the
// computer's zone TZ=America/New_York (it differs from every clinic's zone, so
// local-time mix-ups show). "--olvex-env=NAME=VALUE" arguments override it.
#include <QByteArray>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "support/test_app.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C");
    qputenv("TZ", "America/New_York");
    qputenv("OLVEX_TEST", "1");

    std::vector<char*> args;
    constexpr const char* prefix = "--olvex-env=";
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            const QByteArray entry(argv[i] + std::strlen(prefix));
            const auto eq = entry.indexOf('=');
            if (eq > 0)
                qputenv(entry.left(eq).constData(), entry.mid(eq + 1));
            continue;
        }
        args.push_back(argv[i]);
    }
    tzset();
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&count, args.data());
    auto app = olvex_test::makeApplication(count, args.data());
    return RUN_ALL_TESTS();
}
