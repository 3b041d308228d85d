// Every section of the workspace, its panels and dialogs, in English and
// Arabic, walked as a keyboard and screen-reader user meets them: every
// control that takes keyboard focus has a name a screen reader reads and is
// reached with Tab from the first control, and no label or tooltip reads
// a patient's or a conversation's text as markup.

#include "lib/settings_page/settings_page_test_support.h"

#include "screens/booking/new_appointment_drawer.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"
#include "widgets/labels.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

using settings_test::processEventsUntil;
using workspace_test::amman;
using workspace_test::kClinic;

// Markup inside stored text: a label that reads it as rich text shows
// "Hart mark" underlined instead of what was typed.
const QString kMarkup = QStringLiteral("<u>mark</u>");

// Controls that fail today and are being reworked elsewhere: the calendar's
// keyboard and screen-reader use is an issue of its own. Each entry names the
// page, the control's key (a trailing '*' matches keys that start with it)
// and the problem; a gap that no longer fails is reported so its row can go.
struct KnownGap {
    const char* page;
    const char* key;
    const char* problem;
};
const KnownGap kKnownGaps[] = {
    // The day columns of the week take the focus without a name.
    {"calendar", "calendar-day-column-*", "no accessible name"},
    // A card's tooltip holds the patient's name and the visit's reason as
    // they were stored, and a tooltip reads markup.
    {"calendar", "calendar-card-*", "tooltip reads stored text as rich text"},
};

struct Finding {
    QString page;
    QString key;
    QString problem;
    friend bool operator==(const Finding&, const Finding&) = default;
};

bool matches(const KnownGap& gap, const Finding& finding)
{
    const QString key = QString::fromLatin1(gap.key);
    if (key.isEmpty())
        return false;
    const bool keyMatches =
        key.endsWith(QLatin1Char('*')) ? finding.key.startsWith(key.chopped(1)) : finding.key == key;
    return keyMatches && finding.page == QLatin1String(gap.page) && finding.problem == QLatin1String(gap.problem);
}

// A control's key, or where an unnamed one sits: its class inside the nearest
// ancestor with a key.
QString keyOf(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    QString where;
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            where = up->objectName();
            break;
        }
    }
    return QStringLiteral("(%1 in %2)").arg(QString::fromLatin1(widget->metaObject()->className()), where);
}

bool takesTabFocus(const QWidget* widget)
{
    // A widget that hands its focus to another (a spin box's line edit) is
    // checked as that other one.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && widget->isVisible() &&
           widget->focusProxy() == nullptr;
}

// Whether the Tab walk reached the control: the control itself, or the inner
// editor it is made of. Tab stops once on a group of exclusive choices (the
// chosen one) and the arrow keys move between them, as in any radio group.
bool reached(QWidget* control, const QSet<QWidget*>& focused)
{
    QList<QWidget*> group{control};
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->group() != nullptr && button->group()->exclusive()) {
            for (QAbstractButton* member : button->group()->buttons())
                group.append(member);
        } else if (button->autoExclusive() && control->parentWidget() != nullptr) {
            for (QAbstractButton* member :
                 control->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
                if (member->autoExclusive())
                    group.append(member);
            }
        }
    }
    for (QWidget* widget : focused) {
        for (QWidget* member : group) {
            if (widget == member || widget->focusProxy() == member || widget->parentWidget() == member)
                return true;
        }
    }
    return false;
}

// A language and a window size: below 1100 pixels the sidebar shows icons only
// and the pages take their narrow layouts.
struct Setup {
    const char* language;
    int width;
    int height;
    ClinicRole role = ClinicRole::owner;
};

class AccessibilityTest : public settings_test::SettingsFixture, public ::testing::WithParamInterface<Setup> {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        putPatient(QStringLiteral("p-a1"), QStringLiteral("Bella"), QStringLiteral("Hart ") + kMarkup,
                   QStringLiteral("+962791234567"));
        putPatient(QStringLiteral("p-a2"), QStringLiteral("Omar"), QStringLiteral("Said"),
                   QStringLiteral("+962781112233"));
        putAppointment(QStringLiteral("b1"), QStringLiteral("Bella Hart ") + kMarkup, amman(2025, 3, 12, 11, 0),
                       QStringLiteral("scheduled"), QStringLiteral("Check-up ") + kMarkup);
        put(appointmentPath(QStringLiteral("b1")), [&] {
            platform::ValueMap data = read(appointmentPath(QStringLiteral("b1"))).dataOrEmpty();
            data.insert("patientId", "p-a1");
            return data;
        }());
        seedCase();
    }

    void putPatient(const QString& id, const QString& first, const QString& last, const QString& phone)
    {
        put(FirestorePaths::patients(kClinic) + "/" + id,
            platform::ValueMap{{"firstName", first},
                               {"lastName", last},
                               {"searchName", Patient::normalizeSearchName(first, last)},
                               {"phone", phone},
                               {"phoneNormalized", phone},
                               {"notes", QStringLiteral("Allergic ") + kMarkup},
                               {"active", true}});
    }

    // An escalated conversation and its negative feedback that waits for staff.
    void seedCase()
    {
        const platform::DateTime now = amman(2025, 3, 12, 10, 0);
        put(QStringLiteral("clinics/c1/conversations/k1"),
            {{"patientId", "p-a1"},
             {"followUpId", "fu1"},
             {"channel", "whatsapp"},
             {"status", "escalated"},
             {"startedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::hours(2)))},
             {"updatedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::hours(1)))}});
        put(QStringLiteral("clinics/c1/conversations/k1/messages/m0001"),
            {{"senderType", "patient"},
             {"text", QStringLiteral("I waited ") + kMarkup},
             {"createdAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(100)))}});
        put(QStringLiteral("clinics/c1/feedback/f1"),
            {{"patientId", "p-a1"},
             {"followUpId", "fu1"},
             {"sentiment", "negative"},
             {"patientRating", 2},
             {"summary", QStringLiteral("Waited an hour ") + kMarkup},
             {"requiresStaffAttention", true},
             {"escalationStatus", "open"},
             {"createdAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(90)))},
             {"updatedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(90)))}});
    }

    // Checks every control shown inside the region (the window, a panel or a
    // dialog, which keep Tab inside themselves).
    void audit(const QString& page, QWidget* region)
    {
        ASSERT_NE(region, nullptr) << page.toStdString();
        olvex_test::processEventsFor(50);
        QList<QWidget*> controls;
        for (QWidget* widget = region->nextInFocusChain(); widget != region; widget = widget->nextInFocusChain()) {
            if ((region->isAncestorOf(widget)) && takesTabFocus(widget))
                controls.append(widget);
        }
        // Controls outside the focus chain (none should be) are still checked.
        for (QWidget* widget : region->findChildren<QWidget*>()) {
            if (takesTabFocus(widget) && !controls.contains(widget))
                controls.append(widget);
        }
        ASSERT_FALSE(controls.isEmpty()) << page.toStdString();

        for (QWidget* control : controls) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
            if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
                report(page, keyOf(control), QStringLiteral("no accessible name"));
        }

        // Tab from the first control until the focus comes back to it. A
        // control may keep the focus for a few presses while Tab moves
        // through its own parts (the hours and minutes of a time field).
        QWidget* const first = controls.first();
        first->setFocus(Qt::TabFocusReason);
        QWidget* const start = QApplication::focusWidget();
        ASSERT_NE(start, nullptr) << page.toStdString() << ": the window has no focus";
        QSet<QWidget*> focused{start};
        int kept = 0;
        for (qsizetype step = 0; step < controls.size() * 2 + 40; ++step) {
            QWidget* const before = QApplication::focusWidget();
            if (before == nullptr)
                break;
            QTest::keyClick(before, Qt::Key_Tab);
            QWidget* const after = QApplication::focusWidget();
            if (qEnvironmentVariableIsSet("OLVEX_A11Y_TRACE"))
                std::cout << page.toStdString() << " tab: " << keyOf(before).toStdString() << " -> "
                          << (after ? keyOf(after).toStdString() : std::string("none")) << std::endl;
            if (after == nullptr)
                break;
            if (after == before) {
                if (++kept > 8) {
                    report(page, keyOf(before), QStringLiteral("keeps the Tab key"));
                    break;
                }
                continue;
            }
            kept = 0;
            if (after == start)
                break;
            focused.insert(after);
        }
        for (QWidget* control : controls) {
            if (!reached(control, focused))
                report(page, keyOf(control), QStringLiteral("not reached by Tab"));
        }

        // Stored text with markup in it, shown as markup.
        if (qEnvironmentVariableIsSet("OLVEX_A11Y_TRACE")) {
            std::cout << page.toStdString() << ": " << controls.size() << " controls, " << focused.size()
                      << " reached by Tab; labels with stored markup:";
            for (QLabel* label : region->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text().contains(kMarkup))
                    std::cout << ' ' << keyOf(label).toStdString();
            }
            std::cout << std::endl;
        }
        for (QLabel* label : region->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(kMarkup) && label->textFormat() != Qt::PlainText)
                report(page, keyOf(label), QStringLiteral("reads stored text as rich text"));
        }
        for (QWidget* widget : region->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->toolTip().contains(kMarkup) && !qobject_cast<PlainTipLabel*>(widget))
                report(page, keyOf(widget), QStringLiteral("tooltip reads stored text as rich text"));
        }
    }

    void auditWindow(const QString& page) { audit(page, m_scope.get()); }

    void report(const QString& page, const QString& key, const QString& problem)
    {
        const Finding finding{page, key, problem};
        if (!m_findings.contains(finding))
            m_findings.append(finding);
    }

    void show(const QString& navKey)
    {
        click(navKey);
        olvex_test::processEventsFor(200);
    }

    QWidget* sidePanel() const
    {
        QWidget* panel = find(QStringLiteral("side-panel"));
        return panel && panel->isVisible() ? panel : nullptr;
    }

    void closeOverlay(QWidget* overlay, const QString& key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : overlay;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(processEventsUntil([&] {
            QWidget* still = find(key);
            return still == nullptr || !still->isVisible();
        })) << key.toStdString();
        olvex_test::processEventsFor(100);
    }

    AppDialog* openDialog(const QString& openerKey, const QString& dialogKey)
    {
        auto* opener = find(openerKey);
        EXPECT_NE(opener, nullptr) << openerKey.toStdString();
        if (opener == nullptr)
            return nullptr;
        QTest::mouseClick(opener, Qt::LeftButton);
        AppDialog* dialog = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            dialog = m_scope->findChild<AppDialog*>(dialogKey);
            return dialog && dialog->isOpen();
        })) << dialogKey.toStdString();
        return dialog;
    }

    QList<Finding> m_findings;
};

TEST_P(AccessibilityTest, EveryControlIsNamedReachedByTabAndShowsStoredTextAsTyped)
{
    const QString language = QString::fromLatin1(GetParam().language);
    m_controller = std::make_unique<AppLocaleController>();
    if (language != QLatin1String("en"))
        olvex_test::await(m_controller->setLocale(language));

    ClinicSettingsPage* settings = openSettings(GetParam().role, QSize(GetParam().width, GetParam().height));
    ASSERT_NE(settings, nullptr);
    m_scope->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_scope.get()));

    // Settings, and for the owner its time picker (staff see the times
    // read-only).
    auditWindow(QStringLiteral("settings"));
    if (GetParam().role == ClinicRole::owner) {
        if (AppDialog* picker =
                openDialog(QStringLiteral("clinic-settings-follow-up-time"), QStringLiteral("time-picker-dialog"))) {
            audit(QStringLiteral("time-picker-dialog"), picker);
            closeOverlay(picker, QStringLiteral("time-picker-dialog"));
        }
    }

    show(QStringLiteral("nav-dashboard"));
    auditWindow(QStringLiteral("dashboard"));

    show(QStringLiteral("nav-calendar"));
    auditWindow(QStringLiteral("calendar"));

    // The booking panel, from the calendar's toolbar.
    click(QStringLiteral("new-appointment-button"));
    NewAppointmentDrawer* booking = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        booking = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        return booking && !booking->isLoadingHours() && sidePanel();
    }));
    audit(QStringLiteral("booking-panel"), sidePanel());
    // The search's options and the chosen patient's card show stored names.
    auto* search = find<QLineEdit>(QStringLiteral("appointment-patient-search"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("bella"));
    QAbstractButton* option = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        option = find<QAbstractButton>(QStringLiteral("patient-option-p-a1"));
        return option && option->isVisible();
    }));
    audit(QStringLiteral("booking-panel-search"), sidePanel());
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        QWidget* card = find(QStringLiteral("selected-patient-card"));
        return card && card->isVisible();
    }));
    audit(QStringLiteral("booking-panel-patient"), sidePanel());
    closeOverlay(sidePanel(), QStringLiteral("side-panel"));

    // The patient directory, the new-patient form and a profile.
    show(QStringLiteral("nav-patients"));
    auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
    ASSERT_NE(directory, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return directory->model()->rowCount() == 2; }));
    auditWindow(QStringLiteral("patients"));

    click(QStringLiteral("new-patient-button"));
    ASSERT_TRUE(processEventsUntil([&] { return sidePanel() && find(QStringLiteral("patient-form")); }));
    ASSERT_TRUE(olvex_test::waitForAnimations(m_scope.get())); // the panel's slide-in
    audit(QStringLiteral("patient-form-panel"), sidePanel());
    closeOverlay(sidePanel(), QStringLiteral("side-panel"));

    const QModelIndex bella = directory->rowIndex(QStringLiteral("patient-row-p-a1"));
    ASSERT_TRUE(bella.isValid());
    directory->table()->setFocus();
    directory->table()->setCurrentIndex(bella);
    QTest::keyClick(directory->table(), Qt::Key_Return);
    PatientProfilePage* profile = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        profile = find<PatientProfilePage>(QStringLiteral("patient-profile-p-a1"));
        return profile && profile->isVisible();
    }));
    olvex_test::processEventsFor(300);
    auditWindow(QStringLiteral("patient-profile"));

    // The edit form, filled with the patient's stored values.
    click(QStringLiteral("edit-patient-button"));
    ASSERT_TRUE(processEventsUntil([&] { return sidePanel() && find(QStringLiteral("patient-form")); }));
    ASSERT_TRUE(olvex_test::waitForAnimations(m_scope.get())); // the panel's slide-in
    audit(QStringLiteral("patient-edit-panel"), sidePanel());
    closeOverlay(sidePanel(), QStringLiteral("side-panel"));

    // The deactivate confirmation names the patient.
    profile->toggleActiveAction()->trigger();
    AppDialog* deactivate = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        deactivate = m_scope->findChild<AppDialog*>(QStringLiteral("deactivate-patient-dialog"));
        return deactivate && deactivate->isOpen();
    }));
    audit(QStringLiteral("deactivate-patient-dialog"), deactivate);
    closeOverlay(deactivate, QStringLiteral("deactivate-patient-dialog"));

    // Feedback with the case open, and its resolve dialog.
    show(QStringLiteral("nav-feedback"));
    auto* inbox = find<FeedbackInboxListView>(QStringLiteral("feedback-inbox-list"));
    ASSERT_NE(inbox, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return inbox->isVisible() && inbox->model()->rowCount() == 1; }));
    QTest::mouseClick(inbox->viewport(), Qt::LeftButton, {}, inbox->visualRect(inbox->model()->index(0, 0)).center());
    ASSERT_TRUE(processEventsUntil([&] {
        auto* resolve = find(QStringLiteral("resolve-feedback-case"));
        return resolve && resolve->isVisible() && resolve->isEnabled();
    }));
    olvex_test::processEventsFor(300);
    auditWindow(QStringLiteral("feedback"));
    if (AppDialog* resolve =
            openDialog(QStringLiteral("resolve-feedback-case"), QStringLiteral("resolve-case-dialog"))) {
        audit(QStringLiteral("resolve-case-dialog"), resolve);
        closeOverlay(resolve, QStringLiteral("resolve-case-dialog"));
    }

    // The cases that wait for staff, as the bell opens them.
    m_shell->navigator().showFeedbackAttention();
    ASSERT_TRUE(processEventsUntil([&] {
        QWidget* attention = find(QStringLiteral("feedback-reviews-true"));
        auto* list =
            attention ? attention->findChild<FeedbackInboxListView*>(QStringLiteral("feedback-inbox-list")) : nullptr;
        return attention && attention->isVisible() && list && list->isVisible() && list->model()->rowCount() == 1;
    }));
    olvex_test::processEventsFor(200);
    auditWindow(QStringLiteral("feedback-attention"));

    QStringList failures;
    QStringList gapsFixed;
    for (const Finding& finding : std::as_const(m_findings)) {
        const bool known = std::any_of(std::begin(kKnownGaps), std::end(kKnownGaps),
                                       [&](const KnownGap& gap) { return matches(gap, finding); });
        if (!known)
            failures << QStringLiteral("%1: %2: %3").arg(finding.page, finding.key, finding.problem);
    }
    for (const KnownGap& gap : kKnownGaps) {
        if (*gap.key && std::none_of(m_findings.begin(), m_findings.end(),
                                     [&](const Finding& finding) { return matches(gap, finding); }))
            gapsFixed << QStringLiteral("%1: %2: %3")
                             .arg(QString::fromLatin1(gap.page), QString::fromLatin1(gap.key),
                                  QString::fromLatin1(gap.problem));
    }
    if (!gapsFixed.isEmpty())
        std::cout << "Known gaps that pass now (" << language.toStdString() << "), their rows can go:\n  "
                  << gapsFixed.join(QStringLiteral("\n  ")).toStdString() << std::endl;
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failing controls (" << language.toStdString() << "):\n  "
                                    << failures.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Setups, AccessibilityTest,
                         ::testing::Values(Setup{"en", 1280, 720}, Setup{"ar", 1280, 720}, Setup{"en", 1000, 700},
                                           Setup{"ar", 1000, 700},
                                           // Staff see the settings read-only.
                                           Setup{"en", 1280, 720, ClinicRole::staff}),
                         [](const ::testing::TestParamInfo<Setup>& info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) +
                                    (info.param.role == ClinicRole::owner ? "" : "_staff");
                         });

} // namespace
