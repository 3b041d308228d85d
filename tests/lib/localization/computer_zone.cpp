// These tests run the computer on New York time, which differs from the
// clinic's zone ("Asia/Amman"), so that nothing passes by reading the wrong
// clock. Set here as well as by the test runner, so that a test started on
// its own sees the same zone.

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <ctime>

namespace {

class ComputerZone : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("TZ", "America/New_York");
        tzset();
    }
};

[[maybe_unused]] const ::testing::Environment* const computerZone =
    ::testing::AddGlobalTestEnvironment(new ComputerZone);

} // namespace
