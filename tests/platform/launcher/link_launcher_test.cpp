#include "platform/launcher/link_launcher.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include <QList>

using platform::LinkLauncher;

namespace {

// Runs a task to its end and hands back its result or rethrows its failure
// (QCoro::waitFor alone would wait forever on a task that throws).
template <class T>
T awaitTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    std::optional<T> value;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    }());
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }());
    if (error)
        std::rethrow_exception(error);
}


class LinkLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LinkLauncher::setOpener([this](const QUrl& url) {
            opened.append(url);
            return openerAnswer;
        });
    }
    void TearDown() override { LinkLauncher::setOpener({}); }

    QList<QUrl> opened;
    bool openerAnswer = true;
};

} // namespace

TEST_F(LinkLauncherTest, WebLinksAreHandedToTheSystem)
{
    const char* links[] = {
        "https://wa.me/962791234567",
        "https://wa.me/962791234567?text=Hello%20there",
        "http://example.com/path",
        "HTTPS://Example.com/",
    };
    for (const char* link : links) {
        opened.clear();
        const QUrl url(QString::fromUtf8(link));
        EXPECT_TRUE(awaitTask(LinkLauncher::launchExternal(url))) << link;
        ASSERT_EQ(opened.size(), 1) << link;
        EXPECT_EQ(opened.front(), url) << link;
    }
}

TEST_F(LinkLauncherTest, TheSystemsAnswerIsPassedOn)
{
    openerAnswer = false;
    EXPECT_FALSE(awaitTask(LinkLauncher::launchExternal(QUrl(QStringLiteral("https://wa.me/962791234567")))));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(LinkLauncherTest, OtherLinksAreRefusedWithoutTrying)
{
    const char* links[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "whatsapp://send?phone=962791234567",
        "ftp://example.com/file",
        "mailto:someone@example.com",
        "data:text/html,<b>x</b>",
        "https://",
        "relative/path",
        "",
    };
    for (const char* link : links) {
        EXPECT_FALSE(awaitTask(LinkLauncher::launchExternal(QUrl(QString::fromUtf8(link))))) << link;
        EXPECT_FALSE(LinkLauncher::isLaunchable(QUrl(QString::fromUtf8(link)))) << link;
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST(LinkLauncherWithoutAWindowSystem, AnswersFalseInsteadOfFailing)
{
    // This test program has no graphical application, so the system opener
    // cannot open anything (and no browser starts).
    LinkLauncher::setOpener({});
    EXPECT_FALSE(awaitTask(LinkLauncher::launchExternal(QUrl(QStringLiteral("https://example.com/")))));
}
