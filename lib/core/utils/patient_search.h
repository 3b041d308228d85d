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
//
// A whole clinic's list (tens of thousands of patients) is best prepared where
// it is made, off the user-interface thread, as a PreparedPatientList that the
// screen's index then only takes in:
//     worker:  auto prepared = PreparedPatientList::make(std::move(list));
//     screen:  index.setPrepared(prepared);

#include "models/patient.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A list of patients with every patient's search text prepared (lower-cased,
// whitespace collapsed, digits and alef forms folded). It never changes once
// made, so it may be made on one thread and searched on another. Making it is
// linear in the list's size; a long list is shared out between a few threads.
class PreparedPatientList {
public:
    explicit PreparedPatientList(QList<Patient> patients);
    // Makes the list too, a slice at a time: fill(begin, end, out) writes the
    // patients at positions [begin, end) of out, and each slice is prepared
    // on the thread that made it, while its patients are still in the cache.
    // Slices are made on several threads at once.
    using Fill = std::function<void(qsizetype begin, qsizetype end, Patient* out)>;
    PreparedPatientList(qsizetype count, const Fill& fill);
    PreparedPatientList(const PreparedPatientList&) = delete;
    PreparedPatientList& operator=(const PreparedPatientList&) = delete;
    ~PreparedPatientList();

    static std::shared_ptr<const PreparedPatientList> make(QList<Patient> patients);
    static std::shared_ptr<const PreparedPatientList> make(qsizetype count, const Fill& fill);

    [[nodiscard]] const QList<Patient>& patients() const { return m_patients; }

    struct Texts;

private:
    friend class PatientSearchIndex;
    // Prepares the patients at all[0, count), making them first with fill when given.
    void prepare(const Fill* fill, Patient* all, qsizetype count);

    QList<Patient> m_patients;
    std::unique_ptr<Texts> m_texts;
};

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
    // The same with a list prepared elsewhere; costs nothing here. The list
    // given before, when this index held the last reference to a long one, is
    // freed on a pool thread, so that a screen never waits for it.
    void setPrepared(std::shared_ptr<const PreparedPatientList> prepared);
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
