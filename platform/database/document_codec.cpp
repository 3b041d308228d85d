#include "platform/database/document_codec.h"

#include "platform/database/firestore.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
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
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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

// Reads a stored document straight into values, without building the
// intermediate QCborValue tree (documents are read far more often than written).
class DocumentReader {
public:
    explicit DocumentReader(const QByteArray& bytes) : m_reader(bytes), m_size(bytes.size()) { }

    ValueMap readDocument()
    {
        if (!m_reader.isMap())
            corrupt();
        ValueMap fields = readMap();
        if (m_reader.lastError() != QCborError::NoError || m_reader.currentOffset() != m_size)
            corrupt();
        return fields;
    }

private:
    // The writer refuses anything deeper, so a deeper document is damage.
    static constexpr int kMaxDepth = kMaxDocumentDepth;

    ValueMap readMap()
    {
        if (++m_depth > kMaxDepth || !m_reader.enterContainer())
            corrupt();
        ValueMap map;
        while (m_reader.hasNext()) {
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
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            corrupt();
        --m_depth;
    }

    QString readText()
    {
        // The UTF-8 bytes first, converted once.
        QByteArray utf8;
        for (;;) {
            const qsizetype size = std::max<qsizetype>(m_reader.currentStringChunkSize(), 0);
            const qsizetype at = utf8.size();
            utf8.resize(at + size);
            const auto chunk = m_reader.readStringChunk(utf8.data() + at, size);
            if (chunk.status == QCborStreamReader::EndOfString)
                break;
            if (chunk.status == QCborStreamReader::Error)
                corrupt();
            utf8.resize(at + chunk.data);
        }
        return QString::fromUtf8(utf8);
    }

    qint64 readInteger()
    {
        qint64 value = 0;
        if (m_reader.isUnsignedInteger()) {
            const quint64 u = m_reader.toUnsignedInteger();
            if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                corrupt();
            value = static_cast<qint64>(u);
        } else if (m_reader.isNegativeInteger()) {
            const auto magnitude = static_cast<quint64>(m_reader.toNegativeInteger());
            if (magnitude > (quint64{1} << 63))
                corrupt();
            value =
                magnitude == (quint64{1} << 63) ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
        } else {
            corrupt();
        }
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
            while (m_reader.hasNext())
                list.append(readValue());
            leave();
            return Value(std::move(list));
        }
        case QCborStreamReader::Map:
            return Value(readMap());
        case QCborStreamReader::Tag: {
            if (m_reader.toTag() != QCborTag(kTimestampTag))
                corrupt();
            m_reader.next();
            if (!m_reader.isMap() || !m_reader.enterContainer())
                corrupt();
            std::optional<qint64> seconds;
            std::optional<qint64> nanos;
            while (m_reader.hasNext()) {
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
            if (!seconds || !nanos || *nanos < 0 || *nanos > 999'999'999)
                corrupt();
            return Value(Timestamp{*seconds, static_cast<qint32>(*nanos)});
        }
        case QCborStreamReader::SimpleType: {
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
    case Value::Type::Null:
        return range(TagNull);
    case Value::Type::Bool:
        return range(TagBool);
    case Value::Type::Integer:
    case Value::Type::Double: {
        if (std::isnan(value.toDouble())) // NaN is neither above nor below anything
            return {QByteArray(1, TagNumber), QByteArray(1, TagNumber)};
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
    return DocumentReader(bytes).readDocument();
}

QStringList pathSegments(const QString& path)
{
    if (path.isEmpty())
        invalidPath(path, QStringLiteral("the path is empty."));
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
    checkNestedFieldName(field);
}

void checkNestedFieldName(const QString& field)
{
    // Keys are stored and indexed as UTF-8, which a lone surrogate has no form
    // in: two different names would become one.
    if (!field.isValidUtf16())
        throw DatabaseException(QStringLiteral("invalid-argument"),
                                QStringLiteral("A field name must be valid Unicode text."));
}

} // namespace platform::db_detail
