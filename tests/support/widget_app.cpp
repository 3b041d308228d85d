/*
 * Supplies a QApplication instead, so tests linking this can build and show widgets.
 */
#include "support/test_app.h"

#include <QApplication>

namespace olvex_test {
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
} // namespace olvex_test
