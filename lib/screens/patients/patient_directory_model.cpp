/*
 * Lists the patients that match the search text, as a Qt list model over a PatientSearchIndex.
 * setPatients swaps in a new snapshot and setQuery a new trimmed query. Both call refilter, which
 * resets the model with m_matches, a list of positions into the index, so each row is looked up
 * with patientAt. data builds the display, key, status and accessible texts from that patient; the
 * accessible text uses the stored localizations, which setLocalizations changes.
 */
#include "screens/patients/patient_directory_model.h"

PatientDirectoryModel::PatientDirectoryModel(QObject* parent) : QAbstractListModel(parent) { }

void PatientDirectoryModel::setPatients(QList<Patient> patients)
{
    // A plain list is prepared here and then takes the same path as a prepared one.
    setPatients(PreparedPatientList::make(std::move(patients)));
}

void PatientDirectoryModel::setPatients(std::shared_ptr<const PreparedPatientList> patients)
{
    m_index.setPrepared(std::move(patients));
    // This is set even for an empty list, so "loaded, no patients" can be told apart from "not
    // loaded yet".
    m_hasList = true;
    refilter();
}

void PatientDirectoryModel::setLocalizations(const AppLocalizations& localizations)
{
    // The same language changes nothing. Otherwise only AccessibleTextRole is announced as
    // changed, because no other role depends on the language.
    if (localizations.languageCode() == m_localizations.languageCode())
        return;
    m_localizations = localizations;
    if (!m_matches.isEmpty())
        emit dataChanged(index(0), index(int(m_matches.size()) - 1), {Qt::AccessibleTextRole});
}

void PatientDirectoryModel::setQuery(const QString& query)
{
    // The query is compared after trimming, so typing a trailing space does not refilter.
    const QString trimmed = query.trimmed();
    if (trimmed == m_query)
        return;
    m_query = trimmed;
    refilter();
}

void PatientDirectoryModel::refilter()
{
    // A full reset, because a new query or snapshot can change any row. Views lose their current
    // index here, which is why the page restores it afterwards.
    beginResetModel();
    m_matches = m_index.search(m_query);
    endResetModel();
}

int PatientDirectoryModel::rowOf(const QString& patientId) const
{
    for (int row = 0; row < m_matches.size(); ++row) {
        if (patientAt(row).id == patientId)
            return row;
    }
    return -1;
}

int PatientDirectoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_matches.size());
}

QVariant PatientDirectoryModel::data(const QModelIndex& index, int role) const
{
    // A row past the matches gets an empty variant.
    if (!index.isValid() || index.row() >= m_matches.size())
        return {};
    const Patient& patient = patientAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return patient.displayName();
    case Qt::AccessibleTextRole: {
        // Parts: the name; the animal type when set; the phone or a dash; the e-mail when set;
        // then the translated status. They are joined with ", ".
        QStringList parts{patient.displayName()};
        if (patient.isAnimal() && patient.animalType && !patient.animalType->isEmpty())
            parts << *patient.animalType;
        parts << patient.phone.value_or(QStringLiteral("—"));
        if (patient.email && !patient.email->isEmpty())
            parts << *patient.email;
        parts << m_localizations.text(patient.active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        return parts.join(QStringLiteral(", "));
    }
    case KeyRole:
        return rowKey(patient.id);
    case ActiveRole:
        return patient.active;
    case IsAnimalRole:
        return patient.isAnimal();
    default:
        return {};
    }
}

QHash<int, QByteArray> PatientDirectoryModel::roleNames() const
{
    // The custom roles get names alongside Qt's defaults.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(ActiveRole, "active");
    names.insert(IsAnimalRole, "isAnimal");
    return names;
}
