// The mouse wheel over every value control of every page and panel, turned
// up and down: without keyboard focus the control keeps its value and the
// page scrolls under it; with focus the wheel changes the value.

#include "controls_test_support.h"

#include "widgets/control_rules.h"

#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

using controls_test::ControlsFixture;
using controls_test::isValueControl;
using controls_test::turnWheel;
using controls_test::valueOf;

class WheelTest : public ControlsFixture {
protected:
    // Brings the control into view, with room above and below, so the
    // pointer rests on it.
    static void bringIntoView(QWidget* control)
    {
        for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(control, 0, 120);
                break;
            }
        }
        QCoreApplication::processEvents();
    }

    // Whether the wheel in this direction can still move the bar.
    static bool canScroll(const QScrollBar* bar, int delta)
    {
        return delta < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum();
    }

    // Checks the control without and then with focus; returns whether it
    // scrolled its page at least once.
    void check(const QString& page, QWidget* control)
    {
        const std::string where = page.toStdString() + ": " + control->objectName().toStdString();
        EXPECT_TRUE(followsWheelRule(control)) << where;
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        for (const int delta : {-120, 120}) {
            bringIntoView(control);
            QAbstractScrollArea* area = controls_test::scrollingAncestor(control);
            const QString before = valueOf(control);
            const int scrolledBefore = area ? area->verticalScrollBar()->value() : 0;
            const bool scrolls = area != nullptr && canScroll(area->verticalScrollBar(), delta);
            turnWheel(control, delta);
            EXPECT_EQ(valueOf(control).toStdString(), before.toStdString())
                << where << " changed by the wheel without focus, delta " << delta;
            EXPECT_FALSE(control->hasFocus()) << where << " took the focus from the wheel";
            if (scrolls) {
                EXPECT_NE(area->verticalScrollBar()->value(), scrolledBefore)
                    << where << ": the page did not scroll, delta " << delta;
                ++m_scrolled;
            }
        }

        // With focus, the wheel is the control's: a turn towards a value
        // that exists changes it, and the turn back restores it.
        bringIntoView(control);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << where;
        int delta = -120;
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            if (box->count() < 2)
                return;
            delta = box->currentIndex() >= box->count() - 1 ? 120 : -120;
        }
        const QString before = valueOf(control);
        turnWheel(control, delta);
        EXPECT_NE(valueOf(control).toStdString(), before.toStdString()) << where << " ignored the wheel with focus";
        turnWheel(control, -delta);
        EXPECT_EQ(valueOf(control).toStdString(), before.toStdString()) << where << " did not turn back";
        control->clearFocus();
    }

    int m_scrolled = 0;
};

TEST_P(WheelTest, TheWheelChangesAValueOnlyWithFocusAndElseScrollsThePage)
{
    putPatient(QStringLiteral("p-w1"), QStringLiteral("Bella"), QStringLiteral("Hart"),
               QStringLiteral("+962791234567"));
    openWorkspace();
    ASSERT_FALSE(HasFatalFailure());

    QStringList pagesWithControls;
    int checked = 0;
    visitEverySurface([&](const QString& page, QWidget* region) {
        for (QWidget* widget : region->findChildren<QWidget*>()) {
            if (!isValueControl(widget) || !widget->isVisible() || !widget->isEnabled())
                continue;
            check(page, widget);
            ++checked;
            if (!pagesWithControls.contains(page))
                pagesWithControls << page;
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    // The drop-downs of the settings page, the booking panel and the
    // feedback page were all met, and some scrolled their page.
    for (const char* page : {"settings", "booking-panel", "feedback"})
        EXPECT_TRUE(pagesWithControls.contains(QLatin1String(page))) << page;
    EXPECT_GE(checked, 6);
    EXPECT_GT(m_scrolled, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, WheelTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
