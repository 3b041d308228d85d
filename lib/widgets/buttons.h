#pragma once

// The kit's buttons, in the theme's three kinds, with the key as objectName.
// Texts are shown as given (translate them first); an icon is an AppIcons
// name, tinted to the button's text colour.
//
//     auto* save = primaryButton("settings-save", loc.text("Save changes"), "check", this);
//     auto* close = iconButton("dialog-close", "close", loc.text("Close"), this);   // accessible name = tooltip

#include "core/theme/app_theme.h"

#include <QPushButton>
#include <QString>
#include <QToolButton>

class QWidget;

// The filled brand button: the main action of a form or dialog.
QPushButton* primaryButton(const QString& key, const QString& text, const QString& icon = {},
                           QWidget* parent = nullptr);
// The outlined button: the other actions.
QPushButton* secondaryButton(const QString& key, const QString& text, const QString& icon = {},
                             QWidget* parent = nullptr);
// The text button: light actions ("Back", "Show").
QPushButton* textButton(const QString& key, const QString& text, const QString& icon = {}, QWidget* parent = nullptr);
// Any of the three.
QPushButton* button(const QString& key, const QString& text, ButtonVariant variant, const QString& icon = {},
                    QWidget* parent = nullptr);

// A flat icon-only button; the tooltip is its accessible name. Update both
// together with setIconButtonTooltip() when the language changes.
QToolButton* iconButton(const QString& key, const QString& icon, const QString& tooltip, QWidget* parent = nullptr);
void setIconButtonTooltip(QToolButton* button, const QString& tooltip);
// An icon button in a bordered 36 px square on the surface (toolbars).
QToolButton* outlinedIconButton(const QString& key, const QString& icon, const QString& tooltip,
                                QWidget* parent = nullptr);

// Turns a filled button into the destructive one (error colour).
void setDangerStyle(QPushButton* button);

// A push button whose text reads in the button's own direction: a week
// range such as "10 مارس 2025 – 16 مارس 2025" starts at the right in Arabic.
class DirectionalButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
