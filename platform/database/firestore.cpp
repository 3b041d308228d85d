/*
 * Gives the public document-store API its behaviour on top of a shared StoreBackend. References,
 * queries and batches only build and check paths and QuerySpecs; each one fails "invalid-argument"
 * or "failed-precondition" before any store work. The coroutines getDocument, runQuery and
 * commitWrites carry out the work. A read is answered on the calling thread when the backend can,
 * and otherwise by the worker through a QFuture. Inbound tickets keep answers reaching a thread in
 * the order they were sent. Firestore itself opens a file or server backend and hands out objects
 * that share its backend.
 */
#include "platform/database/firestore.h"

#include "platform/database/document_codec.h"
#include "platform/database/postgres/postgres_core.h"
#include "platform/database/store_core.h"

#include "platform/async/inbound.h"

#include <QObject>

#include <coroutine>
#include <memory>

// Temporaries with destructors are kept out of co_await expressions (GCC 12
// destroys some of them twice); results are awaited from named locals.

namespace platform {

using db_detail::StoreBackend;
using db_detail::StoreCore;

namespace {

// Checked only when WriteBatch::commit runs, not as writes are queued.
constexpr qsizetype kMaxBatchWrites = 500;

[[noreturn]] void notOpen()
{
    throw DatabaseException(QStringLiteral("failed-precondition"), QStringLiteral("The store is not open."));
}

[[noreturn]] void invalidArgument(const QString& message)
{
    throw DatabaseException(QStringLiteral("invalid-argument"), message);
}

// A receiver on the calling thread for resuming a coroutine there.
QObject* threadContext()
{
    // Each thread gets its own receiver, made on first use and kept until the thread ends. A
    // queued call to it therefore runs on that thread's event loop.
    thread_local std::unique_ptr<QObject> context;
    if (!context)
        context = std::make_unique<QObject>();
    return context.get();
}

// A read answered on the calling thread is handed on at once, unless an
// answer or event sent to this thread before it is still on its way (see
// Inbound): then it waits for its turn on the thread's event loop, behind
// them, so that what the caller sees arrive before and after it stays in the
// order it was sent. Waiting, it is on its way itself, and the reads after it
// wait behind it.
struct InTurn {
    // When nothing is on its way to this thread, the coroutine goes on without suspending.
    [[nodiscard]] bool await_ready() const noexcept { return Inbound::ofThisThread()->isEmpty(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            threadContext(),
            [handle, ticket = Inbound::Ticket(Inbound::ofThisThread())]() mutable {
                // Released before resuming, so the resumed caller and the reads it starts no
                // longer find this read on their way.
                ticket.release();
                handle.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

// An answer of the backend's worker is on its way to the calling thread from
// the moment it is asked for until the awaiting coroutine is resumed here.
Inbound::Ticket awaitingTheWorker()
{
    // Held in a named local of the awaiting coroutine, so it lives until that coroutine finishes
    // after being resumed on this thread.
    return Inbound::Ticket(Inbound::ofThisThread());
}

QCoro::Task<DocumentSnapshot> getDocument(std::shared_ptr<StoreBackend> core, QString path)
{
    if (!core)
        notOpen();
    // An empty optional means the read cannot be answered here, and it goes to the worker instead.
    std::optional<DocumentSnapshot> here = core->getDocumentHere(path);
    if (here) {
        co_await InTurn{};
        co_return std::move(*here);
    }
    // Taken before the worker is asked, so no answer of this thread can overtake it in the
    // meantime.
    const Inbound::Ticket answer = awaitingTheWorker();
    QFuture<DocumentSnapshot> pending = core->getDocument(path);
    co_return co_await pending;
}

QCoro::Task<void> commitWrites(std::shared_ptr<StoreBackend> core, std::vector<WriteBatch::Write> writes)
{
    if (!core)
        notOpen();
    const Inbound::Ticket answer = awaitingTheWorker();
    QFuture<void> pending = core->commit(std::move(writes));
    co_await pending;
}

QCoro::Task<QuerySnapshot> runQuery(std::shared_ptr<StoreBackend> core, QuerySpec spec)
{
    // There is no null check here. Query::get calls checkSupported first, which refuses a missing
    // core.
    std::optional<QuerySnapshot> here = core->runQueryHere(spec);
    if (here) {
        co_await InTurn{};
        co_return std::move(*here);
    }
    const Inbound::Ticket answer = awaitingTheWorker();
    QFuture<QuerySnapshot> pending = core->runQuery(spec);
    co_return co_await pending;
}

} // namespace

// --- DatabaseException ---------------------------------------------------------

DatabaseException::DatabaseException(QString code, QString message)
    : std::runtime_error(QStringLiteral("[%1] %2").arg(code, message).toStdString()), m_code(std::move(code)),
      m_message(std::move(message))
{
}

// --- Snapshots -----------------------------------------------------------------

DocumentSnapshot::DocumentSnapshot(QString path, std::optional<ValueMap> data)
    : m_path(std::move(path)), m_data(std::move(data))
{
}

QString DocumentSnapshot::id() const
{
    return db_detail::lastSegment(m_path);
}

DocumentSnapshot::DocumentSnapshot(QString path, std::shared_ptr<const db_detail::StoredDocument> stored)
    : m_path(std::move(path)), m_stored(std::move(stored))
{
}

const std::optional<ValueMap>& DocumentSnapshot::data() const
{
    // A stored document takes precedence: when m_stored is set, m_data is not consulted.
    return m_stored ? m_stored->fields() : m_data;
}

Value DocumentSnapshot::get(const QString& field) const
{
    const std::optional<ValueMap>& fields = data();
    if (!fields)
        return Value();
    return fields->value(field);
}

void DocumentSnapshot::forEachField(const std::function<void(const QString&, const Value&)>& fn) const
{
    if (m_stored) {
        // The stored form walks its own fields, so no decoded map is built or kept here.
        m_stored->forEachField(fn);
        return;
    }
    if (!m_data)
        return;
    for (auto it = m_data->cbegin(); it != m_data->cend(); ++it)
        fn(it.key(), it.value());
}

// --- Query ---------------------------------------------------------------------

Query::Query(std::shared_ptr<StoreBackend> core, QuerySpec spec) : m_core(std::move(core)), m_spec(std::move(spec)) { }

namespace {

// Why a filter on `field` against `value` cannot be asked, or nothing.
QString filterProblem(const QString& field, const Value& value)
{
    // An empty result means the filter can be asked.
    if (field.isEmpty())
        return QStringLiteral("A filter needs a field name.");
    if (!field.isValidUtf16())
        return QStringLiteral("A field name must be valid Unicode text.");
    if (value.isSentinel())
        return QStringLiteral("A filter cannot compare with a server timestamp or field deletion.");
    return {};
}

} // namespace

QString Query::rangeProblem(const QString& field, const Value& value) const
{
    QString problem = filterProblem(field, value);
    // Ranges on the same field combine. For example, whereAtOrAbove("age", 18) followed by
    // whereStrictlyBelow("age", 65) is accepted, but a later range on "height" sets the problem.
    if (problem.isEmpty() && !m_spec.rangeField.isEmpty() && m_spec.rangeField != field)
        problem = QStringLiteral("A query can filter a range of only one field.");
    return problem;
}

Query Query::where(const QString& field, const Value& isEqualTo) const
{
    Query q = *this;
    // Only the first problem is kept. The spec is still extended, so the chain goes on and the
    // problem is thrown by checkSupported at get or snapshots.
    if (q.m_problem.isEmpty())
        q.m_problem = filterProblem(field, isEqualTo);
    q.m_spec.equalities.append(QuerySpec::Equality{field, isEqualTo});
    return q;
}

Query Query::whereAtOrAbove(const QString& field, const Value& value) const
{
    Query q = *this;
    if (q.m_problem.isEmpty())
        q.m_problem = q.rangeProblem(field, value);
    // Set even when a problem was found. A second bound of the same kind on the same field
    // replaces the earlier one.
    q.m_spec.rangeField = field;
    q.m_spec.atOrAbove = value;
    return q;
}

Query Query::whereStrictlyBelow(const QString& field, const Value& value) const
{
    Query q = *this;
    if (q.m_problem.isEmpty())
        q.m_problem = q.rangeProblem(field, value);
    q.m_spec.rangeField = field;
    q.m_spec.strictlyBelow = value;
    return q;
}

Query Query::orderBy(const QString& field, bool descending) const
{
    Query q = *this;
    if (q.m_problem.isEmpty()) {
        if (field.isEmpty())
            q.m_problem = QStringLiteral("An ordering needs a field name.");
        else if (!field.isValidUtf16())
            q.m_problem = QStringLiteral("A field name must be valid Unicode text.");
        else if (!q.m_spec.orderField.isEmpty() && q.m_spec.orderField != field)
            q.m_problem = QStringLiteral("A query can be ordered by only one field.");
    }
    q.m_spec.orderField = field;
    q.m_spec.descending = descending;
    return q;
}

void Query::checkSupported() const
{
    // Builder problems come first, so an unsupported query reports "invalid-argument" even on a
    // Query with no store.
    if (!m_problem.isEmpty())
        invalidArgument(m_problem);
    // For example, a range on "age" with an ordering on "name" is refused. A range without an
    // ordering, or an ordering without a range, passes.
    if (!m_spec.rangeField.isEmpty() && !m_spec.orderField.isEmpty() && m_spec.rangeField != m_spec.orderField)
        invalidArgument(QStringLiteral("A query with a range on \"%1\" must be ordered by \"%1\", not \"%2\".")
                            .arg(m_spec.rangeField, m_spec.orderField));
    if (!m_core)
        notOpen();
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    checkSupported();
    return runQuery(m_core, m_spec);
}

Stream<QuerySnapshot> Query::snapshots() const
{
    checkSupported();
    return Stream<QuerySnapshot>(
        [core = m_core, spec = m_spec](Stream<QuerySnapshot>::Sink sink) -> std::function<void()> {
            const quint64 id = core->listenQuery(spec, std::move(sink));
            return [core, id] { core->unlisten(id); };
        });
}

// --- DocumentReference ---------------------------------------------------------

DocumentReference::DocumentReference(std::shared_ptr<StoreBackend> core, QString path)
    : m_core(std::move(core)), m_path(std::move(path))
{
}

QString DocumentReference::id() const
{
    return db_detail::lastSegment(m_path);
}

CollectionReference DocumentReference::parent() const
{
    // The first part of the split is the collection path holding this document.
    return CollectionReference(m_core, db_detail::splitDocumentPath(m_path).first);
}

CollectionReference DocumentReference::collection(const QString& relativePath) const
{
    // The relative part is checked on its own and then the joined path. For example, "clinics/c1"
    // with "visits" becomes "clinics/c1/visits".
    db_detail::checkedCollectionPath(relativePath);
    return CollectionReference(m_core, db_detail::checkedCollectionPath(m_path + QLatin1Char('/') + relativePath));
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const
{
    // A missing core is refused inside getDocument rather than here.
    return getDocument(m_core, m_path);
}

QCoro::Task<void> DocumentReference::set(const ValueMap& data) const
{
    // A single write goes through the same commit path as a batch of one.
    return commitWrites(m_core, {WriteBatch::Write{WriteBatch::Write::Kind::Set, m_path, data}});
}

QCoro::Task<void> DocumentReference::update(const ValueMap& data) const
{
    return commitWrites(m_core, {WriteBatch::Write{WriteBatch::Write::Kind::Update, m_path, data}});
}

QCoro::Task<void> DocumentReference::remove() const
{
    return commitWrites(m_core, {WriteBatch::Write{WriteBatch::Write::Kind::Delete, m_path, {}}});
}

Stream<DocumentSnapshot> DocumentReference::snapshots() const
{
    // Checked at once, so a closed store fails here rather than when the stream starts listening.
    if (!m_core)
        notOpen();
    return Stream<DocumentSnapshot>(
        [core = m_core, path = m_path](Stream<DocumentSnapshot>::Sink sink) -> std::function<void()> {
            const quint64 id = core->listenDocument(path, std::move(sink));
            return [core, id] { core->unlisten(id); };
        });
}

// --- CollectionReference -------------------------------------------------------

CollectionReference::CollectionReference(std::shared_ptr<StoreBackend> core, QString path)
    : Query(std::move(core), QuerySpec{std::move(path), {}, {}, {}, {}, {}, false})
{
}

QString CollectionReference::id() const
{
    return db_detail::lastSegment(path());
}

DocumentReference CollectionReference::doc(const QString& id) const
{
    db_detail::checkPath(id); // refuses an empty id or empty segments
    // An id holding "/" is refused here. For example, "visits" joined with "a/b" gives three
    // segments, which is no document path.
    return DocumentReference(m_core, db_detail::checkedDocumentPath(path() + QLatin1Char('/') + id));
}

DocumentReference CollectionReference::doc() const
{
    // The generated id is not checked, and a missing core is not refused until a read or write.
    return DocumentReference(m_core, path() + QLatin1Char('/') + db_detail::generateDocumentId());
}

QCoro::Task<DocumentReference> CollectionReference::add(const ValueMap& data) const
{
    // The reference is made before the write, so the one returned names the document written.
    const DocumentReference ref = doc();
    std::vector<WriteBatch::Write> writes;
    writes.push_back(WriteBatch::Write{WriteBatch::Write::Kind::Set, ref.path(), data});
    QCoro::Task<void> pending = commitWrites(StoreBackend::coreOf(ref), std::move(writes));
    co_await pending;
    co_return ref;
}

// --- WriteBatch ----------------------------------------------------------------

namespace {

void checkBatchRef(const std::shared_ptr<StoreBackend>& batchCore, const DocumentReference& ref, bool committed)
{
    if (committed)
        throw DatabaseException(QStringLiteral("failed-precondition"),
                                QStringLiteral("A write batch can no longer be used after commit()."));
    // The cores are compared by identity. A default reference, which has no core, or one from
    // another Firestore handle's core, is refused.
    if (!StoreBackend::coreOf(ref) || StoreBackend::coreOf(ref) != batchCore)
        invalidArgument(QStringLiteral("The document \"%1\" belongs to another store.").arg(ref.path()));
}

} // namespace

WriteBatch& WriteBatch::set(const DocumentReference& ref, const ValueMap& data)
{
    checkBatchRef(m_core, ref, m_committed);
    m_writes.push_back(Write{Write::Kind::Set, ref.path(), data});
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& ref, const ValueMap& data)
{
    checkBatchRef(m_core, ref, m_committed);
    m_writes.push_back(Write{Write::Kind::Update, ref.path(), data});
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& ref)
{
    checkBatchRef(m_core, ref, m_committed);
    m_writes.push_back(Write{Write::Kind::Delete, ref.path(), {}});
    return *this;
}

QCoro::Task<void> WriteBatch::commit()
{
    // Everything the commit needs is taken before the first suspension: the
    // batch may be a temporary.
    auto core = m_core;
    auto writes = std::move(m_writes);
    // Leaves the moved-from vector empty in a known state, so size() reads 0 afterwards.
    m_writes.clear();
    // The batch is marked committed before the size check. A batch of over 500 writes cannot be
    // retried, and later set, update or remove calls on it throw.
    const bool alreadyCommitted = std::exchange(m_committed, true);
    if (alreadyCommitted)
        throw DatabaseException(QStringLiteral("failed-precondition"),
                                QStringLiteral("A write batch can be committed only once."));
    // For example, 501 queued writes fail here, and nothing reaches the backend.
    if (static_cast<qsizetype>(writes.size()) > kMaxBatchWrites)
        invalidArgument(
            QStringLiteral("A write batch holds at most %1 writes, not %2.").arg(kMaxBatchWrites).arg(writes.size()));
    QCoro::Task<void> pending = commitWrites(std::move(core), std::move(writes));
    co_await pending;
}

// --- Firestore -----------------------------------------------------------------

Firestore Firestore::open(const QString& filePath)
{
    return Firestore(StoreCore::open(filePath));
}

Firestore::FileSchema Firestore::migrateFile(const QString& filePath)
{
    const std::shared_ptr<StoreCore> core = StoreCore::open(filePath);
    // The version reported as left is this build's schema version.
    return {core->filePath(), core->schemaFound(), StoreCore::kSchemaVersion};
}

Firestore Firestore::connect(const QString& url)
{
    return Firestore(db_detail::PostgresCore::open(url));
}

QString Firestore::filePath() const
{
    // Only a file backend is a StoreCore. A server backend fails the cast and gives an empty path.
    const auto* file = dynamic_cast<const StoreCore*>(m_core.get());
    return file ? file->filePath() : QString();
}

QString Firestore::location() const
{
    return m_core ? m_core->location() : QString();
}

CollectionReference Firestore::collection(const QString& path) const
{
    if (!m_core)
        notOpen();
    return CollectionReference(m_core, db_detail::checkedCollectionPath(path));
}

DocumentReference Firestore::doc(const QString& path) const
{
    if (!m_core)
        notOpen();
    return DocumentReference(m_core, db_detail::checkedDocumentPath(path));
}

WriteBatch Firestore::batch() const
{
    if (!m_core)
        notOpen();
    return WriteBatch(m_core);
}

QCoro::Task<void> Firestore::learnIndexes(const QString& collectionId) const
{
    // The core and id are copied into the coroutine frame so they stay valid after the caller's
    // reference to collectionId is gone.
    auto core = m_core;
    const QString id = collectionId;
    if (!core)
        notOpen();
    // For example, "visits" is accepted, while "", "a/b" and text that is not valid UTF-16 are
    // refused.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.isValidUtf16())
        invalidArgument(QStringLiteral("Invalid collection id \"%1\".").arg(id));
    const Inbound::Ticket answer = awaitingTheWorker();
    QFuture<void> pending = core->learnIndexes(id);
    co_await pending;
}

QCoro::Task<void> Firestore::runTransactionImpl(std::function<void(Transaction&)> fn) const
{
    auto core = m_core;
    if (!core)
        notOpen();
    // fn lives in this coroutine's frame until the worker has finished with it.
    const Inbound::Ticket answer = awaitingTheWorker();
    // The worker receives only the address of fn. The ticket and the await keep the frame, and so
    // fn, in place until the worker's future finishes.
    QFuture<void> pending = core->runTransaction(&fn);
    co_await pending;
}

QCoro::Task<QStringList> Firestore::collectionPathsUnder(const QString& documentPath) const
{
    auto core = m_core;
    if (!core)
        notOpen();
    // The path is checked before the ticket is taken, so a bad path throws without marking
    // anything as on its way.
    const QString path = db_detail::checkedDocumentPath(documentPath);
    const Inbound::Ticket answer = awaitingTheWorker();
    QFuture<QStringList> pending = core->collectionPathsUnder(path);
    co_return co_await pending;
}

Firestore::ServerSchema Firestore::migrateServer(const QString& url)
{
    const db_detail::PostgresCore::Migration done = db_detail::PostgresCore::migrateAndReport(url);
    // Only the versions found before and left after are passed on.
    return {done.before, done.after};
}

QString Firestore::describeServer(const QString& url)
{
    return db_detail::PostgresCore::describeAddress(url);
}

} // namespace platform
