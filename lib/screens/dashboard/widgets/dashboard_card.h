#pragma once

// The frames the dashboard's blocks stand in: a white card with a thin
// border, the small tinted squares that carry an icon or a rank, and the
// analytics card with its title and subtitle above a chart.

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace dashboard {

// The card's corner radius and inner margin.
inline constexpr int cardRadius = 16;
inline constexpr int cardPadding = 20;

// A white card with the theme's border, keyed `key`.
QFrame* card(const QString& key, QWidget* parent);

// An icon (an AppIcons name) in the brand colour on a pale brand square.
QLabel* tintedIcon(const QString& icon, int squareSize, int iconSize, QWidget* parent);

// A card with a bold title and a small, muted subtitle, then its content.
// The texts are shown as given (the caller translates them).
class AnalyticsCard : public QFrame {
    Q_OBJECT

public:
    AnalyticsCard(const QString& key, QWidget* content, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

} // namespace dashboard
