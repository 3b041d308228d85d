#pragma once

// A one-pixel line in the theme's outline colour: horizontal (the default)
// fills the width, vertical the height.

#include <Qt>

class QFrame;
class QWidget;

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
