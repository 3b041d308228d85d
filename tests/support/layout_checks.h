#pragma once

// Checks that a shown window fits its content: what a person at that window
// size could not read or reach. Each returns one line per problem (empty when
// everything fits), naming the widget by its key or its text, so that a test
// can print them:
//
//     EXPECT_THAT(olvex_test::clippedTexts(window), ::testing::IsEmpty());
//     EXPECT_THAT(olvex_test::unreachableButtons(window), ::testing::IsEmpty());
//
// Texts elided on purpose (ElidedLabel, painted rows) are not labels and are
// left alone.

#include <QStringList>

class QWidget;

namespace olvex_test {

// Labels whose text is wider or taller than the label (a cut word, a lost
// descender), labels cut by a parent that is smaller than they are, buttons
// narrower than their own text, and text areas that hold more than they show
// without a scroll bar to reach it.
QStringList clippedTexts(QWidget* root);

// Buttons that cannot be brought wholly into view: each shown button is
// scrolled into view in every scroll area around it (innermost first) and
// must then lie inside every parent up to `root`. Scrolls the areas as it goes.
QStringList unreachableButtons(QWidget* root);

// A name for a widget in a failure message: its key, else its text, else its class.
QString describe(const QWidget* widget);

} // namespace olvex_test
