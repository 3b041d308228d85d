#include "platform/database/document_codec.h"

#include "platform/database/firestore.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::db_detail {

namespace {

// Kinds in the database's order; gaps leave room and keep the bytes readable.
enum KeyTag : char {
    TagNull = 0x05,
    TagBool = 0x0A,
    TagNumber = 0x0F,
    TagTimestamp = 0x14,
    TagText = 0x19,
    TagList = 0x1E,
    TagMap = 0x23,
    TagServerTimestamp = 0x28,
    TagDelete = 0x29,
};

// Inside a number key: NaN sorts before every other number.
constexpr char kNumberNaN = 0x00;
constexpr char kNumberValue = 0x01;
// Ends a list or map; every element starts with a kind tag or kEntry, both larger.
constexpr char kEnd = 0x00;
constexpr char kEntry = 0x01;

constexpr qint64 kTimestampTag = 1001; // extended time: {1: seconds, -9: nanoseconds}

void appendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendSigned64(QByteArray& out, qint64 value)
{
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
    if (std::isnan(approx)) {
        out.append(kNumberNaN);
        return;
    }
    out.append(kNumberValue);
    appendOrderedDouble(out, approx);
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
        const double approx = static_cast<double>(i);
        qint64 remainder = 0;
        if (approx >= 9223372036854775808.0) // 2^63: rounded up past the largest integer
            remainder = (i - std::numeric_limits<qint64>::max()) - 1;
        else
            remainder = i - static_cast<qint64>(approx);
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
        appendSigned32(out, t.nanoseconds);
        return;
    }
    case Value::Type::String:
        out.append(TagText);
        appendText(out, value.toString());
        return;
    case Value::Type::List:
        out.append(TagList);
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
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out.append(TagMap);
        for (const auto& [keyBytes, v] : entries) {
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

QCborValue toCbor(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return QCborValue(nullptr);
    case Value::Type::Bool:
        return QCborValue(value.toBool());
    case Value::Type::Integer:
        return QCborValue(value.toInteger());
    case Value::Type::Double:
        return QCborValue(value.toDouble());
    case Value::Type::String:
        return QCborValue(value.toString());
    case Value::Type::Timestamp: {
        const Timestamp t = value.toTimestamp();
        QCborMap parts;
        parts.insert(qint64{1}, QCborValue(t.seconds));
        parts.insert(qint64{-9}, QCborValue(qint64{t.nanoseconds}));
        return QCborValue(QCborTag(kTimestampTag), QCborValue(parts));
    }
    case Value::Type::List: {
        QCborArray array;
        for (const Value& element : value.toList())
            array.append(toCbor(element));
        return QCborValue(array);
    }
    case Value::Type::Map: {
        QCborMap map;
        const ValueMap& fields = value.toMap();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            map.insert(it.key(), toCbor(it.value()));
        return QCborValue(map);
    }
    case Value::Type::ServerTimestamp:
    case Value::Type::Delete:
        break;
    }
    throw DatabaseException(QStringLiteral("internal"), QStringLiteral("A sentinel value cannot be stored."));
}

[[noreturn]] void corrupt()
{
    throw DatabaseException(QStringLiteral("data-loss"), QStringLiteral("A stored document is corrupt."));
}

Value fromCbor(const QCborValue& cbor);

ValueMap mapFromCbor(const QCborMap& map)
{
    ValueMap fields;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().isString())
            corrupt();
        fields.insert(it.key().toString(), fromCbor(it.value()));
    }
    return fields;
}

Value fromCbor(const QCborValue& cbor)
{
    switch (cbor.type()) {
    case QCborValue::Null:
        return Value();
    case QCborValue::False:
        return Value(false);
    case QCborValue::True:
        return Value(true);
    case QCborValue::Integer:
        return Value(static_cast<long long>(cbor.toInteger()));
    case QCborValue::Double:
        return Value(cbor.toDouble());
    case QCborValue::String:
        return Value(cbor.toString());
    case QCborValue::Array: {
        ValueList list;
        const QCborArray array = cbor.toArray();
        list.reserve(array.size());
        for (const QCborValue& element : array)
            list.append(fromCbor(element));
        return Value(std::move(list));
    }
    case QCborValue::Map:
        return Value(mapFromCbor(cbor.toMap()));
    case QCborValue::Tag: {
        if (cbor.tag() != QCborTag(kTimestampTag))
            corrupt();
        const QCborValue inner = cbor.taggedValue();
        if (!inner.isMap())
            corrupt();
        const QCborMap parts = inner.toMap();
        const QCborValue seconds = parts.value(qint64{1});
        const QCborValue nanos = parts.value(qint64{-9});
        if (!seconds.isInteger() || !nanos.isInteger())
            corrupt();
        const qint64 ns = nanos.toInteger();
        if (ns < 0 || ns > 999'999'999)
            corrupt();
        return Value(Timestamp{seconds.toInteger(), static_cast<qint32>(ns)});
    }
    default:
        corrupt();
    }
}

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

std::pair<QByteArray, QByteArray> kindKeyRange(const Value& value)
{
    auto range = [](char tag) { return std::pair{QByteArray(1, tag), QByteArray(1, static_cast<char>(tag + 1))}; };
    switch (value.type()) {
    case Value::Type::Null: return range(TagNull);
    case Value::Type::Bool: return range(TagBool);
    case Value::Type::Integer:
    case Value::Type::Double: {
        if (std::isnan(value.toDouble())) // NaN is neither above nor below anything
            return {QByteArray(1, TagNumber), QByteArray(1, TagNumber)};
        QByteArray first(1, TagNumber);
        first.append(kNumberValue);
        return {first, QByteArray(1, static_cast<char>(TagNumber + 1))};
    }
    case Value::Type::Timestamp: return range(TagTimestamp);
    case Value::Type::String: return range(TagText);
    case Value::Type::List: return range(TagList);
    case Value::Type::Map: return range(TagMap);
    case Value::Type::ServerTimestamp: return range(TagServerTimestamp);
    case Value::Type::Delete: return range(TagDelete);
    }
    return {};
}

QByteArray encodeDocument(const ValueMap& fields)
{
    QCborMap map;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        map.insert(it.key(), toCbor(it.value()));
    return QCborValue(map).toCbor();
}

ValueMap decodeDocument(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue cbor = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !cbor.isMap())
        corrupt();
    return mapFromCbor(cbor.toMap());
}

QStringList pathSegments(const QString& path)
{
    if (path.isEmpty())
        invalidPath(path, QStringLiteral("the path is empty."));
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            invalidPath(path, QStringLiteral("a path may not contain an empty segment."));
    }
    return segments;
}

QString checkedCollectionPath(const QString& path)
{
    if (pathSegments(path).size() % 2 != 1)
        invalidPath(path, QStringLiteral("a collection path must have an odd number of segments."));
    return path;
}

QString checkedDocumentPath(const QString& path)
{
    if (pathSegments(path).size() % 2 != 0)
        invalidPath(path, QStringLiteral("a document path must have an even number of segments."));
    return path;
}

std::pair<QString, QString> splitDocumentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.left(slash), path.mid(slash + 1)};
}

QString lastSegment(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString generateDocumentId()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int kAlphabetSize = 62;
    static constexpr int kLimit = 256 - (256 % kAlphabetSize); // rejection keeps the choice uniform
    QString id;
    id.reserve(20);
    QRandomGenerator* random = QRandomGenerator::system();
    while (id.size() < 20) {
        quint32 word = random->generate();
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
}

} // namespace platform::db_detail
