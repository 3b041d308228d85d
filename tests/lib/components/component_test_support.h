#pragma once

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_theme.h"
#include "support/test_app.h"

#include "platform/async/task.h"
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace components_test {

// Runs a task to its end in the event loop and returns its value or rethrows
// its failure (QCoro::waitFor never returns from a task that fails).
template <class T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                s->value = co_await std::move(inner);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    if (!olvex_test::processEventsUntil([&] { return state->done; }, timeoutMs))
        throw std::runtime_error("the task did not finish");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// A window with an interface language, like the application's root: a locale
// scope (English or Arabic) with the theme installed, holding a page.
class LocalizedWindow {
public:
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
        QCoro::waitFor(m_controller->setLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    }

    [[nodiscard]] AppLocaleScope* scope() const { return m_scope.get(); }
    [[nodiscard]] QWidget* page() const { return m_page; }
    // Destroys the window (and everything in it) early.
    void destroy() { m_scope.reset(); }

private:
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
    QWidget* m_page = nullptr;
};

// Collects the debug log while it lives.
class DebugLogCapture {
public:
    DebugLogCapture()
    {
        lines().clear();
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
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const QMutexLocker lock(&mutex());
        lines().append(message);
    }
    static QStringList& lines()
    {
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
