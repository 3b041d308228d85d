/*
 * Tests AppLocaleScope, which holds one content widget and applies an AppLocaleController's
 * language and layout direction to everything inside it. Each test builds a controller, sometimes
 * awaits setLocale first, creates the scope, installs content with setContent, and then reads
 * text, direction and LanguageChange counts from Probe labels. A Probe translates itself from
 * AppLocalizations::of(this) when constructed and again on each LanguageChange, so its text shows
 * what the nearest scope reported at that moment. The cases cover dialogs parented inside the
 * content, nested scopes, replacing the content, and widgets that are moved in after they were
 * built.
 */
#include "core/localization/app_locale_scope.h"

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_localizations.h"
#include "support/await.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A page that re-applies its text on a language change, the way screens do.
class Probe : public QLabel {
public:
    // The key serves as both the object name, which labels failures in the loops below, and the
    // lookup key for the label's text.
    explicit Probe(const QString& key, QWidget* parent = nullptr) : QLabel(parent), m_key(key)
    {
        setObjectName(key);
        // Translating here lets a Probe built under an Arabic scope start in Arabic with no
        // LanguageChange. A Probe built without a parent finds no scope, so its text is the
        // English key.
        retranslate();
    }

    // Counted only for LanguageChange events. Tests use it to check that each widget is reached
    // exactly once per real change, and not at all when the locale is set to its current value.
    int languageChanges = 0;
    // Auto is only the starting value. The field records the direction seen while handling the
    // event, which shows that the direction was already switched before the text was applied
    // again.
    Qt::LayoutDirection directionWhenChanged = Qt::LayoutDirectionAuto;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++languageChanges;
            // Read before retranslate, so it captures the state that the scope set up before
            // sending the event.
            directionWhenChanged = layoutDirection();
            retranslate();
        }
        // Passing the event on keeps QLabel's own handling of every event type.
        QLabel::changeEvent(event);
    }

private:
    // The lookup walks this widget's current ancestry, so the result depends on where the Probe
    // sits when this runs, not where it was created.
    void retranslate() { setText(AppLocalizations::of(this).text(m_key)); }

    QString m_key;
};

// Non-owning pointers into one widget tree. After setContent the scope is root's parent and owns
// it, so the test never deletes these.
struct Page {
    QWidget* root;
    Probe* title;
    Probe* nested;
    QLineEdit* search;
    QDialog* dialog;
    Probe* dialogTitle;
};

// A content widget with a nested child, an input with state and a dialog
// parented inside (a separate window).
Page makePage()
{
    // Value-initialized so any pointer not assigned below stays null.
    Page page{};
    page.root = new QWidget;
    page.root->setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(page.root);
    // Created without a parent, so the constructor finds no scope and uses the English key.
    // addWidget then reparents it into root.
    page.title = new Probe(QStringLiteral("Calendar"));
    layout->addWidget(page.title);
    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    page.nested = new Probe(QStringLiteral("Patients"));
    panelLayout->addWidget(page.nested);
    page.search = new QLineEdit;
    page.search->setObjectName(QStringLiteral("patient-search"));
    panelLayout->addWidget(page.search);
    layout->addWidget(panel);
    // Parented to the inner panel but shown as its own window. The tests expect it to follow the
    // scope's language and direction anyway.
    page.dialog = new QDialog(panel);
    page.dialogTitle = new Probe(QStringLiteral("Close"), page.dialog);
    return page;
}

// Walks en → ar → ar → en and checks that each probe counts 1 then 1 then 2 changes. Text,
// direction and typed input are checked at each stage.
TEST(AppLocaleScope, LanguageChangeReachesEveryWidgetOnceAndSetsTheDirection)
{
    AppLocaleController controller;
    AppLocaleScope scope(&controller);
    const Page page = makePage();
    scope.setContent(page.root);
    scope.show();
    page.search->setText(QStringLiteral("Sara"));
    EXPECT_EQ(scope.content(), page.root);

    // One direct child, one nested two levels down, and one inside the dialog window.
    const Probe* probes[] = {page.title, page.nested, page.dialogTitle};
    for (const Probe* probe : probes) {
        EXPECT_EQ(probe->languageChanges, 0);
        EXPECT_EQ(probe->layoutDirection(), Qt::LeftToRight);
    }
    EXPECT_EQ(page.title->text(), "Calendar");

    // setLocale is awaited so that every assertion below sees the finished change.
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    for (const Probe* probe : probes) {
        EXPECT_EQ(probe->languageChanges, 1) << probe->objectName().toStdString();
        EXPECT_EQ(probe->directionWhenChanged, Qt::RightToLeft) << probe->objectName().toStdString();
    }
    EXPECT_EQ(page.title->text(), "التقويم");
    EXPECT_EQ(page.nested->text(), "المرضى");
    EXPECT_EQ(page.dialogTitle->text(), "إغلاق");
    EXPECT_EQ(page.dialog->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(page.search->isRightToLeft());
    // The page was not made afresh: what was typed is still there.
    EXPECT_EQ(scope.findChild<QLineEdit*>(QStringLiteral("patient-search")), page.search);
    EXPECT_EQ(page.search->text(), "Sara");

    // Setting the locale already in force must send no LanguageChange, so the count stays at 1.
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    EXPECT_EQ(page.title->languageChanges, 1);

    // Switching back sends one more event to each probe and restores left-to-right in the dialog
    // too.
    olvex_test::await(controller.setLocale(QStringLiteral("en")));
    for (const Probe* probe : probes) {
        EXPECT_EQ(probe->languageChanges, 2);
        EXPECT_EQ(probe->directionWhenChanged, Qt::LeftToRight);
    }
    EXPECT_EQ(page.title->text(), "Calendar");
    EXPECT_EQ(page.dialog->layoutDirection(), Qt::LeftToRight);
}

// The locale is set before the scope exists. The scope must apply it at construction or
// setContent, before anything is shown.
TEST(AppLocaleScope, TheFirstFrameIsAlreadyArabic)
{
    AppLocaleController controller;
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    AppLocaleScope scope(&controller);
    const Page page = makePage();
    scope.setContent(page.root);
    // No show() has happened yet, so the direction comes from setContent alone.
    EXPECT_EQ(scope.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(page.nested->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(AppLocalizations::of(page.search).isArabic());
    EXPECT_EQ(page.nested->text(), "المرضى");
    // A part built inside the scope is Arabic from its first text on.
    auto* inside = new Probe(QStringLiteral("Calendar"), page.root);
    // The constructor's lookup already finds the Arabic scope through page.root, so no
    // LanguageChange is needed.
    EXPECT_EQ(inside->text(), "التقويم");
    EXPECT_EQ(inside->languageChanges, 0);
    // The dialog is a window of its own; it takes the direction when first shown.
    page.dialog->show();
    // The dialog gets right-to-left when shown, and the label inside it inherits that direction.
    EXPECT_EQ(page.dialog->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(page.dialogTitle->layoutDirection(), Qt::RightToLeft);
}

// Dialogs created after a switch to Arabic pick up the direction when shown. A parentless dialog
// is unaffected.
TEST(AppLocaleScope, WindowsOpenedLaterTakeTheCurrentDirection)
{
    AppLocaleController controller;
    AppLocaleScope scope(&controller);
    auto* content = new QWidget;
    scope.setContent(content);
    scope.show();
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));

    // Declared after the scope, so it is destroyed first and leaves content's children before the
    // scope deletes them.
    QDialog later(content);
    auto* label = new QLabel(&later);
    later.show();
    EXPECT_EQ(later.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(AppLocalizations::of(label).isArabic());

    // A window outside the scope keeps the application's direction.
    QDialog outside;
    outside.show();
    // This dialog has no ancestor scope, so it keeps the left-to-right application default.
    EXPECT_EQ(outside.layoutDirection(), Qt::LeftToRight);
}

// A scope placed inside another scope's content shadows it for its own subtree only.
TEST(AppLocaleScope, OfFindsTheNearestScope)
{
    AppLocaleController outerController;
    AppLocaleController innerController;
    olvex_test::await(innerController.setLocale(QStringLiteral("ar")));
    AppLocaleScope outer(&outerController);
    auto* outerContent = new QWidget;
    outer.setContent(outerContent);
    // The inner scope is a child widget of the outer content and has its own controller, which was
    // already set to Arabic above.
    auto* inner = new AppLocaleScope(&innerController, outerContent);
    auto* innerContent = new QWidget;
    inner->setContent(innerContent);

    // of resolves to the controller of the first scope found walking up, and a scope widget
    // resolves to its own controller.
    EXPECT_EQ(AppLocaleScope::of(outerContent), &outerController);
    EXPECT_EQ(AppLocaleScope::of(&outer), &outerController);
    EXPECT_EQ(AppLocaleScope::of(innerContent), &innerController);
    EXPECT_FALSE(AppLocalizations::of(outerContent).isArabic());
    EXPECT_TRUE(AppLocalizations::of(innerContent).isArabic());

    QWidget elsewhere;
    // AppLocaleScope::of throws std::logic_error when no scope is found, including for null.
    // AppLocalizations::of falls back to English in that case instead.
    EXPECT_THROW((void)AppLocaleScope::of(&elsewhere), std::logic_error);
    EXPECT_THROW((void)AppLocaleScope::of(nullptr), std::logic_error);
    EXPECT_EQ(AppLocalizations::of(&elsewhere).text(QStringLiteral("Calendar")), "Calendar");
}

// setContent deletes the previous content, and the new content becomes a child of the scope.
TEST(AppLocaleScope, ReplacingTheContentDeletesTheOldOne)
{
    AppLocaleController controller;
    AppLocaleScope scope(&controller);
    // The QPointer turns null when its widget is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<QWidget> first = new QWidget;
    scope.setContent(first);
    auto* second = new QWidget;
    scope.setContent(second);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(scope.content(), second);
    EXPECT_EQ(second->parentWidget(), &scope);
}

// A parentless widget tree picks up the language when it is added to the scope's layout. When the
// language is English, adding a widget sends nothing.
TEST(AppLocaleScope, APartBuiltWithoutParentTakesTheLanguageWhenPlacedInside)
{
    AppLocaleController controller;
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    AppLocaleScope scope(&controller);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    scope.setContent(content);
    scope.show();

    // No parent yet, so it and its child start with the English key text.
    auto* detached = new Probe(QStringLiteral("Dashboard"));
    auto* nested = new Probe(QStringLiteral("Retry"), detached);
    EXPECT_EQ(detached->text(), "Dashboard");
    // Reparenting into the scope's content must retranslate both the added widget and the child it
    // already holds.
    layout->addWidget(detached);
    EXPECT_EQ(detached->text(), "لوحة التحكم");
    EXPECT_EQ(nested->text(), "إعادة المحاولة");
    EXPECT_EQ(detached->layoutDirection(), Qt::RightToLeft);

    // In English nothing needs applying again.
    olvex_test::await(controller.setLocale(QStringLiteral("en")));
    // Taken after switching back to English, so later comparisons ignore the events that switch
    // itself sent.
    const int changes = detached->languageChanges;
    auto* later = new Probe(QStringLiteral("Calendar"));
    layout->addWidget(later);
    // The English key text is already correct, so placing this widget inside must not trigger a
    // LanguageChange.
    EXPECT_EQ(later->languageChanges, 0);
    EXPECT_EQ(detached->languageChanges, changes);
}

} // namespace
