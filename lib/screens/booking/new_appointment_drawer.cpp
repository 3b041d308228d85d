/*
 * Provides the new-appointment side panel: modal pickers for date and time, an overlap
 * confirmation, and NewAppointmentDrawer, the form inside the panel. The drawer first offers slots
 * on this computer's clock, then loadHours fetches the clinic's time zone and working hours and
 * works out date and slot again; Create and exact time stay disabled until that succeeds. The
 * form's state lives in members, and refreshTimeList, refreshMessages and applyState copy it onto
 * the widgets after each change. create validates, asks the repository about conflicts, confirms
 * an overlap with the user, stores the appointment, reports it through onCreated and closes the
 * panel. Every coroutine checks a QPointer after each await, since the drawer can be destroyed
 * while a dialog or request is pending.
 */
#include "screens/booking/new_appointment_drawer.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/clinic_clock.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "screens/booking/new_appointment_rules.h"
#include "screens/booking/patient_selector.h"
#include "screens/patients/panel_form_fields.h"
#include "widgets/choice_box.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"
#include "widgets/time_field.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

using platform::DateTime;

namespace {

// Keeps only the calendar day, dropping the time of day.
QDate dayOf(const DateTime& value)
{
    return QDate(value.year(), value.month(), value.day());
}

// The start of the given day, on the local clock.
DateTime localMidnight(const QDate& day)
{
    return DateTime::local(day.year(), day.month(), day.day());
}

// The pickers' confirm button, worded as every confirm button is.
QString stockOk(const AppLocalizations& loc)
{
    return loc.text(QStringLiteral("OK"));
}

// The stretch comes first, so both buttons sit at the end edge with Cancel before the confirm
// button.
QHBoxLayout* dialogButtons(QPushButton* cancel, QPushButton* confirm)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm);
    return row;
}

// The date picker: any day from `first` to `last`; none when cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("appointment-date-dialog"));
    const QString title = loc.text(QStringLiteral("Appointment date"));
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(title, dialog));
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("appointment-date-calendar"));
    calendar->setAccessibleName(title);
    calendar->setLocale(loc.qlocale());
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setMinimumSize(340, 260);
    layout->addWidget(calendar);
    auto* cancel =
        secondaryButton(QStringLiteral("appointment-date-cancel"), loc.text(QStringLiteral("Cancel")), {}, dialog);
    auto* confirm = primaryButton(QStringLiteral("appointment-date-confirm"), stockOk(loc), {}, dialog);
    layout->addLayout(dialogButtons(cancel, confirm));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
    dialog->setDefaultButton(confirm);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &AppDialog::accept);
    calendar->setFocus(Qt::OtherFocusReason);

    // After the dialog has finished, the calendar is read through this pointer, giving none if it
    // no longer exists.
    const QPointer<QCalendarWidget> picked(calendar);
    auto run = runDialog(dialog);
    const int result = co_await std::move(run);
    if (result != AppDialog::Accepted)
        co_return std::nullopt;
    co_return picked ? std::optional<QDate>(picked->selectedDate()) : std::nullopt;
}

// The time picker: an hour and minute; none when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("appointment-time-dialog"));
    const QString title = loc.text(QStringLiteral("Choose an exact time"));
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(title, dialog));
    auto* edit = new TimeField(initial, TimeField::Clock::twelveHour, dialog);
    edit->setObjectName(QStringLiteral("appointment-time-edit"));
    edit->setAccessibleName(title);
    edit->setMinimumWidth(260);
    layout->addWidget(edit);
    auto* cancel =
        secondaryButton(QStringLiteral("appointment-time-cancel"), loc.text(QStringLiteral("Cancel")), {}, dialog);
    auto* confirm = primaryButton(QStringLiteral("appointment-time-confirm"), stockOk(loc), {}, dialog);
    layout->addLayout(dialogButtons(cancel, confirm));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
    dialog->setDefaultButton(confirm);
    edit->setFocus(Qt::OtherFocusReason);

    const QPointer<QTimeEdit> picked(edit);
    auto run = runDialog(dialog);
    const int result = co_await std::move(run);
    if (result != AppDialog::Accepted || !picked)
        co_return std::nullopt;
    co_return picked->time();
}

} // namespace

// ---- confirmation ---------------------------------------------------------------

QCoro::Task<bool> confirmOverlappingBooking(QWidget* context)
{
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("overlap-confirmation-dialog"));
    const QString title = loc.text(QStringLiteral("This time is already booked"));
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(titleLabel(title, dialog));
    auto* body =
        plainLabel(loc.text(QStringLiteral(
                       "Another appointment overlaps this time. You can still add this appointment. Continue?")),
                   dialog);
    body->setObjectName(QStringLiteral("overlap-confirmation-text"));
    AppTheme::light().dialogBody().applyTo(body);
    body->setWordWrap(true);
    body->setMinimumWidth(360);
    body->setMaximumWidth(420);
    alignToStart(body);
    layout->addWidget(body);
    layout->addSpacing(8);
    auto* cancel =
        secondaryButton(QStringLiteral("overlap-confirmation-cancel"), loc.text(QStringLiteral("Cancel")), {}, dialog);
    auto* confirm = primaryButton(QStringLiteral("overlap-confirmation-confirm"),
                                  loc.text(QStringLiteral("Book anyway")), {}, dialog);
    layout->addLayout(dialogButtons(cancel, confirm));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
    dialog->setDefaultButton(confirm);

    auto run = runDialog(dialog);
    const int result = co_await std::move(run);
    co_return result == AppDialog::Accepted;
}

// ---- panel ----------------------------------------------------------------------

QCoro::Task<void> showNewAppointmentPanel(QWidget* context, NewAppointmentPanelArgs args)
{
    // The arguments are moved into the builder, which makes the drawer with the panel's handle;
    // awaiting the panel means this task completes when the panel closes.
    std::function<QWidget*(SidePanelHandle<void>)> builder = [args = std::move(args)](SidePanelHandle<void> panel) {
        return new NewAppointmentDrawer(args, panel);
    };
    auto op = showSidePanel<void>(context, QStringLiteral("Close appointment form"), std::move(builder));
    co_await std::move(op);
}

NewAppointmentDrawer::NewAppointmentDrawer(NewAppointmentPanelArgs args, SidePanelHandle<void> panel, QWidget* parent)
    : QWidget(parent), m_args(std::move(args)), m_panel(panel),
      m_patientRepository(m_args.clinicId, m_args.actorUid, m_args.firestore), m_date(m_args.initialDate),
      m_patient(m_args.initialPatient), m_appointmentType(booking::defaultAppointmentType())
{
    setObjectName(QStringLiteral("new-appointment-panel"));
    // Until the clinic's hours are known: the fixed slot list on this
    // computer's clock.
    m_date = firstBookableDate(m_args.initialDate, now());
    m_slot = defaultTimeSlot(m_date, now(), m_args.initialTime);
    build();
    retranslate();
    // Starts the asynchronous load; the constructor returns at its first await.
    loadHours();
}

NewAppointmentDrawer::~NewAppointmentDrawer() = default;

// Uses the clinic's zone once loadHours has set it, otherwise this computer's local clock.
DateTime NewAppointmentDrawer::now() const
{
    return m_zone ? platform::Clock::nowIn(*m_zone) : platform::Clock::now().toLocal();
}

// Before the hours have loaded, m_hours is empty and the slots come from the fixed list.
QStringList NewAppointmentDrawer::offeredSlots() const
{
    return availableTimeSlots(m_date, now(), m_hours);
}

void NewAppointmentDrawer::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("new-appointment-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("new-appointment-fields"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#new-appointment-fields { background: %1; }")
                              .arg(QColor::fromRgb(AppColors::surface).name()));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);

    // Patient.
    column->addWidget(new PanelSectionLabel(QStringLiteral("Patient"), form));
    m_selector = new PatientSelector(
        m_patientRepository, m_patient, [this](const std::optional<Patient>& patient) { selectPatient(patient); },
        form);
    column->addWidget(m_selector);
    m_patientErrorBox = InlineMessage::error(QString(), form);
    m_patientErrorBox->setObjectName(QStringLiteral("appointment-patient-error"));
    column->addWidget(m_patientErrorBox);

    // Appointment details.
    column->addSpacing(6);
    column->addWidget(new PanelSectionLabel(QStringLiteral("Appointment details"), form));
    m_reason = new PanelTextField(QStringLiteral("appointment-reason-field"),
                                  QStringLiteral("Reason for visit (optional)"), form);
    m_reason->setHint(QStringLiteral("e.g. Blood test review, back pain"));
    m_reason->setLeadingIcon(QStringLiteral("notes"));
    // Only a user edit clears the reason message, and only when one is shown, so typing does not
    // refresh the form each time.
    connect(m_reason->edit(), &QLineEdit::textEdited, this, [this] {
        if (m_reasonError) {
            m_reasonError.reset();
            refreshMessages();
        }
    });
    // Return in the reason field submits the form, as the Create button does.
    connect(m_reason->edit(), &QLineEdit::returnPressed, this, [this] { create(); });
    column->addWidget(m_reason);
    m_typeList = new ChoiceBox;
    auto* typeField =
        new PanelField(QStringLiteral("appointment-type-field"), QStringLiteral("Appointment type"), m_typeList, form);
    // activated fires only for a user's choice, never for the list being rebuilt; the stored value
    // is the item's data, not its translated label.
    connect(m_typeList, &QComboBox::activated, this,
            [this](int index) { m_appointmentType = m_typeList->itemData(index).toString(); });
    column->addWidget(typeField);

    // Schedule.
    column->addSpacing(6);
    column->addWidget(new PanelSectionLabel(QStringLiteral("Schedule"), form));
    auto* schedule = new QHBoxLayout;
    schedule->setSpacing(12);
    m_dateField = new QPushButton;
    m_dateField->setIcon(AppIcons::icon(QStringLiteral("calendar_today"), QColor::fromRgb(AppColors::hintText)));
    styleDateField();
    connect(m_dateField, &QPushButton::clicked, this, [this] { chooseDate(); });
    m_dateFieldPanel =
        new PanelField(QStringLiteral("appointment-date-field"), QStringLiteral("Date"), m_dateField, form);
    schedule->addWidget(m_dateFieldPanel, 1, Qt::AlignTop);
    m_timeList = new ChoiceBox;
    // The list itself gets a per-day name in refreshTimeList: this prefix followed by the chosen
    // day in ISO form.
    m_timeField = new PanelField(QStringLiteral("appointment-time-"), QStringLiteral("Time"), m_timeList, form);
    // The slot is the item's data, the untranslated label. A new choice drops the time message and
    // scrolls any overlap notice into view.
    connect(m_timeList, &QComboBox::activated, this, [this](int index) {
        m_slot = m_timeList->itemData(index).toString();
        m_timeError.reset();
        refreshMessages();
        revealOverlapNotice();
    });
    schedule->addWidget(m_timeField, 1, Qt::AlignTop);
    column->addLayout(schedule);
    m_exactTime = textButton(QStringLiteral("appointment-exact-time"), QString(), QStringLiteral("schedule"), form);
    connect(m_exactTime, &QPushButton::clicked, this, [this] { chooseExactTime(); });
    column->addWidget(m_exactTime, 0, Qt::AlignLeading);
    m_loadingBar = loadingBar(QStringLiteral("appointment-hours-loading"), form);
    column->addWidget(m_loadingBar);
    m_timeErrorBox = InlineMessage::error(QString(), form);
    m_timeErrorBox->setObjectName(QStringLiteral("appointment-time-error"));
    column->addWidget(m_timeErrorBox);
    m_overlapBox = InlineMessage::information(QString(), form);
    m_overlapBox->setObjectName(QStringLiteral("appointment-overlap-notice"));
    column->addWidget(m_overlapBox);
    m_formErrorBox = InlineMessage::error(QString(), form);
    m_formErrorBox->setObjectName(QStringLiteral("appointment-form-error"));
    column->addWidget(m_formErrorBox);
    column->addStretch(1);
    scroll->setWidget(form);

    m_cancel = secondaryButton(QStringLiteral("appointment-cancel"), QString());
    // Ignored while saving, as is the scaffold's close button below, so the panel cannot close
    // under a booking in progress.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            m_panel.close();
    });
    m_create = primaryButton(QStringLiteral("create-appointment-button"), QString(), QStringLiteral("check"));
    connect(m_create, &QPushButton::clicked, this, [this] { create(); });
    m_scaffold = new SidePanelScaffold(
        QStringLiteral("New appointment"), QStringLiteral("Add an appointment to the clinic schedule"), scroll,
        {m_cancel, m_create},
        [this] {
            if (!m_saving)
                m_panel.close();
        },
        QStringLiteral("Close appointment form"), this);
    outer->addWidget(m_scaffold);
}

void NewAppointmentDrawer::styleDateField()
{
    // A field, not a button: its date starts at the start edge, after the icon.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Rebuilt on each layout direction change, because text-align has to name the literal side.
    m_dateField->setStyleSheet(QStringLiteral("QPushButton { text-align: %1; font-weight: 400; min-height: 46px; "
                                              "padding: 0px 14px; border-radius: %2px; }")
                                   .arg(rightToLeft ? QStringLiteral("right") : QStringLiteral("left"))
                                   .arg(AppTheme::controlRadius));
}

void NewAppointmentDrawer::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange)
        styleDateField();
    QWidget::changeEvent(event);
}

void NewAppointmentDrawer::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_cancel->setText(loc.text(QStringLiteral("Cancel")));
    m_create->setText(loc.text(QStringLiteral("Create appointment")));
    m_exactTime->setText(loc.text(QStringLiteral("Choose an exact time")));
    // "60 min", in the words of the interface language.
    m_timeField->setNote(loc.format(QStringLiteral("{count} min"), {{QStringLiteral("count"), 60}}));
    {
        // The list is refilled in the new language with its signals blocked, and the current value
        // is found again by its data; a value not in the list leaves no selection.
        const QSignalBlocker blocker(m_typeList);
        m_typeList->clear();
        for (const booking::AppointmentTypeOption& option : booking::appointmentTypeOptions())
            m_typeList->addItem(loc.text(option.label), option.value);
        m_typeList->setCurrentIndex(m_typeList->findData(m_appointmentType));
    }
    refreshTimeList();
    refreshMessages();
    applyState();
}

void NewAppointmentDrawer::refreshTimeList()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    // The button shows the short date; the panel reports the long form for screen readers.
    m_dateField->setText(loc.shortDate(m_date));
    // A screen reader hears the chosen day with the label, in full.
    m_dateFieldPanel->setAccessibleValue(loc.longDate(m_date));
    m_timeList->setObjectName(QStringLiteral("appointment-time-") + dayOf(m_date).toString(Qt::ISODate));
    const QSignalBlocker blocker(m_timeList);
    m_timeList->clear();
    // Each item shows the label formatted for the language and keeps the raw label as data, which
    // is what m_slot holds and findData matches.
    for (const QString& label : booking::timeListItems(offeredSlots(), m_slot))
        m_timeList->addItem(loc.timeLabel(label), label);
    m_timeList->setPlaceholderText(loc.text(QStringLiteral("No times left")));
    // With no slot, or a slot absent from the list, the index is -1 and the placeholder "No times
    // left" shows.
    m_timeList->setCurrentIndex(m_slot ? m_timeList->findData(*m_slot) : -1);
}

void NewAppointmentDrawer::refreshMessages()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_patientErrorBox->setMessage(m_patientError.value_or(QString()));
    m_patientErrorBox->setVisible(m_patientError.has_value());
    m_reason->setMessage(m_reasonError ? std::optional<FormMessage>(FormMessage{*m_reasonError}) : std::nullopt);
    m_timeErrorBox->setMessage(m_timeError.value_or(QString()));
    m_timeErrorBox->setVisible(m_timeError.has_value());
    // While a time error is shown the overlap notice is left out, so the two messages never appear
    // together.
    const std::optional<booking::OverlapNotice> notice =
        m_timeError ? std::nullopt : booking::overlapNotice(m_args.existingAppointments, m_date, m_slot);
    // The notice's text is translated with its count filled in; the box
    // looks the finished text up again, which leaves it as it is.
    m_overlapBox->setMessage(notice ? loc.format(notice->text, {{QStringLiteral("count"), notice->count}}) : QString());
    m_overlapBox->setVisible(notice.has_value());
    m_formErrorBox->setMessage(m_formError.value_or(QString()));
    m_formErrorBox->setVisible(m_formError.has_value());
}

void NewAppointmentDrawer::applyState()
{
    // Create and exact time need loaded hours; the date field does not, so a day can still be
    // chosen while the hours load or after they fail.
    const bool ready = !m_loadingHours && m_hours.has_value();
    m_loadingBar->setVisible(m_loadingHours);
    m_create->setEnabled(ready && !m_saving);
    setButtonBusy(m_create, m_saving, QStringLiteral("check"));
    // While a booking is under way nothing can change what is being stored,
    // and no second booking can start.
    m_exactTime->setEnabled(ready && !m_saving && !m_pickerOpen);
    m_dateField->setEnabled(!m_saving && !m_pickerOpen);
    m_reason->edit()->setReadOnly(m_saving);
    m_typeList->setEnabled(!m_saving);
    m_timeList->setEnabled(!m_saving);
    m_selector->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    m_scaffold->closeButton()->setEnabled(!m_saving);
    // While saving, the panel refuses to be dismissed as well as having its buttons disabled.
    m_panel.setDismissible(!m_saving);
}

void NewAppointmentDrawer::selectPatient(const std::optional<Patient>& patient)
{
    m_patient = patient;
    m_patientError.reset();
    // Sent back to the selector so its display matches the stored choice, and the patient message
    // is cleared.
    m_selector->setSelected(patient);
    refreshMessages();
}

QCoro::Task<void> NewAppointmentDrawer::loadHours()
{
    const QPointer self(this);
    // A copy of the repository, so the request does not reach into the drawer if it is destroyed
    // while waiting.
    const appointments_calender::AppointmentRepository appointments = m_args.appointmentRepository;
    try {
        auto load = appointments.loadClinic();
        const Clinic clinic = co_await std::move(load);
        if (!self)
            co_return;
        platform::TimeZoneDatabase::initialize();
        const platform::TimeZone zone =
            platform::TimeZone::named(clinic.timezone.value_or(ClinicClock::defaultTimeZone()));
        if (const std::optional<QString> problem = clinic.workingHours.validate())
            throw StateError(*problem);
        m_zone = zone;
        m_hours = clinic.workingHours;
        // Computed again from what the panel was opened with: a choice made
        // while loading was made on the wrong clock.
        m_date = firstBookableDate(m_args.initialDate, now(), m_hours);
        m_slot = defaultTimeSlot(m_date, now(), m_args.initialTime, m_hours);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Booking panel hours failed: ") + errorText(e);
        if (!self)
            co_return;
        // Nothing is retried here; the message asks the user to close the panel and open it again.
        m_formError = QStringLiteral("Clinic working hours could not be loaded. Close and retry.");
    }
    // Reached after success or failure alike, so the loading bar always goes and the form is
    // redrawn.
    m_loadingHours = false;
    refreshTimeList();
    refreshMessages();
    applyState();
}

QCoro::Task<void> NewAppointmentDrawer::chooseDate()
{
    // One picker at a time, and none during a save.
    if (m_saving || m_pickerOpen)
        co_return;
    const QPointer self(this);
    const QDate today = dayOf(now());
    const booking::DateRange range = booking::bookableDateRange(today);
    // m_pickerOpen disables the date and exact-time buttons while the dialog is open, so a second
    // picker cannot start from the form.
    m_pickerOpen = true;
    applyState();
    // The picker covers booking::bookableDateRange counted from today on the clinic's clock once
    // the hours have loaded.
    auto pick = pickDate(this, booking::datePickerInitialDate(dayOf(m_date), today), range.first, range.last);
    const std::optional<QDate> picked = co_await std::move(pick);
    if (!self)
        co_return;
    m_pickerOpen = false;
    // The save check is repeated because a booking could have started while the dialog was open.
    if (picked && !m_saving) {
        m_date = localMidnight(*picked);
        // The old slot is passed as the preferred one, so the same time is kept on the new day
        // when defaultTimeSlot allows it.
        m_slot = defaultTimeSlot(m_date, now(), m_slot, m_hours);
        m_timeError.reset();
        refreshTimeList();
        refreshMessages();
        revealOverlapNotice();
    }
    applyState();
}

QCoro::Task<void> NewAppointmentDrawer::chooseExactTime()
{
    if (m_saving || m_pickerOpen || m_loadingHours || !m_hours)
        co_return;
    const QPointer self(this);
    m_pickerOpen = true;
    applyState();
    // The picker starts from the current slot, as booking::exactTimePickerStart derives it.
    auto pick = pickTime(this, booking::exactTimePickerStart(m_slot));
    const std::optional<QTime> picked = co_await std::move(pick);
    if (!self)
        co_return;
    m_pickerOpen = false;
    if (picked && !m_saving) {
        // A time message already shown stays until the next attempt.
        m_slot = slotLabelForMinutes(picked->hour() * 60 + picked->minute());
        refreshTimeList();
        refreshMessages();
        revealOverlapNotice();
    }
    applyState();
}

QCoro::Task<void> NewAppointmentDrawer::create()
{
    if (m_saving || m_loadingHours || !m_hours)
        co_return;
    // Reason and time are both checked on every attempt, so every problem is shown together, not
    // one per click.
    m_reasonError = validateAppointmentReason(m_reason->text());
    m_timeError = booking::bookingTimeError(m_date, m_slot, now(), *m_hours);
    if (!m_patient || m_reasonError || m_timeError) {
        // The patient message is set only here, on a refused Create, never while the user is still
        // choosing.
        m_patientError = m_patient ? std::nullopt : std::optional<QString>(QStringLiteral("Choose a patient."));
        refreshMessages();
        revealFirstProblem();
        co_return;
    }

    // Built before anything is awaited, so the stored appointment is exactly what was validated.
    const AppointmentData data = booking::bookingData(*m_patient, m_appointmentType, m_reason->text(), m_date, *m_slot);
    m_saving = true;
    m_patientError.reset();
    m_reasonError.reset();
    m_timeError.reset();
    m_formError.reset();
    refreshMessages();
    applyState();

    const QPointer self(this);
    // Copies of the panel handle, repository and callback, taken before the first await.
    const SidePanelHandle<void> panel = m_panel;
    const appointments_calender::AppointmentRepository appointments = m_args.appointmentRepository;
    const std::function<void(const AppointmentData&)> onCreated = m_args.onCreated;
    try {
        auto check = appointments.hasTimeConflict(data);
        const bool conflict = co_await std::move(check);
        if (!self)
            co_return;
        bool go = true;
        if (conflict) {
            auto confirm = confirmOverlappingBooking(this);
            const bool confirmed = co_await std::move(confirm);
            if (!self)
                co_return;
            // An accepted confirmation books only if the panel is still open.
            go = confirmed && panel.isOpen();
        }
        if (go) {
            auto store = appointments.createAppointment(data);
            co_await std::move(store);
            if (!self)
                co_return;
            // onCreated runs before the panel closes.
            if (onCreated)
                onCreated(data);
            panel.close();
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Appointment create failed: ") + errorText(e);
        if (!self)
            co_return;
        // A failure is shown only while the panel is still open to show it.
        if (panel.isOpen())
            m_formError = QStringLiteral("The appointment couldn't be saved. Check your connection and try again.");
    }
    // Also reached after a successful store when the drawer still exists; the saving state is
    // lifted in every path that has a drawer left.
    if (!self)
        co_return;
    m_saving = false;
    refreshMessages();
    applyState();
    if (m_formError)
        revealWhenLaidOut(m_formErrorBox, nullptr);
}

// A refused booking sends the reader to the first message, in reading order,
// and to the field it names: Create must never seem to do nothing because
// its message stands below the visible part of the panel.
void NewAppointmentDrawer::revealFirstProblem()
{
    // The order follows the form from top to bottom: patient, then reason, then time.
    if (m_patientError)
        revealWhenLaidOut(m_patientErrorBox, m_selector->entryControl());
    else if (m_reasonError)
        revealWhenLaidOut(m_reason, m_reason->edit());
    else if (m_timeError)
        revealWhenLaidOut(m_timeErrorBox, m_timeList);
}

// The overlap notice is read where the time is chosen: a choice that brings
// it up scrolls it into view under the time.
void NewAppointmentDrawer::revealOverlapNotice()
{
    // isHidden reflects the visibility refreshMessages has just given the box.
    if (!m_overlapBox->isHidden())
        revealWhenLaidOut(m_overlapBox, nullptr);
}

void NewAppointmentDrawer::revealWhenLaidOut(QWidget* message, QWidget* field)
{
    // Focus moves at once; only the scrolling waits for the layout.
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    // A message just shown has its place once the form has been laid out
    // again: scroll to it then (it, and its field above it where both fit).
    QTimer::singleShot(0, this, [this, message = QPointer<QWidget>(message), field = QPointer<QWidget>(field)] {
        if (!message || !m_scroll)
            return;
        // The field is scrolled to first and the message last, so when both do not fit the message
        // is the one left in view, with 12 px above and below it.
        if (field && field != message)
            m_scroll->ensureWidgetVisible(field, 0, 12);
        m_scroll->ensureWidgetVisible(message, 0, 12);
    });
}
