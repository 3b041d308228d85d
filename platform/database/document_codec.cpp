/*
 * Encodes the store's values in two forms. An index key is a byte string whose plain byte order is
 * the order of the values: a kind tag, then order-preserving numbers, escaped text and sorted map
 * entries, so queries can compare bytes. Documents are stored as definite-length CBOR. Decoding
 * first tries a fast reader that accepts only what the writer makes and reuses recent short texts
 * on each thread; anything else goes to the Qt stream reader, which either rebuilds the document
 * or reports data loss. Path and field-name checks, changed-path packing, id hashing and random id
 * generation sit alongside.
 */
#include "platform/database/document_codec.h"

#include "platform/database/firestore.h"

#include <QByteArrayView>
#include <QCborStreamReader>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <limits>
#include <map>
#include <mutex>

namespace platform::db_detail {

namespace {

// Kinds in the database's order; gaps leave room and keep the bytes readable.
enum KeyTag : char {
    // Every key begins with one of these bytes, so every value of a lower tag sorts before every
    // value of a higher one; for example, every number sorts before every timestamp.
    TagNull = 0x05,
    TagBool = 0x0A,
    TagNumber = 0x0F,
    TagTimestamp = 0x14,
    TagText = 0x19,
    TagList = 0x1E,
    TagMap = 0x23,
    TagServerTimestamp = 0x28,
    // Next to the server-timestamp tag, unlike the others. kindKeyRange ends the server-timestamp
    // range at tag + 1, which equals this tag, and the range is half-open, so delete keys stay
    // outside it.
    TagDelete = 0x29,
};

// Inside a number key: NaN sorts before every other number.
constexpr char kNumberNaN = 0x00;
// Follows the NaN byte, so the key of any real number sorts after the two-byte NaN key.
constexpr char kNumberValue = 0x01;
// Ends a list or map; every element starts with a kind tag or kEntry, both larger.
constexpr char kEnd = 0x00;
constexpr char kEntry = 0x01;

constexpr qint64 kTimestampTag = 1001; // extended time: {1: seconds, -9: nanoseconds}

void appendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    // Most significant byte first, so comparing outputs of equal width byte by byte gives their
    // unsigned numeric order.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendSigned64(QByteArray& out, qint64 value)
{
    // Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFF…FF and 0
    // becomes 0x8000…00, so negative values sort first.
    appendBigEndian(out, static_cast<quint64>(value) ^ (quint64{1} << 63), 8);
}

void appendSigned32(QByteArray& out, qint32 value)
{
    appendBigEndian(out, static_cast<quint32>(value) ^ (quint32{1} << 31), 4);
}

// Text as its UTF-8 bytes, 0x00 escaped as 00 FF and terminated by 00 01, so
// that a prefix sorts before its extensions and keys can follow each other.
void appendText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        out.append(c);
        // A zero byte inside the text is written as 00 FF, so it never looks like the 00 01
        // terminator. "a" ends as 61 00 01, while "a\0" continues as 61 00 FF and sorts after it.
        if (c == '\0')
            out.append('\xFF');
    }
    out.append('\0');
    out.append('\x01');
}

// A double in the order of its value: the sign bit flipped for positives and
// every bit flipped for negatives.
void appendOrderedDouble(QByteArray& out, double d)
{
    if (d == 0.0)
        d = 0.0; // -0.0 equals 0.0
    quint64 bits = std::bit_cast<quint64>(d);
    // For example, 1.0 (0x3FF0…) becomes 0xBFF0…, and -1.0 (0xBFF0…) becomes 0x400F…FF, so -1.0
    // sorts below 1.0.
    if (bits >> 63)
        bits = ~bits;
    else
        bits ^= quint64{1} << 63;
    appendBigEndian(out, bits, 8);
}

// A number is keyed by its nearest double and, for an integer the double
// cannot hold exactly, the (small) exact remainder. Rounding is monotonic, so
// comparing the double first and the remainder second orders by value, and
// an integer and a double of the same value get the same key.
void appendNumber(QByteArray& out, double approx, qint32 remainder)
{
    out.append(TagNumber);
    // A NaN key stops after two bytes, so every NaN, whatever its bits, gets the same key and
    // sorts below all other numbers.
    if (std::isnan(approx)) {
        out.append(kNumberNaN);
        return;
    }
    out.append(kNumberValue);
    appendOrderedDouble(out, approx);
    // A double always adds remainder 0, the same remainder as an integer that the double holds
    // exactly.
    appendSigned32(out, remainder);
}

void appendKey(QByteArray& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append(TagNull);
        return;
    case Value::Type::Bool:
        out.append(TagBool);
        out.append(value.toBool() ? '\x01' : '\x00');
        return;
    case Value::Type::Integer: {
        const qint64 i = value.toInteger();
        // Integers above 2^53 may round to a neighbouring double, and the remainder records the
        // difference. For example, 2^53+1 rounds to 2^53 with remainder 1, so it sorts after 2^53
        // and before the double 2^53+2.
        const double approx = static_cast<double>(i);
        qint64 remainder = 0;
        // The largest qint64 rounds up to 2^63, which cannot be cast back to qint64. Here the
        // remainder is computed as i - max - 1, which equals i - 2^63 without overflow; for max
        // itself it is -1.
        if (approx >= 9223372036854775808.0) // 2^63: rounded up past the largest integer
            remainder = (i - std::numeric_limits<qint64>::max()) - 1;
        else
            remainder = i - static_cast<qint64>(approx);
        // The cast is lossless because rounding a qint64 to the nearest double moves it by far
        // less than 2^31.
        appendNumber(out, approx, static_cast<qint32>(remainder));
        return;
    }
    case Value::Type::Double:
        appendNumber(out, value.toDouble(), 0);
        return;
    case Value::Type::Timestamp: {
        const Timestamp t = value.toTimestamp();
        out.append(TagTimestamp);
        appendSigned64(out, t.seconds);
        // Seconds first, then nanoseconds, both with the sign bit flipped and written big-endian,
        // so timestamps order by time.
        appendSigned32(out, t.nanoseconds);
        return;
    }
    case Value::Type::String:
        out.append(TagText);
        appendText(out, value.toString());
        return;
    case Value::Type::List:
        out.append(TagList);
        // Elements follow each other without separators. Every element starts with a tag above
        // kEnd, so a list that ends in 00 sorts before any longer list it is a prefix of.
        for (const Value& element : value.toList())
            appendKey(out, element);
        out.append(kEnd);
        return;
    case Value::Type::Map: {
        // Entries in the order of their keys' UTF-8 bytes, the order keys
        // compare in everywhere else.
        const ValueMap& map = value.toMap();
        std::vector<std::pair<QByteArray, const Value*>> entries;
        entries.reserve(static_cast<size_t>(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QByteArray keyBytes;
            appendText(keyBytes, it.key());
            entries.emplace_back(std::move(keyBytes), &it.value());
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.append(TagMap);
        for (const auto& [keyBytes, v] : entries) {
            // Each entry is 01, then the escaped key, then the value's key. A map that runs out of
            // entries ends in 00, so it sorts before a map that shares its entries and has more.
            out.append(kEntry);
            out.append(keyBytes);
            appendKey(out, *v);
        }
        out.append(kEnd);
        return;
    }
    case Value::Type::ServerTimestamp:
        out.append(TagServerTimestamp);
        return;
    case Value::Type::Delete:
        out.append(TagDelete);
        return;
    }
}

[[noreturn]] void corrupt()
{
    throw DatabaseException(QStringLiteral("data-loss"), QStringLiteral("A stored document is corrupt."));
}

// Reads a stored document straight into values, without building the
// intermediate QCborValue tree (documents are read far more often than written).
class DocumentReader {
public:
    // Keeps the full input size so readDocument can refuse trailing bytes.
    explicit DocumentReader(const QByteArray& bytes) : m_reader(bytes), m_size(bytes.size()) { }

    ValueMap readDocument()
    {
        if (!m_reader.isMap())
            corrupt();
        ValueMap fields = readMap();
        // The reader must stop exactly at the end of the input, so a valid map followed by extra
        // bytes counts as corrupt.
        if (m_reader.lastError() != QCborError::NoError || m_reader.currentOffset() != m_size)
            corrupt();
        return fields;
    }

private:
    // The writer refuses anything deeper, so a deeper document is damage.
    static constexpr int kMaxDepth = kMaxDocumentDepth;

    ValueMap readMap()
    {
        // m_depth counts every open list and map; entering one more level than the limit is
        // reported as damage.
        if (++m_depth > kMaxDepth || !m_reader.enterContainer())
            corrupt();
        ValueMap map;
        while (m_reader.hasNext()) {
            // Only text keys are accepted; an integer or byte-string key marks the document
            // corrupt.
            if (!m_reader.isString())
                corrupt();
            QString key = readText();
            // Keys were written in order, so each one goes at the end.
            map.insert(map.cend(), std::move(key), readValue());
        }
        leave();
        return map;
    }

    void leave()
    {
        // Any error raised while reading the elements is caught here, before the depth is lowered
        // again.
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            corrupt();
        --m_depth;
    }

    QString readText()
    {
        // The UTF-8 bytes first, converted once.
        QByteArray utf8;
        for (;;) {
            // Clamped to zero, so a negative chunk size never reaches resize.
            const qsizetype size = std::max<qsizetype>(m_reader.currentStringChunkSize(), 0);
            const qsizetype at = utf8.size();
            utf8.resize(at + size);
            // Reads straight into the buffer just grown. A string of indefinite length arrives as
            // several chunks, each appended in turn.
            const auto chunk = m_reader.readStringChunk(utf8.data() + at, size);
            if (chunk.status == QCborStreamReader::EndOfString)
                break;
            if (chunk.status == QCborStreamReader::Error)
                corrupt();
            // Shrinks the buffer to the bytes actually read before the next chunk.
            utf8.resize(at + chunk.data);
        }
        return QString::fromUtf8(utf8);
    }

    qint64 readInteger()
    {
        qint64 value = 0;
        if (m_reader.isUnsignedInteger()) {
            const quint64 u = m_reader.toUnsignedInteger();
            // A CBOR unsigned value above the qint64 maximum cannot be held, so it marks the
            // document corrupt.
            if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                corrupt();
            value = static_cast<qint64>(u);
        } else if (m_reader.isNegativeInteger()) {
            const auto magnitude = static_cast<quint64>(m_reader.toNegativeInteger());
            // toNegativeInteger gives the magnitude. Only -2^63 has magnitude 2^63, and it is
            // mapped to the minimum directly because negating 2^63 as a qint64 would overflow.
            if (magnitude > (quint64{1} << 63))
                corrupt();
            value =
                magnitude == (quint64{1} << 63) ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
        } else {
            corrupt();
        }
        // Leaves the reader on the next item, which the key/value loops rely on.
        m_reader.next();
        return value;
    }

    Value readValue()
    {
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger:
            return Value(static_cast<long long>(readInteger()));
        case QCborStreamReader::String:
            return Value(readText());
        case QCborStreamReader::Array: {
            if (++m_depth > kMaxDepth || !m_reader.enterContainer())
                corrupt();
            ValueList list;
            // Each element is read recursively; m_depth was raised once for the list itself.
            while (m_reader.hasNext())
                list.append(readValue());
            leave();
            return Value(std::move(list));
        }
        case QCborStreamReader::Map:
            return Value(readMap());
        case QCborStreamReader::Tag: {
            // The timestamp tag is the only tag accepted; any other tag is damage.
            if (m_reader.toTag() != QCborTag(kTimestampTag))
                corrupt();
            m_reader.next();
            if (!m_reader.isMap() || !m_reader.enterContainer())
                corrupt();
            std::optional<qint64> seconds;
            std::optional<qint64> nanos;
            while (m_reader.hasNext()) {
                // The keys may come in either order; if a key repeats, the last value wins.
                const qint64 key = readInteger();
                const qint64 value = readInteger();
                if (key == 1)
                    seconds = value;
                else if (key == -9)
                    nanos = value;
                else
                    corrupt();
            }
            if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
                corrupt();
            // Both parts must be present, and the nanoseconds must lie within one second.
            if (!seconds || !nanos || *nanos < 0 || *nanos > 999'999'999)
                corrupt();
            return Value(Timestamp{*seconds, static_cast<qint32>(*nanos)});
        }
        case QCborStreamReader::SimpleType: {
            // The reader moves on before the check below, but any simple value other than false,
            // true and null throws anyway.
            const QCborSimpleType simple = m_reader.toSimpleType();
            m_reader.next();
            switch (simple) {
            case QCborSimpleType::False:
                return Value(false);
            case QCborSimpleType::True:
                return Value(true);
            case QCborSimpleType::Null:
                return Value();
            default:
                corrupt();
            }
        }
        case QCborStreamReader::Float16: {
            // Half-precision floats, which the writer never makes, are widened through float to
            // double.
            const double d = static_cast<float>(m_reader.toFloat16());
            m_reader.next();
            return Value(d);
        }
        case QCborStreamReader::Float: {
            const double d = m_reader.toFloat();
            m_reader.next();
            return Value(d);
        }
        case QCborStreamReader::Double: {
            const double d = m_reader.toDouble();
            m_reader.next();
            return Value(d);
        }
        default:
            corrupt();
        }
    }

    QCborStreamReader m_reader;
    qint64 m_size;
    int m_depth = 0;
};

// --- The common forms, written and read directly ------------------------------
//
// Documents are written as definite-length CBOR, byte for byte what QCborValue
// writes for them. The reader below takes exactly those forms, straight from
// the bytes; anything else goes to DocumentReader, which decides whether it is
// a document or damage.

// --- Writing ---------------------------------------------------------------

void appendCborHead(QByteArray& out, quint8 major, quint64 n)
{
    // The major type takes the top three bits. An argument below 24 sits in the low five bits; a
    // larger one takes the shortest big-endian form of 1, 2, 4 or 8 bytes. Major 3 with 300 gives
    // 79 01 2C.
    const auto m = static_cast<char>(major << 5);
    char bytes[9];
    qsizetype size = 1;
    if (n < 24) {
        bytes[0] = static_cast<char>(m | static_cast<char>(n));
    } else {
        const int width = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFFFFull ? 4 : 8;
        bytes[0] = static_cast<char>(m | (width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27));
        for (int i = 0; i < width; ++i)
            bytes[1 + i] = static_cast<char>(n >> (8 * (width - 1 - i)));
        size = 1 + width;
    }
    out.append(bytes, size);
}

void appendCborInteger(QByteArray& out, qint64 v)
{
    // A negative v is written as major 1 with -1 - v, so -1 is 0x20 and -9 is 0x28. -1 - v cannot
    // overflow for any negative qint64.
    if (v >= 0)
        appendCborHead(out, 0, static_cast<quint64>(v));
    else
        appendCborHead(out, 1, static_cast<quint64>(-1 - v));
}

void appendCborText(QByteArray& out, const QString& text)
{
    // Most texts are ASCII: their bytes go straight in.
    const QChar* chars = text.constData();
    const qsizetype size = text.size();
    bool ascii = true;
    // One pass looks for any UTF-16 unit at 0x80 or above. Surrogate pairs fail this test too and
    // take the UTF-8 path.
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = chars[i].unicode() < 0x80;
    if (!ascii) {
        const QByteArray utf8 = text.toUtf8();
        appendCborHead(out, 3, static_cast<quint64>(utf8.size()));
        out.append(utf8);
        return;
    }
    // For pure ASCII the byte count equals the character count, so the head is written first and
    // each unit is narrowed into place.
    appendCborHead(out, 3, static_cast<quint64>(size));
    const qsizetype at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    for (qsizetype i = 0; i < size; ++i)
        to[i] = static_cast<char>(chars[i].unicode());
}

void appendCbor(QByteArray& out, const Value& value);

void appendCborMap(QByteArray& out, const ValueMap& map)
{
    // Entries are written in ValueMap's own iteration order, which is why both readers can insert
    // each key at the end.
    appendCborHead(out, 5, static_cast<quint64>(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        appendCborText(out, it.key());
        appendCbor(out, it.value());
    }
}

void appendCbor(QByteArray& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append(static_cast<char>(0xF6));
        return;
    case Value::Type::Bool:
        out.append(static_cast<char>(value.toBool() ? 0xF5 : 0xF4));
        return;
    case Value::Type::Integer:
        appendCborInteger(out, value.toInteger());
        return;
    case Value::Type::Double: {
        // Always written as the full 8-byte double with head FB, even when a float could hold the
        // value.
        const quint64 bits = std::bit_cast<quint64>(value.toDouble());
        char bytes[9];
        bytes[0] = static_cast<char>(0xFB);
        for (int i = 0; i < 8; ++i)
            bytes[1 + i] = static_cast<char>(bits >> (8 * (7 - i)));
        out.append(bytes, 9);
        return;
    }
    case Value::Type::String:
        appendCborText(out, value.toString());
        return;
    case Value::Type::Timestamp: {
        const Timestamp t = value.toTimestamp();
        // The writer always puts the seconds first. The fast reader accepts the two keys in either
        // order but needs both.
        appendCborHead(out, 6, static_cast<quint64>(kTimestampTag));
        appendCborHead(out, 5, 2);
        appendCborInteger(out, 1);
        appendCborInteger(out, t.seconds);
        appendCborInteger(out, -9);
        appendCborInteger(out, t.nanoseconds);
        return;
    }
    case Value::Type::List: {
        const ValueList& list = value.toList();
        appendCborHead(out, 4, static_cast<quint64>(list.size()));
        for (const Value& element : list)
            appendCbor(out, element);
        return;
    }
    case Value::Type::Map:
        appendCborMap(out, value.toMap());
        return;
    // Sentinels fall through to the throw below, so they are never written into a document.
    case Value::Type::ServerTimestamp:
    case Value::Type::Delete:
        break;
    }
    throw DatabaseException(QStringLiteral("internal"), QStringLiteral("A sentinel value cannot be stored."));
}

// --- Reading ---------------------------------------------------------------

// Documents of one collection name the same fields in the same order, and
// many of their short texts repeat (states, kinds, zones, a patient's id in
// that patient's appointments): the field names and short top-level texts
// recently read on this thread are kept by position, a few for each, and
// shared with the next document that has the same bytes there, rather than
// made anew.
class RecentTexts {
public:
    QString text(qsizetype slot, const char* data, qsizetype size)
    {
        // A text with no slot (any nested text), a slot past 127, or a text over 32 bytes is
        // always made anew.
        if (slot < 0 || slot >= kSlots || size > kLongest)
            return QString::fromUtf8(data, size);
        Slot& s = m_slots[static_cast<size_t>(slot)];
        // While skipping, the slot is neither searched nor updated.
        if (s.skipping > 0) {
            --s.skipping;
            return QString::fromUtf8(data, size);
        }
        for (Entry& e : s.entries) {
            // A hit needs the same size and the same bytes. It returns the shared QString, saving
            // a conversion and an allocation, and resets the miss count.
            if (e.size == size && std::memcmp(e.bytes, data, static_cast<size_t>(size)) == 0) {
                s.misses = 0;
                return e.text;
            }
        }
        // A field whose texts rarely repeat (names, phone numbers) is not
        // looked for for a while: keeping its texts would only cost.
        if (++s.misses == kMissesBeforeSkipping) {
            // After 16 misses in a row the slot is bypassed for the next 240 texts, then searched
            // again with the count back at zero.
            s.misses = 0;
            s.skipping = kSkipped;
        }
        // Replaces the entries in turn.
        Entry& e = s.entries[s.next];
        // The entries are replaced round-robin, so the fifth distinct text overwrites the first.
        s.next = (s.next + 1) % kWays;
        e.text = QString::fromUtf8(data, size);
        e.size = size;
        // size is at most kLongest here, so the copy fits in the entry.
        std::memcpy(e.bytes, data, static_cast<size_t>(size));
        return e.text;
    }

private:
    static constexpr qsizetype kSlots = 128; // a name and a value for each of the first 64 fields
    static constexpr qsizetype kLongest = 32;
    static constexpr size_t kWays = 4;
    static constexpr int kMissesBeforeSkipping = 16;
    static constexpr int kSkipped = 240;
    struct Entry {
        // -1 never equals a real size, so an unused entry matches nothing, not even an empty text.
        qsizetype size = -1;
        char bytes[kLongest];
        QString text;
    };
    struct Slot {
        std::array<Entry, kWays> entries;
        size_t next = 0;
        int misses = 0;   // in a row
        int skipping = 0; // texts still to be made without looking
    };
    std::array<Slot, kSlots> m_slots;
};

// One cache per thread, so reading takes no lock. The QStrings it returns share their data with
// the cache.
thread_local RecentTexts t_recentTexts;

// A reader of the forms the writer above makes. Anything else (indefinite
// lengths, half floats, other tags or simple values, byte strings, text that
// is not UTF-8, truncation, trailing bytes) sends the document to the careful
// reader, which decides whether it is damage. Each step either builds what it
// reads (Build) or only checks it, so a document the check accepts is one the
// builder reads without fail.
class FastReader {
public:
    // Reads the caller's bytes in place, so that buffer must outlive the reader.
    FastReader(const char* data, qsizetype size) : m_p(data), m_end(data + size), m_texts(t_recentTexts) { }

    bool document(ValueMap& out)
    {
        quint64 n = 0;
        // Succeeds only when the top-level map is read whole and ends exactly at the last byte.
        return documentHead(n) && mapBody<true>(n, &out, 1) && m_p == m_end;
    }

    bool check()
    {
        quint64 n = 0;
        // The same walk without building anything; texts are still checked as UTF-8.
        return documentHead(n) && mapBody<false>(n, nullptr, 1) && m_p == m_end;
    }

    // Checks the whole document, building only the top-level fields whose
    // UTF-8 names are in `names`, into `picked`.
    bool pick(const std::vector<QByteArray>& names, ValueMap& picked)
    {
        quint64 n = 0;
        if (!documentHead(n))
            return false;
        for (quint64 i = 0; i < n; ++i) {
            quint8 major = 0;
            quint64 len = 0;
            if (!head(major, len) || major != 3 || static_cast<quint64>(m_end - m_p) < len)
                return false;
            const QByteArrayView name(m_p, static_cast<qsizetype>(len));
            // Each field name is looked up by a linear search through `names`.
            const bool wanted = std::find(names.cbegin(), names.cend(), name) != names.cend();
            // These are the slots that mapBody uses for top-level fields (name at 2i, value at
            // 2i+1), so picked fields and fully decoded documents share the cache.
            const auto slot = static_cast<qsizetype>(2 * i);
            if (wanted) {
                QString key;
                Value v;
                if (!text<true>(len, &key, slot) || !value<true>(&v, 1, slot + 1))
                    return false;
                // Uses insert rather than an append at the end, because only some fields are kept.
                picked.insert(key, std::move(v));
            } else if (!text<false>(len, nullptr) || !value<false>(nullptr, 1)) {
                return false;
            }
        }
        return m_p == m_end;
    }

    // Each top-level field in turn, built: fn(name, value). For bytes that
    // check() accepted; false if they were not.
    template <class F>
    bool eachField(const F& fn)
    {
        quint64 n = 0;
        if (!documentHead(n))
            return false;
        for (quint64 i = 0; i < n; ++i) {
            quint8 major = 0;
            quint64 len = 0;
            if (!head(major, len) || major != 3)
                return false;
            const auto slot = static_cast<qsizetype>(2 * i);
            QString key;
            Value v;
            if (!text<true>(len, &key, slot) || !value<true>(&v, 1, slot + 1))
                return false;
            // Fields reach fn in stored order as they are read. If the bytes fail part-way, fn has
            // already seen the earlier fields.
            fn(key, v);
        }
        return m_p == m_end;
    }

private:
    bool documentHead(quint64& n)
    {
        quint8 major = 0;
        return head(major, n) && major == 5;
    }

    bool head(quint8& major, quint64& n)
    {
        // Every head is bounds-checked before any byte is read.
        if (m_p >= m_end)
            return false;
        const auto first = static_cast<quint8>(*m_p++);
        major = first >> 5;
        const quint8 info = first & 0x1F;
        if (info < 24) {
            n = info;
            return true;
        }
        int bytes = 0;
        switch (info) {
        case 24:
            bytes = 1;
            break;
        case 25:
            bytes = 2;
            break;
        case 26:
            bytes = 4;
            break;
        case 27:
            bytes = 8;
            break;
        // Additional info 28 to 31, reserved values and indefinite lengths, is refused and left to
        // the careful reader.
        default:
            return false;
        }
        if (m_end - m_p < bytes)
            return false;
        n = 0;
        for (int i = 0; i < bytes; ++i)
            n = (n << 8) | static_cast<quint8>(*m_p++);
        return true;
    }

    bool integer(quint8 major, quint64 n, qint64& out)
    {
        // Values above the qint64 maximum are refused. For major 1, the largest n allowed gives -1
        // - max, the qint64 minimum.
        if (n > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return false;
        out = major == 0 ? static_cast<qint64>(n) : -1 - static_cast<qint64>(n);
        return true;
    }

    static bool isAscii(const char* data, qsizetype size)
    {
        qsizetype i = 0;
        quint64 bits = 0;
        // ORs eight bytes at a time. A high bit set in any byte means the text is not ASCII,
        // whatever the byte order within the word.
        for (; i + 8 <= size; i += 8) {
            quint64 word = 0;
            std::memcpy(&word, data + i, 8);
            bits |= word;
        }
        for (; i < size; ++i)
            bits |= static_cast<quint8>(data[i]);
        return (bits & 0x8080808080808080ull) == 0;
    }

    // A text of n bytes; `slot` places the field names and texts of the
    // document's own map in RecentTexts.
    template <bool Build>
    bool text(quint64 n, QString* out, qsizetype slot = -1)
    {
        if (static_cast<quint64>(m_end - m_p) < n)
            return false;
        const auto size = static_cast<qsizetype>(n);
        const char* data = m_p;
        // ASCII is checked first as the cheap case; otherwise the bytes must be valid UTF-8.
        if (!isAscii(data, size) && !QByteArrayView(data, size).isValidUtf8())
            return false;
        if constexpr (Build)
            *out = m_texts.text(slot, data, size);
        m_p += size;
        return true;
    }

    template <bool Build>
    bool mapBody(quint64 n, ValueMap* out, int depth)
    {
        // Depth 1 is the document's own map; a nested map deeper than kMaxDocumentDepth is
        // refused.
        if (depth > kMaxDocumentDepth)
            return false;
        // Built as the map QMap keeps inside, then handed over whole.
        std::map<QString, Value> map;
        for (quint64 i = 0; i < n; ++i) {
            quint8 major = 0;
            quint64 len = 0;
            if (!head(major, len) || major != 3)
                return false;
            // Only the top-level map uses the text cache. Field i takes slots 2i and 2i+1, so the
            // third field's name uses slot 4 and its value slot 5.
            const qsizetype slot = depth == 1 ? static_cast<qsizetype>(2 * i) : -1;
            if constexpr (Build) {
                QString key;
                if (!text<true>(len, &key, slot))
                    return false;
                Value v;
                if (!value<true>(&v, depth, slot < 0 ? -1 : slot + 1))
                    return false;
                // Keys were written in order, so each one goes at the end.
                map.insert_or_assign(map.cend(), std::move(key), std::move(v));
            } else if (!text<false>(len, nullptr) || !value<false>(nullptr, depth)) {
                return false;
            }
        }
        if constexpr (Build)
            *out = ValueMap(std::move(map));
        return true;
    }

    // `depth`: the level of the container holding the value; `slot`: its place
    // in RecentTexts, for a text.
    template <bool Build>
    bool value(Value* out, int depth, qsizetype slot = -1)
    {
        quint8 major = 0;
        quint64 n = 0;
        // Kept because for major 7 the kind of value is in the low bits of the first byte, not in
        // n.
        const char* at = m_p;
        if (!head(major, n))
            return false;
        switch (major) {
        case 0:
        case 1: {
            qint64 i = 0;
            if (!integer(major, n, i))
                return false;
            if constexpr (Build)
                *out = Value(static_cast<long long>(i));
            return true;
        }
        case 3: {
            if constexpr (Build) {
                QString s;
                if (!text<true>(n, &s, slot))
                    return false;
                *out = Value(std::move(s));
                return true;
            } else {
                return text<false>(n, nullptr);
            }
        }
        case 4: {
            // A list adds one level, and the depth is checked before any element is read.
            if (depth + 1 > kMaxDocumentDepth)
                return false;
            // For example, a head that claims 1000 elements with 10 bytes left fails here, before
            // reserve could allocate room for them.
            if (n > static_cast<quint64>(m_end - m_p))
                return false; // every element takes a byte at least
            ValueList list;
            if constexpr (Build)
                list.reserve(static_cast<qsizetype>(n));
            for (quint64 i = 0; i < n; ++i) {
                Value element;
                if (!value<Build>(&element, depth + 1))
                    return false;
                if constexpr (Build)
                    list.append(std::move(element));
            }
            if constexpr (Build)
                *out = Value(std::move(list));
            return true;
        }
        case 5: {
            ValueMap map;
            if (!mapBody<Build>(n, &map, depth + 1))
                return false;
            if constexpr (Build)
                *out = Value(std::move(map));
            return true;
        }
        case 6: {
            // Any tag other than the timestamp tag is left to the careful reader.
            if (n != static_cast<quint64>(kTimestampTag))
                return false;
            quint8 m = 0;
            quint64 pairs = 0;
            if (!head(m, pairs) || m != 5)
                return false;
            bool haveSeconds = false;
            bool haveNanos = false;
            qint64 seconds = 0;
            qint64 nanos = 0;
            for (quint64 i = 0; i < pairs; ++i) {
                quint8 km = 0;
                quint64 kn = 0;
                quint8 vm = 0;
                quint64 vn = 0;
                qint64 key = 0;
                qint64 v = 0;
                // Keys and values must be plain integers of major type 0 or 1.
                if (!head(km, kn) || km > 1 || !integer(km, kn, key))
                    return false;
                if (!head(vm, vn) || vm > 1 || !integer(vm, vn, v))
                    return false;
                if (key == 1) {
                    seconds = v;
                    haveSeconds = true;
                } else if (key == -9) {
                    nanos = v;
                    haveNanos = true;
                } else {
                    return false;
                }
            }
            if (!haveSeconds || !haveNanos || nanos < 0 || nanos > 999'999'999)
                return false;
            if constexpr (Build)
                *out = Value(Timestamp{seconds, static_cast<qint32>(nanos)});
            return true;
        }
        case 7: {
            // 20, 21 and 22 are false, true and null; 26 and 27 are single and double floats,
            // whose bits head() has already read into n. Half floats (25) go to the careful
            // reader.
            const auto info = static_cast<quint8>(*at) & 0x1F;
            switch (info) {
            case 20:
            case 21:
            case 22:
            case 26:
            case 27:
                break;
            default:
                return false;
            }
            if constexpr (Build) {
                switch (info) {
                case 20:
                    *out = Value(false);
                    break;
                case 21:
                    *out = Value(true);
                    break;
                case 22:
                    *out = Value();
                    break;
                // The float's bits are the low 32 bits of n.
                case 26:
                    *out = Value(static_cast<double>(std::bit_cast<float>(static_cast<quint32>(n))));
                    break;
                // Only info 27 reaches here, and n holds all 64 bits of the double.
                default:
                    *out = Value(std::bit_cast<double>(n));
                    break;
                }
            }
            return true;
        }
        default:
            return false;
        }
    }

    const char* m_p;
    const char* m_end;
    RecentTexts& m_texts;
};

[[noreturn]] void invalidPath(const QString& path, const QString& why)
{
    throw DatabaseException(QStringLiteral("invalid-argument"),
                            QStringLiteral("Invalid path \"%1\": %2").arg(path, why));
}

} // namespace

qint64 currentMicroseconds()
{
    return Clock::nowMicroseconds();
}

QByteArray indexKey(const Value& value)
{
    QByteArray out;
    appendKey(out, value);
    return out;
}

void indexKeyInto(QByteArray& out, const Value& value)
{
    out.resize(0);
    appendKey(out, value);
}

std::pair<QByteArray, QByteArray> kindKeyRange(const Value& value)
{
    // Half-open, from the kind's tag byte up to the next byte value, so it holds every key of that
    // kind and no other.
    auto range = [](char tag) { return std::pair{QByteArray(1, tag), QByteArray(1, static_cast<char>(tag + 1))}; };
    switch (value.type()) {
    case Value::Type::Null:
        return range(TagNull);
    case Value::Type::Bool:
        return range(TagBool);
    case Value::Type::Integer:
    case Value::Type::Double: {
        // A NaN bound gives an empty range, with start equal to end, so the query matches nothing.
        if (std::isnan(value.toDouble())) // NaN is neither above nor below anything
            return {QByteArray(1, TagNumber), QByteArray(1, TagNumber)};
        // Starts after the NaN key, so a range of real numbers never includes NaN.
        QByteArray first(1, TagNumber);
        first.append(kNumberValue);
        return {first, QByteArray(1, static_cast<char>(TagNumber + 1))};
    }
    case Value::Type::Timestamp:
        return range(TagTimestamp);
    case Value::Type::String:
        return range(TagText);
    case Value::Type::List:
        return range(TagList);
    case Value::Type::Map:
        return range(TagMap);
    case Value::Type::ServerTimestamp:
        return range(TagServerTimestamp);
    case Value::Type::Delete:
        return range(TagDelete);
    }
    // Reached only for a type value outside the switch; both keys are then empty.
    return {};
}

QByteArray encodeDocument(const ValueMap& fields)
{
    QByteArray out;
    out.reserve(256);
    appendCborMap(out, fields);
    return out;
}

ValueMap decodeDocument(QByteArrayView bytes)
{
    ValueMap fields;
    // mapBody builds into a local map and hands it over only on success; whatever the fast attempt
    // left is replaced by the careful reader's result.
    if (FastReader(bytes.data(), bytes.size()).document(fields))
        return fields;
    // The copy into a QByteArray happens only on this slower path.
    return DocumentReader(bytes.toByteArray()).readDocument();
}

bool isPlainDocument(QByteArrayView bytes)
{
    // True only for bytes the fast reader takes whole, which is what forEachField relies on.
    return FastReader(bytes.data(), bytes.size()).check();
}

bool pickPlainFields(QByteArrayView bytes, const std::vector<QByteArray>& names, ValueMap& picked)
{
    return FastReader(bytes.data(), bytes.size()).pick(names, picked);
}

// --- Documents decoded when first read -----------------------------------------

StoredDocument::StoredDocument(QByteArray bytes) : m_bytes(std::move(bytes)) { }

const std::optional<ValueMap>& StoredDocument::fields() const
{
    // Decodes at most once, even when several threads read at the same time. If the decode throws,
    // call_once lets the next call try again.
    std::call_once(m_decodeOnce, [this] {
        m_fields = decodeDocument(m_bytes);
        // The release store pairs with the acquire load in forEachField, so a thread that sees
        // true also sees m_fields filled.
        m_decoded.store(true, std::memory_order_release);
    });
    return m_fields;
}

void StoredDocument::forEachField(const FieldVisitor& fn) const
{
    // Uses the decoded map if one exists; otherwise walks the bytes without keeping a decoded
    // copy.
    if (m_decoded.load(std::memory_order_acquire)) {
        for (auto it = m_fields->cbegin(); it != m_fields->cend(); ++it)
            fn(it.key(), it.value());
        return;
    }
    // Made only of bytes the store checked, so the walk cannot fail part-way.
    if (!FastReader(m_bytes.constData(), m_bytes.size()).eachField(fn))
        throw DatabaseException(QStringLiteral("data-loss"), QStringLiteral("A stored document is corrupt."));
}

// --- Changed paths ---------------------------------------------------------------

namespace {

void appendLength(QByteArray& out, quint64 n)
{
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last, so 300
    // becomes AC 02.
    do {
        const auto low = static_cast<char>(n & 0x7F);
        n >>= 7;
        out.append(n ? static_cast<char>(low | 0x80) : low);
    } while (n);
}

void appendLengthAndBytes(QByteArray& out, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    appendLength(out, static_cast<quint64>(utf8.size()));
    out.append(utf8);
}

bool readLength(const char*& p, const char* end, quint64& n)
{
    n = 0;
    // At most ten bytes are read, for shifts 0 to 63; a longer run of continuation bytes is
    // refused.
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<quint64>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool readText(const char*& p, const char* end, QString& text)
{
    quint64 size = 0;
    // The declared size must fit in the bytes that remain.
    if (!readLength(p, end, size) || size > static_cast<quint64>(end - p))
        return false;
    text = QString::fromUtf8(p, static_cast<qsizetype>(size));
    p += size;
    return true;
}

} // namespace

QByteArray encodeChangedPaths(const QStringList& paths)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < paths.size()) {
        // The collection is everything before the last '/': for "patients/p1/visits/v7" it is
        // "patients/p1/visits".
        const QStringView collection = QStringView(paths.at(i)).first(paths.at(i).lastIndexOf(QLatin1Char('/')));
        qsizetype end = i + 1;
        // Consecutive paths directly in the same collection form one group. A path in a deeper
        // subcollection or another collection starts a new group, so groups follow the input order
        // and one collection may appear in several groups.
        while (end < paths.size() && paths.at(end).size() > collection.size() &&
               paths.at(end).at(collection.size()) == QLatin1Char('/') && paths.at(end).startsWith(collection) &&
               paths.at(end).indexOf(QLatin1Char('/'), collection.size() + 1) < 0)
            ++end;
        appendLengthAndBytes(out, collection);
        // Each group is the collection, a count, then each id, all length-prefixed: ["c/a", "c/b"]
        // encodes as 01 'c' 02 01 'a' 01 'b'.
        appendLength(out, static_cast<quint64>(end - i));
        for (; i < end; ++i)
            appendLengthAndBytes(out, QStringView(paths.at(i)).sliced(collection.size() + 1));
    }
    return out;
}

std::optional<QStringList> decodeChangedPaths(QByteArrayView bytes)
{
    QStringList paths;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // Reused across groups; each readText overwrites them.
    QString collection;
    QString id;
    while (p != end) {
        quint64 count = 0;
        // An empty collection, a zero count or an empty id makes the whole input invalid rather
        // than partly decoded.
        if (!readText(p, end, collection) || collection.isEmpty() || !readLength(p, end, count) || count == 0)
            return std::nullopt;
        for (quint64 k = 0; k < count; ++k) {
            if (!readText(p, end, id) || id.isEmpty())
                return std::nullopt;
            paths.append(collection + QLatin1Char('/') + id);
        }
    }
    return paths;
}

QStringList pathSegments(const QString& path)
{
    if (path.isEmpty())
        invalidPath(path, QStringLiteral("the path is empty."));
    // Splits at every '/', so a leading, trailing or doubled slash leaves an empty segment, which
    // is refused.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            invalidPath(path, QStringLiteral("a path may not contain an empty segment."));
        // A lone surrogate has no UTF-8 form: two such ids would be stored as one.
        if (!segment.isValidUtf16())
            invalidPath(path, QStringLiteral("a path segment must be valid Unicode text."));
    }
    return segments;
}

namespace {

// The number of segments of a path, checked as pathSegments checks them,
// without making the list.
qsizetype checkedSegmentCount(const QString& path)
{
    // Applies the same checks and messages as pathSegments, but walks from slash to slash without
    // building a list.
    if (path.isEmpty())
        invalidPath(path, QStringLiteral("the path is empty."));
    qsizetype count = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        const qsizetype end = slash < 0 ? path.size() : slash;
        const QStringView segment = QStringView(path).sliced(start, end - start);
        if (segment.isEmpty())
            invalidPath(path, QStringLiteral("a path may not contain an empty segment."));
        if (!segment.isValidUtf16())
            invalidPath(path, QStringLiteral("a path segment must be valid Unicode text."));
        ++count;
        if (slash < 0)
            return count;
        start = slash + 1;
    }
}

} // namespace

void checkPath(const QString& path)
{
    checkedSegmentCount(path);
}

QString checkedCollectionPath(const QString& path)
{
    // An odd segment count marks a collection ("a", "a/b/c"), an even one a document ("a/b").
    if (checkedSegmentCount(path) % 2 != 1)
        invalidPath(path, QStringLiteral("a collection path must have an odd number of segments."));
    return path;
}

QString checkedDocumentPath(const QString& path)
{
    if (checkedSegmentCount(path) % 2 != 0)
        invalidPath(path, QStringLiteral("a document path must have an even number of segments."));
    return path;
}

std::pair<QString, QString> splitDocumentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "a/b/c/d" this gives "a/b/c" and "d".
    return {path.left(slash), path.mid(slash + 1)};
}

QString lastSegment(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

size_t idHash(QByteArrayView bytes) noexcept
{
    // FNV-1a from a seed of this process's own, with the high bits folded in.
    static const quint64 seed = QRandomGenerator::system()->generate64() | 1;
    // The seed differs in each process, so hash values, and any order built on them, change from
    // run to run.
    quint64 h = seed;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

QString generateDocumentId()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int kAlphabetSize = 62;
    // kLimit is 248, the largest multiple of 62 that is at most 256. Bytes from 248 to 255 are
    // dropped, so each of the 62 characters is equally likely.
    static constexpr int kLimit = 256 - (256 % kAlphabetSize); // rejection keeps the choice uniform
    QString id;
    id.reserve(20);
    QRandomGenerator* random = QRandomGenerator::system();
    while (id.size() < 20) {
        quint32 word = random->generate();
        // Each 32-bit word gives up to four characters, one per byte, and the loop stops at 20
        // characters.
        for (int i = 0; i < 4 && id.size() < 20; ++i, word >>= 8) {
            const int byte = static_cast<int>(word & 0xFF);
            if (byte < kLimit)
                id.append(QLatin1Char(kAlphabet[byte % kAlphabetSize]));
        }
    }
    return id;
}

void checkFieldName(const QString& field)
{
    if (field.isEmpty())
        throw DatabaseException(QStringLiteral("invalid-argument"), QStringLiteral("A field name may not be empty."));
    checkNestedFieldName(field);
}

// Accepts an empty name, unlike checkFieldName; only the UTF-16 check applies.
void checkNestedFieldName(const QString& field)
{
    // Keys are stored and indexed as UTF-8, which a lone surrogate has no form
    // in: two different names would become one.
    if (!field.isValidUtf16())
        throw DatabaseException(QStringLiteral("invalid-argument"),
                                QStringLiteral("A field name must be valid Unicode text."));
}

} // namespace platform::db_detail
