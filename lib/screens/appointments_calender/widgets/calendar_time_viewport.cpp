/*
 * A header above a scroll area that shows a day grid and can follow the current time.
 * CalendarTimeViewportLogic holds the hour height, the following-or-browsing mode and any pending
 * focus. This widget feeds it sizes, user scrolls and the scroll bar's range, then carries out the
 * jump or glide it returns. The builder callback supplies the grid, which is rebuilt when the hour
 * height changes. Resizes, range changes and new values queue a focus run for the next event-loop
 * turn, because the scroll range is only right after layout.
 */
#include "screens/appointments_calender/widgets/calendar_time_viewport.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using platform::DateTime;

namespace {

// The grid is made at least this many hour rows tall.
constexpr int kHoursPerDay = 24;
constexpr int kModeIconSize = 16;
// Browsing mode uses these muted colours; following mode uses the brand red.
constexpr QRgb kBrowsingIconColor = AppColors::disabledIcon;
constexpr QRgb kBrowsingTextColor = AppColors::hintText;

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A width of 0 lets the header squeeze the label instead of growing to fit its text.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setLayoutDirection(layoutDirection());
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        // Elided against the contents width at each paint, so the text shortens as the header
        // narrows.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        // visualAlignment mirrors the leading alignment in right-to-left layouts.
        const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
        painter.drawText(contentsRect(), static_cast<int>(aligned) | Qt::TextSingleLine, shown);
    }
};

} // namespace

CalendarTimeViewport::CalendarTimeViewport(DateTime now, DateTime weekStart, int focusRequest,
                                           std::function<void()> onGoToNow, Builder builder, QWidget* parent)
    : QWidget(parent), m_logic(std::move(now), std::move(weekStart), focusRequest), m_onGoToNow(std::move(onGoToNow)),
      m_builder(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setFixedHeight(CalendarTimeViewportLogic::headerHeight);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(12, 0, 4, 0);
    headerLayout->setSpacing(8);

    m_modeIcon = new QLabel(m_header);
    m_modeIcon->setFixedSize(kModeIconSize, kModeIconSize);
    headerLayout->addWidget(m_modeIcon);

    m_modeText = new ElidedLabel(m_header);
    m_modeText->setObjectName(QStringLiteral("calendar-time-mode"));
    m_modeText->setTextFormat(Qt::PlainText);
    m_modeText->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_modeText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont modeFont = m_modeText->font();
    modeFont.setPixelSize(12);
    modeFont.setWeight(QFont::DemiBold);
    m_modeText->setFont(modeFont);
    headerLayout->addWidget(m_modeText, 1);

    m_nowButton = new QToolButton(m_header);
    m_nowButton->setObjectName(QStringLiteral("calendar-now-button"));
    m_nowButton->setAutoRaise(true);
    m_nowButton->setCursor(Qt::PointingHandCursor);
    m_nowButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The Now button keeps the brand red in both modes; only the mode icon and text change colour.
    m_nowButton->setIcon(AppIcons::icon(QStringLiteral("my_location"), QColor::fromRgb(AppColors::brandRed)));
    m_nowButton->setIconSize(QSize(kModeIconSize, kModeIconSize));
    QPalette nowPalette = m_nowButton->palette();
    nowPalette.setColor(QPalette::ButtonText, QColor::fromRgb(AppColors::brandRed));
    m_nowButton->setPalette(nowPalette);
    connect(m_nowButton, &QToolButton::clicked, this, &CalendarTimeViewport::goToNow);
    headerLayout->addWidget(m_nowButton);
    layout->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("calendar-time-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The grid is stretched to the viewport's width and can grow past its height, which gives the
    // vertical scroll range.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the viewport's width does not change when the range appears or disappears.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_scroll, 1);

    QScrollBar* bar = m_scroll->verticalScrollBar();
    // actionTriggered comes only from the user (wheel, keys, the bar itself),
    // never from setValue(), so the viewport's own jumps and glides do not
    // end following.
    connect(bar, &QScrollBar::actionTriggered, this, &CalendarTimeViewport::onUserScroll);
    // A new scroll range, from a grid or viewport size change, may let a waiting focus run.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleFocus(); });
    // Viewport resizes are caught in eventFilter for the same reason.
    m_scroll->viewport()->installEventFilter(this);

    // The grid is built once the viewport has its size (first resize or show).
    applyTexts();
}

CalendarTimeViewport::~CalendarTimeViewport()
{
    // A glide still running is halted before the widget's children, the scroll bar among them, are
    // destroyed.
    if (m_animation)
        m_animation->stop();
}

double CalendarTimeViewport::hourHeight() const
{
    // Before the first layout the logic has no height, so the minimum is used.
    return m_logic.hourHeight().value_or(CalendarTimeViewportLogic::minimumHourHeight);
}

QWidget* CalendarTimeViewport::grid() const
{
    return m_scroll->widget();
}

void CalendarTimeViewport::setValues(const DateTime& now, const DateTime& weekStart, int focusRequest)
{
    // The logic takes the new values first; the header is then redrawn for its mode and a focus is
    // attempted.
    m_logic.update(now, weekStart, focusRequest);
    applyMode();
    scheduleFocus();
}

void CalendarTimeViewport::rebuild()
{
    // Rebuilds at the current hour height even when it has not changed, unlike relayout.
    installGrid(hourHeight());
    scheduleFocus();
}

void CalendarTimeViewport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void CalendarTimeViewport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

void CalendarTimeViewport::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

bool CalendarTimeViewport::eventFilter(QObject* watched, QEvent* event)
{
    // Both the viewport and the current grid are watched, because either one resizing can change
    // the range a focus needs.
    if (event->type() == QEvent::Resize && (watched == m_scroll->viewport() || watched == m_scroll->widget()))
        scheduleFocus();
    return QWidget::eventFilter(watched, event);
}

void CalendarTimeViewport::goToNow()
{
    m_logic.goToNow();
    applyMode();
    scheduleFocus();
    // The owner's callback runs last, after the mode and focus have been updated.
    if (m_onGoToNow)
        m_onGoToNow();
}

// The hour rows share the height left below the header.
void CalendarTimeViewport::relayout()
{
    // Clamped so a widget shorter than the header gives 0 rather than a negative height.
    const double available = std::max(0, height() - CalendarTimeViewportLogic::headerHeight);
    const std::optional<double> before = m_logic.hourHeight();
    const double hour = m_logic.layout(available);
    // The grid is rebuilt only when the hour height changed or none is installed yet, so resizes
    // at the same height reuse it.
    if (before != hour || m_scroll->widget() == nullptr)
        installGrid(hour);
    scheduleFocus();
}

void CalendarTimeViewport::installGrid(double hourHeight)
{
    // Without a builder, or when it returns null, the current grid stays.
    if (!m_builder)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The scroll position is saved before the swap and restored after it, so a rebuild keeps the
    // view in place.
    const int position = bar->value();
    QWidget* grid = m_builder(hourHeight);
    if (grid == nullptr)
        return;
    // Example: an hour height of 40.3 gives ceil(967.2) = 968 pixels as the minimum height.
    const int fullDay = static_cast<int>(std::ceil(kHoursPerDay * hourHeight));
    grid->setMinimumHeight(std::max(grid->minimumHeight(), fullDay));
    // The filter is taken off the old grid before setWidget deletes it.
    if (QWidget* old = m_scroll->widget())
        old->removeEventFilter(this);
    m_scroll->setWidget(grid); // deletes the previous grid
    grid->installEventFilter(this);
    bar->setValue(position);
}

void CalendarTimeViewport::scheduleFocus()
{
    // A run is posted only when the logic reports that a focus should be scheduled.
    if (!m_logic.scheduleFocus())
        return;
    // After the current round of layout, like a callback after the frame.
    QTimer::singleShot(0, this, &CalendarTimeViewport::runFocus);
}

void CalendarTimeViewport::runFocus()
{
    // Let the scroll area take the grid's latest size first.
    QCoreApplication::sendPostedEvents(m_scroll, QEvent::LayoutRequest);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const QWidget* content = m_scroll->widget();
    const int viewportHeight = m_scroll->viewport()->height();
    // Ready only when the bar's maximum already equals the content height minus the viewport
    // height; otherwise the logic learns that the layout is stale and answers with Retry.
    const bool ready = isVisible() && content != nullptr && viewportHeight > 0 && content->height() > 0 &&
                       bar->maximum() == std::max(0, content->height() - viewportHeight);
    const CalendarTimeViewportLogic::Focus focus = m_logic.runScheduledFocus(ready, bar->maximum());
    // Rounded to whole pixels because the scroll bar holds ints.
    const int target = static_cast<int>(std::lround(focus.target));
    switch (focus.kind) {
    case CalendarTimeViewportLogic::Focus::Kind::None:
    case CalendarTimeViewportLogic::Focus::Kind::Retry:
        // A retry waits for the next resize or range change of the grid.
        break;
    case CalendarTimeViewportLogic::Focus::Kind::Jump:
        if (m_animation)
            m_animation->stop();
        bar->setValue(target);
        break;
    case CalendarTimeViewportLogic::Focus::Kind::Animate: {
        if (m_animation)
            m_animation->stop();
        // Animates the bar's value property from where it stands, and is deleted when it stops,
        // whether it finished or was interrupted.
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(CalendarTimeViewportLogic::focusAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(target);
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        break;
    }
    }
}

void CalendarTimeViewport::onUserScroll(int action)
{
    // SliderNoAction carries no movement and is ignored.
    if (action == QAbstractSlider::SliderNoAction)
        return;
    // When the logic reports no change from the scroll, the glide and header are left as they are.
    if (!m_logic.userScrolled())
        return;
    // The user takes over: a glide under way stops where it is.
    if (m_animation)
        m_animation->stop();
    applyMode();
}

void CalendarTimeViewport::applyMode()
{
    // The header's text, icon and colour all follow this one flag.
    const bool live = m_logic.isLive();
    const AppLocalizations l10n = AppLocalizations::of(this);
    m_modeText->setText(
        l10n.text(live ? QStringLiteral("Following current time") : QStringLiteral("Browsing schedule")));
    const QColor iconColor = QColor::fromRgb(live ? AppColors::brandRed : kBrowsingIconColor);
    const QColor textColor = QColor::fromRgb(live ? AppColors::brandRed : kBrowsingTextColor);
    m_modeIcon->setPixmap(AppIcons::pixmap(live ? QStringLiteral("schedule") : QStringLiteral("pause"), kModeIconSize,
                                           iconColor, devicePixelRatioF()));
    QPalette palette = m_modeText->palette();
    palette.setColor(QPalette::WindowText, textColor);
    m_modeText->setPalette(palette);
    // Repaints the label's own paintEvent, which reads the foreground colour from the palette just
    // set.
    m_modeText->update();
}

void CalendarTimeViewport::applyTexts()
{
    // Also runs on a language change, so the Now text and the mode text are both read from the
    // current localisation.
    m_nowButton->setText(AppLocalizations::of(this).text(QStringLiteral("Now")));
    applyMode();
}
