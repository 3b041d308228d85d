#include "platform/database/store_reads.h"

#include "platform/async/slices.h"
#include "platform/database/document_codec.h"
#include "platform/database/store_engine.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::db_detail {

namespace {

// As CompiledQuery::match, into buffers that keep their room: true when the
// document matches, with its sort key in `key`.
bool matchInPlace(const CompiledQuery& q, const ValueMap& data, QByteArray& key, QByteArray& scratch)
{
    for (const auto& [field, wanted] : q.equalities) {
        const auto it = data.constFind(field);
        if (it == data.cend())
            return false;
        indexKeyInto(scratch, *it);
        if (scratch != wanted)
            return false;
    }
    key.resize(0);
    if (!q.rangeField.isEmpty()) {
        const auto it = data.constFind(q.rangeField);
        if (it == data.cend())
            return false;
        indexKeyInto(key, *it);
        if (!(q.rangeFirst <= key && key < q.rangeEnd))
            return false;
    }
    if (q.orderField.isEmpty() || q.orderField == q.rangeField)
        return true;
    const auto it = data.constFind(q.orderField);
    if (it == data.cend())
        return false;
    indexKeyInto(key, *it);
    return true;
}

// The rows a query reads, kept past the steps of their statements so that
// they are decoded together, on several threads when there are many: each
// row's document id, stored bytes and, when it came from an index, the index
// row's key. The bytes are kept in blocks that never move.
class Rows {
public:
    struct Row {
        const char* id = nullptr;
        const char* key = nullptr;
        const char* data = nullptr;
        int idSize = 0;
        int keySize = 0;
        int dataSize = 0;
    };

    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }

    // A copy of the bytes that stays where it is while the rows live.
    const char* keep(QByteArrayView bytes)
    {
        const auto size = static_cast<size_t>(bytes.size());
        if (m_room < size) {
            const size_t block = std::max(kBlock, size);
            m_blocks.emplace_back(new char[block]); // left unset: every byte used is written
            m_free = m_blocks.back().get();
            m_room = block;
        }
        char* at = m_free;
        if (size)
            std::memcpy(at, bytes.data(), size);
        m_free += size;
        m_room -= size;
        return at;
    }
    // A row from one step of a statement: the id, the data and (withKey) the
    // index row's key in its first columns.
    void addStep(const Statement& s, bool withKey)
    {
        Row row;
        setId(row, s.view(0));
        setData(row, s.view(1));
        if (withKey)
            setKey(row, s.view(2));
        m_rows.push_back(row);
    }
    void setId(Row& row, QByteArrayView id)
    {
        row.id = keep(id);
        row.idSize = static_cast<int>(id.size());
    }
    void setKey(Row& row, QByteArrayView key)
    {
        row.key = keep(key);
        row.keySize = static_cast<int>(key.size());
    }
    void setData(Row& row, QByteArrayView data)
    {
        row.data = keep(data);
        row.dataSize = static_cast<int>(data.size());
    }
    [[nodiscard]] const Row& row(qsizetype i) const { return m_rows[static_cast<size_t>(i)]; }
    // The rows in place of those held, their bytes kept where they are.
    void replaceRows(std::vector<Row> rows) { m_rows = std::move(rows); }
    [[nodiscard]] QByteArrayView id(qsizetype i) const { return idOf(m_rows[static_cast<size_t>(i)]); }
    static QByteArrayView idOf(const Row& r) { return QByteArrayView(r.id, r.idSize); }
    static QByteArrayView keyOf(const Row& r) { return QByteArrayView(r.key, r.keySize); }
    static QByteArrayView dataOf(const Row& r) { return QByteArrayView(r.data, r.dataSize); }

private:
    static constexpr size_t kBlock = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    size_t m_room = 0;
    std::vector<Row> m_rows;
};

// "collection/id" from the id's UTF-8 bytes, in one allocation for the usual ASCII id.
QString documentPath(const QString& collection, QByteArrayView id)
{
    const qsizetype size = id.size();
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(id[i]) < 0x80;
    if (!ascii)
        return collection + QLatin1Char('/') + QString::fromUtf8(id);
    QString path(collection.size() + 1 + size, Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(collection.cbegin(), collection.cend(), out);
    out += collection.size();
    *out++ = QLatin1Char('/');
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(id[i]);
    return path;
}

// One row decoded and matched against the query.
struct DecodedRow {
    QString path;
    bool readable = false;                        // false when the document is damaged
    std::optional<ValueMap> data;                 // its fields, when decoded
    std::shared_ptr<const StoredDocument> stored; // or its bytes, decoded when first read
    QByteArray key;                               // its sort key, when it matches and keys are kept
    bool matches = false;
    bool keyIsTheRows = false; // its sort key is the index row's, when keys are compared

    [[nodiscard]] DocumentSnapshot snapshot()
    {
        if (stored)
            return DocumentSnapshot(std::move(path), std::move(stored));
        return DocumentSnapshot(std::move(path), std::move(data));
    }
};

// What becomes of each row's sort key: kept (a listener keeps the places of
// its documents), or only compared with the index row's key (a one-off
// result taken in the index's order).
enum class SortKeys { Keep, CompareWithRow };

// A result's documents are checked and matched on the fields its query
// names, and handed on undecoded: whoever reads them decodes them where it
// reads them, or makes its records straight from the bytes (a clinic's whole
// list, on its own threads), instead of the store building (and later
// freeing) a map of every document.

// The UTF-8 names of the fields a query matches and orders on.
std::vector<QByteArray> queryFieldNames(const CompiledQuery& q)
{
    std::vector<QByteArray> names;
    const auto add = [&names](const QString& field) {
        if (field.isEmpty())
            return;
        QByteArray utf8 = field.toUtf8();
        if (std::find(names.cbegin(), names.cend(), utf8) == names.cend())
            names.push_back(std::move(utf8));
    };
    for (const auto& equality : q.equalities)
        add(equality.first);
    add(q.rangeField);
    add(q.orderField);
    return names;
}

// How rows are decoded: what becomes of their sort keys, and the query's
// field names, the only fields read now.
struct DecodeMode {
    SortKeys keys = SortKeys::Keep;
    const std::vector<QByteArray>& names;
};

void matchRow(const CompiledQuery& q, const Rows::Row& row, SortKeys keys, const ValueMap& data, DecodedRow& d,
              QByteArray& key, QByteArray& scratch)
{
    if (keys == SortKeys::Keep) {
        d.matches = matchInPlace(q, data, d.key, scratch);
    } else {
        d.matches = matchInPlace(q, data, key, scratch);
        d.keyIsTheRows = d.matches && QByteArrayView(key) == Rows::keyOf(row);
    }
}

// Decodes row i of `rows` into d; `key` and `scratch` are buffers kept between rows.
void decodeRow(const CompiledQuery& q, const Rows::Row& row, DecodeMode mode, DecodedRow& d, QByteArray& key,
               QByteArray& scratch)
{
    const QByteArrayView bytes = Rows::dataOf(row);
    d.path = documentPath(q.collection, Rows::idOf(row));
    ValueMap picked;
    if (pickPlainFields(bytes, mode.names, picked)) {
        d.readable = true;
        matchRow(q, row, mode.keys, picked, d, key, scratch);
        if (d.matches)
            d.stored = std::make_shared<const StoredDocument>(bytes.toByteArray());
        return;
    }
    // Another form than the writer's own: decoded now, which also tells damage apart.
    ValueMap data;
    try {
        data = decodeDocument(bytes);
    } catch (const DatabaseException&) { // decoding fails only with "data-loss"
        return;
    }
    d.readable = true;
    matchRow(q, row, mode.keys, data, d, key, scratch);
    d.data = std::move(data);
}

std::vector<DecodedRow> decodeRows(const CompiledQuery& q, const Rows& rows, SortKeys keys)
{
    std::vector<DecodedRow> decoded(static_cast<size_t>(rows.size()));
    const std::vector<QByteArray> names = queryFieldNames(q);
    const DecodeMode mode{keys, names};
    forEachSlice(rows.size(), [&](qsizetype begin, qsizetype end) {
        QByteArray key;
        QByteArray scratch;
        for (qsizetype i = begin; i < end; ++i)
            decodeRow(q, rows.row(i), mode, decoded[static_cast<size_t>(i)], key, scratch);
    });
    return decoded;
}

// A list that grows at its end without ever moving what it holds, so that
// other threads may read the elements published to them while it grows.
template <class T>
class StableList {
public:
    StableList() { m_blocks.reserve(kMostBlocks); }

    [[nodiscard]] qsizetype size() const { return m_size; }
    T& operator[](qsizetype i) { return m_blocks[size_t(i) / kBlock][size_t(i) % kBlock]; }
    const T& operator[](qsizetype i) const { return m_blocks[size_t(i) / kBlock][size_t(i) % kBlock]; }
    // Adds an element made by default and returns it.
    T& grow()
    {
        if (size_t(m_size) % kBlock == 0) {
            if (m_blocks.size() == kMostBlocks)
                throw DatabaseException(QStringLiteral("resource-exhausted"),
                                        QStringLiteral("The query's result is too large to be read."));
            m_blocks.emplace_back(std::make_unique<T[]>(kBlock)); // within the room reserved: nothing moves
        }
        return (*this)[m_size++];
    }

private:
    static constexpr size_t kBlock = 4096;
    static constexpr size_t kMostBlocks = size_t(1) << 20;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    qsizetype m_size = 0;
};

// Decodes rows while a statement is still reading them: the reader hands
// over each row once it is complete, and a few helper threads decode them in
// slices as they come; the reader joins them when it is done.
class DecodeAsRead {
public:
    DecodeAsRead(const CompiledQuery& q, const StableList<Rows::Row>& rows, StableList<DecodedRow>& out,
                 DecodeMode mode)
        : m_q(q), m_rows(rows), m_out(out), m_mode(mode)
    {
        const unsigned cores = coreCount();
        try {
            for (unsigned i = 1; i < std::min(cores, 4u); ++i)
                m_helpers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the reader decodes what is left itself.
        }
    }
    DecodeAsRead(const DecodeAsRead&) = delete;
    DecodeAsRead& operator=(const DecodeAsRead&) = delete;
    // When the reader failed: the helpers stop once what was handed over is decoded.
    ~DecodeAsRead()
    {
        if (m_finished)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        for (std::thread& helper : m_helpers)
            helper.join();
    }

    // The rows before `count` are complete.
    void readUpTo(qsizetype count)
    {
        if (count % kSlice != 0)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_published = count;
        }
        m_wake.notify_all();
    }

    // Decodes what is left with the helpers and waits for them; rethrows
    // the first failure.
    void finish(qsizetype count)
    {
        m_finished = true;
        {
            const std::lock_guard lock(m_mutex);
            m_published = count;
            m_done = true;
        }
        m_wake.notify_all();
        work();
        for (std::thread& helper : m_helpers)
            helper.join();
        m_helpers.clear();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    static constexpr qsizetype kSlice = 1024;

    void work()
    {
        QByteArray key;
        QByteArray scratch;
        for (;;) {
            const qsizetype begin = m_next.fetch_add(kSlice);
            qsizetype end = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_done || m_published >= begin + kSlice; });
                end = std::min(m_published, begin + kSlice);
            }
            if (begin >= end)
                return; // everything read is taken
            try {
                for (qsizetype i = begin; i < end; ++i)
                    decodeRow(m_q, m_rows[i], m_mode, m_out[i], key, scratch);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
        }
    }

    const CompiledQuery& m_q;
    const StableList<Rows::Row>& m_rows;
    StableList<DecodedRow>& m_out;
    const DecodeMode m_mode;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qsizetype m_published = 0; // under m_mutex
    bool m_done = false;       // under m_mutex
    std::exception_ptr m_error;
    bool m_finished = false;
    std::vector<std::thread> m_helpers;
};

// From this many index rows on, a query that orders reads the whole
// collection once and sorts what matches itself, rather than looking up
// each document its index names: a lookup costs several times a row of the
// scan, and even reading the index rows costs as much as the sort.
constexpr qsizetype kScanFrom = 4096;

// The query's rows in the order of its index (sort key, then id), found by
// reading the collection once and matching and sorting its documents: the
// rows the join of the index and the documents gives. A damaged document is
// among the rows (unreadable) when the index names it, as in the join.
void gatherByScan(Connection& conn, const CompiledQuery& q, const QString& field, const QByteArray* key, Rows& rows,
                  SortKeys keys, std::vector<DecodedRow>& decoded)
{
    StableList<Rows::Row> read;
    StableList<DecodedRow> out;
    const std::vector<QByteArray> names = queryFieldNames(q);
    {
        // Every document's key is kept here: the rows are sorted by it.
        DecodeAsRead decoder(q, read, out, DecodeMode{SortKeys::Keep, names});
        Statement s = conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
        s.bind(1, q.collection);
        while (s.step()) {
            Rows::Row& row = read.grow();
            rows.setId(row, s.view(0));
            rows.setData(row, s.view(1));
            out.grow();
            decoder.readUpTo(read.size());
        }
        decoder.finish(read.size());
    }
    // Sorted by key, then id, through the first eight bytes of each key held
    // beside it: most comparisons never look further.
    struct Place {
        quint64 prefix;
        QByteArrayView key;
        QByteArrayView id;
        qsizetype row;
    };
    std::vector<Place> places;
    places.reserve(size_t(read.size()));
    std::vector<qsizetype> damaged;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const DecodedRow& d = out[i];
        if (!d.readable) {
            damaged.push_back(i);
        } else if (d.matches) {
            quint64 prefix = 0;
            for (qsizetype k = 0; k < 8; ++k)
                prefix = (prefix << 8) | (k < d.key.size() ? static_cast<quint8>(d.key[k]) : 0u);
            places.push_back(Place{prefix, d.key, Rows::idOf(read[i]), i});
        }
    }
    sortInSlices(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<qsizetype> order;
    order.reserve(places.size() + damaged.size());
    for (const Place& place : places)
        order.push_back(place.row);
    if (!damaged.empty()) {
        // Which of them the index names, as the join would find them.
        Statement s =
            key ? conn.statement(
                      "SELECT id FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)"
                      " AND field = (SELECT num FROM fields WHERE name = ?2) AND key = ?3")
                : conn.statement(
                      "SELECT id FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)"
                      " AND field = (SELECT num FROM fields WHERE name = ?2)");
        s.bind(1, q.collection).bind(2, field);
        if (key)
            s.bind(3, *key);
        QHash<QByteArray, qsizetype> damagedIds;
        for (const qsizetype i : damaged)
            damagedIds.insert(Rows::idOf(read[i]).toByteArray(), i);
        while (s.step()) {
            const auto it = damagedIds.find(s.view(0).toByteArray());
            if (it != damagedIds.end())
                order.push_back(it.value());
        }
    }
    std::vector<Rows::Row> kept(order.size());
    decoded.clear();
    decoded.resize(order.size());
    forEachSlice(static_cast<qsizetype>(order.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = order[size_t(k)];
            kept[size_t(k)] = read[i];
            DecodedRow& d = out[i];
            // In the index's order by the documents' own keys.
            d.keyIsTheRows = d.matches;
            if (keys == SortKeys::CompareWithRow)
                d.key.clear();
            decoded[size_t(k)] = std::move(d);
        }
    });
    rows.replaceRows(std::move(kept));
}

// How many index rows a query's index gives, counted up to `limit`.
qsizetype countIndexRows(Connection& conn, const CompiledQuery& q, const QString& field, const QByteArray* key,
                         qsizetype limit)
{
    Statement s = key ? conn.statement("SELECT count(*) FROM (SELECT 1 FROM doc_index WHERE collection = (SELECT num "
                                       "FROM collections WHERE path = ?1)"
                                       " AND field = (SELECT num FROM fields WHERE name = ?2) AND key = ?3 LIMIT ?4)")
                      : conn.statement("SELECT count(*) FROM (SELECT 1 FROM doc_index WHERE collection = (SELECT num "
                                       "FROM collections WHERE path = ?1)"
                                       " AND field = (SELECT num FROM fields WHERE name = ?2) LIMIT ?4)");
    s.bind(1, q.collection).bind(2, field).bind(4, static_cast<qint64>(limit));
    if (key)
        s.bind(3, *key);
    return s.step() ? s.int64(0) : 0;
}

// The rows a query reads, in the order its statement gives them: the
// collection in id order when it is not indexed (or asks for no filter and
// no ordering), else the rows of the index of its field (see indexFieldOf)
// joined with their documents, with each index row's key. A query that
// orders (by its index's field, or after an equality) and whose index rows
// are many reads the collection instead (gatherByScan); the rows are the same.
// When it reads the collection that way, the rows come decoded in
// `decoded` (with `keys`), sorted by their documents' own keys and then ids,
// and it returns true; otherwise `decoded` is left empty.
bool gatherRows(Connection& conn, const CompiledQuery& q, bool indexed, Rows& rows, SortKeys keys,
                std::vector<DecodedRow>& decoded)
{
    const QString field = indexFieldOf(q);
    if (!indexed || field.isEmpty()) {
        Statement s = conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1) ORDER BY id");
        s.bind(1, q.collection);
        while (s.step())
            rows.addStep(s, false);
        return false;
    }
    if (!q.rangeField.isEmpty()) {
        if (q.rangeFirst < q.rangeEnd) {
            Statement s = conn.statement(
                "SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                " AND f.field = (SELECT num FROM fields WHERE name = ?2) AND f.key >= ?3 AND f.key < ?4"
                " ORDER BY f.key, f.id");
            s.bind(1, q.collection).bind(2, q.rangeField).bind(3, q.rangeFirst).bind(4, q.rangeEnd);
            while (s.step())
                rows.addStep(s, true);
        }
        return false;
    }
    const QByteArray* key = q.equalities.empty() ? nullptr : &q.equalities.front().second;
    // An equality alone (a patient's appointments) names few documents: only
    // a query that orders is worth counting first.
    const bool mayBeMany = !q.orderField.isEmpty();
    if (mayBeMany && countIndexRows(conn, q, field, key, kScanFrom) >= kScanFrom) {
        gatherByScan(conn, q, field, key, rows, keys, decoded);
        return true;
    }
    if (key) {
        Statement s =
            conn.statement("SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                           " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                           " AND f.field = (SELECT num FROM fields WHERE name = ?2) AND f.key = ?3 ORDER BY f.id");
        s.bind(1, q.collection).bind(2, field).bind(3, *key);
        while (s.step())
            rows.addStep(s, true);
    } else {
        Statement s =
            conn.statement("SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                           " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                           " AND f.field = (SELECT num FROM fields WHERE name = ?2) ORDER BY f.key, f.id");
        s.bind(1, q.collection).bind(2, field);
        while (s.step())
            rows.addStep(s, true);
    }
    return false;
}

void reportUnreadable(const QStringList& unreadable)
{
    if (!unreadable.isEmpty())
        qWarning().noquote() << "Store: left out damaged documents:" << unreadable.join(QStringLiteral(", "));
}

} // namespace

// The field whose index answers a query: the range field's, else the first
// equality's, else the ordering field's; none for a scan of the collection.
QString indexFieldOf(const CompiledQuery& q)
{
    if (!q.rangeField.isEmpty())
        return q.rangeField;
    if (!q.equalities.empty())
        return q.equalities.front().first;
    return q.orderField;
}

// The matching documents in order; the paths of damaged ones it came across
// go to `unreadable`. With `indexed`, the index of the query's field answers
// it and the rest is checked on the documents it yields; without, the
// collection is read.
std::vector<ResultEntry> executeQuery(Connection& conn, const CompiledQuery& q, bool indexed, QStringList& unreadable)
{
    Rows rows;
    std::vector<DecodedRow> decoded;
    const bool sorted = gatherRows(conn, q, indexed, rows, SortKeys::Keep, decoded);
    if (decoded.empty())
        decoded = decodeRows(q, rows, SortKeys::Keep);
    std::vector<qsizetype> matching;
    matching.reserve(decoded.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        DecodedRow& d = decoded[static_cast<size_t>(i)];
        if (!d.readable) {
            // A damaged document must not take the rest of the result down with it.
            unreadable.append(std::move(d.path));
            continue;
        }
        if (d.matches)
            matching.push_back(i);
    }
    // Made on a few threads for a long result.
    std::vector<ResultEntry> entries(matching.size());
    forEachSlice(static_cast<qsizetype>(matching.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = matching[size_t(k)];
            DecodedRow& d = decoded[size_t(i)];
            entries[size_t(k)] = ResultEntry{Slot{std::move(d.key), rows.id(i).toByteArray()}, d.snapshot()};
        }
    });
    // The rows come in the order of their index (or of their ids), which is
    // the result's order whenever the index field is the ordering field: then
    // this only looks.
    const auto less = [&q](const ResultEntry& a, const ResultEntry& b) {
        return slotLess(a.slot, b.slot, q.descending);
    };
    if (q.descending)
        std::reverse(entries.begin(), entries.end());
    if (!sorted && !std::is_sorted(entries.begin(), entries.end(), less))
        std::sort(entries.begin(), entries.end(), less);
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
    reportUnreadable(unreadable);
    return entries;
}

// A query answered once, without the places a listener keeps: when its
// index (or the collection, read in id order) yields the documents in the
// result's order, they are taken as they come. None when they do not (the
// query orders by another field, or an index row disagrees with its
// document); executeQuery then answers it.
std::optional<QuerySnapshot> executeInOrder(Connection& conn, const CompiledQuery& q, bool indexed)
{
    const QString field = indexFieldOf(q);
    const bool scan = !indexed || field.isEmpty();
    if (scan ? !q.orderField.isEmpty() : !(q.orderField.isEmpty() || q.orderField == field))
        return std::nullopt;
    Rows rows;
    std::vector<DecodedRow> decoded;
    gatherRows(conn, q, indexed, rows, SortKeys::CompareWithRow, decoded);
    if (decoded.empty())
        decoded = decodeRows(q, rows, SortKeys::CompareWithRow);
    QList<DocumentSnapshot> docs;
    docs.reserve(static_cast<qsizetype>(decoded.size()));
    QStringList unreadable;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        DecodedRow& d = decoded[static_cast<size_t>(i)];
        if (!d.readable) {
            unreadable.append(std::move(d.path));
            continue;
        }
        if (!d.matches)
            continue;
        // The row stands where the document's key puts it.
        if (!scan && !q.orderField.isEmpty() && !d.keyIsTheRows)
            return std::nullopt;
        docs.append(d.snapshot());
    }
    if (q.descending)
        std::reverse(docs.begin(), docs.end());
    std::sort(unreadable.begin(), unreadable.end());
    reportUnreadable(unreadable);
    return QuerySnapshot(std::move(docs), std::move(unreadable));
}

QuerySnapshot snapshotOf(std::vector<ResultEntry> entries, QStringList unreadable)
{
    QList<DocumentSnapshot> docs;
    docs.reserve(static_cast<qsizetype>(entries.size()));
    for (auto& entry : entries)
        docs.append(std::move(entry.snapshot));
    return QuerySnapshot(std::move(docs), std::move(unreadable));
}

// --- The worker's reads ----------------------------------------------------------

DocumentSnapshot Engine::getDocument(const QString& path)
{
    checkFile();
    const auto [collection, id] = splitDocumentPath(path);
    return DocumentSnapshot(path, readDocument(collection, id));
}

QuerySnapshot Engine::runQuery(const QuerySpec& spec)
{
    checkFile();
    const CompiledQuery q = compileQuery(spec);
    QStringList unreadable;
    ensureIndexed(q, unreadable);
    // One read transaction, so the result is one consistent state.
    ReadTransaction tx(m_conn);
    refreshIndexRules();
    const QString field = indexFieldOf(q);
    const bool indexed = field.isEmpty() || m_rules.indexes(q.collection, field);
    if (unreadable.isEmpty()) {
        if (std::optional<QuerySnapshot> result = executeInOrder(m_conn, q, indexed)) {
            tx.finish();
            return std::move(*result);
        }
    }
    std::vector<ResultEntry> entries = executeQuery(m_conn, q, indexed, unreadable);
    tx.finish();
    return snapshotOf(std::move(entries), std::move(unreadable));
}

std::vector<ResultEntry> Engine::execute(const CompiledQuery& q, QStringList& unreadable)
{
    refreshIndexRules();
    const QString field = indexFieldOf(q);
    return executeQuery(m_conn, q, field.isEmpty() || m_rules.indexes(q.collection, field), unreadable);
}

// --- Collections beneath a document ---------------------------------------------

QStringList Engine::collectionPathsUnder(const QString& documentPath)
{
    checkFile();
    // Text compares as its UTF-8 bytes: the paths that begin with "doc/" lie
    // between "doc/" and "doc0", the character after "/". A collection keeps
    // its number once its documents are gone: only those with one count.
    QStringList paths;
    Statement s = m_conn.statement("SELECT c.path FROM collections c WHERE c.path >= ?1 AND c.path < ?2"
                                   " AND EXISTS (SELECT 1 FROM docs d WHERE d.collection = c.num) ORDER BY c.path");
    s.bind(1, documentPath + QLatin1Char('/')).bind(2, documentPath + QLatin1Char('0'));
    while (s.step())
        paths.append(s.text(0));
    return paths;
}

} // namespace platform::db_detail
