/*
 * Builds the kit's labels. Every factory starts from plainLabel and adds a theme style; titleLabel
 * also wraps and keeps start alignment through alignToStart, whose event filter reapplies it on
 * each change of layout direction. ElidedLabel paints its own text: lines() splits it into at most
 * m_maximumLines lines, and heightForWidth, minimumSizeHint, resizeEvent and paintEvent all use
 * that same split, so the asked size and the drawing agree. PlainTipLabel takes over the tooltip
 * event to show its tooltip escaped.
 */
#include "widgets/labels.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text turns off QLabel's guess at markup, so a text holding tags shows the tags.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

namespace {

void applyStartAlignment(QLabel* label)
{
    // Only the horizontal part is replaced; the vertical alignment the label already had is kept.
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    label->setAlignment(QStyle::visualAlignment(label->layoutDirection(), Qt::AlignLeading) | vertical);
}

// The start edge moves with the direction (a switch of language changes it
// on every widget of the window): the label follows it.
class StartAlignment final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            applyStartAlignment(static_cast<QLabel*>(watched));
        // Returning false lets the label handle the direction change itself as well.
        return false;
    }
};

} // namespace

void alignToStart(QLabel* label)
{
    applyStartAlignment(label);
    static const char* const kFollows = "olvexAlignsToStart";
    // The property keeps a second call from adding a second filter; the filter is parented to the
    // label and goes with it.
    if (!label->property(kFollows).toBool()) {
        label->setProperty(kFollows, true);
        label->installEventFilter(new StartAlignment(label));
    }
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    AppTheme::light().dialogTitle().applyTo(label);
    label->setWordWrap(true);
    alignToStart(label);
    return label;
}

QLabel* headlineLabel(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    AppTheme::light().headlineSmall().applyTo(label);
    return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent, int pixelSize)
{
    auto* label = plainLabel(text, parent);
    label->setFont(AppFonts::font(AppFonts::inter, pixelSize, 400));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(AppColors::secondaryText));
    label->setPalette(palette);
    return label;
}

// ---- ElidedLabel ----------------------------------------------------------------

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    // Ignored lets a layout make the label narrower than its whole text, which is then elided;
    // Fixed keeps its height at the hint unless height-for-width is on.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    // Counts below 1 become 1; height-for-width is on only for more than one line.
    m_maximumLines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maximumLines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QStringList ElidedLabel::lines(int width) const
{
    const QFontMetrics metrics(font());
    // One line is returned when only one is allowed, when there is no width to wrap against, or
    // when the whole text fits.
    if (m_maximumLines <= 1 || width <= 0 || metrics.horizontalAdvance(m_text) <= width)
        return {m_text};
    QStringList result;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (result.size() == m_maximumLines - 1) {
            const QString rest = m_text.mid(line.textStart()).trimmed();
            result.append(metrics.horizontalAdvance(rest) <= width ? rest
                                                                   : metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // trimmed() drops the space left at the wrap point.
        result.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

int ElidedLabel::heightForWidth(int width) const
{
    // Example: 2 lines of a 17 px font ask for 34 px.
    return static_cast<int>(lines(width).size()) * QFontMetrics(font()).height();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The whole text on one line is the preferred size; the Ignored horizontal policy lets a
    // layout give less.
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A label of several lines asks for the lines its text takes at its
    // width, so a layout that does not ask heightForWidth() still gives it
    // the room to draw them.
    if (m_maximumLines > 1 && width() > 0)
        return {0, heightForWidth(width())};
    return {0, QFontMetrics(font()).height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a change of width can change the wrapping, and a new layout is asked for only when the
    // line count changes, which minimumSizeHint() then reports.
    if (m_maximumLines > 1 && event->oldSize().width() != width()) {
        const int lineCount = static_cast<int>(lines(width()).size());
        if (lineCount != m_shownLineCount) {
            m_shownLineCount = lineCount;
            updateGeometry();
        }
    }
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The text reads in the widget's direction and starts at its start edge.
    p.setLayoutDirection(layoutDirection());
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    // Cut only what does not fit by the measure of sizeHint(): elidedText
    // alone cuts some mixed Arabic texts a few pixels early.
    const QFontMetrics metrics = fontMetrics();
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter);
    if (m_maximumLines > 1) {
        const QStringList shownLines = lines(width());
        const int lineHeight = metrics.height();
        // The lines are centred vertically as a block: a height of 40 with 2 lines of 17 gives a
        // top of 3.
        const int top = (height() - lineHeight * static_cast<int>(shownLines.size())) / 2;
        for (int i = 0; i < shownLines.size(); ++i)
            p.drawText(QRect(0, top + i * lineHeight, width(), lineHeight),
                       static_cast<int>(aligned) | Qt::TextSingleLine, shownLines.at(i));
        return;
    }
    const QString shown =
        metrics.horizontalAdvance(m_text) <= width() ? m_text : metrics.elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), static_cast<int>(aligned) | Qt::TextSingleLine, shown);
}

// ---- PlainTipLabel --------------------------------------------------------------

bool PlainTipLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString tip = toolTip();
        // An empty tooltip hides a tip still showing; returning true keeps QLabel's own tooltip
        // handling from running.
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The <qt> wrapper makes the tip read as rich text, so the escaped user text shows
            // literally, tags included.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>"), this);
        }
        return true;
    }
    return QLabel::event(event);
}
