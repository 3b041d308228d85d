/*
 * Shows a feedback share as a ring with the percentage in its centre, the rated total, and a
 * legend of the positive and negative counts. Everything sits in an AnalyticsCard. Its content is
 * a two-page stack: page 0 holds the figures and page 1 holds an unavailable message. The feedback
 * stream drives the card. Each list is reduced to a FeedbackShare by dashboard::feedbackShare, and
 * an error sets the failed flag. Both paths, and language changes, end in refresh(), which
 * rewrites every text and selects the page from the stored state alone.
 */
#include "screens/dashboard/widgets/feedback_analytics.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "screens/dashboard/widgets/dashboard_card.h"
#include "screens/dashboard/widgets/feedback_ring.h"
#include "widgets/labels.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The stack has a fixed height, so the card does not change height when it switches between the
// figures and the message.
constexpr int kContentHeight = 174;
constexpr int kRingSize = 142;

// The small round colour mark of a legend row.
class LegendDot final : public QWidget {
public:
    // The dot is a fixed 10 by 10 px square, painted as an antialiased filled circle.
    LegendDot(QRgb color, QWidget* parent) : QWidget(parent), m_color(QColor::fromRgb(color)) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// A legend row: the colour's dot, the label, and the count in bold at the end.
QWidget* legendRow(QRgb color, const QString& countKey, QLabel*& label, QLabel*& count, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new LegendDot(color, row), 0, Qt::AlignVCenter);
    label = plainLabel(QString(), row);
    label->setFont(AppFonts::font(AppFonts::inter, 13));
    layout->addWidget(label, 1);
    count = plainLabel(QString(), row);
    count->setObjectName(countKey);
    count->setFont(AppFonts::font(AppFonts::inter, 13, 700));
    layout->addWidget(count);
    return row;
}

} // namespace

FeedbackAnalytics::FeedbackAnalytics(platform::Stream<QList<Feedback>> feedback, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The stack is created without a parent; AnalyticsCard reparents it when it is handed over
    // below.
    m_content = new QStackedWidget;
    m_content->setFixedHeight(kContentHeight);

    // The figures: the ring with the share in its centre, then the counts.
    auto* figures = new QWidget(m_content);
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);

    auto* ringArea = new QWidget(figures);
    ringArea->setFixedSize(kRingSize, kRingSize);
    auto* ringGrid = new QGridLayout(ringArea);
    ringGrid->setContentsMargins(0, 0, 0, 0);
    // The ring and the centre texts share grid cell (0, 0), so the texts are laid over the ring's
    // middle.
    m_ring = new FeedbackRing(ringArea);
    ringGrid->addWidget(m_ring, 0, 0);
    auto* centre = new QWidget(ringArea);
    // The overlay passes pointer events through to the ring beneath it.
    centre->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    centreLayout->addStretch(1);
    m_percent = plainLabel(QString(), centre);
    m_percent->setObjectName(QStringLiteral("feedback-percent"));
    m_percent->setFont(AppFonts::font(AppFonts::plusJakartaSans, 24, 700));
    m_percent->setAlignment(Qt::AlignCenter);
    centreLayout->addWidget(m_percent);
    m_percentCaption = mutedLabel(QString(), centre, 12);
    m_percentCaption->setAlignment(Qt::AlignCenter);
    centreLayout->addWidget(m_percentCaption);
    centreLayout->addStretch(1);
    ringGrid->addWidget(centre, 0, 0);
    row->addWidget(ringArea, 0, Qt::AlignVCenter);

    // The counts keep close to their labels on a wide card.
    auto* countsArea = new QWidget(figures);
    // The width cap keeps the bold counts near their labels, because the label takes the row's
    // stretch.
    countsArea->setMaximumWidth(280);
    auto* counts = new QVBoxLayout(countsArea);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(4);
    counts->addStretch(1);
    m_total = plainLabel(QString(), countsArea);
    m_total->setObjectName(QStringLiteral("feedback-total"));
    m_total->setFont(AppFonts::font(AppFonts::plusJakartaSans, 28, 700));
    counts->addWidget(m_total);
    m_totalCaption = mutedLabel(QString(), countsArea, 12);
    counts->addWidget(m_totalCaption);
    counts->addSpacing(10);
    counts->addWidget(legendRow(AppColors::brandRed, QStringLiteral("feedback-positive-count"), m_positiveLabel,
                                m_positiveCount, countsArea));
    counts->addWidget(legendRow(AppColors::chartRemainder, QStringLiteral("feedback-negative-count"), m_negativeLabel,
                                m_negativeCount, figures));
    counts->addStretch(1);
    row->addWidget(countsArea, 1);
    row->addStretch(0);
    m_content->addWidget(figures);

    // The message is added second, so it is page 1; refresh() relies on this order.
    m_unavailable = mutedLabel(QString(), m_content, 13);
    m_unavailable->setObjectName(QStringLiteral("feedback-unavailable"));
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setWordWrap(true);
    m_content->addWidget(m_unavailable);

    m_card = new dashboard::AnalyticsCard(QStringLiteral("dashboard-feedback-card"), m_content, this);
    outer->addWidget(m_card);

    // Calling refresh() before listening fills every text and shows the default share until the
    // first list arrives.
    refresh();
    // The subscription is a member, so it ends with the widget and the callbacks, which capture
    // `this`, stop with it.
    m_subscription = feedback.listen([this](const QList<Feedback>& list) { onFeedback(list); },
                                     [this](std::exception_ptr) { onError(); });
}

// A new list clears an earlier failure, so the figures page comes back after a stream error.
void FeedbackAnalytics::onFeedback(const QList<Feedback>& feedback)
{
    m_failed = false;
    m_share = dashboard::feedbackShare(feedback);
    refresh();
}

// The last good share is kept; only the page changes to the message.
void FeedbackAnalytics::onError()
{
    m_failed = true;
    refresh();
}

void FeedbackAnalytics::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void FeedbackAnalytics::refresh()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_card->setTexts(loc.text(QStringLiteral("Patient feedback")),
                     loc.text(QStringLiteral("Positive compared with negative responses")));
    m_unavailable->setText(loc.text(QStringLiteral("Feedback is currently unavailable")));
    // A failure shows page 1 (the message); otherwise page 0 (the figures) is shown.
    m_content->setCurrentIndex(m_failed ? 1 : 0);
    // The ring is updated even when it is hidden behind the message, so it is current when the
    // figures return.
    m_ring->setShare(m_share);
    m_percent->setText(m_share.percentText());
    m_percentCaption->setText(loc.text(QStringLiteral("Positive")));
    m_total->setText(QString::number(m_share.total()));
    m_totalCaption->setText(loc.text(QStringLiteral("Rated responses")));
    m_positiveLabel->setText(loc.text(QStringLiteral("Positive")));
    m_positiveCount->setText(QString::number(m_share.positive));
    m_negativeLabel->setText(loc.text(QStringLiteral("Negative")));
    m_negativeCount->setText(QString::number(m_share.negative));
    // These labels are realigned after their texts change.
    for (QLabel* label : {m_total, m_totalCaption, m_positiveLabel, m_negativeLabel})
        alignToStart(label);
}
