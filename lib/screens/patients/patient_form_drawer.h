#pragma once

// The patient form panel: creates a patient or edits one in the side panel.
// In a veterinary clinic the record is an animal with its owner, and owners
// and admins can add a new animal type for the clinic on the spot.
//
//     auto form = showPatientFormDrawer(this, repository);            // a new patient
//     const std::optional<Patient> saved = co_await std::move(form);  // none when closed unsaved
//     if (!self || !saved)
//         co_return;
//
// Keys: "patient-first-name-ar", "patient-last-name-ar", "patient-first-name",
// "patient-last-name", "patient-phone", "patient-email", "animal-name",
// "animal-type-" + the chosen type (or "none"), "add-animal-type",
// "patient-form-loading", "patient-form-error", "patient-form-cancel",
// "patient-form-save"; the add-type dialog "add-animal-type-dialog" with
// "add-animal-type-field", "add-animal-type-cancel", "add-animal-type-confirm".

#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "repositories/patient_repository.h"
#include "screens/patients/patient_form_rules.h"
#include "widgets/side_panel.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class InlineMessage;
class PanelField;
class PanelTextField;
class QComboBox;
class QPushButton;
class SidePanelScaffold;

// Opens the form over the window of `context` and completes with the saved
// patient (a new one carrying its new id, stamps none; an edited one as
// stored after the save, with the stamps read before it), or with none when
// the panel closes unsaved.
//
// An edit follows the stored patient while the panel is open: a field the
// person has not changed shows the stored value, and the save writes only
// the fields the person changed, refused when one of them was changed
// elsewhere meanwhile ("This patient was changed on another computer...").
QCoro::Task<std::optional<Patient>> showPatientFormDrawer(QWidget* context, PatientRepository repository,
                                                          std::optional<Patient> patient = std::nullopt);

class PatientFormDrawer : public QWidget {
    Q_OBJECT

public:
    PatientFormDrawer(PatientRepository repository, std::optional<Patient> patient, SidePanelHandle<Patient> panel,
                      QWidget* parent = nullptr);
    ~PatientFormDrawer() override;

    [[nodiscard]] bool isEditing() const { return m_patient.has_value(); }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    [[nodiscard]] bool isVeterinary() const { return m_isVeterinary; }
    [[nodiscard]] const QStringList& animalTypes() const { return m_animalTypes; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    // Enables, shows and labels the controls from the state.
    void applyState();
    void fillAnimalTypes();
    void setFormError(std::optional<QString> message);
    [[nodiscard]] PatientFormEntries entries() const;
    void showErrors(const PatientFormErrors& errors);
    void setEntries(const PatientFormEntries& entries);
    // A stored version of the edited patient: the fields the person has not
    // changed take it in. After a refused save (`conflict`) it becomes the
    // whole baseline, so saving again writes what the person sees.
    void takeIn(const Patient& stored, bool conflict);

    QCoro::Task<void> loadSettings();
    QCoro::Task<void> save();
    QCoro::Task<void> addAnimalType();

    PatientRepository m_repository;
    // The edited patient as the form compares with it: as read, following
    // the stored patient for the fields the person has not changed.
    std::optional<Patient> m_patient;
    platform::Subscription m_watch;
    // The latest stored version that arrived while a save ran.
    std::optional<Patient> m_arrivedWhileSaving;
    SidePanelHandle<Patient> m_panel;

    bool m_saving = false;
    bool m_loading = true;
    bool m_isVeterinary = false;
    bool m_canAddType = false;
    bool m_addingType = false;
    QStringList m_animalTypes;
    std::optional<QString> m_animalType;
    std::optional<QString> m_formError;

    SidePanelScaffold* m_scaffold = nullptr;
    QWidget* m_loadingBar = nullptr;
    QWidget* m_animalSection = nullptr;
    PanelTextField* m_animalName = nullptr;
    PanelField* m_animalTypeField = nullptr;
    QComboBox* m_animalTypeList = nullptr;
    QPushButton* m_addType = nullptr;
    PanelSectionLabel* m_ownerSection = nullptr;
    PanelTextField* m_firstNameAr = nullptr;
    PanelTextField* m_lastNameAr = nullptr;
    PanelTextField* m_firstName = nullptr;
    PanelTextField* m_lastName = nullptr;
    PanelTextField* m_phone = nullptr;
    PanelTextField* m_email = nullptr;
    InlineMessage* m_formErrorBox = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QList<QWidget*> m_noteLabels;
};
