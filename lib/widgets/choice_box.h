#pragma once

// The kit's drop-down list. Every drop-down of the application is a
// ChoiceBox: the theme's style sheet draws a QComboBox's chosen text at the
// left edge even right to left, so in Arabic it would stand away from its
// label and its arrow. A ChoiceBox draws the chosen text (or, with none
// chosen, the placeholder in the hint colour) at the start edge in either
// direction; everything else is the QComboBox of the theme. Like every value
// control of the kit it follows the wheel rule (widgets/control_rules.h): the
// wheel changes the choice only while the box has keyboard focus.
//
//     auto* period = new ChoiceBox(this);
//     period->setObjectName(QStringLiteral("feedback-period"));
//     period->addItem(loc.text(QStringLiteral("This week")), value);

#include <QComboBox>

class ChoiceBox : public QComboBox {
    Q_OBJECT

public:
    explicit ChoiceBox(QWidget* parent = nullptr);

    // Opens the list as tall as its items up to maxVisibleItems(), so that a
    // short list never scrolls (the theme's frame around the list would
    // otherwise cut its last item).
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
