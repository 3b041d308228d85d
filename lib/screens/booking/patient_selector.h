#pragma once

// The booking panel's patient chooser: with a patient chosen, a card with the
// name, the phone and "Change"; without one, a search field over the clinic's
// active patients with at most eight matching rows, and always "New patient",
// which opens the patient form and chooses the new patient at once.
//
// Keys: "selected-patient-card", "selected-patient-name",
// "selected-patient-change", "appointment-patient-search",
// "appointment-patient-results", "appointment-patient-loading",
// "appointment-patient-message", "appointment-patient-count",
// "patient-option-" + id, "appointment-new-patient".

#include "core/utils/patient_search.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "repositories/patient_repository.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class PatientSelector : public QWidget {
    Q_OBJECT

public:
    using OnSelected = std::function<void(const std::optional<Patient>&)>;

    PatientSelector(PatientRepository repository, std::optional<Patient> selected, OnSelected onSelected,
                    QWidget* parent = nullptr);
    ~PatientSelector() override;

    // The panel's choice, shown as the card or (none) the search.
    void setSelected(const std::optional<Patient>& patient);
    [[nodiscard]] const std::optional<Patient>& selected() const { return m_selected; }
    // The control a message about the patient sends the reader to: the search
    // field, or the chosen patient's "Change".
    [[nodiscard]] QWidget* entryControl() const;

protected:
    // Down in the search moves into the results, Up and Down move between
    // them (Up from the first back to the search), Enter picks one.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void listen();
    void updateResults();
    QCoro::Task<void> createPatient();

    PatientRepository m_repository;
    std::optional<Patient> m_selected;
    OnSelected m_onSelected;

    // The live list, subscribed once on first use.
    platform::Subscription m_subscription;
    bool m_listening = false;
    bool m_hasList = false;
    bool m_failed = false;
    PatientSearchIndex m_index;
    QString m_query;

    QWidget* m_card = nullptr;
    QLabel* m_cardName = nullptr;
    QLabel* m_cardPhone = nullptr;
    QPushButton* m_change = nullptr;
    QWidget* m_search = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_results = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_messageTitle = nullptr;
    QLabel* m_messageText = nullptr;
    QWidget* m_message = nullptr;
    QList<QPushButton*> m_rows;
    QLabel* m_count = nullptr;
    QPushButton* m_newPatient = nullptr;
};
