/*
 * Builds and runs the calendar's modal dialogs: the list of a day's appointments, the list of
 * overlapping ones, an appointment's details with its actions, the confirmations for completing
 * and cancelling, and a date picker. Each function in calendar_dialogs creates an AppDialog,
 * awaits runDialog on it and then returns what the user chose. The choice is held in a shared_ptr
 * that both the button lambdas and the coroutine own: a lambda writes it before accepting, and the
 * coroutine reads it after the await. The helpers in the anonymous namespace build the shared
 * pieces, such as the summary box, detail rows, list rows and the frames.
 */
#include "screens/appointments_calender/calendar_dialogs.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/side_panel.h"
#include "widgets/status_badges.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using platform::DateTime;

namespace {

// These colour helpers look up the theme on every call, so icons, row times and the focus ring use
// the current AppColors values.
QColor brand()
{
    return QColor::fromRgb(AppColors::brandRed);
}
QColor secondaryText()
{
    return QColor::fromRgb(AppColors::secondaryText);
}

// _AppointmentSummary: a light grey box with the name, date and time, reason.
QWidget* appointmentSummary(const AppointmentData& a, const AppLocalizations& loc, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("appointment-summary"));
    // The rule is scoped to the frame's object name because QLabel derives from QFrame, so an
    // unscoped QFrame rule would also give every label inside a grey background and rounded
    // corners.
    box->setStyleSheet(QStringLiteral("QFrame#appointment-summary { background: %1; border-radius: %2px; }")
                           .arg(QColor::fromRgb(AppColors::subtleSurface).name())
                           .arg(AppTheme::controlRadius));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);
    auto* name = plainLabel(a.patientName, box);
    name->setObjectName(QStringLiteral("appointment-summary-name"));
    name->setFont(AppFonts::font(AppFonts::inter, 15, 700));
    name->setWordWrap(true);
    alignToStart(name);
    layout->addWidget(name);
    QStringList when;
    // An undated appointment shows only its time. With a date, the parts are joined as "date ·
    // time".
    if (a.date)
        when.append(loc.shortDate(*a.date));
    when.append(loc.timeLabel(a.displayTime()));
    auto* whenLabel = mutedLabel(when.join(QStringLiteral(" · ")), box);
    whenLabel->setObjectName(QStringLiteral("appointment-summary-when"));
    layout->addWidget(whenLabel);
    // A reason that is empty or only whitespace adds no third line, so the box shrinks to name and
    // time.
    if (!a.reason.trimmed().isEmpty()) {
        auto* reason = mutedLabel(a.reason, box);
        reason->setObjectName(QStringLiteral("appointment-summary-reason"));
        reason->setWordWrap(true);
        alignToStart(reason);
        layout->addWidget(reason);
    }
    return box;
}

// _DetailField: the icon, then the label in small muted type over the value.
QWidget* detailField(const QString& key, const QString& icon, const QString& label, const QString& value,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    // The row takes the key as its object name and the value label takes key plus "-value", so
    // checks can find either the row or the value alone.
    row->setObjectName(key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(AppIcons::pixmap(icon, 20, brand(), row->devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignTop);
    // The icon is pinned to the top so that it stays beside the small label when a long value
    // wraps onto several lines.
    layout->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(mutedLabel(label, row, 12));
    auto* valueLabel = plainLabel(value, row);
    valueLabel->setObjectName(key + QStringLiteral("-value"));
    valueLabel->setWordWrap(true);
    alignToStart(valueLabel);
    valueLabel->setFont(AppFonts::font(AppFonts::inter, 14, 500));
    column->addWidget(valueLabel);
    layout->addLayout(column, 1);
    return row;
}

QToolButton* dialogCloseButton(AppDialog* dialog, const QString& key, const AppLocalizations& loc)
{
    // The close button rejects the dialog, which leaves every caller's choice holder at its
    // default, so closing counts as choosing nothing.
    auto* close = iconButton(key, QStringLiteral("close"), loc.text(QStringLiteral("Close")), dialog);
    QObject::connect(close, &QToolButton::clicked, dialog, &AppDialog::reject);
    return close;
}

// A row of the day dialog: a button, so that the keyboard and a screen
// reader open an appointment as a click does. Enter or Space opens it, Up and
// Down move to the row above and below; its name says whose visit it is,
// when, and its status.
class DayRow : public QAbstractButton {
public:
    DayRow(const AppointmentData& a, const AppLocalizations& loc, std::function<void()> onTap, QWidget* parent)
        : QAbstractButton(parent)
    {
        // The appointment id goes into the object name, so each row of the list has its own key.
        setObjectName(QStringLiteral("day-appointment-") + a.id);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // The list height in buildAppointmentListDialog allows 68 pixels for each row of this
        // fixed 67.
        setFixedHeight(67);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)]() {
            if (onTap) {
                // The callback runs on a local copy, so the call still has a valid function even
                // if the connection that holds onTap is torn down while it runs, for example when
                // the dialog it accepts closes.
                auto fn = onTap;
                fn();
            }
        });
        // Only the exact status "cancelled" counts here. It greys the time and name and strikes
        // the name through.
        const bool cancelled = a.status == QLatin1String("cancelled");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(8);
        auto* time = plainLabel(loc.timeLabel(a.displayTime()), this);
        time->setObjectName(QStringLiteral("day-appointment-time"));
        time->setFixedWidth(72);
        time->setFont(AppFonts::font(AppFonts::inter, 14, 700));
        QPalette tp = time->palette();
        tp.setColor(QPalette::WindowText, cancelled ? secondaryText() : brand());
        time->setPalette(tp);
        layout->addWidget(time);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new ElidedLabel(a.patientName, this);
        name->setObjectName(QStringLiteral("day-appointment-name"));
        QFont nameFont = AppFonts::font(AppFonts::inter, 14, 600);
        nameFont.setStrikeOut(cancelled);
        name->setFont(nameFont);
        if (cancelled)
            name->setColor(secondaryText());
        column->addWidget(name);
        QStringList parts;
        const QString reason = a.reason.trimmed();
        const QString type = a.type.trimmed();
        // The detail line is the trimmed reason, then the localized type. The type is left out
        // when it is empty or equal to the reason, so reason "Checkup" with type "Checkup" shows
        // just "Checkup".
        if (!reason.isEmpty())
            parts.append(reason);
        // The stored English type in its own language, as the details dialog
        // shows it.
        if (!type.isEmpty() && type != reason)
            parts.append(loc.appointmentType(type));
        if (!parts.isEmpty()) {
            auto* detail = new ElidedLabel(parts.join(QStringLiteral(" · ")), this);
            detail->setObjectName(QStringLiteral("day-appointment-detail"));
            detail->setFont(AppFonts::font(AppFonts::inter, 12, 400));
            detail->setColor(secondaryText());
            column->addWidget(detail);
        }
        layout->addLayout(column, 1);
        layout->addWidget(new AppointmentStatusBadge(a.status, false, this));
        // Screen readers hear name, time and status joined by ", ", the same facts the row shows.
        setAccessibleName(
            QStringList{a.patientName, loc.timeLabel(a.displayTime()), loc.text(appointmentStatusLabel(a.status))}.join(
                QStringLiteral(", ")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool focused = hasFocus();
        // With neither hover nor focus nothing is painted, so the row stays transparent behind its
        // labels.
        if (!underMouse() && !focused)
            return;
        QPainter p(this);
        // Focus tints a little more strongly (0.08) than hover (0.05), so a focused row stands out
        // even when the mouse is over another row.
        p.fillRect(rect(), AppTheme::tint(AppColors::brandRed, focused ? 0.08 : 0.05));
        if (focused) {
            // The keyboard's place in the list, drawn as the theme's focus ring.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(brand(), 2));
            p.setBrush(Qt::NoBrush);
            // The rect is inset by one pixel so the outer half of the 2-pixel pen is not clipped
            // at the widget's edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        // A row reached by the arrows or Tab scrolls into view.
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(this, 0, 0);
                break;
            }
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            // The rows are the list widget's direct DayRow children in the order they were added.
            // Dividers are not DayRows and are skipped, so the index steps from one appointment to
            // the next.
            const QList<DayRow*> rows = parentWidget()->findChildren<DayRow*>(Qt::FindDirectChildrenOnly);
            const qsizetype at = rows.indexOf(this) + (event->key() == Qt::Key_Down ? 1 : -1);
            // On the first row Up, or on the last row Down, nothing moves. The key is still
            // accepted, so focus does not move out of the list.
            if (at >= 0 && at < rows.size())
                rows.at(at)->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        }
        // Auto-repeat is ignored so that holding Enter opens the appointment only once. Space is
        // left to QAbstractButton, which clicks on release.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// The frame the day and overlap dialogs share: the date as title with the
// appointment count (and an optional subtitle) over the scrolling list of
// rows. Choosing a row stores it in `chosen` and accepts the dialog. Returns
// the dialog's layout, for the caller's actions below the list.
QVBoxLayout* buildAppointmentListDialog(AppDialog* dialog, const DateTime& date, const QList<AppointmentData>& rows,
                                        const AppLocalizations& loc, const std::optional<QString>& subtitle,
                                        const std::shared_ptr<std::optional<AppointmentData>>& chosen)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("event_note"), 24, brand(), dialog->devicePixelRatioF()));
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = titleLabel(loc.longDate(date), dialog);
    title->setObjectName(QStringLiteral("day-dialog-title"));
    titles->addWidget(title);
    const auto cancelled = std::count_if(
        rows.begin(), rows.end(), [](const AppointmentData& a) { return a.status == QLatin1String("cancelled"); });
    QString count = loc.appointmentCount(rows.size());
    // The suffix appears only when something is cancelled. For example, five rows with two
    // cancelled give the count text followed by " · 2 cancelled".
    if (cancelled > 0)
        count += loc.format(QStringLiteral(" · {count} cancelled"),
                            {{QStringLiteral("count"), static_cast<qlonglong>(cancelled)}});
    auto* countLabel = mutedLabel(count, dialog);
    countLabel->setObjectName(QStringLiteral("day-dialog-count"));
    titles->addWidget(countLabel);
    if (subtitle) {
        auto* subtitleLabel = mutedLabel(*subtitle, dialog);
        subtitleLabel->setObjectName(QStringLiteral("day-dialog-subtitle"));
        titles->addWidget(subtitleLabel);
    }
    titleRow->addLayout(titles, 1);
    titleRow->addWidget(dialogCloseButton(dialog, QStringLiteral("day-dialog-close"), loc), 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    // An empty list gets 96 pixels; otherwise 68 per row, clamped to 96–400. One row gives 96,
    // three give 204, five give 340, and six or more are capped at 400 and scroll.
    const int height = rows.isEmpty() ? 96 : std::clamp(68 * static_cast<int>(rows.size()), 96, 400);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("day-dialog-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(500, height);
    // With a resizable widget, the list takes the viewport's width inside the fixed 500. With the
    // horizontal bar off, long names are elided rather than scrolled.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    if (rows.isEmpty()) {
        auto* empty = mutedLabel(loc.text(QStringLiteral("No appointments for this day")), list, 14);
        empty->setObjectName(QStringLiteral("day-dialog-empty"));
        empty->setAlignment(Qt::AlignCenter);
        // With no rows, the message takes all the stretch and sits centred in the 96-pixel area.
        ll->addWidget(empty, 1);
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            ll->addWidget(divider(list));
        // Each lambda captures its own copy of the appointment, so the choice stays valid after
        // the caller's list is gone.
        const AppointmentData a = rows.at(i);
        ll->addWidget(new DayRow(
            a, loc,
            [dialog, chosen, a]() {
                *chosen = a;
                dialog->accept();
            },
            list));
    }
    if (!rows.isEmpty())
        ll->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll);
    return layout;
}

// The two confirmations share their frame: title, the summary, notices and
// text, then the keep and confirm buttons.
AppDialog* confirmationDialog(QWidget* parent, const QString& key, const QString& title, const AppointmentData& a,
                              const QList<QWidget*>& extra, const QString& body, const QString& keepKey,
                              const QString& keepText, const QString& confirmKey, const QString& confirmText,
                              bool danger)
{
    const AppLocalizations loc = AppLocalizations::of(parent);
    auto* dialog = new AppDialog(parent, key);
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(12);
    layout->addWidget(titleLabel(title, dialog));
    auto* content = new QWidget(dialog);
    content->setFixedWidth(440);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    cl->addWidget(appointmentSummary(a, loc, content));
    for (QWidget* w : extra) {
        // Reparenting moves ownership of the caller's extra widgets, such as the starts-later
        // notice, to the dialog, so they are deleted with it.
        w->setParent(content);
        cl->addWidget(w);
    }
    auto* text = plainLabel(body, content);
    text->setObjectName(key + QStringLiteral("-text"));
    text->setWordWrap(true);
    AppTheme::light().dialogBody().applyTo(text);
    cl->addWidget(text);
    layout->addWidget(content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* keep = button(keepKey, keepText, ButtonVariant::text, {}, dialog);
    // Keep rejects and confirm accepts; the confirm functions turn Accepted into true and anything
    // else into false.
    QObject::connect(keep, &QPushButton::clicked, dialog, &AppDialog::reject);
    actions->addWidget(keep);
    auto* confirm =
        button(confirmKey, confirmText, ButtonVariant::filled, danger ? QString() : QStringLiteral("check"), dialog);
    if (danger)
        setDangerStyle(confirm);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    return dialog;
}

} // namespace

namespace calendar_dialogs {

QCoro::Task<DayChoice> showDay(QWidget* context, DateTime date, QList<AppointmentData> rows, bool canBook)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    // Both holders are shared with the button lambdas, which may write them after this frame has
    // moved into the coroutine.
    auto chosen = std::make_shared<std::optional<AppointmentData>>();
    auto wantsNew = std::make_shared<bool>(false);
    auto* dialog = new AppDialog(context, QStringLiteral("day-appointments-dialog"));
    dialog->setTitle(loc.longDate(date));
    {
        auto* layout = buildAppointmentListDialog(dialog, date, rows, loc, std::nullopt, chosen);
        // Without canBook the dialog only lists the day's appointments; the new-appointment button
        // is left out.
        if (canBook) {
            auto* actions = new QHBoxLayout;
            actions->addStretch(1);
            auto* b = button(QStringLiteral("day-dialog-new-appointment"), loc.text(QStringLiteral("New appointment")),
                             ButtonVariant::filled, QStringLiteral("add"), dialog);
            QObject::connect(b, &QPushButton::clicked, dialog, [dialog, wantsNew]() {
                *wantsNew = true;
                dialog->accept();
            });
            actions->addWidget(b);
            layout->addLayout(actions);
        }
    }
    // The coroutine suspends here until the dialog finishes, and only then reads what the lambdas
    // stored.
    auto op = runDialog(dialog);
    co_await std::move(op);
    // A chosen row wins over the new-appointment flag, so at most one of the two is set. Closing
    // the dialog leaves both empty.
    co_return DayChoice{*chosen, *wantsNew && !*chosen};
}

QCoro::Task<std::optional<AppointmentData>> showOverlapping(QWidget* context, DateTime date,
                                                            QList<AppointmentData> rows)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto chosen = std::make_shared<std::optional<AppointmentData>>();
    // It reuses the day dialog's key and frame, adds the overlap subtitle and has no booking
    // button. Closing it returns nullopt.
    auto* dialog = new AppDialog(context, QStringLiteral("day-appointments-dialog"));
    dialog->setTitle(loc.longDate(date));
    buildAppointmentListDialog(dialog, date, rows, loc, loc.text(QStringLiteral("Overlapping appointments")), chosen);
    auto op = runDialog(dialog);
    co_await std::move(op);
    co_return *chosen;
}

QCoro::Task<DetailsAction> showDetails(QWidget* context, AppointmentData appointment, DateTime now,
                                       bool showViewPatient)
{
    // Only these three statuses can still be changed; completed, cancelled or any other value
    // makes the record final here.
    const bool liveStatus = appointment.status == QLatin1String("scheduled") ||
                            appointment.status == QLatin1String("confirmed") ||
                            appointment.status == QLatin1String("inProgress");
    const bool hasPatient = appointment.patientId && !appointment.patientId->isEmpty();
    // Changing a status needs schema version 2 or later, a non-empty patient id and a live status.
    // For example, a version-2 record with a patient but status "completed" is neither read-only
    // nor changeable, so it shows no notice and only Close.
    const bool canChangeStatus = appointment.schemaVersion >= 2 && hasPatient && liveStatus;
    const bool onTheDay = canCompleteAppointmentOn(appointment, now);
    const bool readOnly = appointment.schemaVersion < 2 || !hasPatient;
    // Completing also needs canCompleteAppointmentOn to allow the given now. Cancelling does not
    // need it and can happen on any date.
    const bool canComplete = canChangeStatus && onTheDay;

    const AppLocalizations loc = AppLocalizations::of(context);
    std::optional<QString> completionHint;
    // The hint appears only when the status could change but the day has not come, and it names
    // the appointment's own date. An undated appointment gets no hint.
    if (canChangeStatus && !onTheDay && appointment.date)
        completionHint = loc.format(
            QStringLiteral("This appointment is on a future date. It can be marked as completed on or after {date}."),
            {{QStringLiteral("date"), loc.shortDate(*appointment.date)}});

    // The action stays none unless a button sets it, so Close and the close icon both report none.
    auto action = std::make_shared<DetailsAction>(DetailsAction::none);
    auto* dialog = new AppDialog(context, QStringLiteral("appointment-details-dialog"));
    dialog->setTitle(appointment.patientName);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* name = titleLabel(appointment.patientName, dialog);
    name->setObjectName(QStringLiteral("appointment-details-name"));
    titles->addWidget(name);
    titles->addWidget(new AppointmentStatusBadge(appointment.status, false, dialog), 0, Qt::AlignLeading);
    titleRow->addLayout(titles, 1);
    // The view-patient shortcut is shown only when the caller asks for it.
    if (showViewPatient) {
        auto* view = button(QStringLiteral("appointment-action-view-patient"), loc.text(QStringLiteral("View patient")),
                            ButtonVariant::text, QStringLiteral("person"), dialog);
        QObject::connect(view, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::viewPatient;
            dialog->accept();
        });
        titleRow->addWidget(view, 0, Qt::AlignTop);
    }
    titleRow->addWidget(dialogCloseButton(dialog, QStringLiteral("appointment-details-close"), loc), 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    auto* content = new QWidget(dialog);
    content->setFixedWidth(460);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    cl->addWidget(detailField(
        QStringLiteral("appointment-detail-date"), QStringLiteral("calendar_today"), loc.text(QStringLiteral("Date")),
        appointment.date ? loc.longDate(*appointment.date) : loc.text(QStringLiteral("Not set")), content));
    cl->addWidget(detailField(
        QStringLiteral("appointment-detail-time"), QStringLiteral("schedule"), loc.text(QStringLiteral("Time")),
        loc.timeLabel(appointment.displayTime()) + QStringLiteral(" · ") +
            loc.format(QStringLiteral("{count} min"), {{QStringLiteral("count"), appointment.calendarSpanMinutes()}}),
        content));
    cl->addWidget(detailField(QStringLiteral("appointment-detail-reason"), QStringLiteral("notes"),
                              loc.text(QStringLiteral("Reason for visit")),
                              appointment.reason.trimmed().isEmpty() ? loc.text(QStringLiteral("Not provided"))
                                                                     : appointment.reason,
                              content));
    cl->addWidget(detailField(QStringLiteral("appointment-detail-type"), QStringLiteral("medical_services"),
                              loc.text(QStringLiteral("Appointment type")), loc.appointmentType(appointment.type),
                              content));
    if (completionHint) {
        auto* hint = InlineMessage::information(*completionHint, content);
        hint->setObjectName(QStringLiteral("appointment-completion-hint"));
        cl->addWidget(hint);
    }
    if (readOnly) {
        auto* notice = InlineMessage::information(
            QStringLiteral("This is an imported appointment record, so it can't be changed here."), content);
        notice->setObjectName(QStringLiteral("appointment-readonly-notice"));
        cl->addWidget(notice);
    }
    layout->addWidget(content);

    auto* actions = new QHBoxLayout;
    // Cancel sits at the left, before the stretch; Close and, when allowed, Mark as completed sit
    // at the right.
    if (canChangeStatus) {
        auto* cancel = button(QStringLiteral("appointment-action-cancel"),
                              loc.text(QStringLiteral("Cancel appointment")), ButtonVariant::text, {}, dialog);
        cancel->setIcon(AppIcons::icon(QStringLiteral("event_busy"), QColor::fromRgb(AppColors::error)));
        cancel->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgb(AppColors::error).name()));
        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::cancel;
            dialog->accept();
        });
        actions->addWidget(cancel);
    }
    actions->addStretch(1);
    auto* close = button(QStringLiteral("appointment-details-close-button"), loc.text(QStringLiteral("Close")),
                         ButtonVariant::text, {}, dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &AppDialog::reject);
    actions->addWidget(close);
    if (canComplete) {
        auto* complete =
            button(QStringLiteral("appointment-action-complete"), loc.text(QStringLiteral("Mark as completed")),
                   ButtonVariant::filled, QStringLiteral("check"), dialog);
        QObject::connect(complete, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::complete;
            dialog->accept();
        });
        actions->addWidget(complete);
    }
    layout->addLayout(actions);

    auto op = runDialog(dialog);
    co_await std::move(op);
    co_return *action;
}

QCoro::Task<bool> confirmComplete(QWidget* context, AppointmentData appointment, bool startsLater)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    QList<QWidget*> extra;
    // The notice warns that the appointment starts later the same day. Whether that is so is
    // decided by the caller through startsLater.
    if (startsLater) {
        auto* notice = InlineMessage::information(loc.format(
            QStringLiteral("This appointment starts at {time} today. Only continue if the visit has already happened."),
            {{QStringLiteral("time"), loc.timeLabel(appointment.displayTime())}}));
        notice->setObjectName(QStringLiteral("complete-dialog-starts-later"));
        extra.append(notice);
    }
    AppDialog* dialog = confirmationDialog(
        context, QStringLiteral("complete-appointment-dialog"), loc.text(QStringLiteral("Mark as completed?")),
        appointment, extra,
        loc.text(
            QStringLiteral("Completing this appointment will schedule the patient's follow-up message according to the "
                           "clinic follow-up settings. This can't be undone.")),
        QStringLiteral("complete-dialog-keep"), loc.text(QStringLiteral("Keep scheduled")),
        QStringLiteral("complete-dialog-confirm"), loc.text(QStringLiteral("Mark as completed")), false);
    auto op = runDialog(dialog);
    // runDialog's result is compared with AppDialog::Accepted, so only the confirm button yields
    // true.
    const int result = co_await std::move(op);
    co_return result == AppDialog::Accepted;
}

QCoro::Task<bool> confirmCancel(QWidget* context, AppointmentData appointment)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    AppDialog* dialog = confirmationDialog(
        context, QStringLiteral("cancel-appointment-dialog"), loc.text(QStringLiteral("Cancel appointment?")),
        appointment, {},
        loc.text(QStringLiteral("The appointment will be marked as a no-show and kept in the patient's history.")),
        QStringLiteral("cancel-dialog-keep"), loc.text(QStringLiteral("Keep appointment")),
        QStringLiteral("cancel-dialog-confirm"), loc.text(QStringLiteral("Cancel appointment")), true);
    auto op = runDialog(dialog);
    const int result = co_await std::move(op);
    co_return result == AppDialog::Accepted;
}

namespace {

// The picker in the application's colours: a plain navigation bar with
// brand-red arrows and month, weekdays in muted text, weekends like other
// days, the chosen day filled in brand red.
void styleDatePicker(QCalendarWidget* calendar)
{
    const QString brand = QColor::fromRgb(AppColors::brandRed).name();
    const QString surface = QColor::fromRgb(AppColors::surface).name();
    const QString text = QColor::fromRgb(AppColors::onSurface).name();
    const QString hover = QColor::fromRgb(AppColors::hoverSurface).name();
    const QString muted = QColor::fromRgb(AppColors::mutedText).name();
    // The chained arg calls fill placeholders in order: the four strings fill %1 to %4 (surface,
    // brand, hover, text), the radius fills %5, and the last two fill %6 (onPrimary) and %7
    // (muted).
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                       "QCalendarWidget QToolButton { color: %2; background: transparent; border: none;"
                       " border-radius: %5px; padding: 4px 8px; font-weight: 600; }"
                       "QCalendarWidget QToolButton:hover { background: %3; }"
                       "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
                       "QCalendarWidget QAbstractItemView { background: %1; color: %4;"
                       " selection-background-color: %2; selection-color: %6; outline: none; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %7; }")
            .arg(surface, brand, hover, text)
            .arg(AppTheme::controlRadius)
            .arg(QColor::fromRgb(AppColors::onPrimary).name(), muted));
    QTextCharFormat weekday;
    weekday.setForeground(QColor::fromRgb(AppColors::onSurface));
    // Saturday and Sunday get the ordinary weekday format, so they lose the widget's own weekend
    // colouring.
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, weekday);
    QTextCharFormat header;
    // The day-name header row is drawn in muted text on the surface colour.
    header.setForeground(QColor::fromRgb(AppColors::mutedText));
    header.setBackground(QColor::fromRgb(AppColors::surface));
    calendar->setHeaderTextFormat(header);
}

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("calendar-date-picker"));
    dialog->setTitle(loc.text(QStringLiteral("Go to date")));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = titleLabel(loc.text(QStringLiteral("Go to date")), dialog);
    layout->addWidget(title);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar-date-picker-calendar"));
    // Dates outside 2000-01-01 to 2100-01-01 cannot be chosen or navigated to.
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setGridVisible(false);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // Uses the caller's locale, so month and day names match the rest of the page.
    calendar->setLocale(context->locale());
    styleDatePicker(calendar);
    calendar->setSelectedDate(initial);
    layout->addWidget(calendar);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = button(QStringLiteral("calendar-date-picker-cancel"), loc.text(QStringLiteral("Cancel")),
                          ButtonVariant::text, {}, dialog);
    auto* ok = button(QStringLiteral("calendar-date-picker-ok"), loc.text(QStringLiteral("OK")), ButtonVariant::filled,
                      {}, dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &AppDialog::accept);
    // Activating a day, by double-click or Enter in the grid, accepts at once, as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &AppDialog::accept);
    dialog->setDefaultButton(ok);
    actions->addWidget(cancel);
    actions->addWidget(ok);
    layout->addLayout(actions);

    // The pointer is checked after the await so that selectedDate is read only if the calendar
    // widget still exists.
    const QPointer<QCalendarWidget> picker(calendar);
    auto op = runDialog(dialog);
    const int result = co_await std::move(op);
    // Cancel, closing, or a calendar that is gone all return nullopt; otherwise the selected date
    // is returned.
    if (!picker || result != AppDialog::Accepted)
        co_return std::nullopt;
    co_return picker->selectedDate();
}

} // namespace calendar_dialogs
