#pragma once

// The right-hand side panel in which forms open (booking, patient form), its
// frame and its two inner pieces.
//
//     const std::optional<Patient> saved = co_await showSidePanel<Patient>(
//         this, QStringLiteral("Close patient form"),
//         [&](SidePanelHandle<Patient> panel) { return new PatientFormDrawer(repository, panel); });
//
// The panel opens over the whole window (the page's AppLocaleScope, so that
// everything in it finds the interface language) behind a dimmed barrier,
// stands at the right edge at full height, 520 px wide when the window is at
// least 560 px wide and otherwise as wide as the window, and slides in from
// the right. Clicking the barrier or pressing Escape closes it without a
// result; the content closes it with one through its handle.
//
// Keyboard focus moves into the panel and Tab stays inside it; when it closes,
// the focus goes back to where it was. Content that wants a control focused
// when the panel opens focuses it once it is shown (a zero-delay timer from
// the builder does).

#include "core/theme/app_theme.h"
#include "platform/async/task.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace side_panel_detail {

// Closes the open panel with the result (an empty value: without one). A
// panel that has already closed ignores it.
void finish(QWidget* overlay, std::any result);
void setDismissible(QWidget* overlay, bool dismissible);
bool isOpen(const QWidget* overlay);

// Opens a panel whose content the builder makes for the overlay it is given,
// and completes with the value passed to finish() (empty when dismissed or
// when the window went away).
QCoro::Task<std::any> show(QWidget* context, QString barrierLabel, std::function<QWidget*(QWidget* overlay)> builder);

} // namespace side_panel_detail

// Given to the panel's content: closes the panel it was built for. Copies all
// refer to the same panel; once it has closed they do nothing.
template <class T>
class SidePanelHandle {
public:
    SidePanelHandle() = default;
    explicit SidePanelHandle(QWidget* overlay) : m_overlay(overlay) { }

    // Closes the panel; its future completes with the result.
    template <class U = T>
    requires(!std::is_void_v<U>) void close(U result) const
    {
        side_panel_detail::finish(m_overlay, std::any(T(std::move(result))));
    }
    // Closes the panel; the future completes without a result.
    void close() const
    {
        if constexpr (std::is_void_v<T>)
            side_panel_detail::finish(m_overlay, std::any(true));
        else
            side_panel_detail::finish(m_overlay, std::any());
    }
    // While false, the barrier and Escape leave the panel open (a save is
    // running); the content's own buttons still close it.
    void setDismissible(bool dismissible) const { side_panel_detail::setDismissible(m_overlay, dismissible); }

    // Until the panel closes (by the content, the barrier, Escape or the
    // window going away).
    [[nodiscard]] bool isOpen() const { return side_panel_detail::isOpen(m_overlay); }
    // The panel's overlay (key "side-panel"), or null once it has gone.
    [[nodiscard]] QWidget* overlay() const { return m_overlay; }

private:
    QPointer<QWidget> m_overlay;
};

// The future's value: the result, or none when the panel was dismissed; for
// a panel without a result, nothing.
template <class T>
using SidePanelResult = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

// Opens the side panel over the window of `context`; the barrier's
// accessibility label is the translated barrierLabel. The builder makes the
// content (usually a SidePanelScaffold); the panel owns it. Fails inside the
// task with ArgumentError for a null context or a builder that makes nothing.
template <class T = void>
QCoro::Task<SidePanelResult<T>> showSidePanel(QWidget* context, QString barrierLabel,
                                              std::type_identity_t<std::function<QWidget*(SidePanelHandle<T>)>> builder)
{
    // The wrapper and the task are named locals: GCC 12 destroys temporaries
    // of a co_await expression twice (see platform/async/task.h).
    std::function<QWidget*(QWidget*)> content = [builder = std::move(builder)](QWidget* overlay) {
        return builder ? builder(SidePanelHandle<T>(overlay)) : nullptr;
    };
    auto shown = side_panel_detail::show(context, std::move(barrierLabel), std::move(content));
    std::any result = co_await std::move(shown);
    if constexpr (!std::is_void_v<T>) {
        if (!result.has_value())
            co_return std::nullopt;
        co_return std::any_cast<T>(std::move(result));
    }
}

// The panel's frame: a white surface with a header (title in the small
// headline style, the subtitle under it, a close button at the end), a
// divider, the body filling the remaining height and, when there are action
// buttons, a footer that wraps them aligned to the end. Title, subtitle and
// close tooltip are English texts translated here.
//
// Keys: "side-panel-title", "side-panel-subtitle", "side-panel-close",
// "side-panel-body", "side-panel-footer".
class SidePanelScaffold : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the child and the actions. onClose runs when the
    // close button is clicked.
    SidePanelScaffold(QString title, QString subtitle, QWidget* child, QList<QAbstractButton*> actions,
                      std::function<void()> onClose, QString closeTooltip = QStringLiteral("Close panel"),
                      QWidget* parent = nullptr);
    ~SidePanelScaffold() override;

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }

    [[nodiscard]] QWidget* child() const { return m_child; }
    [[nodiscard]] QToolButton* closeButton() const { return m_closeButton; }
    [[nodiscard]] const QList<QAbstractButton*>& actions() const { return m_actions; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void applyHeaderMargins();

    QString m_title;
    QString m_subtitle;
    QString m_closeTooltip;
    std::function<void()> m_onClose;
    QPointer<QWidget> m_child;
    QList<QAbstractButton*> m_actions;
    QHBoxLayout* m_headerRow = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QToolButton* m_closeButton = nullptr;
};

// A heading inside a panel: 14 px bold dark text, translated here.
class PanelSectionLabel : public QWidget {
    Q_OBJECT

public:
    explicit PanelSectionLabel(QString label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return m_label; }
    // The shown (translated) text.
    [[nodiscard]] QString text() const;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void retranslate();

    QString m_label;
    QLabel* m_text = nullptr;
};

// A full-width boxed notice: an icon and a message (translated here, shown as
// plain text) in one colour on a background. Keys: "inline-message-icon",
// "inline-message-text".
class InlineMessage : public QWidget {
    Q_OBJECT

public:
    // icon is an AppIcons name ("info", "error").
    InlineMessage(QString message, QString icon, QColor color, QColor backgroundColor, QWidget* parent = nullptr);

    // The two styles the screens use: error (error-outline icon, the theme's
    // error on its soft background) and information (info-outline icon, info
    // on its soft background).
    static InlineMessage* error(const QString& message, QWidget* parent = nullptr);
    static InlineMessage* information(const QString& message, QWidget* parent = nullptr);

    static constexpr QRgb errorColor = AppColors::error;
    static constexpr QRgb errorBackground = AppColors::errorSoft;
    static constexpr QRgb informationColor = AppColors::signalBlue;
    static constexpr QRgb informationBackground = AppColors::signalBlueGround;

    void setMessage(const QString& message);
    [[nodiscard]] QString message() const { return m_message; }
    // The shown (translated) text.
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString icon() const { return m_icon; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QString m_message;
    QString m_icon;
    QColor m_color;
    QColor m_backgroundColor;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_text = nullptr;
};
