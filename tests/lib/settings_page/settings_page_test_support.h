#pragma once

// The workspace over a temporary store, opened for a member of a given role
// and shown on its clinic settings section, with preferences of its own.

#include "lib/workspace/workspace_test_support.h"
#include "platform/preferences/preferences.h"
#include "screens/settings/clinic_settings_page.h"
#include "support/screenshots.h"
#include "widgets/app_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTimeEdit>

namespace settings_test {

// Waits as long as a loaded machine may need (the store's worker and the
// sanitizers share the cores with other tests).
inline bool processEventsUntil(const std::function<bool()>& pred, int timeoutMs = 30000)
{
    return olvex_test::processEventsUntil(pred, timeoutMs);
}

class SettingsFixture : public workspace_test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        m_prefsDir = m_dir.path() + QStringLiteral("/prefs");
        ASSERT_TRUE(QDir().mkpath(m_prefsDir));
        qputenv("OLVEX_PREFS_DIR", m_prefsDir.toUtf8());
        platform::Preferences::resetForTesting();
        // The clinic as an administration panel would have left it.
        olvex_test::await(m_store.doc(FirestorePaths::clinic(workspace_test::kClinic))
                              .update({{"phone", "+962 6 555 1234"},
                                       {"whatsappNumber", "+962 79 123 4567"},
                                       {"whatsappUsesClinicPhone", false},
                                       {"googleReviewUrl", "https://g.page/r/demo/review"},
                                       {"clinicType", "dental"},
                                       {"communicationTone", "warm"},
                                       {"communicationLanguage", "ar"}}));
    }

    void TearDown() override
    {
        WorkspaceFixture::TearDown();
        platform::Preferences::resetForTesting();
        qunsetenv("OLVEX_PREFS_DIR");
    }

    void setMember(const QString& role, bool active = true)
    {
        put(FirestorePaths::member(workspace_test::kClinic, m_uid), {{"role", role}, {"active", active}});
    }

    // The workspace for the role, switched to its settings section, once the
    // clinic document is shown.
    ClinicSettingsPage* openSettings(ClinicRole role, QSize size = {1280, 720})
    {
        return openSettings(role, QString(), size);
    }
    // The same in the interface language (none: as it is).
    ClinicSettingsPage* openSettings(ClinicRole role, const QString& language, QSize size = {1280, 720})
    {
        setMember(clinicRoleName(role));
        if (!m_controller)
            m_controller = std::make_unique<AppLocaleController>();
        if (!language.isEmpty())
            olvex_test::await(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        m_shell = new CalendarPage(workspace_test::kClinic, QStringLiteral("Demo Clinic"), role,
                                   FirebaseAuthService(*m_auth), m_store);
        m_scope->setContent(m_shell);
        m_scope->resize(size);
        m_scope->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_scope.get()));
        return showSettings();
    }

    ClinicSettingsPage* showSettings()
    {
        click(QStringLiteral("nav-settings"));
        auto* page = find<ClinicSettingsPage>(QStringLiteral("clinic-settings"));
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(processEventsUntil([&]() { return page && page->form().savedValues().has_value(); }));
        EXPECT_TRUE(processEventsUntil([&]() { return page->isVisible(); }));
        return page;
    }

    void click(const QString& key)
    {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types into a field as a person would: everything selected, then the text.
    void type(const QString& key, const QString& text)
    {
        auto* edit = find<QLineEdit>(key);
        ASSERT_NE(edit, nullptr) << key.toStdString();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    QString text(const QString& key) const
    {
        if (auto* edit = find<QLineEdit>(key))
            return edit->text();
        if (auto* label = find<QLabel>(key))
            return label->isVisibleTo(m_scope.get()) ? label->text() : QString();
        return QStringLiteral("<no %1>").arg(key);
    }

    // A drop-down found by the start of its key, chosen by its value.
    QComboBox* combo(const QString& keyPrefix) const
    {
        for (QComboBox* box : m_scope->findChildren<QComboBox*>()) {
            if (box->objectName().startsWith(keyPrefix))
                return box;
        }
        return nullptr;
    }
    void choose(const QString& keyPrefix, const QString& value)
    {
        QComboBox* box = combo(keyPrefix);
        ASSERT_NE(box, nullptr) << keyPrefix.toStdString();
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // Opens the time picker with a click and picks the time.
    void pickTime(QWidget* field, QTime time)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        AppDialog* dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&]() {
            dialog = m_scope->findChild<AppDialog*>(QStringLiteral("time-picker-dialog"));
            return dialog && dialog->isOpen();
        }));
        dialog->findChild<QTimeEdit*>(QStringLiteral("time-picker-edit"))->setTime(time);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("time-picker-ok")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&]() { return !m_scope->findChild<AppDialog*>(QStringLiteral("time-picker-dialog")); }));
        // The picked time reaches the page once the dialog's result is delivered.
        olvex_test::processEventsFor(20);
    }

    QLineEdit* hoursField(int weekday, bool opening) const
    {
        const QString prefix = QStringLiteral("working-hours-%1-%2-").arg(weekday).arg(opening ? "true" : "false");
        for (QLineEdit* edit : m_scope->findChildren<QLineEdit*>()) {
            if (edit->objectName().startsWith(prefix) && !edit->objectName().endsWith(QLatin1String("-error")))
                return edit;
        }
        return nullptr;
    }

    platform::ValueMap storedClinic() { return read(FirestorePaths::clinic(workspace_test::kClinic)).dataOrEmpty(); }
    // Another computer's write: olvex-admin, a second process on the same
    // store file, changes the given keys of the clinic document.
    bool updateFromAnotherProcess(const char* json)
    {
#ifdef OLVEX_ADMIN_EXE
        QProcess admin;
        admin.start(QStringLiteral(OLVEX_ADMIN_EXE),
                    {QStringLiteral("--store"), m_storePath, QStringLiteral("doc"), QStringLiteral("update"),
                     FirestorePaths::clinic(workspace_test::kClinic), QString::fromUtf8(json)});
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0) {
            ADD_FAILURE() << admin.readAllStandardError().toStdString();
            return false;
        }
        return true;
#else
        Q_UNUSED(json);
        ADD_FAILURE() << "olvex-admin is not built";
        return false;
#endif
    }
    void updateClinic(const platform::ValueMap& data)
    {
        olvex_test::await(m_store.doc(FirestorePaths::clinic(workspace_test::kClinic)).update(data));
    }

    QString currentSection() const
    {
        auto* content = m_shell->findChild<QStackedWidget*>(QStringLiteral("workspace-content"));
        return content ? content->currentWidget()->objectName() : QString();
    }

    // A picture of the window for the screenshot script (nothing in the test run).
    void screenshot(const QString& name)
    {
        EXPECT_TRUE(olvex_test::saveScreenshot(m_scope.get(), QStringLiteral("olvex-settings-") + name));
    }

    QString m_prefsDir;
    CalendarPage* m_shell = nullptr;
};

} // namespace settings_test
