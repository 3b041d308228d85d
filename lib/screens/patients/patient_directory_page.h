#pragma once

// The workspace's patients section: a live table of every patient of the
// clinic, active and inactive, with a search over names, phone numbers and
// e-mail, a count, "New patient" and a row per patient that opens the
// patient's profile.
//
// The table is a list view over PatientDirectoryModel: only the visible rows
// are painted and no widget exists per row, so a clinic of 100,000 patients
// stays responsive. A row is found by its key "patient-row-<id>"
// (PatientDirectoryModel::KeyRole, rowIndex()). Below 760 logical pixels the
// table is compact: the Email column goes and each e-mail stands under the
// name.
//
// Keys: "new-patient-button", "patient-directory-search",
// "patient-directory-search-clear", "patient-directory-count",
// "patient-directory-table", "patient-directory-loading", the empty views
// "patient-directory-empty" (with "patient-directory-empty-new") and
// "patient-directory-no-match" (with "patient-directory-no-match-new"), and
// "patient-directory-error".

#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "screens/appointments_calender/workspace_context.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <exception>
#include <memory>

class EmptyStateView;
class ErrorStateView;
class PatientDirectoryModel;
class PatientRepository;
class PreparedPatientList;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace patient_directory_detail {
class DirectoryHeader;
class PatientRowDelegate;
} // namespace patient_directory_detail

class PatientDirectoryPage : public QWidget {
    Q_OBJECT

public:
    PatientDirectoryPage(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent = nullptr);
    ~PatientDirectoryPage() override;

    // Below this width (of the table's area) the table is compact.
    static constexpr int compactWidth = 760;

    [[nodiscard]] PatientDirectoryModel* model() const { return m_model; }
    [[nodiscard]] QListView* table() const { return m_table; }
    [[nodiscard]] bool isCompact() const { return m_compact; }
    // The model row of a key "patient-row-<id>", or an invalid index.
    [[nodiscard]] QModelIndex rowIndex(const QString& key) const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listen();
    void onPatients(std::shared_ptr<const PreparedPatientList> patients);
    void onError(std::exception_ptr error);
    void onSearchChanged(const QString& text);
    // Shows the list area's state and the count for the latest snapshot.
    void updateListArea();
    void updateCompact();
    void retranslate();
    void openRow(const QModelIndex& index);
    QCoro::Task<void> addPatient();

    WorkspaceNavigator& m_navigator;
    std::unique_ptr<PatientRepository> m_patients;
    platform::Subscription m_subscription;
    std::exception_ptr m_error;
    bool m_compact = false;
    // Whether any patient of the snapshot is an animal or has an e-mail: the
    // rows share one height, tall enough for the lines any row needs.
    bool m_anyAnimal = false;
    bool m_anyEmail = false;

    PatientDirectoryModel* m_model = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_newPatient = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_searchClear = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_loading = nullptr;
    ErrorStateView* m_errorView = nullptr;
    EmptyStateView* m_emptyView = nullptr;
    EmptyStateView* m_noMatchView = nullptr;
    QWidget* m_tableBox = nullptr;
    patient_directory_detail::DirectoryHeader* m_header = nullptr;
    QListView* m_table = nullptr;
    patient_directory_detail::PatientRowDelegate* m_delegate = nullptr;
};
