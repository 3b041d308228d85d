#pragma once

// The side-panel forms over a real temporary store: a clinic with a signed-in
// member, a window with an interface language, and small helpers to run a
// panel's task in the background, type and click.

#include "core/firebase/firestore_paths.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "platform/database/firestore.h"
#include "platform/database/value.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/test_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace panel_test {

inline const QString kClinic = QStringLiteral("c1");
inline const QString kUid = QStringLiteral("u-staff");

// Runs a task in the background and keeps its outcome.
template <class T>
struct Outcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <class T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        outcome->value = true;
    } else {
        outcome->value = co_await std::move(task);
    }
    outcome->done = true;
}

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppFonts::ensureLoaded();
        m_store = platform::Firestore::open(storePath());
    }

    void TearDown() override
    {
        m_scope.reset();
        QCoreApplication::processEvents();
    }

    void put(const QString& path, const platform::ValueMap& data) { olvex_test::await(m_store.doc(path).set(data)); }

    [[nodiscard]] QString storePath() const { return m_dir.path() + QStringLiteral("/clinic.olvexdb"); }

    // Another computer's write: olvex-admin, a second process on the same
    // store file, changes the given keys of a document.
    static bool updateFromAnotherProcess(const QString& storePath, const QString& path, const QString& json)
    {
#ifdef OLVEX_ADMIN_EXE
        QProcess admin;
        admin.start(QStringLiteral(OLVEX_ADMIN_EXE), {QStringLiteral("--store"), storePath, QStringLiteral("doc"),
                                                      QStringLiteral("update"), path, json});
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0) {
            ADD_FAILURE() << admin.readAllStandardError().toStdString();
            return false;
        }
        return true;
#else
        Q_UNUSED(storePath);
        Q_UNUSED(path);
        Q_UNUSED(json);
        ADD_FAILURE() << "olvex-admin is not built";
        return false;
#endif
    }
    std::optional<platform::ValueMap> read(const QString& path)
    {
        return olvex_test::await(m_store.doc(path).get()).data();
    }

    void seedClinic(bool veterinary, const QString& role = QStringLiteral("owner"), bool activeMember = true,
                    platform::ValueMap extra = {})
    {
        platform::ValueMap clinic{{"name", "Demo Clinic"}, {"timezone", "Asia/Amman"}, {"active", true}};
        if (veterinary)
            clinic.insert(QStringLiteral("clinicType"), QStringLiteral("veterinary"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            clinic.insert(it.key(), it.value());
        put(FirestorePaths::clinic(kClinic), clinic);
        put(FirestorePaths::clinic(kClinic) + QStringLiteral("/members/") + kUid,
            platform::ValueMap{{"role", role}, {"active", activeMember}});
        put(FirestorePaths::user(kUid), platform::ValueMap{{"defaultClinicId", kClinic}, {"active", true}});
    }

    // A window (a locale scope with the theme) holding an empty page.
    QWidget* openWindow(QSize size = {1280, 720}, const QString& language = QStringLiteral("en"))
    {
        m_controller = std::make_unique<AppLocaleController>();
        if (language != QLatin1String("en"))
            olvex_test::await(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("test-page"));
        m_scope->setContent(page);
        m_scope->resize(size);
        m_scope->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_scope.get()));
        return page;
    }

    template <class T = QWidget>
    T* find(const QString& key) const
    {
        return m_scope ? m_scope->findChild<T*>(key) : nullptr;
    }

    // Waits for a control with the key to exist and be visible.
    template <class T = QWidget>
    T* waitFor(const QString& key, int timeoutMs = olvex_test::kDefaultWaitMs) const
    {
        T* found = nullptr;
        olvex_test::processEventsUntil(
            [&] {
                found = find<T>(key);
                return found && found->isVisible();
            },
            timeoutMs);
        return found;
    }

    bool settle(const std::function<bool()>& condition, int timeoutMs = olvex_test::kDefaultWaitMs) const
    {
        return olvex_test::processEventsUntil(condition, timeoutMs);
    }

    void type(const QString& key, const QString& text)
    {
        auto* edit = find<QLineEdit>(key);
        ASSERT_NE(edit, nullptr) << key.toStdString();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        // Key by key with the character as the event's text, as a keyboard
        // in any layout sends it (QTest::keyClicks knows Latin-1 only).
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }

    void click(const QString& key)
    {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // What a screen reader calls the control: its accessible name, else its
    // tooltip, else a button's text.
    static QString spokenName(const QWidget* widget)
    {
        if (!widget->accessibleName().isEmpty())
            return widget->accessibleName();
        if (!widget->toolTip().isEmpty())
            return widget->toolTip();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            return button->text();
        return QString();
    }

    // The keys of the controls Tab visits from the focused one until it comes
    // back; each must have a spoken name.
    QStringList tabOrder() const
    {
        QStringList order;
        QWidget* const start = QApplication::focusWidget();
        QWidget* current = start;
        for (int i = 0; current && i < 60; ++i) {
            EXPECT_FALSE(spokenName(current).isEmpty()) << current->objectName().toStdString();
            order.append(current->objectName());
            QTest::keyClick(current, Qt::Key_Tab);
            current = QApplication::focusWidget();
            if (current == start)
                break;
        }
        return order;
    }

    // The shown message under the field with the key ("" when none shows).
    QString messageOf(const QString& key) const
    {
        auto* label = find<QLabel>(key + QStringLiteral("-error"));
        return label && label->isVisible() ? label->text() : QString();
    }

    void screenshot(const QString& name) const
    {
        if (olvex_test::screenshotDir().isEmpty() || !m_scope)
            return;
        ASSERT_TRUE(olvex_test::waitForAnimations(m_scope.get()));
        EXPECT_TRUE(olvex_test::saveScreenshot(m_scope.get(), name));
    }

    QTemporaryDir m_dir;
    platform::Firestore m_store;
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
};

} // namespace panel_test
