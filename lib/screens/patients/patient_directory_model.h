#pragma once

// The rows of the patient directory: the clinic's latest patient list,
// narrowed by the search text. The list arrives whole from the patients
// stream; each row is one match, in the list's order. Rows carry the keys
// "patient-row-<id>" (KeyRole) that tests and the view look them up by.

#include "core/localization/app_localizations.h"
#include "core/utils/patient_search.h"
#include "models/patient.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <memory>

class PatientDirectoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // "patient-row-<id>"
        ActiveRole,                 // bool
        IsAnimalRole,               // bool
    };

    explicit PatientDirectoryModel(QObject* parent = nullptr);

    // A new snapshot of every patient; the query stays.
    void setPatients(QList<Patient> patients);
    // The same, prepared for searching off this thread (the patients stream's
    // prepared lists); only swaps it in.
    void setPatients(std::shared_ptr<const PreparedPatientList> patients);
    // The language of the rows' accessible texts (name, phone, e-mail, status).
    void setLocalizations(const AppLocalizations& localizations);
    // The trimmed search text; an empty one keeps every patient.
    void setQuery(const QString& query);

    [[nodiscard]] const QString& query() const { return m_query; }
    // Whether a first list has arrived.
    [[nodiscard]] bool hasList() const { return m_hasList; }
    [[nodiscard]] qsizetype totalCount() const { return m_index.patients().size(); }
    [[nodiscard]] qsizetype matchCount() const { return m_matches.size(); }
    [[nodiscard]] const Patient& patientAt(int row) const { return m_index.patients().at(m_matches.at(row)); }
    // The row of a patient id among the matches, or -1.
    [[nodiscard]] int rowOf(const QString& patientId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString rowKey(const QString& patientId) { return QStringLiteral("patient-row-") + patientId; }

private:
    void refilter();

    // Every patient with its search text prepared once per snapshot; the
    // matches are positions in it, so a keystroke copies no patient.
    PatientSearchIndex m_index;
    QList<qsizetype> m_matches;
    QString m_query;
    bool m_hasList = false;
    AppLocalizations m_localizations;
};
