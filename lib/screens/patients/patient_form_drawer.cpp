/*
 * Shows a side panel form that creates a patient or edits one, with an extra animal section for
 * veterinary clinics. showPatientFormDrawer opens the panel, and its task ends with whatever the
 * panel is closed with; save passes the stored patient there. The constructor builds the widgets,
 * translates them and applies the state, then starts loadSettings, which decides veterinary mode
 * and the animal type list and clears m_loading. applyState turns the flags m_saving, m_loading,
 * m_addingType, m_isVeterinary, m_canAddType and m_formError into what is shown and enabled, so
 * each change of a flag is followed by a call to it. While editing, a watch on the stored patient
 * feeds takeIn, which merges stored changes with what the user typed; copies that arrive during a
 * save are parked in m_arrivedWhileSaving.
 */
#include "screens/patients/patient_form_drawer.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_theme.h"
#include "screens/patients/panel_form_fields.h"
#include "widgets/choice_box.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Compared with the clinic's clinicType in loadSettings; only an exact match turns on veterinary
// mode.
const QString kVeterinary = QStringLiteral("veterinary");

// Used at construction and by applyState through setButtonBusy, so the button gets the same icon
// back when a save ends.
QString saveIcon(bool editing)
{
    return editing ? QStringLiteral("save") : QStringLiteral("person_add");
}

// The small muted note under a group of fields, translated on every
// language change by the form.
QLabel* noteLabel(const QString& key, const QString& text, QWidget* parent)
{
    // The text starts empty: the English source is kept in the "englishText" property, which
    // retranslate passes through loc.text.
    auto* label = mutedLabel(QString(), parent, 12);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setProperty("englishText", text);
    return label;
}

// The "Add animal type" dialog: the normalized label, or none when it was
// cancelled or closed.
QCoro::Task<std::optional<QString>> askForAnimalType(QWidget* context)
{
    // The texts are looked up once here, so they don't follow a language change while the dialog
    // is open.
    const AppLocalizations loc = AppLocalizations::of(context);
    auto* dialog = new AppDialog(context, QStringLiteral("add-animal-type-dialog"));
    dialog->setTitle(loc.text(QStringLiteral("Add animal type")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(loc.text(QStringLiteral("Add animal type")), dialog));

    auto* field = new PanelTextField(QStringLiteral("add-animal-type-field"),
                                     QStringLiteral("Animal type in Arabic, e.g. rabbit"), dialog);
    field->setTextDirection(PanelTextField::Direction::rightToLeft);
    field->setMaximumLength(patient_form::maxAnimalTypeLength);
    field->setMinimumWidth(320);
    layout->addWidget(field);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* cancel =
        secondaryButton(QStringLiteral("add-animal-type-cancel"), loc.text(QStringLiteral("Cancel")), {}, dialog);
    auto* add = primaryButton(QStringLiteral("add-animal-type-confirm"), loc.text(QStringLiteral("Add")), {}, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);

    // Shared so that the confirm lambda, copied into two connections, and this coroutine read and
    // write one slot; it stays empty unless confirm accepts.
    auto answer = std::make_shared<std::optional<QString>>();
    // Both the Add button and Return in the field land here. An invalid entry shows its message
    // and takes the focus back, and the dialog stays open; a valid one is stored normalized before
    // the dialog is accepted.
    const auto confirm = [dialog, field, answer] {
        const QString text = field->text();
        if (auto error = patient_form::newAnimalTypeError(text)) {
            field->setMessage(std::move(error));
            field->edit()->setFocus(Qt::OtherFocusReason);
            return;
        }
        *answer = Veterinary::normalize(text);
        dialog->accept();
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, confirm);
    QObject::connect(field->edit(), &QLineEdit::returnPressed, dialog, confirm);
    // Deferred to the next event loop pass so the focus is set once the dialog is shown; the
    // QPointer skips it if the field is gone by then.
    QTimer::singleShot(0, field->edit(), [edit = QPointer<QLineEdit>(field->edit())] {
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    });

    auto run = runDialog(dialog);
    const int result = co_await std::move(run);
    // Any result but Accepted, cancelling or closing alike, gives no type, even if answer was
    // filled.
    if (result != AppDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

} // namespace

// The builder moves the repository and patient into the drawer the panel creates. A patient given
// here means editing and none means creating.
QCoro::Task<std::optional<Patient>> showPatientFormDrawer(QWidget* context, PatientRepository repository,
                                                          std::optional<Patient> patient)
{
    std::function<QWidget*(SidePanelHandle<Patient>)> builder =
        [repository = std::move(repository), patient = std::move(patient)](SidePanelHandle<Patient> panel) {
            return new PatientFormDrawer(repository, patient, panel);
        };
    auto op = showSidePanel<Patient>(context, QStringLiteral("Close patient form"), std::move(builder));
    co_return co_await std::move(op);
}

PatientFormDrawer::PatientFormDrawer(PatientRepository repository, std::optional<Patient> patient,
                                     SidePanelHandle<Patient> panel, QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_patient(std::move(patient)), m_panel(panel),
      m_animalTypes(Veterinary::builtInTypes())
{
    setObjectName(QStringLiteral("patient-form"));
    // build must run first: retranslate and applyState use every widget it creates.
    build();
    retranslate();
    applyState();
    // Only a new form focuses the first Arabic name; the deferred call waits until the panel is
    // shown, and the QPointer covers a field destroyed before that.
    if (!isEditing()) {
        QTimer::singleShot(0, m_firstNameAr->edit(), [edit = QPointer<QLineEdit>(m_firstNameAr->edit())] {
            if (edit)
                edit->setFocus(Qt::OtherFocusReason);
        });
    }
    // When editing, each stored copy of the patient goes to takeIn as a change that is not a
    // conflict; the QPointer makes a callback that comes after the drawer is gone do nothing.
    if (m_patient) {
        const QPointer self(this);
        m_watch = m_repository.watchPatient(m_patient->id).listen([self](const std::optional<Patient>& stored) {
            // A patient removed meanwhile: the save reports it.
            if (self && stored)
                self->takeIn(*stored, false);
        });
    }
    // Not awaited: settings load on their own, and save and adding a type stay disabled by
    // m_loading until they arrive.
    loadSettings();
}

PatientFormDrawer::~PatientFormDrawer() = default;

void PatientFormDrawer::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Created without a parent; the scaffold built further down takes it as its body.
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_loadingBar = loadingBar(QStringLiteral("patient-form-loading"), body);
    bodyLayout->addWidget(m_loadingBar);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("patient-form-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("patient-form-fields"));
    // The panel's own white, not the page background behind the scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#patient-form-fields { background: %1; }")
                              .arg(QColor::fromRgb(AppColors::surface).name()));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);

    // Animal information (veterinary clinics only).
    m_animalSection = new QWidget(form);
    auto* animal = new QVBoxLayout(m_animalSection);
    animal->setContentsMargins(0, 0, 0, 8);
    animal->setSpacing(14);
    animal->addWidget(new PanelSectionLabel(QStringLiteral("Animal information"), m_animalSection));
    m_animalName =
        new PanelTextField(QStringLiteral("animal-name"), QStringLiteral("Animal name in Arabic *"), m_animalSection);
    m_animalName->setTextDirection(PanelTextField::Direction::rightToLeft);
    m_animalName->setMaximumLength(patient_form::maxAnimalNameLength);
    animal->addWidget(m_animalName);
    // Created without a parent and handed to the PanelField that shows its label and message.
    m_animalTypeList = new ChoiceBox;
    m_animalTypeField = new PanelField(QStringLiteral("animal-type-none"), QStringLiteral("Animal type *"),
                                       m_animalTypeList, m_animalSection);
    animal->addWidget(m_animalTypeField);
    // activated comes only from the user. The row maps to m_animalTypes because fillAnimalTypes
    // adds items in that order; the bounds check drops -1 or a row from a stale list. Choosing a
    // type clears the type's error message.
    connect(m_animalTypeList, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_animalTypes.size())
            return;
        m_animalType = m_animalTypes.at(index);
        m_animalTypeField->setMessage(std::nullopt);
        applyState();
    });
    // Its text is set by retranslate.
    m_addType = textButton(QStringLiteral("add-animal-type"), QString(), QStringLiteral("add"), m_animalSection);
    connect(m_addType, &QPushButton::clicked, this, [this] { addAnimalType(); });
    animal->addWidget(m_addType, 0, Qt::AlignLeading);
    column->addWidget(m_animalSection);

    // The person, or the animal's owner.
    m_ownerSection = new PanelSectionLabel(QStringLiteral("Personal information"), form);
    column->addWidget(m_ownerSection);
    // The name fields get no parent here; the ResponsiveFieldRow they are added to takes them.
    m_firstNameAr =
        new PanelTextField(QStringLiteral("patient-first-name-ar"), QStringLiteral("First name in Arabic *"));
    m_lastNameAr =
        new PanelTextField(QStringLiteral("patient-last-name-ar"), QStringLiteral("Family name in Arabic *"));
    for (PanelTextField* field : {m_firstNameAr, m_lastNameAr}) {
        field->setTextDirection(PanelTextField::Direction::rightToLeft);
        field->setMaximumLength(patient_form::maxArabicNamePartLength);
    }
    column->addWidget(new ResponsiveFieldRow(m_firstNameAr, m_lastNameAr, form));
    auto* nameNote =
        noteLabel(QStringLiteral("patient-name-note"),
                  QStringLiteral("The first name is used in WhatsApp messages. The English name is optional."), form);
    // m_noteLabels collects the notes that retranslate refills and changeEvent realigns.
    m_noteLabels.append(nameNote);
    column->addWidget(nameNote);
    m_firstName =
        new PanelTextField(QStringLiteral("patient-first-name"), QStringLiteral("English first name (optional)"));
    m_lastName =
        new PanelTextField(QStringLiteral("patient-last-name"), QStringLiteral("English last name (optional)"));
    for (PanelTextField* field : {m_firstName, m_lastName})
        field->setTextDirection(PanelTextField::Direction::leftToRight);
    column->addWidget(new ResponsiveFieldRow(m_firstName, m_lastName, form));

    // Contact.
    auto* contact = new PanelSectionLabel(QStringLiteral("Contact"), form);
    column->addSpacing(8);
    column->addWidget(contact);
    m_phone = new PanelTextField(QStringLiteral("patient-phone"), QStringLiteral("Phone number"), form);
    m_phone->setNote(QStringLiteral("Used for WhatsApp follow-up messages."));
    m_phone->setHint(QStringLiteral("+962 7X XXX XXXX"));
    m_phone->setLeadingIcon(QStringLiteral("call"));
    m_phone->setTextDirection(PanelTextField::Direction::leftToRight);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_phone);
    m_email = new PanelTextField(QStringLiteral("patient-email"), QStringLiteral("Email (optional)"), form);
    m_email->setLeadingIcon(QStringLiteral("mail"));
    m_email->setTextDirection(PanelTextField::Direction::leftToRight);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Return in the last field submits the form, the same way as the save button.
    connect(m_email->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
    column->addWidget(m_email);

    // Stays hidden until applyState finds a form error.
    m_formErrorBox = InlineMessage::error(QString(), form);
    m_formErrorBox->setObjectName(QStringLiteral("patient-form-error"));
    m_formErrorBox->hide();
    column->addWidget(m_formErrorBox);
    column->addStretch(1);

    scroll->setWidget(form);
    bodyLayout->addWidget(scroll, 1);

    // The texts the fields start with.
    setEntries(patient_form::entriesFor(m_patient, false));

    // Empty here; retranslate gives the cancel text and applyState the save text.
    m_cancel = secondaryButton(QStringLiteral("patient-form-cancel"), QString());
    // Closing is ignored while a save runs, just like the scaffold's close button below.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            m_panel.close();
    });
    m_save = primaryButton(QStringLiteral("patient-form-save"), QString(), saveIcon(isEditing()));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    // Title and subtitle start empty; applyState fills them for the current mode.
    m_scaffold = new SidePanelScaffold(
        QString(), QString(), body, {m_cancel, m_save},
        [this] {
            if (!m_saving)
                m_panel.close();
        },
        QStringLiteral("Close"), this);
    outer->addWidget(m_scaffold);

    // Tab follows the screen from top to bottom (hidden controls are skipped).
    const QList<QWidget*> order{m_scaffold->closeButton(),
                                m_animalName->edit(),
                                m_animalTypeList,
                                m_addType,
                                m_firstNameAr->edit(),
                                m_lastNameAr->edit(),
                                m_firstName->edit(),
                                m_lastName->edit(),
                                m_phone->edit(),
                                m_email->edit(),
                                m_cancel,
                                m_save};
    // Linking each control to the one before it chains the whole list in screen order.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

// Notes are retranslated on a language change and realigned to the start edge when the layout
// direction flips, e.g. between Arabic and English.
void PatientFormDrawer::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange) {
        for (QWidget* note : std::as_const(m_noteLabels))
            alignToStart(static_cast<QLabel*>(note));
    }
    QWidget::changeEvent(event);
}

// The animal type list is rebuilt too, because its items show translated labels while keeping the
// type key as data.
void PatientFormDrawer::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_cancel->setText(loc.text(QStringLiteral("Cancel")));
    m_addType->setText(loc.text(QStringLiteral("Add a new type for this clinic")));
    for (QWidget* note : std::as_const(m_noteLabels)) {
        if (auto* label = qobject_cast<QLabel*>(note))
            label->setText(loc.text(label->property("englishText").toString()));
    }
    fillAnimalTypes();
    applyState();
}

// Rebuilds the list from m_animalTypes while blocking its signals. The current row is the index of
// m_animalType, e.g. types {"cat", "dog"} with "dog" gives 1, and no type or one missing from the
// list gives -1, which shows nothing selected.
void PatientFormDrawer::fillAnimalTypes()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const QSignalBlocker blocker(m_animalTypeList);
    m_animalTypeList->clear();
    for (const QString& type : std::as_const(m_animalTypes))
        m_animalTypeList->addItem(loc.animalTypeLabel(type), type);
    m_animalTypeList->setCurrentIndex(m_animalType ? static_cast<int>(m_animalTypes.indexOf(*m_animalType)) : -1);
}

// Derives every title, label, visibility and enabled state from the flags, so calling it again is
// harmless.
void PatientFormDrawer::applyState()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const bool editing = isEditing();
    if (m_isVeterinary) {
        m_scaffold->setTitle(editing ? QStringLiteral("Edit animal profile") : QStringLiteral("New animal"));
    } else {
        m_scaffold->setTitle(editing ? QStringLiteral("Edit patient") : QStringLiteral("New patient"));
    }
    m_scaffold->setSubtitle(editing ? QStringLiteral("Update the patient profile and contact details.")
                                    : QStringLiteral("Create a profile for appointments and follow-up messages."));

    // A form error hides the loading bar even while m_loading stays set, as it does after settings
    // fail to load.
    m_loadingBar->setVisible(m_loading && !m_formError);
    m_animalSection->setVisible(m_isVeterinary);
    m_addType->setVisible(m_isVeterinary && m_canAddType);
    m_ownerSection->setLabel(m_isVeterinary ? QStringLiteral("Animal owner information")
                                            : QStringLiteral("Personal information"));
    m_firstNameAr->setLabel(m_isVeterinary ? QStringLiteral("Owner first name in Arabic *")
                                           : QStringLiteral("First name in Arabic *"));
    // The object name follows the selection, e.g. "animal-type-dog", or "animal-type-none" when no
    // type is chosen.
    m_animalTypeList->setObjectName(QStringLiteral("animal-type-") + m_animalType.value_or(QStringLiteral("none")));

    // While a save runs nothing can change what is being stored.
    for (PanelTextField* field : {m_animalName, m_firstNameAr, m_lastNameAr, m_firstName, m_lastName, m_phone, m_email})
        field->edit()->setReadOnly(m_saving);
    m_animalTypeList->setEnabled(!m_saving);
    // Adding a type is blocked while its dialog is open, while saving and until settings arrive.
    m_addType->setEnabled(!m_saving && !m_addingType && !m_loading);
    m_cancel->setEnabled(!m_saving);
    m_scaffold->closeButton()->setEnabled(!m_saving);
    // Since only a successful loadSettings clears m_loading, failed settings keep save disabled.
    m_save->setEnabled(!m_saving && !m_loading);
    m_save->setText(loc.text(editing ? QStringLiteral("Save changes") : QStringLiteral("Create patient")));
    setButtonBusy(m_save, m_saving, saveIcon(editing));
    // The panel can't be dismissed in the middle of a save.
    m_panel.setDismissible(!m_saving);

    m_formErrorBox->setMessage(m_formError.value_or(QString()));
    m_formErrorBox->setVisible(m_formError.has_value());
}

void PatientFormDrawer::setFormError(std::optional<QString> message)
{
    m_formError = std::move(message);
    applyState();
}

void PatientFormDrawer::setEntries(const PatientFormEntries& entries)
{
    // Pairs each text field with its entry; the animal type is not text and is handled by the
    // callers.
    const std::pair<PanelTextField*, const QString*> texts[] = {
        {m_animalName, &entries.animalName}, {m_firstNameAr, &entries.firstNameAr}, {m_lastNameAr, &entries.lastNameAr},
        {m_firstName, &entries.firstName},   {m_lastName, &entries.lastName},       {m_phone, &entries.phone},
        {m_email, &entries.email},
    };
    for (const auto& [field, text] : texts) {
        // Only a changed text is set, so the cursor of a field being typed in stays.
        if (field->text() != *text)
            field->setText(*text);
    }
}

// Does nothing for a new patient. During a save only the newest stored copy is kept, to be applied
// once the save fails. Otherwise the texts to show come from three sets: what is typed now, what
// the form started from, and what is stored now.
void PatientFormDrawer::takeIn(const Patient& stored, bool conflict)
{
    if (!m_patient)
        return;
    if (m_saving) {
        m_arrivedWhileSaving = stored;
        return;
    }
    const PatientFormEntries current = entries();
    PatientFormEntries start = patient_form::entriesFor(m_patient, m_isVeterinary);
    start.animalType = patient_form::initialAnimalType(m_patient, m_animalTypes);
    PatientFormEntries next = patient_form::entriesFor(stored, m_isVeterinary);
    next.animalType = patient_form::initialAnimalType(stored, m_animalTypes);
    // The fields the user changed, found before m_patient is replaced. Without a conflict they are
    // laid over the stored copy, so a later save still counts them as changes; after a conflict
    // the stored copy becomes the plain base.
    const PatientFields changed = patient_form::changedFields(current, *m_patient);
    m_patient = conflict ? stored : patient_form::withFields(stored, *m_patient, changed);
    const PatientFormEntries shown = patient_form::takeInStored(current, start, next);
    setEntries(shown);
    // The list is only rebuilt when the merge picked another type.
    if (m_animalType != shown.animalType) {
        m_animalType = shown.animalType;
        fillAnimalTypes();
    }
    applyState();
}

// A snapshot of the form; the veterinary flag goes with it so validation and building know whether
// the animal fields count.
PatientFormEntries PatientFormDrawer::entries() const
{
    PatientFormEntries entries;
    entries.veterinary = m_isVeterinary;
    entries.animalName = m_animalName->text();
    entries.animalType = m_animalType;
    entries.firstNameAr = m_firstNameAr->text();
    entries.lastNameAr = m_lastNameAr->text();
    entries.firstName = m_firstName->text();
    entries.lastName = m_lastName->text();
    entries.phone = m_phone->text();
    entries.email = m_email->text();
    return entries;
}

// Each message is set or cleared, so a field fixed since the last try loses its message.
void PatientFormDrawer::showErrors(const PatientFormErrors& errors)
{
    m_animalName->setMessage(errors.animalName);
    m_animalTypeField->setMessage(errors.animalType);
    m_firstNameAr->setMessage(errors.firstNameAr);
    m_lastNameAr->setMessage(errors.lastNameAr);
    m_phone->setMessage(errors.phone);
    m_email->setMessage(errors.email);
    // The first field with a message takes the focus, so the keyboard user
    // lands where the problem is.
    const std::pair<const std::optional<FormMessage>*, QWidget*> order[] = {
        {&errors.animalName, m_animalName->edit()},
        {&errors.animalType, m_animalTypeList},
        {&errors.firstNameAr, m_firstNameAr->edit()},
        {&errors.lastNameAr, m_lastNameAr->edit()},
        {&errors.phone, m_phone->edit()},
        {&errors.email, m_email->edit()},
    };
    for (const auto& [error, control] : order) {
        if (error->has_value()) {
            control->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Each await is followed by a QPointer check, because the drawer can be destroyed while the read
// runs. A selected type that the clinic's list still holds is kept; otherwise the patient's
// initial type is picked from the new list.
QCoro::Task<void> PatientFormDrawer::loadSettings()
{
    const QPointer self(this);
    try {
        auto read = m_repository.veterinarySettings();
        const VeterinarySettings settings = co_await std::move(read);
        if (!self)
            co_return;
        // Veterinary mode needs settings with a clinic and a clinicType equal to kVeterinary; no
        // clinic means a plain clinic.
        m_isVeterinary = settings.clinic && settings.clinic->clinicType == kVeterinary;
        m_canAddType = settings.canAddType;
        m_animalTypes = settings.types;
        if (!m_animalType || !m_animalTypes.contains(*m_animalType))
            m_animalType = patient_form::initialAnimalType(m_patient, m_animalTypes);
        // Cleared only on success, which lets save and adding a type run.
        m_loading = false;
        fillAnimalTypes();
        applyState();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Patient form settings failed: ") + errorText(e);
        if (!self)
            co_return;
        // Saving stays impossible: the form can't know which fields apply.
        setFormError(QStringLiteral("Could not load clinic settings. Close the form and try again."));
    }
}

QCoro::Task<void> PatientFormDrawer::save()
{
    // Ignores a second Return or click during a save, and any save before settings have loaded.
    if (m_saving || m_loading)
        co_return;
    const PatientFormEntries current = entries();
    const PatientFormErrors errors = patient_form::validate(current);
    showErrors(errors);
    if (!errors.isEmpty())
        co_return;

    // Set before the first await, so re-entry is blocked and the form becomes read-only while the
    // request runs.
    m_saving = true;
    m_formError.reset();
    applyState();

    const QPointer self(this);
    const Patient patient = patient_form::buildPatient(current, m_patient);
    // Copied to locals so the requests and the close can go on if the drawer is destroyed during
    // an await; members are only touched after self is checked.
    const SidePanelHandle<Patient> panel = m_panel;
    const PatientRepository repository = m_repository;
    try {
        // A new patient gets its id from the repository and is closed with as a copy carrying that
        // id. The panel may have been closed meanwhile, so isOpen is checked first.
        if (!m_patient) {
            auto create = repository.createPatient(patient);
            const QString id = co_await std::move(create);
            if (self && panel.isOpen())
                panel.close(patient_form::copyWith(patient, id));
        } else {
            // The edit carries the stored copy it is based on, the new values and the fields the
            // user changed, and the repository answers with the saved patient.
            const PatientEdit edit{*m_patient, patient, patient_form::changedFields(current, *m_patient)};
            auto update = repository.updatePatient(edit);
            const Patient saved = co_await std::move(update);
            if (self && panel.isOpen())
                panel.close(saved);
        }
    } catch (const PatientChangedElsewhere& e) {
        qDebug().noquote() << QStringLiteral("Patient save failed: ") + errorText(e);
        if (!self)
            co_return;
        m_saving = false;
        m_arrivedWhileSaving.reset();
        m_formError = PatientChangedElsewhere::defaultMessage();
        takeIn(e.stored(), true);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Patient save failed: ") + errorText(e);
        if (!self)
            co_return;
        m_saving = false;
        m_formError = QStringLiteral("The patient couldn't be saved. Check your connection and try again.");
        if (const std::optional<Patient> arrived = std::exchange(m_arrivedWhileSaving, std::nullopt))
            takeIn(*arrived, false);
        applyState();
    }
}

// Only one add runs at a time, and never during a save. Cancelling the dialog, or a panel closed
// meanwhile, just resets m_addingType.
QCoro::Task<void> PatientFormDrawer::addAnimalType()
{
    if (m_saving || m_addingType)
        co_return;
    const QPointer self(this);
    m_addingType = true;
    applyState();
    auto ask = askForAnimalType(this);
    const std::optional<QString> label = co_await std::move(ask);
    if (!self)
        co_return;
    if (!label || !m_panel.isOpen()) {
        m_addingType = false;
        applyState();
        co_return;
    }
    const PatientRepository repository = m_repository;
    try {
        auto add = repository.addAnimalType(*label);
        co_await std::move(add);
        if (!self)
            co_return;
        // The settings are read again after the add, so the list holds the new type as the clinic
        // stores it.
        auto read = repository.veterinarySettings();
        const VeterinarySettings settings = co_await std::move(read);
        if (!self || !m_panel.isOpen())
            co_return;
        m_animalTypes = settings.types;
        // The normalized label from the dialog becomes the selection; fillAnimalTypes finds its
        // row when the refreshed list contains it.
        m_animalType = *label;
        m_animalTypeField->setMessage(std::nullopt);
        m_formError.reset();
        m_addingType = false;
        fillAnimalTypes();
        applyState();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Add animal type failed: ") + errorText(e);
        if (!self)
            co_return;
        // On failure the type list and selection stay as they were, and the message shows in the
        // form error box.
        m_addingType = false;
        setFormError(QStringLiteral("Could not add the type. Check your permissions and connection."));
    }
}
