/*
 * Checks which links LinkLauncher hands on: the fixture installs an opener that records each URL
 * and returns openerAnswer, so http and https links can be seen reaching it with its answer passed
 * back, while other schemes are refused before it is ever called. The last test clears the opener
 * and expects the default one to answer false in this program.
 */
#include "platform/launcher/link_launcher.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QList>

using platform::LinkLauncher;

namespace {

class LinkLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The opener records every URL it is given and answers whatever openerAnswer holds at the
        // time of the call.
        LinkLauncher::setOpener([this](const QUrl& url) {
            opened.append(url);
            return openerAnswer;
        });
    }
    // Clearing the opener puts the default back, so the recording lambda, which captures this
    // fixture, is not left behind for later tests.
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
        // Emptied per link, so the size check below counts only this link's call.
        opened.clear();
        const QUrl url(QString::fromUtf8(link));
        EXPECT_TRUE(olvex_test::await(LinkLauncher::launchExternal(url))) << link;
        ASSERT_EQ(opened.size(), 1) << link;
        EXPECT_EQ(opened.front(), url) << link;
    }
}

TEST_F(LinkLauncherTest, TheSystemsAnswerIsPassedOn)
{
    openerAnswer = false;
    EXPECT_FALSE(olvex_test::await(LinkLauncher::launchExternal(QUrl(QStringLiteral("https://wa.me/962791234567")))));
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
        EXPECT_FALSE(olvex_test::await(LinkLauncher::launchExternal(QUrl(QString::fromUtf8(link))))) << link;
        EXPECT_FALSE(LinkLauncher::isLaunchable(QUrl(QString::fromUtf8(link)))) << link;
    }
    // A refused link never reaches the opener, from launchExternal or isLaunchable.
    EXPECT_TRUE(opened.isEmpty());
}

TEST(LinkLauncherWithoutAWindowSystem, AnswersFalseInsteadOfFailing)
{
    // This test program has no graphical application, so the system opener
    // cannot open anything (and no browser starts).
    LinkLauncher::setOpener({});
    EXPECT_FALSE(olvex_test::await(LinkLauncher::launchExternal(QUrl(QStringLiteral("https://example.com/")))));
}
