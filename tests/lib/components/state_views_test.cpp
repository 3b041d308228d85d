/*
 * Tests the empty-state and error-state views and the start-aligned kit label, each inside a
 * LocalizedWindow that a test can switch between English and Arabic. Each test builds a widget,
 * puts it in the window's page through place(), and reads its labels by object name through
 * labelText(). Some tests then switch the language to see whether the text or alignment updates
 * without rebuilding the page. Empty-state texts must come through unchanged as plain text.
 * Error-state texts must be translated and follow a switch, and the retry button must run its
 * callback on each click.
 */
#include "widgets/labels.h"
#include "widgets/state_views.h"

#include "component_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

namespace {

// Returns "<missing>" instead of dereferencing null, so an absent or renamed label shows up as a
// failed string comparison rather than a crash.
QString labelText(const QWidget* view, const char* key)
{
    const auto* label = view->findChild<QLabel*>(QString::fromLatin1(key));
    return label != nullptr ? label->text() : QStringLiteral("<missing>");
}

// Gives the page a fresh vertical layout holding the view, then shows the window so the layout
// runs and width and centre are real. It is called once per window here. The template returns the
// caller's own type, so view-specific accessors stay usable.
template <class View>
View* place(LocalizedWindow& window, View* view)
{
    auto* layout = new QVBoxLayout(window.page());
    layout->addWidget(view);
    window.scope()->show();
    return view;
}

} // namespace

TEST(EmptyStateViewTest, ShowsTitleAndMessageExactlyAsPassed)
{
    // Each language gets a fresh window, and SCOPED_TRACE tags any failure with the language that
    // produced it.
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        LocalizedWindow window(arabic);
        auto* action = new QPushButton(QStringLiteral("New patient"));
        auto* view =
            place(window, new EmptyStateView(QStringLiteral("group"), QStringLiteral("No patients yet"),
                                             QStringLiteral("<i>Create</i> the first patient profile."), action));
        // Not translated, and markup stays text.
        EXPECT_EQ(labelText(view, "empty-state-title"), QStringLiteral("No patients yet"));
        EXPECT_EQ(labelText(view, "empty-state-message"), QStringLiteral("<i>Create</i> the first patient profile."));
        // With PlainText format the "<i>" tags appear literally instead of being rendered as
        // italics.
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("empty-state-message"))->textFormat(), Qt::PlainText);
        EXPECT_EQ(view->action(), action);
        EXPECT_TRUE(action->isVisible());
        // Centred, at most 420 px wide.
        auto* content = view->findChild<QWidget*>(QStringLiteral("empty-state-content"));
        EXPECT_LE(content->width(), 420);
        // The 2 px tolerance covers integer rounding of the two centres, for example an odd view
        // width.
        EXPECT_NEAR(content->geometry().center().x(), view->width() / 2, 2);
        // Switching after construction, while the title stays the same, shows that the empty state
        // is not retranslated on a language change.
        window.setArabic(!arabic);
        EXPECT_EQ(labelText(view, "empty-state-title"), QStringLiteral("No patients yet"));
    }
}

TEST(ErrorStateViewTest, TranslatesItsTextsAndRetries)
{
    struct Case {
        bool arabic;
        // When null, the expected message is the Arabic table's translation rather than a literal.
        const char* message; // null: the table's text
        const char* button;
    };
    // The English case expects the source text unchanged. The Arabic case compares against
    // AppLocalizations and also requires a difference from the source, so a missing table entry
    // fails.
    const Case cases[] = {
        {false, "Check your connection and try again.", "Try again"},
        {true, nullptr, "حاول مرة أخرى"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arabic ? "ar" : "en");
        LocalizedWindow window(c.arabic);
        int retries = 0;
        auto* view = place(window, new ErrorStateView(QStringLiteral("Patients couldn't be loaded"),
                                                      QStringLiteral("Check your connection and try again."),
                                                      [&retries] { ++retries; }));
        // A separate AppLocalizations for the same language supplies the expected title, so the
        // test does not hard-code the translation.
        const AppLocalizations l10n(c.arabic ? QStringLiteral("ar") : QStringLiteral("en"));
        EXPECT_EQ(labelText(view, "empty-state-title"), l10n.text(QStringLiteral("Patients couldn't be loaded")));
        if (c.message != nullptr) {
            EXPECT_EQ(labelText(view, "empty-state-message"), QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(labelText(view, "empty-state-message"),
                      l10n.text(QStringLiteral("Check your connection and try again.")));
            EXPECT_NE(labelText(view, "empty-state-message"), QStringLiteral("Check your connection and try again."));
        }
        EXPECT_EQ(view->icon(), QStringLiteral("cloud_off"));

        auto* retry = view->findChild<QPushButton*>(QStringLiteral("error-state-retry"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(retry->property("variant").toString(), QStringLiteral("outlined"));
        // Two clicks must leave the counter at 2, which proves the callback runs on each click and
        // not only once.
        QTest::mouseClick(retry, Qt::LeftButton);
        QTest::mouseClick(retry, Qt::LeftButton);
        EXPECT_EQ(retries, 2);
    }
}

TEST(ErrorStateViewTest, FollowsALanguageChange)
{
    LocalizedWindow window(false);
    // The braces pass an empty callback, which the click at the end of the test exercises.
    auto* view = place(window, new ErrorStateView(QStringLiteral("Feedback couldn't be loaded"),
                                                  QStringLiteral("Check your connection and try again."), {}));
    // The view was built in English, so the Arabic title and button below can only come from
    // retranslating on the switch.
    window.setArabic(true);
    const AppLocalizations arabic(QStringLiteral("ar"));
    EXPECT_EQ(labelText(view, "empty-state-title"), arabic.text(QStringLiteral("Feedback couldn't be loaded")));
    EXPECT_EQ(view->retryButton()->text(), QStringLiteral("حاول مرة أخرى"));
    // A retry without a callback does nothing.
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
}

// A kit label that starts at the start edge keeps doing so after a switch of
// language: a card's title moves to the right in Arabic and back in English
// without the page being rebuilt.
TEST(StartAlignedLabelTest, FollowsTheDirectionOnEverySwitch)
{
    LocalizedWindow window(false);
    auto* layout = new QVBoxLayout(window.page());
    QLabel* title = titleLabel(QStringLiteral("Clinic profile"), window.page());
    layout->addWidget(title);
    window.scope()->show();
    // Masking keeps only the horizontal bits, so vertical flags such as AlignVCenter cannot affect
    // the check.
    const auto horizontal = [&] { return title->alignment() & Qt::AlignHorizontal_Mask; };
    EXPECT_TRUE(horizontal() & Qt::AlignLeft);
    window.setArabic(true);
    EXPECT_TRUE(horizontal() & Qt::AlignRight);
    window.setArabic(false);
    EXPECT_TRUE(horizontal() & Qt::AlignLeft);
    // Asking twice installs one follower, not two.
    alignToStart(title);
    // A second alignToStart call must leave the label still following the next switch.
    window.setArabic(true);
    EXPECT_TRUE(horizontal() & Qt::AlignRight);
}
