#pragma once

// The one patient search of the directory and the booking panel's selector.
// A query of at least three digits (blanks, brackets, "+", "-" and "." aside)
// searches phone numbers; anything else searches names, animal fields and the
// e-mail address. Arabic-Indic and Extended Arabic-Indic digits count as the
// ASCII digits of the same value, and the alef forms أ إ آ count as ا, in the
// query and in the patient's text alike.
//
// Two ways in, with the same results:
//   PatientSearchIndex   for a screen that holds a live list and searches it
//                        on every keystroke (the directory, the booking panel):
//                            PatientSearchIndex index;
//                            index.setPatients(list);          // each new list of the stream
//                            QList<qsizetype> rows = index.search(query);  // each keystroke
//   filterPatients       a one-off search of a list; prepares every patient again.

#include "models/patient.h"

#include <QList>
#include <QString>

#include <memory>

// Holds one list of patients with each patient's search text prepared once
// (lower-cased, whitespace collapsed, digits and alef forms folded), and
// answers queries on it. A query that extends the previous one (the user typed
// on) only looks at the previous matches; stepping back (backspace) to a query
// asked before returns its result again. Not thread-safe: use it from one thread.
class PatientSearchIndex {
public:
    PatientSearchIndex();
    explicit PatientSearchIndex(QList<Patient> patients);
    PatientSearchIndex(PatientSearchIndex&&) noexcept;
    PatientSearchIndex& operator=(PatientSearchIndex&&) noexcept;
    ~PatientSearchIndex();

    // Replaces the list (call it with every list the patients stream delivers)
    // and forgets earlier results. Linear in the list's size.
    void setPatients(QList<Patient> patients);
    [[nodiscard]] const QList<Patient>& patients() const;

    // The positions in patients() of the patients that match, ascending, so
    // the matches keep the list's order. An empty or blank query gives every
    // position. The result is the same as filterPatients(patients(), query).
    [[nodiscard]] QList<qsizetype> search(const QString& query);

    // The matching patients themselves, in the list's order; when limit is not
    // negative, at most the first `limit` of them (search(query).size() is the
    // total).
    [[nodiscard]] QList<Patient> filter(const QString& query, qsizetype limit = -1);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The patients that match, in their given order.
QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query);

bool patientMatchesQuery(const Patient& patient, const QString& query);
