/*
 * Supplies the plain QCoreApplication that the common test main creates for non-widget tests.
 */
#include "support/test_app.h"

namespace olvex_test {
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}
} // namespace olvex_test
