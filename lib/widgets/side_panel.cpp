/*
 * Shows a modal panel that slides in from a host window's right edge over a dimmed barrier, and
 * provides the widgets its content is built from. side_panel_detail::show creates a
 * SidePanelOverlay on the host and lets a builder make the content. It then opens the overlay and
 * suspends until a PanelCompletion reports a result. The overlay finishes on a barrier tap or
 * Escape (while dismissible), an explicit finish, or its own destruction, and each path reports
 * through complete() only once. SidePanelScaffold, PanelSectionLabel and InlineMessage look their
 * texts up again when the language or their parent changes.
 */
#include "widgets/side_panel.h"

#include "core/errors.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/app_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Panel width used when the window is at least kFullWidthBelow wide. For example, a 1000-wide
// window gets a 520-wide sheet at x 480, while a 500-wide window gets a 500-wide sheet at x 0.
constexpr int kPanelWidth = 520;
// Below this window width the panel takes the whole width.
constexpr int kFullWidthBelow = 560;
// Slide durations in milliseconds.
constexpr int kSlideInMs = 260;
constexpr int kSlideOutMs = 200;
// Width of the shadow gradient that the barrier draws just left of the sheet's edge.
constexpr int kShadowWidth = 16;

QColor barrierColor()
{
    return QColor::fromRgba(AppColors::barrier);
}

int panelWidthFor(int windowWidth)
{
    return windowWidth >= kFullWidthBelow ? kPanelWidth : windowWidth;
}

void styleLabel(QLabel* label, const QFont& font, const QColor& color)
{
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(color)));
    // Plain text keeps translated strings from being read as rich text.
    label->setTextFormat(Qt::PlainText);
}

// Whether an event means the texts must be looked up again: the language
// changed, or the widget moved into a (possibly other) locale scope.
bool needsRetranslation(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::ParentChange:
    case QEvent::Polish:
        return true;
    default:
        return false;
    }
}

// Completes the future of one open panel. Owned by the waiting coroutine, so
// it outlives the overlay that reports to it.
class PanelCompletion final : public QObject {
    Q_OBJECT
public:
    // done is set before finished is queued, so show() can skip waiting when the panel finished
    // while the builder was still running.
    bool done = false;
    // Empty when the panel was dismissed by a barrier tap, by Escape, or because its window went
    // away.
    std::any result;

signals:
    void finished();
};

// The dimmed area around the panel; clicking it dismisses the panel. It also
// draws the panel's shadow, so the panel reads as raised above the page.
class PanelBarrier final : public QWidget {
public:
    explicit PanelBarrier(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("side-panel-barrier"));
        setFocusPolicy(Qt::NoFocus);
    }

    // Called on a left-button release inside the barrier. The overlay sets it to dismiss when that
    // is allowed.
    std::function<void()> onTap;
    // X of the sheet's left edge. The barrier fills the overlay, so this is the same as the
    // sheet's x, which updateShadow keeps current while the sheet slides.
    int sheetLeft = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), barrierColor());
        // The gradient runs from transparent to the shadow colour across the kShadowWidth pixels
        // left of sheetLeft, so it is darkest right at the sheet's edge.
        QLinearGradient shadow(sheetLeft - kShadowWidth, 0, sheetLeft, 0);
        shadow.setColorAt(0, QColor(Qt::transparent));
        shadow.setColorAt(1, QColor::fromRgba(AppColors::dialogShadow));
        painter.fillRect(QRect(sheetLeft - kShadowWidth, 0, kShadowWidth, height()), shadow);
    }
    // Accepting the press makes the release come here, and keeps the click from reaching widgets
    // underneath.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // Only a release that is still inside the barrier counts, so a press that is dragged out
        // cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

// The panel itself: holds the content at full size and keeps clicks on it
// from reaching the barrier.
class PanelSheet final : public QWidget {
public:
    explicit PanelSheet(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("side-panel-sheet"));
        setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgb(AppColors::surface));
    }
    // Accepting both keeps clicks on empty parts of the sheet from propagating up to the overlay
    // and the host.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// Covers the whole host: the barrier fills it and the sheet sits at its right end. It follows host
// resizes through an event filter, keeps Tab focus inside itself, and deletes itself once
// finished. When visible, deletion waits until the slide-out ends. It does not own m_completion
// and clears it after the first report.
class SidePanelOverlay final : public QWidget {
    Q_OBJECT
public:
    SidePanelOverlay(QWidget* host, QString barrierLabel, PanelCompletion* completion)
        : QWidget(host), m_host(host), m_barrierLabel(std::move(barrierLabel)), m_completion(completion)
    {
        setObjectName(QStringLiteral("side-panel"));
        // The overlay paints nothing itself; the barrier child draws the dimmed area.
        setAttribute(Qt::WA_NoSystemBackground);
        m_barrier = new PanelBarrier(this);
        m_barrier->onTap = [this] {
            if (m_dismissible)
                finish({});
        };
        m_sheet = new PanelSheet(this);
        m_animation = new QPropertyAnimation(m_sheet, "pos", this);
        connect(m_animation, &QPropertyAnimation::valueChanged, this, [this] { updateShadow(); });
        // Host resizes reach eventFilter, which refits the overlay and the sheet.
        host->installEventFilter(this);
        retranslate();
        // Stays hidden until open(), so if the builder finishes the panel at once, it is never
        // shown.
        hide();
    }

    ~SidePanelOverlay() override
    {
        // The window went away with the panel open: the panel counts as
        // dismissed.
        complete({});
    }

    void setContent(QWidget* content)
    {
        m_content = content;
        m_sheet->layout()->addWidget(content);
    }

    void open()
    {
        // Kept so that finish() can return focus here. The QPointer becomes null if that widget is
        // deleted in the meantime.
        m_previousFocus = QApplication::focusWidget();
        // Must come before sheetGeometry(), which measures from the overlay's own width.
        setGeometry(m_host->rect());
        const QRect target = sheetGeometry();
        m_barrier->setGeometry(rect());
        // Starts one panel width to the right, outside the window.
        m_sheet->setGeometry(QRect(QPoint(width(), 0), target.size()));
        show();
        raise();
        // Keyboard input goes to the panel (Escape, Tab), unless the content
        // already focused one of its controls while it was shown.
        if (!isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::PopupFocusReason);

        // Stopping first discards any animation still running, together with its old values.
        m_animation->stop();
        m_animation->setDuration(kSlideInMs);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        m_animation->setStartValue(QPoint(width(), 0));
        m_animation->setEndValue(target.topLeft());
        m_animation->start();
        // Puts the shadow at the sheet's start position before the first animation tick.
        updateShadow();
    }

    void finish(std::any result)
    {
        // finish runs at most once. Later taps, Escape presses or calls during the slide-out do
        // nothing.
        if (m_closing)
            return;
        m_closing = true;
        // The result is reported before any animation, so the waiting coroutine gets it even if
        // the overlay is deleted before the slide-out ends.
        complete(std::move(result));

        // Give the page back at once; the panel slides out on top of it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Focus goes back to the earlier widget only if it still exists and the focus is still
        // inside the panel. Otherwise a focused control in the panel just loses focus.
        if (m_previousFocus && isAncestorOf(QApplication::focusWidget()))
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        else if (isAncestorOf(QApplication::focusWidget()))
            QApplication::focusWidget()->clearFocus();
        // A disabled sheet keeps its controls from reacting during the slide-out.
        m_sheet->setEnabled(false);

        // If the overlay was never shown (finished from within the builder), there is nothing to
        // animate, so it is deleted on the next event loop turn.
        if (!isVisible()) {
            deleteLater();
            return;
        }
        m_animation->stop();
        m_animation->setDuration(kSlideOutMs);
        m_animation->setEasingCurve(QEasingCurve::InCubic);
        m_animation->setStartValue(m_sheet->pos());
        m_animation->setEndValue(QPoint(width(), 0));
        // This connection is made only here, so the end of the slide-in never deletes the overlay.
        connect(m_animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        m_animation->start();
    }

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    [[nodiscard]] bool isClosing() const { return m_closing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Resizes during closing are ignored. relayout() stops a running animation, and a stopped
        // animation emits no finished, so the overlay would never be deleted.
        if (watched == m_host && event->type() == QEvent::Resize && !m_closing)
            relayout();
        return QWidget::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Only a bare Escape is handled here. It is accepted even when the panel is not
        // dismissible, so it never reaches widgets outside the panel.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            if (m_dismissible)
                finish({});
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // Tab and Shift+Tab move between the panel's controls only.
    bool focusNextPrevChild(bool next) override
    {
        QWidget* const current = QApplication::focusWidget();
        // Starts from the focused widget when it lies inside the panel, otherwise from the overlay
        // itself.
        QWidget* const start = current != nullptr && isAncestorOf(current) ? current : this;
        QWidget* candidate = start;
        // The walk stops when the chain ends, when it comes back round to start, or after 10000
        // steps.
        for (int guard = 0; guard < 10000; ++guard) {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (candidate == nullptr || candidate == start)
                break;
            // A widget that hands its focus on (the editor inside a spin box
            // hands it back to the box) is no stop of its own: focusing it
            // would leave the focus where it was.
            if (isAncestorOf(candidate) && candidate->focusProxy() == nullptr && candidate->isVisible() &&
                candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // Returns true even when no stop was found, so Tab never moves focus out of the panel.
        return true;
    }

    void changeEvent(QEvent* event) override
    {
        if (needsRetranslation(event))
            retranslate();
        QWidget::changeEvent(event);
    }

private:
    [[nodiscard]] QRect sheetGeometry() const
    {
        const int w = panelWidthFor(width());
        return QRect(width() - w, 0, w, height());
    }

    void relayout()
    {
        setGeometry(m_host->rect());
        m_barrier->setGeometry(rect());
        const QRect target = sheetGeometry();
        // A resize during the slide-in stops the animation and puts the sheet straight at its new
        // target.
        if (m_animation->state() == QAbstractAnimation::Running) {
            m_animation->stop();
        }
        m_sheet->setGeometry(target);
        updateShadow();
    }

    void updateShadow()
    {
        // Reads the sheet's current x, which the animation changes with each value.
        m_barrier->sheetLeft = m_sheet->x();
        m_barrier->update();
    }

    void retranslate() { m_barrier->setAccessibleName(AppLocalizations::of(this).text(m_barrierLabel)); }

    void complete(std::any result)
    {
        // exchange clears m_completion, so a second finish or the destructor's later call reports
        // nothing.
        PanelCompletion* const completion = std::exchange(m_completion, nullptr);
        if (completion == nullptr)
            return;
        completion->result = std::move(result);
        completion->done = true;
        // Resumed from the event loop, never from inside a click handler of
        // the panel or the destruction of its window.
        QMetaObject::invokeMethod(
            completion, [completion] { emit completion->finished(); }, Qt::QueuedConnection);
    }

    QPointer<QWidget> m_host;
    QString m_barrierLabel;
    // Not owned; it belongs to the coroutine in show(). Null once the result has been reported.
    PanelCompletion* m_completion = nullptr;
    PanelBarrier* m_barrier = nullptr;
    PanelSheet* m_sheet = nullptr;
    QPointer<QWidget> m_content;
    QPropertyAnimation* m_animation = nullptr;
    QPointer<QWidget> m_previousFocus;
    bool m_closing = false;
    // True by default: barrier taps and Escape dismiss the panel until setDismissible(false) is
    // called.
    bool m_dismissible = true;
};

// Lays out buttons in rows, aligned to the end, wrapping to a new row when
// they do not fit.
class WrapLayout final : public QLayout {
public:
    WrapLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
        : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
    {
    }
    // The layout items are deleted here; the widgets they hold stay with their parent.
    ~WrapLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    // No expanding directions, so the footer takes only the height its rows need.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs arrange without placing anything, so the footer grows by a row when the panel gets
    // narrower.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // The preferred size puts all visible items on one row: their widths plus spacing, with the
    // height of the tallest.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            width += item->sizeHint().width() + (width > 0 ? m_horizontal : 0);
            height = std::max(height, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
    }
    // The largest minimum width and height among all items, plus margins.
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    int arrange(const QRect& rect, bool apply) const
    {
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        // Kept at least 1 so a zero or negative width still gives rows. Each item is capped at
        // this width.
        const int available = std::max(area.width(), 1);
        // Starts with one empty row. When no item is visible, that row is skipped and only the
        // margins count toward the height.
        QList<QList<QLayoutItem*>> rows{{}};
        int rowWidth = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const int w = std::min(item->sizeHint().width(), available);
            // A new row starts only when the current row already holds an item, so an item wider
            // than the area still gets a row of its own. For example, with 300 available, spacing
            // 12 and widths 120, 120 and 100: 120+12+120=252 fits, but 252+12+100=364 does not, so
            // the third item starts row two.
            if (!rows.last().isEmpty() && rowWidth + m_horizontal + w > available) {
                rows.append(QList<QLayoutItem*>());
                rowWidth = 0;
            }
            rowWidth += (rows.last().isEmpty() ? 0 : m_horizontal) + w;
            rows.last().append(item);
        }
        int y = area.top();
        bool firstRow = true;
        for (const QList<QLayoutItem*>& row : rows) {
            if (row.isEmpty())
                continue;
            if (!firstRow)
                y += m_vertical;
            firstRow = false;
            int width = 0;
            int height = 0;
            for (QLayoutItem* item : row) {
                width += std::min(item->sizeHint().width(), available) + (width > 0 ? m_horizontal : 0);
                height = std::max(height, item->sizeHint().height());
            }
            if (apply) {
                // Left to right the row ends at the right; right to left the
                // whole row is mirrored, so it ends at the left.
                int x = area.right() + 1 - width;
                for (QLayoutItem* item : row) {
                    const int w = std::min(item->sizeHint().width(), available);
                    // Each item is centred vertically in its row. The rect is logical, and
                    // visualRect mirrors it within the area for right to left. For example, with
                    // area 0..299 and a row width of 252, x starts at 48.
                    const QRect logical(x, y + (height - item->sizeHint().height()) / 2, w, item->sizeHint().height());
                    const QWidget* owner = parentWidget();
                    const Qt::LayoutDirection direction = owner ? owner->layoutDirection() : Qt::LeftToRight;
                    item->setGeometry(QStyle::visualRect(direction, area, logical));
                    x += w + m_horizontal;
                }
            }
            y += height;
        }
        // The height used: rows, spacing between rows, and the vertical margins. heightForWidth
        // returns this.
        return y - area.top() + m.top() + m.bottom();
    }

    QList<QLayoutItem*> m_items;
    int m_horizontal;
    int m_vertical;
};

// The footer strip: draws its top border.
class PanelFooter final : public QWidget {
public:
    explicit PanelFooter(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("side-panel-footer")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Only a top strip of dividerThickness is painted; the rest of the footer is left
        // unpainted.
        painter.fillRect(QRect(0, 0, width(), AppTheme::dividerThickness), QColor::fromRgb(AppColors::outline));
    }
};

QWidget* makeDivider(QWidget* parent)
{
    auto* divider = new QWidget(parent);
    divider->setObjectName(QStringLiteral("side-panel-divider"));
    divider->setFixedHeight(AppTheme::dividerThickness);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::outline)));
    return divider;
}

} // namespace

namespace side_panel_detail {

// Each of these helpers takes the overlay as the plain QWidget handed to the builder, and does
// nothing unless it is a SidePanelOverlay.
void finish(QWidget* overlay, std::any result)
{
    if (auto* panel = qobject_cast<SidePanelOverlay*>(overlay))
        panel->finish(std::move(result));
}

void setDismissible(QWidget* overlay, bool dismissible)
{
    if (auto* panel = qobject_cast<SidePanelOverlay*>(overlay))
        panel->setDismissible(dismissible);
}

bool isOpen(const QWidget* overlay)
{
    const auto* panel = qobject_cast<const SidePanelOverlay*>(overlay);
    // False for null, for a widget that is not a panel, or for a panel that is already finishing.
    return panel != nullptr && !panel->isClosing();
}

QCoro::Task<std::any> show(QWidget* context, QString barrierLabel, std::function<QWidget*(QWidget* overlay)> builder)
{
    if (context == nullptr)
        throw ArgumentError(QStringLiteral("A side panel needs a widget to open from"), QStringLiteral("context"));

    // The completion lives in this coroutine frame, so it outlives an overlay deleted while the
    // coroutine waits.
    const auto completion = std::make_unique<PanelCompletion>();
    // The QPointer shows whether the builder deleted the overlay.
    QPointer<SidePanelOverlay> overlay = new SidePanelOverlay(overlayHost(context), barrierLabel, completion.get());
    QWidget* content = nullptr;
    try {
        // The builder may finish or delete the overlay; both cases are checked below.
        content = builder(overlay);
    } catch (...) {
        delete overlay.data();
        throw;
    }
    // The builder deleted the overlay, so an empty result is returned without waiting.
    if (!overlay)
        co_return std::any();
    if (content == nullptr) {
        delete overlay.data();
        throw ArgumentError(QStringLiteral("The side panel's builder made no content"), QStringLiteral("builder"));
    }
    overlay->setContent(content);
    // If the builder already finished the panel, it is not opened; finish() has already scheduled
    // its deletion.
    if (!completion->done)
        overlay->open();

    // Waits only while there is no result yet. The finished signal is always queued, so resuming
    // happens from the event loop.
    if (!completion->done)
        co_await qCoro(completion.get(), &PanelCompletion::finished);
    // The result the panel was finished with, or empty when it was dismissed.
    co_return std::move(completion->result);
}

} // namespace side_panel_detail

// --- SidePanelScaffold -------------------------------------------------------

SidePanelScaffold::SidePanelScaffold(QString title, QString subtitle, QWidget* child, QList<QAbstractButton*> actions,
                                     std::function<void()> onClose, QString closeTooltip, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
      m_closeTooltip(std::move(closeTooltip)), m_onClose(std::move(onClose)), m_child(child),
      m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("side-panel-scaffold"));
    const AppTheme theme = AppTheme::light();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("side-panel-header"));
    m_headerRow = new QHBoxLayout(header);
    QHBoxLayout* const headerRow = m_headerRow;
    applyHeaderMargins();
    headerRow->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_titleLabel = new QLabel(header);
    m_titleLabel->setObjectName(QStringLiteral("side-panel-title"));
    const TextStyle titleStyle = theme.headlineSmall();
    styleLabel(m_titleLabel, titleStyle.font, titleStyle.color);
    m_titleLabel->setWordWrap(true);
    m_subtitleLabel = new QLabel(header);
    m_subtitleLabel->setObjectName(QStringLiteral("side-panel-subtitle"));
    styleLabel(m_subtitleLabel, AppFonts::font(AppFonts::inter, 13), QColor::fromRgb(AppColors::mutedText));
    m_subtitleLabel->setWordWrap(true);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_subtitleLabel);
    // Stretch 1 gives the texts all spare width, which keeps the close button at the end.
    headerRow->addLayout(texts, 1);

    m_closeButton = new QToolButton(header);
    m_closeButton->setObjectName(QStringLiteral("side-panel-close"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(AppIcons::icon(QStringLiteral("close"), QColor::fromRgb(AppColors::onSurface)));
    m_closeButton->setIconSize(QSize(22, 22));
    m_closeButton->setFixedSize(40, 40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    // AlignTop keeps the close button level with the first title line when the title wraps.
    headerRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    layout->addWidget(header);

    layout->addWidget(makeDivider(this));

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("side-panel-body"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    if (child != nullptr)
        bodyLayout->addWidget(child);
    // The body takes all the height left between header and footer.
    layout->addWidget(body, 1);

    auto* footer = new PanelFooter(this);
    // Footer actions have 12 px between buttons and 8 px between rows. Null actions are skipped
    // and then removed from m_actions.
    auto* wrap = new WrapLayout(footer, 12, 8);
    wrap->setContentsMargins(24, 16, 24, 16);
    for (QAbstractButton* action : std::as_const(m_actions)) {
        if (action != nullptr)
            wrap->addWidget(action);
    }
    m_actions.removeAll(nullptr);
    // The footer is hidden when no non-null action remains.
    footer->setVisible(!m_actions.isEmpty());
    layout->addWidget(footer);

    retranslate();
}

SidePanelScaffold::~SidePanelScaffold() = default;

void SidePanelScaffold::setTitle(const QString& title)
{
    m_title = title;
    retranslate();
}

void SidePanelScaffold::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    retranslate();
}

void SidePanelScaffold::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(this);
    // m_title, m_subtitle and m_closeTooltip hold untranslated keys. Each is looked up through the
    // localization found for this widget, which can change when the widget is reparented.
    m_titleLabel->setText(l10n.text(m_title));
    m_subtitleLabel->setText(l10n.text(m_subtitle));
    // The subtitle label is hidden when its key is empty.
    m_subtitleLabel->setVisible(!m_subtitle.isEmpty());
    const QString tooltip = l10n.text(m_closeTooltip);
    m_closeButton->setToolTip(tooltip);
    // The tooltip also serves as the accessible name of the icon-only close button.
    m_closeButton->setAccessibleName(tooltip);
}

void SidePanelScaffold::applyHeaderMargins()
{
    // Wider at the start, where the title stands, than at the end, where the
    // close button brings its own padding. Layouts do not mirror margins.
    if (layoutDirection() == Qt::RightToLeft)
        m_headerRow->setContentsMargins(16, 20, 24, 16);
    else
        m_headerRow->setContentsMargins(24, 20, 16, 16);
}

void SidePanelScaffold::changeEvent(QEvent* event)
{
    // A direction change swaps the header margins; a language or parent change looks the texts up
    // again.
    if (event->type() == QEvent::LayoutDirectionChange)
        applyHeaderMargins();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool SidePanelScaffold::event(QEvent* event)
{
    // Polish arrives before the widget is first shown, so the texts are looked up again where the
    // widget will appear.
    if (event->type() == QEvent::Polish)
        retranslate();
    return QWidget::event(event);
}

void SidePanelScaffold::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(AppColors::surface));
}

// --- PanelSectionLabel -------------------------------------------------------

PanelSectionLabel::PanelSectionLabel(QString label, QWidget* parent) : QWidget(parent), m_label(std::move(label))
{
    setObjectName(QStringLiteral("panel-section-label"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("panel-section-label-text"));
    styleLabel(m_text, AppFonts::font(AppFonts::inter, 14, 700), QColor::fromRgb(AppColors::onSurface));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    retranslate();
}

void PanelSectionLabel::setLabel(const QString& label)
{
    m_label = label;
    retranslate();
}

// Returns the translated text as shown, not the key.
QString PanelSectionLabel::text() const
{
    return m_text->text();
}

void PanelSectionLabel::retranslate()
{
    m_text->setText(AppLocalizations::of(this).text(m_label));
}

void PanelSectionLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool PanelSectionLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        retranslate();
    return QWidget::event(event);
}

// --- InlineMessage -----------------------------------------------------------

InlineMessage::InlineMessage(QString message, QString icon, QColor color, QColor backgroundColor, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_icon(std::move(icon)), m_color(std::move(color)),
      m_backgroundColor(std::move(backgroundColor))
{
    setObjectName(QStringLiteral("inline-message"));
    // Expands horizontally so the tinted box spans its container's width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("inline-message-icon"));
    m_iconLabel->setFixedSize(18, 18);
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(m_iconLabel, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("inline-message-text"));
    styleLabel(m_text, AppFonts::font(AppFonts::inter, 13), m_color);
    m_text->setWordWrap(true);
    // Selectable so the reader can copy the message.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    retranslate();
}

InlineMessage* InlineMessage::error(const QString& message, QWidget* parent)
{
    return new InlineMessage(message, QStringLiteral("error"), QColor::fromRgb(errorColor),
                             QColor::fromRgb(errorBackground), parent);
}

InlineMessage* InlineMessage::information(const QString& message, QWidget* parent)
{
    return new InlineMessage(message, QStringLiteral("info"), QColor::fromRgb(informationColor),
                             QColor::fromRgb(informationBackground), parent);
}

void InlineMessage::setMessage(const QString& message)
{
    m_message = message;
    retranslate();
}

// Returns the translated text as shown, not the key.
QString InlineMessage::text() const
{
    return m_text->text();
}

void InlineMessage::retranslate()
{
    m_text->setText(AppLocalizations::of(this).text(m_message));
    // The pixmap is made at the widget's device pixel ratio, so the 18-pixel icon is drawn at full
    // resolution.
    const qreal ratio = devicePixelRatioF();
    m_iconLabel->setPixmap(AppIcons::pixmap(m_icon, 18, m_color, ratio));
}

void InlineMessage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool InlineMessage::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        retranslate();
    return QWidget::event(event);
}

void InlineMessage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The box has 6-pixel rounded corners. The layout margins keep the icon and text inside it.
    box.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(box, m_backgroundColor);
}

#include "side_panel.moc"
