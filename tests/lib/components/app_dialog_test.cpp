/*
 * These tests check that a dialog built from a line edit, an OK button and a close button opens
 * inside the test window, keeps the keyboard focus, and returns the focus to the field that opened
 * it. SetUp builds a localized window with a focused "opener" field. open() builds the dialog on
 * that field and starts the run coroutine, which awaits runDialog and writes the result into a
 * shared DialogOutcome. Each test then drives the dialog through the real event loop and polls
 * outcome->done to learn when the dialog has finished.
 */
#include "widgets/app_dialog.h"

#include "component_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using components_test::LocalizedWindow;
using olvex_test::processEventsUntil;

namespace {

// The running coroutine and the test body both hold this through a shared_ptr, so it stays alive
// until the later of the two lets go.
struct DialogOutcome {
    bool done = false;
    // Stays -1 until the awaited dialog result is stored, so a check that runs too early cannot
    // read a real result.
    int result = -1;
};

// The test never awaits the task this returns; it learns of completion only through outcome->done.
// The result is stored before done is set, so a test that sees done also sees the result.
QCoro::Task<void> run(AppDialog* dialog, std::shared_ptr<DialogOutcome> outcome)
{
    auto task = runDialog(dialog);
    outcome->result = co_await std::move(task);
    outcome->done = true;
}

// A dialog with a line edit, an OK button and a close button.
AppDialog* makeDialog(QWidget* context)
{
    auto* dialog = new AppDialog(context, QStringLiteral("test-dialog"));
    auto* layout = new QVBoxLayout(dialog);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("test-dialog-field"));
    layout->addWidget(field);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("test-dialog-ok"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &AppDialog::accept);
    layout->addWidget(ok);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("test-dialog-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &AppDialog::reject);
    layout->addWidget(close);
    return dialog;
}

// The tests compare this count before and after opening, to prove the dialog opens no top-level
// window of its own. Visible QTipLabel widgets are left out, so a tooltip that appears or vanishes
// does not change the count.
int visibleWindows()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->inherits("QTipLabel"))
            ++count;
    return count;
}

class AppDialogTest : public ::testing::Test {
protected:
    // The window must be active and the opener must hold the focus before each test. The tests
    // later check that closing the dialog hands the focus back to this field, which proves nothing
    // unless the field had it first.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(m_window.page());
        m_opener = new QLineEdit(m_window.page());
        m_opener->setObjectName(QStringLiteral("opener"));
        layout->addWidget(m_opener);
        m_window.scope()->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.scope()));
        m_opener->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return m_opener->hasFocus(); }));
    }

    // Opens the dialog from the focused field.
    AppDialog* open(std::shared_ptr<DialogOutcome> outcome)
    {
        AppDialog* dialog = makeDialog(m_opener);
        run(dialog, std::move(outcome));
        return dialog;
    }

    LocalizedWindow m_window{false};
    QLineEdit* m_opener = nullptr;
};

} // namespace

TEST_F(AppDialogTest, OpensInsideTheWindowAndEveryWayOfClosingGivesTheFocusBack)
{
    const struct {
        const char* name;
        std::function<void(AppDialog*)> close;
        int result;
    } cases[] = {
        {"Escape",
         [](AppDialog* d) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             (void)d;
         },
         AppDialog::Rejected},
        // A click through the window where the opener lies lands on the barrier.
        {"barrier click",
         [](AppDialog* d) { QTest::mouseClick(d->window()->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20)); },
         AppDialog::Rejected},
        {"close button",
         [](AppDialog* d) {
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("test-dialog-close")), Qt::LeftButton);
         },
         AppDialog::Rejected},
        {"OK",
         [](AppDialog* d) {
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("test-dialog-ok")), Qt::LeftButton);
         },
         AppDialog::Accepted},
    };
    // Each case opens a fresh dialog and waits, at the end, until it is gone from the widget tree.
    // The findChild checks of the next case therefore cannot find the previous case's dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int windowsBefore = visibleWindows();
        auto outcome = std::make_shared<DialogOutcome>();
        AppDialog* dialog = open(outcome);
        ASSERT_TRUE(processEventsUntil([&] { return dialog->isVisible(); }));

        // Inside the window, over everything in it; no window of its own.
        EXPECT_EQ(dialog->window(), m_window.scope());
        EXPECT_EQ(visibleWindows(), windowsBefore);
        EXPECT_EQ(m_window.scope()->findChild<AppDialog*>(QStringLiteral("test-dialog")), dialog);
        // The overlay has to cover the whole window, so the barrier click at (20, 20) lands on it
        // and not on the opener.
        EXPECT_EQ(dialog->overlay()->geometry(), m_window.scope()->rect());
        // The focus moved into the dialog; Tab stays there.
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        // The dialog has three focusable widgets, so four Tabs wrap past the last one at least
        // once. That shows the focus cycles inside the dialog and does not leave it.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        // Keys go to the dialog, never to the page behind it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        // The opener is behind the dialog, so if it is still empty, the typed key reached no
        // widget of the page.
        EXPECT_TRUE(m_opener->text().isEmpty());

        c.close(dialog);
        ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->result, c.result);
        EXPECT_TRUE(m_opener->hasFocus());
        // Waiting for the dialog to be removed from the window, rather than only for a result,
        // ensures it is deleted as well as closed.
        EXPECT_TRUE(processEventsUntil(
            [&] { return m_window.scope()->findChild<AppDialog*>(QStringLiteral("test-dialog")) == nullptr; }));
    }
}

TEST_F(AppDialogTest, StaysOpenAgainstEscapeAndTheBarrierWhileNotDismissible)
{
    auto outcome = std::make_shared<DialogOutcome>();
    AppDialog* dialog = open(outcome);
    // The flag is set before the dialog becomes visible, so both dismissal attempts below meet a
    // dialog that already refuses them.
    dialog->setDismissible(false);
    ASSERT_TRUE(processEventsUntil([&] { return dialog->isVisible(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(dialog->overlay(), Qt::LeftButton, {}, QPoint(5, 5));
    // Gives a dismissal that would be handled later in the event loop time to happen, before the
    // test checks that nothing completed.
    olvex_test::processEventsFor(50);
    EXPECT_FALSE(outcome->done);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("test-dialog-ok")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->result, AppDialog::Accepted);
}

TEST_F(AppDialogTest, CompletesWithoutAResultWhenTheWindowGoesAway)
{
    auto outcome = std::make_shared<DialogOutcome>();
    AppDialog* dialog = open(outcome);
    ASSERT_TRUE(processEventsUntil([&] { return dialog->isVisible(); }));
    // Destroying the scope also removes the open dialog. The awaited task must still finish and
    // report Rejected, rather than hang.
    m_window.destroy();
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->result, AppDialog::Rejected);
}
