/*
 * Implements PatientRepository on one clinic's patients collection. Each operation checks its ids,
 * then reads or writes through the clinic access guards (checkClinicAccess, guardClinicStream,
 * runClinicTransaction); those guards receive the store, the clinic id and the acting uid. Writes
 * run as transactions that add server timestamps and the acting uid; updatePatient merges only the
 * edited fields into the document read inside its transaction and refuses fields changed
 * elsewhere. The live lists come from patientsQuery and pass through PatientListConverter, which
 * turns each query snapshot into a list, on the calling thread or on a pool thread, keeping events
 * in order. Animal fields are checked against the clinic's veterinary settings, and addAnimalType
 * extends those settings under an owner-or-admin check.
 */
#include "repositories/patient_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "core/utils/patient_search.h"
#include "models/clinic_member.h"
#include "models/veterinary.h"
#include "platform/async/slices.h"
#include "platform/cloud/cloud_app.h"

#include <QThreadPool>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// The clinicType value a clinic must hold before animal names and types are accepted or new animal
// types added.
const QString kVeterinary = QStringLiteral("veterinary");

// An absent text and one of only whitespace both count as blank: "  " gives true, " a " gives
// false.
bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Whether the membership document grants the rights of an owner or admin:
// an active membership whose role reads as owner or admin.
bool grantsManagerRights(const DocumentSnapshot& member)
{
    // A missing membership document has no data and grants nothing, so canAddType and
    // addAnimalType refuse someone who is not a member.
    return member.data() && ClinicMember::fromFirestore(member.id(), *member.data()).hasManagerRights();
}

// The stored animal types as they are, for rewriting the list. Refuses a
// value that is not a list of texts.
ValueList storedAnimalTypes(const ValueMap& clinic)
{
    // Entries are returned untouched, not normalized, so appending one and writing the list back
    // leaves the other stored entries exactly as they were. An absent field reads as null and
    // gives an empty list.
    const Value raw = clinic.value(QStringLiteral("animalTypes"));
    if (raw.isNull())
        return {};
    // The whole list is checked before it is returned, so a single non-text entry refuses the
    // rewrite instead of being dropped from it.
    if (!raw.isList())
        throw TypeError(QStringLiteral("The clinic's animalTypes is not a list"));
    for (const Value& item : raw.toList()) {
        if (!item.isString())
            throw TypeError(QStringLiteral("The clinic's animalTypes holds an entry that is not text"));
    }
    return raw.toList();
}

// Writes the patients of docs at positions [begin, end) to out.
void convertPatients(const QList<DocumentSnapshot>& docs, qsizetype begin, qsizetype end, Patient* out)
{
    // Each call writes only positions begin to end − 1 of out, which the caller has already sized.
    // Slices handled on different threads therefore never write the same element and need no lock.
    for (qsizetype i = begin; i < end; ++i)
        out[i] = Patient::fromSnapshot(docs.at(i));
}

// The patients of one snapshot, in its order.
QList<Patient> patientsOf(const platform::QuerySnapshot& snapshot)
{
    const QList<DocumentSnapshot>& docs = snapshot.docs();
    // Sized up front so that every position exists before the slices write into it by index; the
    // result keeps the snapshot's order.
    QList<Patient> patients(docs.size());
    Patient* out = patients.data();
    platform::forEachSlice(docs.size(),
                           [&](qsizetype begin, qsizetype end) { convertPatients(docs, begin, end, out); });
    return patients;
}

// The patients of one snapshot with their search texts, each slice prepared
// right after it is converted.
std::shared_ptr<const PreparedPatientList> preparedPatientsOf(const platform::QuerySnapshot& snapshot)
{
    const QList<DocumentSnapshot>& docs = snapshot.docs();
    // The callback converts into the buffer that make provides, position for position with the
    // snapshot. docs is captured by reference and is valid only while this function runs.
    return PreparedPatientList::make(
        docs.size(), [&docs](qsizetype begin, qsizetype end, Patient* out) { convertPatients(docs, begin, end, out); });
}

// The active patients of one snapshot with their search texts, in its order.
std::shared_ptr<const PreparedPatientList> preparedActivePatientsOf(const platform::QuerySnapshot& snapshot)
{
    // Every patient is converted first and the inactive ones are dropped afterwards, on the
    // client, so the query this serves (patientsQuery(false)) fetches the whole collection. The
    // kept patients are moved, not copied, into the new list.
    QList<Patient> all = patientsOf(snapshot);
    QList<Patient> active;
    active.reserve(all.size());
    for (Patient& patient : all) {
        if (patient.active)
            active.append(std::move(patient));
    }
    return PreparedPatientList::make(std::move(active));
}

// Turns the patient query's events into patient lists (made by convert), in
// their order. A clinic's whole list (tens of thousands of patients) is
// converted on a pool thread, shared out between a few threads, so that the
// user-interface thread only receives it; a short list is converted where it
// arrives, unless an earlier event is still being converted, which it then
// waits behind.
template <class List, List (*convert)(const platform::QuerySnapshot&)>
class PatientListConverter : public std::enable_shared_from_this<PatientListConverter<List, convert>> {
public:
    using Sink = typename platform::Stream<List>::Sink;

    explicit PatientListConverter(Sink out) : m_out(std::move(out)) { }

    // Example: a first snapshot of 5000 documents is queued and a pool drain starts. A snapshot of
    // 12 that arrives meanwhile is queued behind it because m_running is true, so the sink never
    // gets the older list after the newer one. A snapshot of 12 with nothing running is converted
    // on the calling thread at once.
    void submit(const platform::QuerySnapshot& snapshot)
    {
        {
            const std::lock_guard lock(m_mutex);
            // After stop, late events from the source are dropped here.
            if (m_stopped)
                return;
            if (m_running || snapshot.size() >= kConvertAside) {
                m_pending.emplace_back(snapshot);
                startLocked();
                return;
            }
        }
        // Converted outside the lock, so a conversion never holds the mutex while it works.
        deliver(snapshot);
    }

    // An error waits in the queue while a drain runs, so it reaches the sink after the lists
    // submitted before it. With nothing running it goes straight to the sink.
    void fail(std::exception_ptr error)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            if (m_running) {
                m_pending.emplace_back(std::move(error));
                return;
            }
        }
        m_out->addError(std::move(error));
    }

    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Queued events are discarded. A drain in progress exits at its next look at the queue,
        // once it has finished the event it holds.
        m_pending.clear();
    }

private:
    // Lists of this many patients are converted on a pool thread.
    static constexpr qsizetype kConvertAside = 4096;

    using Event = std::variant<platform::QuerySnapshot, std::exception_ptr>;

    // Must be called with m_mutex held. m_running allows one drain task at a time, and that is
    // what keeps events in order. The task holds a shared_ptr to the converter, so the converter
    // lives as long as the task runs, even past a cancel. This needs the converter to be owned by
    // a shared_ptr, as convertedPatients makes it.
    void startLocked()
    {
        if (m_running)
            return;
        m_running = true;
        QThreadPool::globalInstance()->start([self = this->shared_from_this()] { self->drain(); });
    }

    void drain()
    {
        // The empty check and the clearing of m_running happen under one lock. A submit that comes
        // later sees m_running false and starts a new drain, so no queued event is ever left
        // without a drain.
        for (;;) {
            Event event;
            {
                const std::lock_guard lock(m_mutex);
                if (m_pending.empty() || m_stopped) {
                    m_running = false;
                    return;
                }
                // The event is taken out under the lock and handled outside it, so the source can
                // keep queuing while this one converts.
                event = std::move(m_pending.front());
                m_pending.pop_front();
            }
            if (const auto* snapshot = std::get_if<platform::QuerySnapshot>(&event))
                deliver(*snapshot);
            else
                m_out->addError(std::get<std::exception_ptr>(event));
        }
    }

    void deliver(const platform::QuerySnapshot& snapshot)
    {
        // A conversion that throws becomes an error event on the sink, instead of escaping into
        // the pool thread or the source's callback.
        try {
            m_out->add(convert(snapshot));
        } catch (...) {
            m_out->addError(std::current_exception());
        }
    }

    Sink m_out;
    std::mutex m_mutex;
    // Snapshots and errors waiting for the drain, oldest first.
    std::deque<Event> m_pending;
    // True from startLocked until drain finds the queue empty; while it is true, every new event
    // queues.
    bool m_running = false;
    // Set once by stop and never cleared.
    bool m_stopped = false;
};

// The patients query's lists, each made by convert.
template <class List, List (*convert)(const platform::QuerySnapshot&)>
platform::Stream<List> convertedPatients(const platform::Stream<platform::QuerySnapshot>& source)
{
    // Each listener gets its own converter, so two listeners of the same stream share no queue.
    return platform::Stream<List>([source](typename platform::Stream<List>::Sink out) -> std::function<void()> {
        auto converter = std::make_shared<PatientListConverter<List, convert>>(std::move(out));
        // Kept in a shared_ptr so that the cancel function, a copyable std::function, can hold it.
        auto inner = std::make_shared<platform::Subscription>(
            source.listen([converter](const platform::QuerySnapshot& snapshot) { converter->submit(snapshot); },
                          [converter](std::exception_ptr error) { converter->fail(std::move(error)); }));
        // The converter is stopped first, so any event the source still delivers before its cancel
        // takes effect meets a stopped converter and is dropped.
        return [inner, converter] {
            converter->stop();
            inner->cancel();
        };
    });
}

} // namespace

// Values are compared exactly as held: untrimmed, and with an absent optional unequal to an empty
// one. A firstName of "Sam" against "Sam " sets the firstName flag, and a nameAr that is nullopt
// against "" sets nameAr.
PatientFields differingPatientFields(const Patient& a, const Patient& b)
{
    PatientFields fields;
    fields.setFlag(PatientField::firstName, a.firstName != b.firstName);
    fields.setFlag(PatientField::lastName, a.lastName != b.lastName);
    fields.setFlag(PatientField::nameAr, a.nameAr != b.nameAr);
    fields.setFlag(PatientField::phone, a.phone != b.phone);
    fields.setFlag(PatientField::email, a.email != b.email);
    fields.setFlag(PatientField::animalName, a.animalName != b.animalName);
    fields.setFlag(PatientField::animalType, a.animalType != b.animalType);
    return fields;
}

// The ids are checked before the default app's store is fetched, so bad ids throw without touching
// the cloud app.
PatientRepository::PatientRepository(QString clinicId, QString actorUid)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid))
{
    checkIds();
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

PatientRepository::PatientRepository(QString clinicId, QString actorUid, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid)), m_firestore(std::move(firestore))
{
    checkIds();
}

void PatientRepository::checkIds() const
{
    if (!isValidId(m_clinicId, {.plain = false}) || !isValidId(m_actorUid, {.plain = false}))
        throw ArgumentError(QStringLiteral("clinicId and actorUid are required"));
}

void PatientRepository::checkPathIds() const
{
    if (!isValidId(m_clinicId) || !isValidId(m_actorUid))
        throw ArgumentError(QStringLiteral("clinicId and actorUid are required"));
}

// The access check is awaited before the document read starts, so a refused member gets
// permission-denied and no read is made.
QCoro::Task<std::optional<Patient>> PatientRepository::getPatient(QString id) const
{
    checkPathIds();
    // The reference is built before the first suspension; after it, the coroutine uses only its
    // locals.
    const DocumentReference ref = m_firestore.collection(FirestorePaths::patients(m_clinicId)).doc(id);
    QCoro::Task<void> access = checkClinicAccess(m_firestore, m_clinicId, m_actorUid);
    co_await std::move(access);
    QCoro::Task<DocumentSnapshot> read = ref.get();
    const DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.data())
        co_return std::nullopt;
    co_return Patient::fromFirestore(snapshot.id(), *snapshot.data());
}

platform::Stream<std::optional<Patient>> PatientRepository::watchPatient(QString id) const
{
    checkPathIds();
    const DocumentReference ref = m_firestore.collection(FirestorePaths::patients(m_clinicId)).doc(id);
    return guardClinicStream(ref.snapshots(), m_firestore, m_clinicId, m_actorUid)
        .map([](const DocumentSnapshot& snapshot) -> std::optional<Patient> {
            // A deleted or never-created document gives a nullopt event and the stream keeps
            // running, so a watcher also sees the patient if it comes back.
            if (!snapshot.exists())
                return std::nullopt;
            return Patient::fromSnapshot(snapshot);
        });
}

platform::Stream<platform::QuerySnapshot> PatientRepository::patientsQuery(bool activeOnly) const
{
    checkPathIds();
    platform::Query query = m_firestore.collection(FirestorePaths::patients(m_clinicId));
    // The active filter runs in the query itself, and searchName gives the order for both
    // variants.
    if (activeOnly)
        query = query.where(QStringLiteral("active"), true);
    return guardClinicStream(query.orderBy(QStringLiteral("searchName")).snapshots(), m_firestore, m_clinicId,
                             m_actorUid);
}

platform::Stream<QList<Patient>> PatientRepository::watchPatients(bool activeOnly) const
{
    return convertedPatients<QList<Patient>, patientsOf>(patientsQuery(activeOnly));
}

platform::Stream<std::shared_ptr<const PreparedPatientList>>
PatientRepository::watchPreparedPatients(bool activeOnly) const
{
    return convertedPatients<std::shared_ptr<const PreparedPatientList>, preparedPatientsOf>(patientsQuery(activeOnly));
}

platform::Stream<std::shared_ptr<const PreparedPatientList>> PatientRepository::watchPreparedActivePatients() const
{
    return convertedPatients<std::shared_ptr<const PreparedPatientList>, preparedActivePatientsOf>(
        patientsQuery(false));
}

QCoro::Task<QString> PatientRepository::createPatient(Patient patient) const
{
    checkPathIds();
    // Copies of the members, taken before the first co_await, so nothing after a suspension reads
    // through this.
    const platform::Firestore firestore = m_firestore;
    const QString clinicId = m_clinicId;
    const QString actorUid = m_actorUid;

    QCoro::Task<void> animalCheck = validateAnimal(patient);
    co_await std::move(animalCheck);
    // Runs after the animal check, so a patient with both a bad animal and no name fails on the
    // animal. Both names blank after trimming is refused: a first name of "  " with an empty last
    // name throws, and either name filled is enough.
    if (patient.firstName.trimmed().isEmpty() && patient.lastName.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("A patient name is required"));

    // doc() with no id makes a reference with a generated id before anything is written, so the id
    // returned is the one the transaction sets.
    const DocumentReference ref = firestore.collection(FirestorePaths::patients(clinicId)).doc();
    // Both stamps take the server's time and both actor fields take the same uid, so a new record
    // reads as created and last updated by one person at one moment.
    ValueMap data = patient.toFirestore();
    data.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    data.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    data.insert(QStringLiteral("createdBy"), actorUid);
    data.insert(QStringLiteral("updatedBy"), actorUid);
    std::function<void(platform::Transaction&)> work = [ref, data](platform::Transaction& tx) { tx.set(ref, data); };
    QCoro::Task<void> write = runClinicTransaction(firestore, clinicId, actorUid, std::move(work));
    co_await std::move(write);
    co_return ref.id();
}

QCoro::Task<Patient> PatientRepository::updatePatient(PatientEdit edit) const
{
    checkPathIds();
    const platform::Firestore firestore = m_firestore;
    const QString clinicId = m_clinicId;
    const QString actorUid = m_actorUid;

    // The animal's name and type are checked as a pair whenever either is
    // written; an edit of the owner's phone alone does not depend on them.
    if (edit.fields & (PatientField::animalName | PatientField::animalType)) {
        QCoro::Task<void> animalCheck = validateAnimal(edit.edited);
        co_await std::move(animalCheck);
    }
    // The document is named by the baseline's id, the record the form started from, not by the
    // edited record's id.
    const QString id = edit.baseline.id;
    if (!isValidId(id))
        throw ArgumentError(QStringLiteral("patient.id is required"));
    // The phone is normalized before the transaction, so that a refused phone
    // fails the edit without a read.
    std::optional<QString> phone;
    // An absent or whitespace-only phone leaves phone empty, and the transaction then writes both
    // phone fields as null, clearing them.
    if ((edit.fields & PatientField::phone) && !isBlank(edit.edited.phone))
        phone = Patient::normalizePhone(*edit.edited.phone);

    const DocumentReference ref = firestore.collection(FirestorePaths::patients(clinicId)).doc(id);
    // Everything the transaction needs is captured by value; the repository itself is not used
    // inside it.
    std::function<Patient(platform::Transaction&)> work = [ref, edit, phone, actorUid](platform::Transaction& tx) {
        // The document is read inside the transaction, so the merge and the conflict check work on
        // the values this transaction read.
        const DocumentSnapshot snapshot = tx.get(ref);
        if (!snapshot.data())
            throw platform::DatabaseException(QStringLiteral("not-found"),
                                              QStringLiteral("No document to update: ") + ref.path());
        const Patient stored = Patient::fromFirestore(snapshot.id(), *snapshot.data());

        // merged starts as the stored record and takes only the edited fields, so it is the record
        // as it will read after the write, apart from the server stamp.
        Patient merged = stored;
        ValueMap data;
        // An absent value writes null and a present one is trimmed: "  Rex " stores "Rex", and a
        // whitespace-only value stores empty text rather than null.
        const auto text = [](const std::optional<QString>& value) { return value ? Value(value->trimmed()) : Value(); };
        if (edit.fields & PatientField::firstName) {
            merged.firstName = edit.edited.firstName.trimmed();
            data.insert(QStringLiteral("firstName"), merged.firstName);
        }
        if (edit.fields & PatientField::lastName) {
            merged.lastName = edit.edited.lastName.trimmed();
            data.insert(QStringLiteral("lastName"), merged.lastName);
        }
        if (edit.fields & (PatientField::firstName | PatientField::lastName)) {
            // From the names as they will be stored: a name changed elsewhere
            // and kept belongs in the search name too.
            merged.searchName = Patient::normalizeSearchName(merged.firstName, merged.lastName);
            data.insert(QStringLiteral("searchName"), merged.searchName);
        }
        if (edit.fields & PatientField::nameAr) {
            data.insert(QStringLiteral("nameAr"), text(edit.edited.nameAr));
            merged.nameAr = edit.edited.nameAr ? std::optional(edit.edited.nameAr->trimmed()) : std::nullopt;
        }
        if (edit.fields & PatientField::phone) {
            // phoneNormalized takes the same normalized value as phone.
            data.insert(QStringLiteral("phone"), phone ? Value(*phone) : Value());
            data.insert(QStringLiteral("phoneNormalized"), phone ? Value(*phone) : Value());
            merged.phone = phone;
            merged.phoneNormalized = phone;
        }
        if (edit.fields & PatientField::email) {
            // The email is written as given, without trimming.
            data.insert(QStringLiteral("email"), edit.edited.email ? Value(*edit.edited.email) : Value());
            merged.email = edit.edited.email;
        }
        if (edit.fields & PatientField::animalName) {
            data.insert(QStringLiteral("animalName"), text(edit.edited.animalName));
            merged.animalName =
                edit.edited.animalName ? std::optional(edit.edited.animalName->trimmed()) : std::nullopt;
        }
        if (edit.fields & PatientField::animalType) {
            data.insert(QStringLiteral("animalType"), text(edit.edited.animalType));
            merged.animalType =
                edit.edited.animalType ? std::optional(edit.edited.animalType->trimmed()) : std::nullopt;
        }
        // A field changed elsewhere since the form read it, to another value
        // than this edit's: the person has not seen that change.
        const PatientFields conflicts =
            edit.fields & differingPatientFields(stored, edit.baseline) & differingPatientFields(stored, merged);
        // Example: the baseline phone is A and the stored phone is now B. An edit to B gives no
        // conflict, since stored equals merged; an edit to C conflicts on phone, and nothing is
        // written. A stored phone still equal to A never conflicts.
        if (conflicts)
            throw PatientChangedElsewhere(stored, conflicts);
        // With no edited field, nothing is written and the stored record is returned. conflicts is
        // then empty, so this case never throws.
        if (!edit.fields)
            return stored;
        data.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        data.insert(QStringLiteral("updatedBy"), actorUid);
        merged.updatedBy = actorUid;
        // An update, not a set: fields outside data keep whatever the document holds.
        tx.update(ref, data);
        return merged;
    };
    QCoro::Task<Patient> transaction = runClinicTransaction(firestore, clinicId, actorUid, std::move(work));
    co_return co_await std::move(transaction);
}

QCoro::Task<void> PatientRepository::deactivatePatient(QString id) const
{
    return setActive(std::move(id), false);
}

QCoro::Task<void> PatientRepository::reactivatePatient(QString id) const
{
    return setActive(std::move(id), true);
}

// Only the flag and the stamps are in data, so every other field stays as stored; the write goes
// through runClinicTransaction like the others.
QCoro::Task<void> PatientRepository::setActive(QString id, bool active) const
{
    checkPathIds();
    const DocumentReference ref = m_firestore.collection(FirestorePaths::patients(m_clinicId)).doc(id);
    const ValueMap data{
        {QStringLiteral("active"), active},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
        {QStringLiteral("updatedBy"), m_actorUid},
    };
    std::function<void(platform::Transaction&)> work = [ref, data](platform::Transaction& tx) { tx.update(ref, data); };
    QCoro::Task<void> write = runClinicTransaction(m_firestore, m_clinicId, m_actorUid, std::move(work));
    co_await std::move(write);
}

QCoro::Task<VeterinarySettings> PatientRepository::veterinarySettings() const
{
    checkPathIds();
    const platform::Firestore firestore = m_firestore;
    const QString clinicId = m_clinicId;
    const QString actorUid = m_actorUid;

    // The two reads run one after the other and outside any transaction, so they need not reflect
    // the same moment.
    const DocumentReference clinicRef = firestore.doc(FirestorePaths::clinic(clinicId));
    const DocumentReference memberRef =
        firestore.doc(FirestorePaths::clinic(clinicId) + QStringLiteral("/members/") + actorUid);
    QCoro::Task<DocumentSnapshot> clinicRead = clinicRef.get();
    const DocumentSnapshot clinic = co_await std::move(clinicRead);
    QCoro::Task<DocumentSnapshot> memberRead = memberRef.get();
    const DocumentSnapshot member = co_await std::move(memberRead);

    VeterinarySettings settings;
    // A missing clinic leaves settings.clinic empty, which validateAnimal treats as not
    // veterinary.
    if (clinic.data())
        settings.clinic = Clinic::fromFirestore(*clinic.data());
    settings.canAddType = grantsManagerRights(member);
    settings.types = Veterinary::types(clinic.get(QStringLiteral("animalTypes")));
    co_return settings;
}

QCoro::Task<void> PatientRepository::addAnimalType(QString label) const
{
    checkPathIds();
    const platform::Firestore firestore = m_firestore;
    const QString clinicId = m_clinicId;
    const QString actorUid = m_actorUid;

    // The label is normalized and checked before any read, so a refused label makes no round trip.
    const QString normalized = Veterinary::normalize(label);
    if (!Veterinary::validLabel(normalized))
        throw ArgumentError(QStringLiteral("Use an Arabic animal type, up to 60 characters."));

    const DocumentReference clinicRef = firestore.doc(FirestorePaths::clinic(clinicId));
    const DocumentReference memberRef =
        firestore.doc(FirestorePaths::clinic(clinicId) + QStringLiteral("/members/") + actorUid);

    // A named function, not a lambda temporary inside the co_await
    // expression: GCC 12 destroys such temporaries twice.
    std::function<void(platform::Transaction&)> work = [clinicRef, memberRef, normalized](platform::Transaction& tx) {
        const DocumentSnapshot clinic = tx.get(clinicRef);
        const DocumentSnapshot member = tx.get(memberRef);

        // The patient form offers this only to owners and admins; the rule
        // holds here too, against the membership as it is now.
        if (!grantsManagerRights(member))
            throw StateError(QStringLiteral("Only an owner or admin can add animal types"));

        // Checked after the rights check, so someone without manager rights gets the rights error
        // even on a clinic that is not veterinary.
        const Value clinicType = clinic.get(QStringLiteral("clinicType"));
        if (!clinic.data() || !clinicType.isString() || clinicType.toString() != kVeterinary)
            throw StateError(QStringLiteral("Not a veterinary clinic"));

        ValueList stored = storedAnimalTypes(*clinic.data());
        // The duplicate test runs on the list as Veterinary::types reads it, and before the limit.
        // Adding a type that is already present therefore succeeds without a write, even when the
        // list holds 50 entries.
        if (Veterinary::types(Value(stored)).contains(normalized))
            return;
        // The limit counts raw stored entries: with 49 stored, the append makes 50; with 50
        // stored, a new type throws.
        if (stored.size() >= maxStoredAnimalTypes)
            throw StateError(QStringLiteral("Animal type limit reached"));

        stored.append(normalized);
        tx.update(clinicRef, ValueMap{
                                 {QStringLiteral("animalTypes"), Value(std::move(stored))},
                                 {QStringLiteral("updatedAt"), Value::serverTimestamp()},
                             });
    };
    QCoro::Task<void> transaction = runClinicTransaction(firestore, clinicId, actorUid, std::move(work));
    co_await std::move(transaction);
}

QCoro::Task<void> PatientRepository::validateAnimal(Patient patient) const
{
    // With both fields absent there is no check and no read. With one present, both are required:
    // an animal name with no type looks up empty text in the clinic's types.
    if (!patient.animalName && !patient.animalType)
        co_return;

    // Reads the clinic and the membership through veterinarySettings; only the clinic and its
    // types are used here.
    QCoro::Task<VeterinarySettings> read = veterinarySettings();
    const VeterinarySettings settings = co_await std::move(read);
    const bool valid = settings.clinic && settings.clinic->clinicType == kVeterinary &&
                       Veterinary::validLabel(patient.animalName.value_or(QString())) &&
                       settings.types.contains(patient.animalType.value_or(QString()));
    if (!valid)
        throw ArgumentError(QStringLiteral("Choose a valid animal name and clinic animal type"));
}
