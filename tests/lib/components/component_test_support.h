/*
 * Shared helpers for the component tests. LocalizedWindow owns a locale controller and a locale
 * scope built on it; it switches the language, applies the light theme and puts an empty page in
 * the scope for tests to fill. DebugLogCapture replaces the Qt message handler while it lives and
 * gathers every message into one static list guarded by a mutex, and the tests read that list
 * through static functions.
 */
#pragma once

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_theme.h"
#include "support/await.h"
#include "support/test_app.h"

#include "platform/async/task.h"
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace components_test {

// A window with an interface language, like the application's root: a locale
// scope (English or Arabic) with the theme installed, holding a page.
class LocalizedWindow {
public:
    // The locale is set before the theme is applied and the page is added, so the theme and the
    // page start out with the chosen language.
    explicit LocalizedWindow(bool arabic, QSize size = QSize(1000, 700))
        : m_controller(std::make_unique<AppLocaleController>()),
          m_scope(std::make_unique<AppLocaleScope>(m_controller.get()))
    {
        if (arabic)
            setArabic(true);
        AppTheme::light().applyTo(m_scope.get());
        m_page = new QWidget;
        m_page->setObjectName(QStringLiteral("test-page"));
        m_scope->setContent(m_page);
        m_scope->resize(size);
    }

    void setArabic(bool arabic)
    {
        // The locale change is awaited to completion here, so the new language is in effect when
        // the call returns.
        olvex_test::await(m_controller->setLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    }

    [[nodiscard]] AppLocaleScope* scope() const { return m_scope.get(); }
    [[nodiscard]] QWidget* page() const { return m_page; }
    // Destroys the window (and everything in it) early.
    void destroy() { m_scope.reset(); }

private:
    // Declared before m_scope, so the controller is built before the scope that is given its
    // pointer and destroyed after it.
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
    // After destroy() this pointer is not cleared, so page() must not be used once the window is
    // gone.
    QWidget* m_page = nullptr;
};

// Collects the debug log while it lives.
class DebugLogCapture {
public:
    DebugLogCapture()
    {
        lines().clear();
        // The previous handler is kept so the destructor can put it back; clearing the list first
        // keeps messages from an earlier capture out.
        m_previous = qInstallMessageHandler(&DebugLogCapture::handler);
    }
    ~DebugLogCapture() { qInstallMessageHandler(m_previous); }

    [[nodiscard]] static QStringList captured()
    {
        const QMutexLocker lock(&mutex());
        return lines();
    }
    [[nodiscard]] static int countStartingWith(const QString& prefix)
    {
        int count = 0;
        for (const QString& line : captured())
            count += line.startsWith(prefix) ? 1 : 0;
        return count;
    }

private:
    // Static so it fits qInstallMessageHandler's plain function pointer. It ignores the message
    // type and context, so warnings and other types are collected along with debug lines.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const QMutexLocker lock(&mutex());
        lines().append(message);
    }
    static QStringList& lines()
    {
        // A function-local static, so every capture object shares this one list, and the list
        // exists before the first handler call.
        static QStringList list;
        return list;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace components_test
