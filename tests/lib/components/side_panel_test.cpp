/*
 * Tests showSidePanel and the widgets used inside side panels. showSidePanel puts an overlay over
 * the window with a barrier and a sheet that slides in from the right. It builds the content with
 * a SidePanelHandle and completes its task with the value the content closes with, or with nullopt
 * when the panel is dismissed. Tests start that task through runInto, so it runs in the background
 * while they click and type. They find the overlay and its parts by object name, and use
 * processEventsUntil to wait for the slide to settle or for the outcome to arrive. The last tests
 * cover SidePanelScaffold's footer layout, InlineMessage and PanelSectionLabel, and Tab focus kept
 * inside an open panel.
 */
#include "widgets/side_panel.h"

#include "component_test_support.h"
#include "core/errors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

using components_test::LocalizedWindow;
using olvex_test::processEventsUntil;

using namespace std::chrono_literals;

namespace {

// Runs a task in the background and keeps its outcome.
template <class T>
struct Outcome {
    // Set only after the awaited task returns a value; if the task throws, done stays false.
    bool done = false;
    // For an optional result this starts as nullopt, so only done tells a finished dismissal from
    // a task still running.
    T value{};
};

// The caller does not await this, so the test goes on while the panel is open and later polls
// outcome->done.
template <class T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

// The overlay's object name is "side-panel"; this returns null when no panel is open.
QWidget* findPanel(QWidget* root)
{
    return root->findChild<QWidget*>(QStringLiteral("side-panel"));
}

// A patient-form-like panel: the Save button closes with "saved", the close
// button without a result.
QWidget* makeFormPanel(SidePanelHandle<QString> panel)
{
    auto* save = new QPushButton(QStringLiteral("Save changes"));
    save->setObjectName(QStringLiteral("form-save"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("form-cancel"));
    // The handle is captured by value. Copies act on the same panel, so the save button, the
    // cancel button and the close callback all close the one panel.
    QObject::connect(save, &QPushButton::clicked, save, [panel] { panel.close(QStringLiteral("saved")); });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [panel] { panel.close(); });
    auto* body = new QLabel(QStringLiteral("Form body"));
    body->setObjectName(QStringLiteral("form-body"));
    // The footer buttons are given in the order cancel, then save, followed by the close callback
    // and the close button's text.
    return new SidePanelScaffold(
        QStringLiteral("Edit patient"), QStringLiteral("Update the patient profile and contact details."), body,
        {cancel, save}, [panel] { panel.close(); }, QStringLiteral("Close"));
}

// Pairs the task's outcome with the overlay found right after the task starts.
struct OpenPanel {
    std::shared_ptr<Outcome<std::optional<QString>>> outcome = std::make_shared<Outcome<std::optional<QString>>>();
    QWidget* overlay = nullptr;
};

OpenPanel openFormPanel(LocalizedWindow& window)
{
    OpenPanel open;
    // The overlay already exists when the started task first suspends, so findPanel finds it
    // straight away.
    runInto(showSidePanel<QString>(window.page(), QStringLiteral("Close patient form"), makeFormPanel), open.outcome);
    open.overlay = findPanel(window.scope());
    return open;
}

void waitUntilSettled(QWidget* overlay)
{
    auto* sheet = overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
    ASSERT_NE(sheet, nullptr);
    // The sheet has settled once its right edge is the overlay's last pixel column, width - 1,
    // which means the slide-in has ended.
    ASSERT_TRUE(processEventsUntil([&] { return sheet->geometry().right() == overlay->width() - 1; }));
}

class SidePanelTest : public ::testing::Test {
protected:
    // Each test starts with the window already shown.
    void SetUp() override { m_window.scope()->show(); }
    LocalizedWindow m_window{false};
};

} // namespace

TEST_F(SidePanelTest, CompletesWithTheResultTheContentClosesWith)
{
    OpenPanel open = openFormPanel(m_window);
    ASSERT_NE(open.overlay, nullptr);
    EXPECT_TRUE(open.overlay->isVisible());
    // Over the whole window, above the page.
    EXPECT_EQ(open.overlay->geometry(), m_window.scope()->rect());
    // It starts one panel width to the right, outside the window, and eases in.
    auto* sheet = open.overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
    // Before any events run, the sheet's x equals the overlay's width, which puts it just past the
    // right edge.
    EXPECT_EQ(sheet->x(), open.overlay->width());
    auto* slide = open.overlay->findChild<QPropertyAnimation*>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::OutCubic);
    waitUntilSettled(open.overlay);

    // A QPointer becomes null when the overlay is deleted, so the test can wait for its removal
    // without keeping a dangling pointer.
    QPointer<QWidget> overlay = open.overlay;
    QTest::mouseClick(open.overlay->findChild<QPushButton*>(QStringLiteral("form-save")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
    EXPECT_EQ(open.outcome->value, std::optional<QString>(QStringLiteral("saved")));
    // The panel slides out and goes away.
    EXPECT_TRUE(processEventsUntil([&] { return overlay.isNull(); }));
}

TEST_F(SidePanelTest, EveryWayOfDismissingCompletesWithoutAResult)
{
    struct Case {
        const char* name;
        std::function<void(QWidget* overlay)> dismiss;
    };
    const Case cases[] = {
        {"barrier click",
         [](QWidget* overlay) {
             // Clicks the barrier, the area around the sheet, not the sheet itself.
             QTest::mouseClick(overlay->findChild<QWidget*>(QStringLiteral("side-panel-barrier")), Qt::LeftButton, {},
                               QPoint(20, 20));
         }},
        {"close button",
         [](QWidget* overlay) {
             QTest::mouseClick(overlay->findChild<QToolButton*>(QStringLiteral("side-panel-close")), Qt::LeftButton);
         }},
        {"Escape in a field of the panel",
         [](QWidget* overlay) {
             QTest::keyClick(overlay->findChild<QWidget*>(QStringLiteral("form-body")), Qt::Key_Escape);
         }},
        {"content's cancel",
         [](QWidget* overlay) {
             QTest::mouseClick(overlay->findChild<QPushButton*>(QStringLiteral("form-cancel")), Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPanel open = openFormPanel(m_window);
        ASSERT_NE(open.overlay, nullptr);
        waitUntilSettled(open.overlay);
        QPointer<QWidget> overlay = open.overlay;
        c.dismiss(open.overlay);
        ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
        // Each way of dismissing completes with nullopt, never with a value, and the overlay is
        // then removed.
        EXPECT_EQ(open.outcome->value, std::nullopt);
        ASSERT_TRUE(processEventsUntil([&] { return overlay.isNull(); }));
    }
}

TEST_F(SidePanelTest, ClickOnThePanelItselfKeepsItOpen)
{
    OpenPanel open = openFormPanel(m_window);
    waitUntilSettled(open.overlay);
    auto* sheet = open.overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
    // Clicks the middle of the sheet, then runs 50 ms of events so that a dismissal, if one were
    // triggered, would have time to show.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, sheet->height() / 2));
    olvex_test::processEventsFor(50);
    EXPECT_FALSE(open.outcome->done);
    QTest::mouseClick(open.overlay->findChild<QPushButton*>(QStringLiteral("form-save")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
}

TEST_F(SidePanelTest, NotDismissibleWhileTheContentSaysSo)
{
    auto outcome = std::make_shared<Outcome<std::optional<QString>>>();
    // Starts empty and is filled in by the builder. Because copies act on the same panel, the test
    // can steer the panel from outside.
    SidePanelHandle<QString> handle;
    runInto(showSidePanel<QString>(m_window.page(), QStringLiteral("Close patient form"),
                                   [&](SidePanelHandle<QString> panel) {
                                       handle = panel;
                                       return makeFormPanel(panel);
                                   }),
            outcome);
    QWidget* overlay = findPanel(m_window.scope());
    waitUntilSettled(overlay);
    // While the panel is not dismissible, neither the barrier click nor Escape closes it.
    handle.setDismissible(false);
    QTest::mouseClick(overlay->findChild<QWidget*>(QStringLiteral("side-panel-barrier")), Qt::LeftButton, {},
                      QPoint(20, 20));
    QTest::keyClick(overlay, Qt::Key_Escape);
    olvex_test::processEventsFor(50);
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(handle.isOpen());

    handle.setDismissible(true);
    QTest::keyClick(overlay, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_FALSE(handle.isOpen());
    // Closing again through a kept handle does nothing.
    handle.close(QStringLiteral("late"));
    EXPECT_EQ(outcome->value, std::nullopt);
}

TEST(SidePanelWidth, FullWidthBelow560AndOtherwise520AtTheRightEdge)
{
    struct Case {
        int windowWidth;
        int panelWidth;
    };
    for (const bool arabic : {false, true}) {
        // Below 560 the sheet fills the window: 559 gives 559 at x 0. From 560 up it is 520 wide
        // at the right edge: 560 gives x 40, and 1280 gives x 760. Both languages place it on the
        // right.
        for (const Case c : {Case{559, 559}, Case{560, 520}, Case{1280, 520}, Case{320, 320}}) {
            SCOPED_TRACE(testing::Message() << c.windowWidth << (arabic ? " ar" : " en"));
            LocalizedWindow window(arabic, QSize(c.windowWidth, 640));
            window.scope()->show();
            OpenPanel open = openFormPanel(window);
            ASSERT_NE(open.overlay, nullptr);
            waitUntilSettled(open.overlay);
            auto* sheet = open.overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
            EXPECT_EQ(sheet->geometry(), QRect(c.windowWidth - c.panelWidth, 0, c.panelWidth, 640));
            // Escape closes each panel so that the next case starts without one.
            QTest::keyClick(open.overlay, Qt::Key_Escape);
            ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
        }
    }
}

TEST_F(SidePanelTest, FollowsTheWindowWhenItIsResized)
{
    OpenPanel open = openFormPanel(m_window);
    waitUntilSettled(open.overlay);
    // 540 is below 560, so the sheet fills the window. At 900 it is 520 wide at x 900 - 520 = 380.
    // Both are checked right after the resize, without running events first.
    m_window.scope()->resize(540, 500);
    auto* sheet = open.overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
    EXPECT_EQ(open.overlay->geometry(), QRect(0, 0, 540, 500));
    EXPECT_EQ(sheet->geometry(), QRect(0, 0, 540, 500));
    m_window.scope()->resize(900, 500);
    EXPECT_EQ(sheet->geometry(), QRect(380, 0, 520, 500));
    QTest::keyClick(open.overlay, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
}

TEST(SidePanelWindow, ClosingTheWindowCompletesWithoutAResult)
{
    LocalizedWindow window(false);
    window.scope()->show();
    OpenPanel open = openFormPanel(window);
    ASSERT_NE(open.overlay, nullptr);
    // Destroying the window ends the panel's task with nullopt instead of leaving it pending.
    window.destroy();
    ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
    EXPECT_EQ(open.outcome->value, std::nullopt);
}

TEST(SidePanelWindow, BarrierLabelAndFrameTextsFollowTheLanguage)
{
    LocalizedWindow window(true);
    window.scope()->show();
    OpenPanel open = openFormPanel(window);
    ASSERT_NE(open.overlay, nullptr);
    auto* barrier = open.overlay->findChild<QWidget*>(QStringLiteral("side-panel-barrier"));
    auto* title = open.overlay->findChild<QLabel*>(QStringLiteral("side-panel-title"));
    auto* subtitle = open.overlay->findChild<QLabel*>(QStringLiteral("side-panel-subtitle"));
    auto* close = open.overlay->findChild<QToolButton*>(QStringLiteral("side-panel-close"));
    // The expected Arabic texts come from AppLocalizations rather than being written out, except
    // for the close button's tooltip.
    const AppLocalizations arabic(QStringLiteral("ar"));
    EXPECT_EQ(barrier->accessibleName(), arabic.text(QStringLiteral("Close patient form")));
    // The Arabic text must differ from the English, so a missing translation fails the test.
    EXPECT_NE(barrier->accessibleName(), QStringLiteral("Close patient form"));
    EXPECT_EQ(title->text(), arabic.text(QStringLiteral("Edit patient")));
    EXPECT_EQ(subtitle->text(), arabic.text(QStringLiteral("Update the patient profile and contact details.")));
    EXPECT_EQ(close->toolTip(), QStringLiteral("إغلاق"));
    EXPECT_EQ(open.overlay->layoutDirection(), Qt::RightToLeft);

    // Switching the language updates an open panel's texts without reopening it.
    window.setArabic(false);
    EXPECT_EQ(barrier->accessibleName(), QStringLiteral("Close patient form"));
    EXPECT_EQ(title->text(), QStringLiteral("Edit patient"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    QTest::keyClick(open.overlay, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return open.outcome->done; }));
}

TEST(SidePanelArguments, NullContextOrEmptyBuilderFailInsideTheTask)
{
    // Both bad arguments surface as ArgumentError when the task is awaited, not when showSidePanel
    // is called.
    EXPECT_THROW(
        olvex_test::await(
            showSidePanel(nullptr, QStringLiteral("Close"), [](SidePanelHandle<void>) { return new QWidget; }), 10s),
        ArgumentError);
    LocalizedWindow window(false);
    EXPECT_THROW(olvex_test::await(showSidePanel(window.page(), QStringLiteral("Close"),
                                                 [](SidePanelHandle<void>) -> QWidget* { return nullptr; }),
                                   10s),
                 ArgumentError);
    // A builder that returns null leaves no overlay behind.
    EXPECT_EQ(findPanel(window.scope()), nullptr);
}

TEST(SidePanelScaffoldLayout, ActionsWrapAtTheEndAndTheFooterHidesWithoutThem)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        LocalizedWindow window(arabic, QSize(520, 600));
        auto* first = new QPushButton(QStringLiteral("Cancel"));
        auto* second = new QPushButton(QStringLiteral("Create patient"));
        // No subtitle and no close callback; the empty subtitle keeps its label hidden.
        auto* scaffold = new SidePanelScaffold(QStringLiteral("New patient"), {}, new QWidget, {first, second}, {});
        auto* layout = new QVBoxLayout(window.page());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scaffold);
        window.scope()->show();
        QCoreApplication::processEvents();

        auto* footer = scaffold->findChild<QWidget*>(QStringLiteral("side-panel-footer"));
        ASSERT_TRUE(footer->isVisible());
        EXPECT_FALSE(scaffold->findChild<QLabel*>(QStringLiteral("side-panel-subtitle"))->isVisible());
        EXPECT_EQ(first->y(), second->y());
        if (!arabic) {
            // Left to right: the second button's right edge is 24 px in from the footer's right
            // edge, with 12 px between the buttons. In Arabic the row is mirrored, so the second
            // button sits at x 24.
            EXPECT_EQ(second->geometry().right(), footer->width() - 1 - 24);
            EXPECT_EQ(second->x() - first->geometry().right() - 1, 12);
        } else {
            EXPECT_EQ(second->x(), 24);
            EXPECT_EQ(first->x() - second->geometry().right() - 1, 12);
        }

        // Too narrow for one row: the second button goes to a row below, 8 px apart.
        window.scope()->resize(first->sizeHint().width() + 60, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 8);
    }

    // With no actions, the footer is hidden.
    auto* bare = new SidePanelScaffold(QStringLiteral("Title"), QStringLiteral("Sub"), new QWidget, {}, {});
    bare->show();
    EXPECT_FALSE(bare->findChild<QWidget*>(QStringLiteral("side-panel-footer"))->isVisible());
    delete bare;
}

TEST(InlineMessageTest, StylesTranslationAndPlainText)
{
    LocalizedWindow window(true);
    auto* layout = new QVBoxLayout(window.page());
    auto* error = InlineMessage::error(QStringLiteral("Use 500 characters or fewer."));
    auto* info = InlineMessage::information(QStringLiteral("<b>Not</b> markup"));
    auto* heading = new PanelSectionLabel(QStringLiteral("Personal information"));
    layout->addWidget(heading);
    layout->addWidget(error);
    layout->addWidget(info);
    window.scope()->show();

    // Each kind of message has its own fixed text colour, background colour and icon name.
    EXPECT_EQ(error->color(), QColor(0xBA, 0x1A, 0x1A));
    EXPECT_EQ(error->backgroundColor(), QColor(0xFF, 0xF1, 0xF2));
    EXPECT_EQ(error->icon(), QStringLiteral("error"));
    EXPECT_EQ(info->color(), QColor(0x2F, 0x5D, 0xA8));
    EXPECT_EQ(info->backgroundColor(), QColor(0xEA, 0xF1, 0xFB));
    EXPECT_EQ(info->icon(), QStringLiteral("info"));

    const AppLocalizations arabic(QStringLiteral("ar"));
    EXPECT_EQ(error->text(), arabic.text(QStringLiteral("Use 500 characters or fewer.")));
    EXPECT_NE(error->text(), QStringLiteral("Use 500 characters or fewer."));
    EXPECT_EQ(heading->text(), arabic.text(QStringLiteral("Personal information")));
    auto* infoText = info->findChild<QLabel*>(QStringLiteral("inline-message-text"));
    // Plain text format, so the markup is shown as written and not rendered.
    EXPECT_EQ(infoText->textFormat(), Qt::PlainText);
    EXPECT_EQ(infoText->text(), QStringLiteral("<b>Not</b> markup"));
    // The message fills the page's width less the layout's left and right margins.
    EXPECT_EQ(info->width(), window.page()->contentsRect().width() - layout->contentsMargins().left() -
                                 layout->contentsMargins().right());

    window.setArabic(false);
    EXPECT_EQ(error->text(), QStringLiteral("Use 500 characters or fewer."));
    EXPECT_EQ(heading->text(), QStringLiteral("Personal information"));
}

TEST(SidePanelFocus, TabStaysInsideTheOpenPanel)
{
    LocalizedWindow window(false);
    auto* pageField = new QLineEdit(window.page());
    pageField->setObjectName(QStringLiteral("page-field"));
    window.scope()->show();
    window.scope()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.scope()));
    pageField->setFocus();

    auto outcome = std::make_shared<Outcome<std::optional<QString>>>();
    runInto(showSidePanel<QString>(window.page(), QStringLiteral("Close patient form"),
                                   [](SidePanelHandle<QString> panel) {
                                       auto* body = new QWidget;
                                       auto* form = new QVBoxLayout(body);
                                       auto* first = new QLineEdit;
                                       first->setObjectName(QStringLiteral("first"));
                                       // A spin box is one stop: its inner editor hands
                                       // the focus back to it.
                                       auto* count = new QSpinBox;
                                       count->setObjectName(QStringLiteral("count"));
                                       auto* second = new QLineEdit;
                                       second->setObjectName(QStringLiteral("second"));
                                       form->addWidget(first);
                                       form->addWidget(count);
                                       form->addWidget(second);
                                       // Focused once the panel shows it.
                                       QTimer::singleShot(0, first, [first] { first->setFocus(); });
                                       return new SidePanelScaffold(QStringLiteral("New patient"), {}, body, {},
                                                                    [panel] { panel.close(); });
                                   }),
            outcome);
    QWidget* overlay = findPanel(window.scope());
    auto* first = overlay->findChild<QLineEdit*>(QStringLiteral("first"));
    auto* second = overlay->findChild<QLineEdit*>(QStringLiteral("second"));
    auto* close = overlay->findChild<QToolButton*>(QStringLiteral("side-panel-close"));
    // The field the content focused has the focus, not the page.
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == first; }));

    QSet<QWidget*> visited;
    // Six Tabs are more than the panel's stops (first, count, second and maybe close), so the
    // focus would have to leave the panel if it could.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.insert(QApplication::focusWidget());
    }
    EXPECT_FALSE(visited.contains(pageField));
    EXPECT_TRUE(visited.contains(first));
    EXPECT_TRUE(visited.contains(overlay->findChild<QSpinBox*>(QStringLiteral("count"))));
    EXPECT_TRUE(visited.contains(second));
    // The close button is expected among the stops only if its focus policy accepts Tab.
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus ? visited.contains(close) : true);

    // Escape from a field closes the panel and gives the focus back.
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    // The focus returns to the page field that had it before the panel opened.
    EXPECT_EQ(QApplication::focusWidget(), pageField);
}
