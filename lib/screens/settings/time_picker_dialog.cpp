/*
 * Runs a modal in-window dialog for choosing a time and returns the result as a coroutine result
 * instead of a signal. The dialog holds a translated title, a 24-hour TimeField and OK and Cancel
 * buttons. Accepting copies the field's time into a local before the dialog closes. Anything other
 * than an accepted result yields nullopt.
 */
#include "screens/settings/time_picker_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_dialog.h"
#include "widgets/labels.h"
#include "widgets/time_field.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial, QString title)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("time-picker-dialog"));
    dialog->setTitle(loc.text(title));
    dialog->setMinimumWidth(340);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(loc.text(title), dialog));

    auto* edit = new TimeField(initial, TimeField::Clock::twentyFourHour, dialog);
    edit->setObjectName(QStringLiteral("time-picker-edit"));
    edit->setAccessibleName(loc.text(title));
    edit->setMinimumWidth(200);
    layout->addWidget(edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("time-picker-ok"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // The application's own wording, the one every confirm button shows,
    // not the toolkit's translation of its standard buttons.
    ok->setText(loc.text(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(loc.text(QStringLiteral("Cancel")));
    ok->setProperty("variant", QStringLiteral("filled"));
    // Unpolishing and polishing again makes the theme apply its "filled" variant rule to the new
    // property.
    ok->style()->unpolish(ok);
    ok->style()->polish(ok);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("time-picker-cancel"));
    dialog->setDefaultButton(ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &AppDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &AppDialog::reject);
    // editingFinished also fires when focus leaves the field, for example towards Cancel; checking
    // hasFocus means only Return or Enter inside the field accepts.
    QObject::connect(edit, &QAbstractSpinBox::editingFinished, dialog, [edit, dialog]() {
        if (edit->hasFocus())
            dialog->accept();
    });
    layout->addWidget(buttons);
    // The zero-delay timer moves focus after the dialog has been shown, so the time field receives
    // it.
    QTimer::singleShot(0, edit, [edit]() { edit->setFocus(Qt::OtherFocusReason); });

    // The time is read before the dialog goes (it is deleted once it closes).
    std::optional<QTime> picked;
    // picked lives in the coroutine frame, which stays suspended at the co_await until the dialog
    // finishes, so the lambda writes into it before the result is read below.
    QObject::connect(dialog, &AppDialog::accepted, edit, [&picked, edit]() { picked = edit->time(); });
    auto run = runDialog(dialog);
    const int result = co_await std::move(run);
    if (result != AppDialog::Accepted)
        co_return std::nullopt;
    co_return picked;
}
