#pragma once

// Text painted by item delegates and painted rows, where a label per row
// would be too heavy. Texts are drawn as plain text, as given: translate them
// first (AppLocalizations::text).
//
//     paintTextLine(painter, cell, font, colour, patient.phone.value_or(dash), Qt::AlignLeading | Qt::AlignVCenter,
//                   view->layoutDirection());
//     for (const QString& line : wrappedLines(summary, font, width, direction, 2)) ...

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

// One line in the rectangle, cut with an ellipsis at its width. `alignment` is
// logical (Qt::AlignLeading is the start edge: the right in Arabic) and is
// turned visual for `layoutDirection`; the text itself reads in its own
// direction, so a phone number or an e-mail stays as typed in an Arabic row
// and an Arabic name reads from the right in an English one.
void paintTextLine(QPainter* painter, const QRect& rect, const QFont& font, const QColor& colour, const QString& text,
                   Qt::Alignment alignment, Qt::LayoutDirection layoutDirection);

// Up to `maxLines` lines of the text wrapped at `width` in `direction`, the
// last one cut with an ellipsis when the text goes on. None for an empty text
// or no width.
QStringList wrappedLines(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction,
                         int maxLines);
