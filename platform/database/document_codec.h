#pragma once

// Internals of the document store shared by its translation units: the
// stored encoding of documents, the order-preserving index keys, paths and
// generated ids. Not part of the store's public interface.

#include "platform/database/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::db_detail {

// Now, in microseconds since the epoch, from the application's one clock.
qint64 currentMicroseconds();

// --- Index keys ------------------------------------------------------------
//
// A value's key compares (as unsigned bytes, which is how SQLite orders BLOBs)
// exactly as the database orders values: null < bool < numbers < timestamp <
// text < list < map. Integers and doubles of equal value have equal keys.
QByteArray indexKey(const Value& value);
// The same key in place of what `out` held (its room is kept, for reuse).
void indexKeyInto(QByteArray& out, const Value& value);

// The half-open key range [first, second) holding every value of the same
// kind as `value` (numbers, without NaN, count as one kind). Range filters
// match only values of their bound's kind, as in the cloud database.
std::pair<QByteArray, QByteArray> kindKeyRange(const Value& value);

// --- Stored documents --------------------------------------------------------

// A document's fields as CBOR (timestamps as tag 1001, seconds and nanoseconds).
QByteArray encodeDocument(const ValueMap& fields);
// Throws DatabaseException "data-loss" for bytes that are not a stored document.
ValueMap decodeDocument(QByteArrayView bytes);

// Whether bytes are a document in exactly the form encodeDocument writes,
// checked without building it. Bytes it refuses may still be a document in
// another valid form (decodeDocument decides), or damage.
bool isPlainDocument(QByteArrayView bytes);
// The same check, reading only the top-level fields whose UTF-8 names are in
// `names` into `picked`: what a query needs to match a document it may never
// decode.
bool pickPlainFields(QByteArrayView bytes, const std::vector<QByteArray>& names, ValueMap& picked);

using FieldVisitor = std::function<void(const QString& name, const Value& value)>;

// A stored document's bytes, decoded the first time its fields are asked for
// (from any thread; once). Only for bytes isPlainDocument accepts: a result
// is handed on undecoded, and whoever reads it decodes only what it reads,
// or makes what it needs straight from the bytes.
class StoredDocument {
public:
    explicit StoredDocument(QByteArray bytes);
    StoredDocument(const StoredDocument&) = delete;
    StoredDocument& operator=(const StoredDocument&) = delete;

    [[nodiscard]] const std::optional<ValueMap>& fields() const;
    // Each field in name order, without keeping them when they are not decoded yet.
    void forEachField(const FieldVisitor& fn) const;
    [[nodiscard]] QByteArrayView bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    mutable std::once_flag m_decodeOnce;
    mutable std::atomic<bool> m_decoded{false};
    mutable std::optional<ValueMap> m_fields;
};

// --- Changed paths -------------------------------------------------------------
//
// The documents one commit changed, as its row of the store's commit log holds
// them: for each run of paths in one collection, the collection's path, the
// number of ids that follow, then each id; every text as its length in UTF-8
// bytes (unsigned LEB128) and those bytes. A commit of a batch writes one
// collection's path once.
QByteArray encodeChangedPaths(const QStringList& paths);
// The paths again, or none for bytes that are not such a list.
std::optional<QStringList> decodeChangedPaths(QByteArrayView bytes);

// --- Paths -------------------------------------------------------------------

// The segments of a path; throws DatabaseException "invalid-argument" for an
// empty path, an empty segment or one that is not valid Unicode text.
QStringList pathSegments(const QString& path);
// The same checks, without making the list.
void checkPath(const QString& path);
// Throws "invalid-argument" unless the path names a collection (odd number of segments).
QString checkedCollectionPath(const QString& path);
// Throws "invalid-argument" unless the path names a document (even number of segments).
QString checkedDocumentPath(const QString& path);
// "a/b/c/d" -> {"a/b/c", "d"}. The path must be a valid document path.
std::pair<QString, QString> splitDocumentPath(const QString& path);
// The last segment of a path.
QString lastSegment(const QString& path);

// A hash of a document id's bytes for the store's own tables, seeded per
// process. Far cheaper than QHash's for short keys.
size_t idHash(QByteArrayView bytes) noexcept;

// 20 characters [A-Za-z0-9] from the system's cryptographic source.
QString generateDocumentId();

// Throws "invalid-argument" for an empty field name or one that is not valid
// Unicode text (a lone surrogate).
void checkFieldName(const QString& field);
// The same for a key of a map inside a document, which may be empty.
void checkNestedFieldName(const QString& field);

} // namespace platform::db_detail
