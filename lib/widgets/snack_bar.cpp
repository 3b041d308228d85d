#include "widgets/snack_bar.h"

#include "core/theme/app_theme.h"
#include "widgets/labels.h"

#include <QEvent>
#include <QFrame>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Space between the bar and the host's bottom edge, and the narrowest bar.
constexpr int kBottomGap = 24;
constexpr int kSideGap = 16;
constexpr int kMinimumWidth = 200;

constexpr char kKeepClear[] = "olvexKeepClearOfSnackBar";

} // namespace

void keepClearOfSnackBar(QWidget* bar)
{
    bar->setProperty(kKeepClear, true);
}

SnackBarHost::SnackBarHost(QWidget* host) : QObject(host), m_host(host), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarHost::hide);
    host->installEventFilter(this);
}

SnackBarHost::~SnackBarHost() = default;

void SnackBarHost::show(const QString& text, const QString& actionLabel, std::function<void()> action)
{
    hide();
    auto* bar = new QFrame(m_host);
    bar->setObjectName(QStringLiteral("snack-bar"));
    // The theme's style sheet draws the bar for this role.
    bar->setProperty("olvexRole", QStringLiteral("snackbar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 10, 10);
    auto* label = plainLabel(text, bar);
    label->setObjectName(QStringLiteral("snack-bar-text"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    if (action) {
        auto* b = new QPushButton(actionLabel, bar);
        b->setObjectName(QStringLiteral("snack-bar-action"));
        connect(b, &QPushButton::clicked, this, [this, bar, action]() {
            // The focused action goes away with the bar: without a place to
            // stay the toolkit would hand the focus to the next control of
            // the window (the sidebar). The action decides where it goes.
            if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && bar->isAncestorOf(focus))
                focus->clearFocus();
            hide();
            action();
        });
        layout->addWidget(b);
    }
    m_bar = bar;
    place();
    bar->show();
    bar->raise();
    if (!action)
        m_timer->start(AppTheme::snackBarDurationMs);
}

void SnackBarHost::hide()
{
    m_timer->stop();
    if (QFrame* bar = m_bar) {
        m_bar = nullptr;
        bar->hide();
        // Its action may be the sender: it goes once the event is handled,
        // and its key is free for the next bar at once.
        bar->setObjectName(QString());
        bar->deleteLater();
    }
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_bar)
        place();
    return QObject::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    const int w = std::min(AppTheme::snackBarWidth, std::max(kMinimumWidth, m_host->width() - 2 * kSideGap));
    m_bar->setFixedWidth(w);
    m_bar->adjustSize();
    const int x = (m_host->width() - w) / 2;
    int bottom = m_host->height() - kBottomGap;
    // Above the bottom bars it would cover.
    for (const QWidget* bar : m_host->findChildren<QWidget*>()) {
        if (!bar->property(kKeepClear).toBool() || !bar->isVisibleTo(m_host))
            continue;
        const QRect area(bar->mapTo(m_host, QPoint()), bar->size());
        if (area.left() < x + w && area.right() >= x && area.top() < bottom)
            bottom = std::min(bottom, area.top() - kSideGap);
    }
    m_bar->move(x, bottom - m_bar->height());
    m_bar->raise();
}
