#pragma once

// How every control of the application answers the mouse and the keyboard,
// applied once to each widget when the application's style polishes it, so
// that every page gets the same behaviour without asking for it:
//
// - The wheel rule: the mouse wheel over a value control (a drop-down, a
//   time or date field, a slider) changes its value only while the control
//   has keyboard focus; otherwise the wheel goes on to the page under it,
//   which scrolls. Without it a person scrolling a form with the pointer
//   resting on a drop-down changes the clinic's time zone or a booking's time
//   without noticing.
// - Enter presses a focused button, as Space does (the toolkit presses push
//   buttons on Enter only inside its own dialog windows, tool buttons never).
// - The icon at the start of a text field is a picture, not an unnamed
//   button, for a screen reader.
//
// The kit's own value controls (ChoiceBox, TimeField) apply the wheel rule
// themselves, so they follow it under any style too.

class QWidget;

// Applies the rules that fit the widget's kind; safe to call again.
void applyControlRules(QWidget* widget);

// The control that Tab reaches after `from` (or, with `from` outside the
// chain, the first one) among the visible, enabled controls inside `region`;
// null when there is none. Labels and other widgets that take no Tab focus
// are skipped, so typing never lands on them.
[[nodiscard]] QWidget* nextControlIn(QWidget* region, QWidget* from = nullptr);

// Makes a value control follow the wheel rule: it no longer takes the focus
// from the wheel (a click or Tab gives it), and a wheel event while it has no
// focus is passed on to its parent.
void applyWheelRule(QWidget* control);
[[nodiscard]] bool followsWheelRule(const QWidget* control);
