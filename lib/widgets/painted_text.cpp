/*
 * Draws text directly for painting code that does not use labels. paintTextLine draws one line
 * that is cut with an ellipsis at the rectangle's width. wrappedLines uses QTextLayout to break
 * text into at most maxLines lines and elides only the last line it allows.
 */
#include "widgets/painted_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

void paintTextLine(QPainter* painter, const QRect& rect, const QFont& font, const QColor& colour, const QString& text,
                   Qt::Alignment alignment, Qt::LayoutDirection layoutDirection)
{
    painter->setFont(font);
    painter->setPen(colour);
    // visualAlignment turns leading and trailing into left and right for the widget's direction.
    // The text direction set below comes from the text itself, so the two can differ.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection, alignment) & Qt::AlignHorizontal_Mask;
    QTextOption option(horizontal | (alignment & Qt::AlignVertical_Mask));
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    painter->drawText(rect, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()), option);
}

QStringList wrappedLines(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction, int maxLines)
{
    QStringList lines;
    if (width <= 0 || text.isEmpty())
        return lines;
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    // If maxLines is zero or below, the loop never runs and the list stays empty.
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // On the last allowed line, the whole rest of the text is elided into that line. For
        // example, with maxLines 2 and text that needs three lines, line two shows everything from
        // its start, cut with an ellipsis at width.
        if (lines.size() == maxLines - 1 && end < text.size()) {
            // The text goes on past the last line: cut the rest there.
            lines.append(metrics.elidedText(text.mid(start).simplified(), Qt::ElideRight, width));
            break;
        }
        // Trimmed so the spaces at a wrap point do not lead or trail a line.
        lines.append(text.mid(start, end - start).trimmed());
    }
    layout.endLayout();
    return lines;
}
