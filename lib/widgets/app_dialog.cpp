#include "widgets/app_dialog.h"

#include "core/errors.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <memory>

// The barrier over the window that holds one dialog: it dims the page, draws
// the dialog's shadow, keeps the dialog centred and keeps keyboard and mouse
// input away from the page behind.
class AppDialogOverlay final : public QWidget {
    Q_OBJECT

public:
    AppDialogOverlay(QWidget* host, AppDialog* dialog) : QWidget(host), m_host(host), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("dialog-overlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        host->installEventFilter(this);
        hide();
    }

    void relayout()
    {
        if (!m_host || !m_dialog)
            return;
        setGeometry(m_host->rect());
        const int margin = AppTheme::dialogMargin;
        const QSize hint = m_dialog->sizeHint();
        const int w = std::max(0, std::min(hint.width(), width() - 2 * margin));
        int h = hint.height();
        if (QLayout* layout = m_dialog->layout(); layout && layout->hasHeightForWidth())
            h = std::max(h, layout->totalHeightForWidth(w));
        h = std::max(0, std::min(h, height() - 2 * margin));
        m_dialog->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize)
            relayout();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(AppColors::barrier));
        if (!m_dialog)
            return;
        // A soft shadow: rounded rings that fade outwards.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor shadow = QColor::fromRgba(AppColors::dialogShadow);
        const int steps = AppTheme::dialogShadowWidth;
        for (int i = steps; i > 0; --i) {
            QColor ring = shadow;
            ring.setAlphaF(shadow.alphaF() * static_cast<float>(steps - i + 1) / static_cast<float>(steps * steps));
            painter.setBrush(ring);
            const QRectF r = QRectF(m_dialog->geometry()).adjusted(-i, -i + 4, i, i + 4);
            painter.drawRoundedRect(r, AppTheme::dialogRadius + i, AppTheme::dialogRadius + i);
        }
    }

    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && m_dialog && m_dialog->isDismissible() &&
            !m_dialog->geometry().contains(event->position().toPoint()))
            m_dialog->reject();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_dialog) {
            QWidget::keyPressEvent(event);
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            if (m_dialog->isDismissible())
                m_dialog->reject();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Enter presses the dialog's default button, as in a dialog window.
            for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                    event->accept();
                    button->click();
                    return;
                }
            }
        }
        // Nothing reaches the page behind the barrier.
        event->accept();
    }

    // Tab and Shift+Tab move between the dialog's controls only.
    bool focusNextPrevChild(bool next) override
    {
        if (!m_dialog)
            return true;
        QWidget* const current = QApplication::focusWidget();
        QWidget* const start = current != nullptr && m_dialog->isAncestorOf(current) ? current : m_dialog.data();
        QWidget* candidate = start;
        for (int guard = 0; guard < 10000; ++guard) {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (candidate == nullptr || candidate == start)
                break;
            // A widget that hands its focus on (the editor inside a spin box
            // or a time field hands it back to the field) is no stop of its
            // own: focusing it would leave the focus where it was.
            if (m_dialog->isAncestorOf(candidate) && candidate->focusProxy() == nullptr && candidate->isVisible() &&
                candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return true;
    }

private:
    QPointer<QWidget> m_host;
    QPointer<AppDialog> m_dialog;
};

QWidget* overlayHost(QWidget* context)
{
    QWidget* const window = context->window();
    AppLocaleScope* const scope = AppLocaleScope::nearest(context);
    if (scope != nullptr && scope->window() == window)
        return scope;
    return window;
}

namespace {

QWidget* makeOverlay(QWidget* context)
{
    if (context == nullptr)
        throw ArgumentError(QStringLiteral("A dialog needs a widget to open from"), QStringLiteral("context"));
    return overlayHost(context);
}

// Completes runDialog(). Owned by the waiting coroutine, so it outlives the
// dialog that reports to it.
class DialogCompletion final : public QObject {
    Q_OBJECT

public:
    bool done = false;
    int result = AppDialog::Rejected;

    void complete(int value)
    {
        if (done)
            return;
        done = true;
        result = value;
        // Resumed from the event loop, never from inside a click handler of
        // the dialog or the destruction of its window.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
    }

signals:
    void finished();
};

} // namespace

AppDialog::AppDialog(QWidget* context, const QString& key) : QWidget(nullptr)
{
    QWidget* const host = makeOverlay(context);
    auto* overlay = new AppDialogOverlay(host, this);
    setParent(overlay);
    setObjectName(key);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Clicks on the surface stay in the dialog; focus can rest on it.
    setFocusPolicy(Qt::ClickFocus);
}

AppDialog::~AppDialog() = default;

QWidget* AppDialog::overlay() const
{
    return parentWidget();
}

void AppDialog::setTitle(const QString& title)
{
    setAccessibleName(title);
}

void AppDialog::setDefaultButton(QPushButton* button)
{
    if (m_defaultButton && m_defaultButton != button)
        m_defaultButton->setDefault(false);
    m_defaultButton = button;
    if (button != nullptr)
        button->setDefault(true);
}

void AppDialog::setDismissible(bool dismissible)
{
    m_dismissible = dismissible;
}

QSize AppDialog::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QWidget::sizeHint();
}

void AppDialog::open()
{
    auto* overlay = qobject_cast<AppDialogOverlay*>(parentWidget());
    if (m_open || m_closed || overlay == nullptr)
        return;
    m_open = true;
    m_previousFocus = QApplication::focusWidget();
    overlay->relayout();
    overlay->show();
    overlay->raise();
    show();
    overlay->relayout();
    // The first control in the dialog's tab order takes the focus, else the
    // dialog itself, so that Escape and Tab reach it.
    QWidget* first = nullptr;
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            first = w;
            break;
        }
    }
    // A confirmation (its first control a button) waits on its default
    // button, so Enter confirms as in any dialog window.
    if (first != nullptr && qobject_cast<QAbstractButton*>(first) != nullptr && m_defaultButton &&
        m_defaultButton->isVisibleTo(this) && m_defaultButton->isEnabled())
        first = m_defaultButton;
    if (first != nullptr)
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void AppDialog::done(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_open = false;
    m_result = result;
    QWidget* const overlay = parentWidget();
    // Give the page back at once: the focus returns to its opener.
    const bool focusInside = overlay != nullptr && overlay->isAncestorOf(QApplication::focusWidget());
    if (overlay != nullptr)
        overlay->hide();
    if (m_previousFocus && m_previousFocus->isVisible() && m_previousFocus->isEnabled())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    else if (focusInside && QApplication::focusWidget() != nullptr)
        QApplication::focusWidget()->clearFocus();
    emit finished(result);
    if (result == Accepted)
        emit accepted();
    else
        emit rejected();
}

bool AppDialog::event(QEvent* event)
{
    // The content changed its size: centre the dialog again.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto* overlay = qobject_cast<AppDialogOverlay*>(parentWidget()); overlay && m_open)
            overlay->relayout();
    }
    return QWidget::event(event);
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(AppColors::surface));
    painter.drawRoundedRect(QRectF(rect()), AppTheme::dialogRadius, AppTheme::dialogRadius);
}

QCoro::Task<int> runDialog(AppDialog* dialog)
{
    if (dialog == nullptr)
        throw ArgumentError(QStringLiteral("There is no dialog to show"), QStringLiteral("dialog"));
    const auto completion = std::make_unique<DialogCompletion>();
    DialogCompletion* const c = completion.get();
    QObject::connect(dialog, &AppDialog::finished, c, [c](int result) { c->complete(result); });
    QObject::connect(dialog, &QObject::destroyed, c, [c]() { c->complete(AppDialog::Rejected); });
    const QPointer<AppDialog> guard(dialog);
    dialog->open();
    // complete() always reports from the event loop, so this waits even for
    // a dialog that closed while it opened.
    co_await qCoro(c, &DialogCompletion::finished);
    if (guard) {
        // Its key is free at once for the next dialog; the widgets stay
        // readable until control returns to the event loop.
        guard->setObjectName(QString());
        if (QWidget* overlay = guard->overlay())
            overlay->deleteLater();
        else
            guard->deleteLater();
    }
    co_return c->result;
}

#include "app_dialog.moc"
