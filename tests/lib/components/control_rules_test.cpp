// The kit's rules for how controls answer a person: the time field in both
// languages and with typed digits, Enter on buttons and in dialogs, and the
// picture at the start of a text field.

#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/control_rules.h"
#include "widgets/time_field.h"

#include "component_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

namespace {

// The field's text without the invisible direction marks.
QString shown(const TimeField* field)
{
    QString text = field->text();
    text.remove(QChar(0x200E));
    return text;
}

struct TimeCase {
    bool arabic;
    TimeField::Clock clock;
    QTime start;
    const char* typed;
    const char* before;
    const char* after;
};

} // namespace

// The field reads as the clinic's clock does in both languages, starts in the
// hours when it takes the focus, and typed digits fill hours then minutes.
TEST(TimeFieldTest, ReadsLeftToRightAndTypedDigitsFillHoursThenMinutes)
{
    const TimeCase cases[] = {
        {false, TimeField::Clock::twelveHour, QTime(10, 0), "1130", "10:00 AM", "11:30 AM"},
        {true, TimeField::Clock::twelveHour, QTime(10, 0), "1130", "10:00 ص", "11:30 ص"},
        {true, TimeField::Clock::twelveHour, QTime(9, 30), "0415", "09:30 ص", "04:15 ص"},
        {false, TimeField::Clock::twentyFourHour, QTime(16, 0), "0745", "16:00", "07:45"},
        {true, TimeField::Clock::twentyFourHour, QTime(16, 0), "2205", "16:00", "22:05"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(std::string(c.arabic ? "Arabic " : "English ") + c.typed);
        LocalizedWindow window(c.arabic, QSize(400, 200));
        auto* layout = new QVBoxLayout(window.page());
        auto* before = new QLineEdit(window.page());
        auto* field = new TimeField(c.start, c.clock, window.page());
        layout->addWidget(before);
        layout->addWidget(field);
        window.scope()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.scope()));
        window.scope()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.scope()));

        EXPECT_EQ(shown(field).toStdString(), std::string(c.before));
        EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
        // The digits come first on the left even inside a right-to-left page.
        EXPECT_TRUE(shown(field).at(0).isDigit());

        // As a dialog gives it the focus when it opens.
        field->setFocus(Qt::PopupFocusReason);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->currentSection(), QDateTimeEdit::HourSection);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(shown(field).toStdString(), std::string(c.after));

        // From Tab too; Up changes the hours, not the day period.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->currentSection(), QDateTimeEdit::HourSection);
        const QTime typed = field->time();
        QTest::keyClick(field, Qt::Key_Up);
        EXPECT_EQ(field->time(), typed.addSecs(3600));
    }
}

// Enter presses a focused button of any kind, as Space does.
TEST(ControlRulesTest, EnterAndSpacePressAFocusedButton)
{
    LocalizedWindow window(false, QSize(400, 200));
    auto* layout = new QVBoxLayout(window.page());
    auto* push = primaryButton(QStringLiteral("push"), QStringLiteral("Save changes"), {}, window.page());
    auto* tool = iconButton(QStringLiteral("tool"), QStringLiteral("close"), QStringLiteral("Close"), window.page());
    layout->addWidget(push);
    layout->addWidget(tool);
    window.scope()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.scope()));
    window.scope()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.scope()));
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(push), static_cast<QAbstractButton*>(tool)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        int presses = 0;
        QObject::connect(button, &QAbstractButton::clicked, button, [&presses]() { ++presses; });
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(presses, 3);
        button->setEnabled(false);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(presses, 3);
    }
}

// Enter in a dialog's field presses the default button; a confirmation
// opens with the focus on it.
TEST(ControlRulesTest, EnterAcceptsADialogOnItsDefaultButton)
{
    for (const bool withField : {true, false}) {
        SCOPED_TRACE(withField ? "a dialog with a time field" : "a confirmation");
        LocalizedWindow window(false, QSize(600, 400));
        window.scope()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.scope()));
        auto* dialog = new AppDialog(window.page(), QStringLiteral("test-dialog"));
        auto* layout = new QVBoxLayout(dialog);
        if (withField)
            layout->addWidget(new TimeField(QTime(9, 0), TimeField::Clock::twelveHour, dialog));
        auto* cancel = secondaryButton(QStringLiteral("test-cancel"), QStringLiteral("Cancel"), {}, dialog);
        auto* confirm = primaryButton(QStringLiteral("test-confirm"), QStringLiteral("Book anyway"), {}, dialog);
        layout->addWidget(cancel);
        layout->addWidget(confirm);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
        QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
        dialog->setDefaultButton(confirm);
        int result = -1;
        QObject::connect(dialog, &AppDialog::finished, window.page(), [&result](int r) { result = r; });
        dialog->open();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (!withField) {
            EXPECT_EQ(focus, confirm);
        }
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(result, AppDialog::Accepted);
        dialog->deleteLater();
    }
}

// The search icon at the start of a field is a picture for a screen reader,
// not a push button without a name; a field's own button keeps its name.
TEST(ControlRulesTest, AFieldsLeadingIconIsNoUnnamedButton)
{
    LocalizedWindow window(false, QSize(400, 200));
    auto* layout = new QVBoxLayout(window.page());
    auto* edit = new QLineEdit(window.page());
    edit->setAccessibleName(QStringLiteral("Search patients"));
    edit->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction* clear = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear->setText(QStringLiteral("Clear search"));
    layout->addWidget(edit);
    window.scope()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.scope()));
    int buttons = 0;
    for (QToolButton* part : edit->findChildren<QToolButton*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(part);
        ASSERT_NE(face, nullptr);
        if (face->role() == QAccessible::Button) {
            ++buttons;
            EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Clear search"));
        } else {
            EXPECT_EQ(face->role(), QAccessible::Graphic);
        }
    }
    EXPECT_EQ(buttons, 1);
}
