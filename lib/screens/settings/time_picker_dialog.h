#pragma once

// The settings page's time picker: an in-window dialog with a 24-hour time
// field ("HH:mm") and the toolkit's own OK and Cancel buttons, which follow
// the interface language.
//
// Keys: "time-picker-dialog", "time-picker-edit", "time-picker-ok",
// "time-picker-cancel".

#include "platform/async/task.h"

#include <QString>
#include <QTime>

#include <optional>

class QWidget;

// Completes with the picked time, or none when the dialog was dismissed.
// The title is an English text, translated here.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial, QString title);
