/*
 * Converts between JSON text and the platform's Value tree in both directions. parseJson feeds
 * UTF-8 bytes to nlohmann's SAX parser through a SharedCursor whose position the ValueBuilder also
 * reads, so that errors the builder raises (repeated keys, deep nesting, oversized integers,
 * malformed special objects) point to where the parser stood. The builder keeps a stack of Frames,
 * one per open map or list, and turns the one-key objects $timestamp, $serverTimestamp, $delete
 * and $double into their special values when such a map closes. toJson writes the tree back as
 * compact JSON, using those same one-key forms. parseTimestamp reads the ISO 8601 text that
 * $timestamp takes into seconds and nanoseconds since the epoch.
 */
#include "json_value.h"

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace olvex_admin {

using platform::Timestamp;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

// what() shows a 1-based position, so offset 0 reads "at character 1", while m_offset keeps the
// 0-based value.
JsonParseError::JsonParseError(const QString& message, qsizetype offset)
    : std::runtime_error(QStringLiteral("%1 (at character %2)").arg(message).arg(offset + 1).toStdString()),
      m_message(message), m_offset(offset)
{
}

namespace {

// Maps and lists nest at most as deep as the store keeps them (the outermost
// one is level 1), so that a document is refused here rather than by the store.
constexpr int kMaxDepth = platform::kMaxDocumentDepth;

// The parser reads the text through this cursor, so that what the handler
// below refuses (a repeated key, a map nested too deep, an integer past 64
// bits) is reported where the parser stands: the parser itself only gives a
// position for its own syntax errors. Copies share one position.
class SharedCursor {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The moving cursor.
    explicit SharedCursor(const char** position) : m_position(position) { }
    // The end of the text.
    explicit SharedCursor(const char* end) : m_end(end) { }

    // Reads through the shared pointer, so any advance the parser makes through one copy is seen
    // by every other copy and by the builder.
    reference operator*() const { return *current(); }
    SharedCursor& operator++()
    {
        // Advances the pointer owned by parseJson rather than a private copy, which is why all
        // copies move together.
        ++*m_position;
        return *this;
    }
    // The returned copy shares the same pointer, so it reads wherever the cursor now stands rather
    // than the old position.
    SharedCursor operator++(int)
    {
        SharedCursor before = *this;
        ++*this;
        return before;
    }
    // Compares resolved addresses: the moving cursor equals the end cursor once the shared pointer
    // reaches the end of the bytes, which is how the parser detects the end of input.
    bool operator==(const SharedCursor& other) const { return current() == other.current(); }

private:
    // A cursor built from the end pointer has no shared position and always resolves to m_end.
    const char* current() const { return m_position != nullptr ? *m_position : m_end; }

    const char** m_position = nullptr;
    const char* m_end = nullptr;
};

// Builds the value from the parser's events. Integers and doubles arrive
// apart (the parser calls them by their lexeme: "3" an integer, "3.0" and
// "3e0" doubles); keys are checked for repeats and nesting for depth here.
class ValueBuilder {
public:
    using json = nlohmann::json;

    // Only a reference to text is kept, so the bytes must outlive the builder; position must be
    // the same pointer the SharedCursor advances.
    ValueBuilder(const QByteArray& text, const char** position) : m_text(text), m_position(position) { }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    // Every handler returns true to let parsing continue; a false return, which refuse gives,
    // stops sax_parse.
    bool number_integer(json::number_integer_t value) { return put(static_cast<long long>(value)); }
    bool number_unsigned(json::number_unsigned_t value)
    {
        // Values above the qint64 maximum, such as 9223372036854775808, are refused rather than
        // wrapped to a negative number.
        if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<qint64>::max()))
            return tooLarge();
        return put(static_cast<long long>(value));
    }
    bool number_float(json::number_float_t value, const std::string& lexeme)
    {
        // The parser reads an integer past 64 bits as a double; the store
        // would then keep another number than the one written.
        if (lexeme.find_first_of(".eE") == std::string::npos)
            return tooLarge();
        if (!std::isfinite(value))
            return refuse(QStringLiteral("The number is out of range"), numberStart());
        return put(static_cast<double>(value));
    }
    bool string(std::string& value) { return put(QString::fromStdString(value)); }
    bool binary(json::binary_t&) { return refuse(QStringLiteral("Unexpected binary value"), offset()); }

    bool start_object(std::size_t) { return open(true); }
    // The key is kept on the frame so that the next put stores the value under it; a key already
    // present in the same map is refused at its opening quote.
    bool key(std::string& value)
    {
        Frame& frame = m_frames.back();
        frame.key = QString::fromStdString(value);
        if (frame.map.contains(frame.key))
            return refuse(QStringLiteral("The key \"%1\" appears twice").arg(frame.key), keyStart());
        return true;
    }
    bool end_object()
    {
        // The frame is moved out and popped before put, so the finished value lands in the
        // enclosing frame or, at top level, becomes the result.
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        Value value = special(frame.map, frame.start);
        // If special refused the object, m_error is set and false stops the parse, so the empty
        // value is never stored.
        return !m_error && put(std::move(value));
    }
    bool start_array(std::size_t) { return open(false); }
    bool end_array()
    {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        return put(std::move(frame.list));
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        // A number past a double's range: the parser reports it as its own kind of error.
        if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr)
            return refuse(QStringLiteral("The number is out of range"), numberStart());
        // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ..." without
        // the part before the reason, which the position replaces.
        const std::string what = error.what();
        const std::size_t column = what.find("column ");
        const std::size_t reason = column == std::string::npos ? std::string::npos : what.find(": ", column);
        const std::string message = reason == std::string::npos ? what : what.substr(reason + 2);
        // The parser's position counts characters read, so subtracting one gives the 0-based index
        // of the last one; it is clamped to the text size for errors at the end of input.
        const qsizetype at = position > 0 ? static_cast<qsizetype>(position) - 1 : 0;
        return refuse(QString::fromStdString(message), std::min(at, static_cast<qsizetype>(m_text.size())));
    }

    // The value read; throws the first error.
    Value result()
    {
        // A stored error takes precedence over any value built before it.
        if (m_error)
            throw *m_error;
        // With no error and no value, the text ended before a value was complete; the position is
        // the end of the text, counted in characters.
        if (!m_result)
            throw JsonParseError(QStringLiteral("Unexpected end of the JSON text"), characterOffset(m_text.size()));
        return std::move(*m_result);
    }

private:
    // One open map or list; only map or list is filled, according to isMap, and key holds the last
    // key read so that the next value goes under it.
    struct Frame {
        bool isMap = false;
        qsizetype start = 0; // bytes into the text of the opening bracket
        ValueMap map;
        ValueList list;
        QString key;
    };

    bool put(Value value)
    {
        if (m_frames.empty())
            m_result = std::move(value);
        else if (m_frames.back().isMap)
            m_frames.back().map.insert(m_frames.back().key, std::move(value));
        else
            m_frames.back().list.append(std::move(value));
        return true;
    }

    bool open(bool isMap)
    {
        // The bracket has just been consumed, so it sits one byte before the current position.
        const qsizetype start = offset() - 1; // the bracket just read
        // The number of open frames is the current depth, so a map or list that would open one
        // level beyond kMaxDepth is refused at its bracket.
        if (static_cast<int>(m_frames.size()) >= kMaxDepth)
            return refuse(QStringLiteral("The JSON nests maps and lists more than %1 levels deep").arg(kMaxDepth),
                          start);
        m_frames.push_back(Frame{isMap, start, {}, {}, {}});
        return true;
    }

    bool tooLarge()
    {
        return refuse(QStringLiteral("The integer does not fit in 64 bits; write it with a decimal point for a double"),
                      numberStart());
    }

    // The one-key objects that stand for values JSON has no form for.
    Value special(const ValueMap& map, qsizetype start)
    {
        // Maps with any other number of keys stay maps, so {"$delete":true,"x":1} is an ordinary
        // two-key map.
        if (map.size() != 1)
            return map;
        const QString key = map.firstKey();
        const Value& value = map.first();
        if (key == QLatin1String("$timestamp")) {
            if (!value.isString()) {
                refuse(QStringLiteral("$timestamp takes an ISO 8601 text such as \"2025-03-14T06:00:00.000000Z\""),
                       start);
                return {};
            }
            // parseTimestamp reports offset 0 within its own string; the message is kept but the
            // position is moved to the object's opening bracket.
            try {
                return parseTimestamp(value.toString());
            } catch (const JsonParseError& e) {
                refuse(e.message(), start);
                return {};
            }
        }
        if (key == QLatin1String("$serverTimestamp")) {
            // Only the literal true is accepted, so {"$serverTimestamp":false} is refused rather
            // than kept as a map.
            if (value.isBool() && value.toBool())
                return Value::serverTimestamp();
            refuse(QStringLiteral("$serverTimestamp takes true"), start);
            return {};
        }
        if (key == QLatin1String("$delete")) {
            if (value.isBool() && value.toBool())
                return Value::deleteField();
            refuse(QStringLiteral("$delete takes true"), start);
            return {};
        }
        if (key == QLatin1String("$double")) {
            const QString text = value.toString();
            if (value.isString() && text == QLatin1String("NaN"))
                return std::numeric_limits<double>::quiet_NaN();
            if (value.isString() && text == QLatin1String("Infinity"))
                return std::numeric_limits<double>::infinity();
            if (value.isString() && text == QLatin1String("-Infinity"))
                return -std::numeric_limits<double>::infinity();
            // Only doubles pass, so {"$double":3.0} gives 3.0 while {"$double":3}, read as an
            // integer, is refused.
            if (value.isDouble())
                return value;
            refuse(
                QStringLiteral("$double takes \"NaN\", \"Infinity\", \"-Infinity\" or a number with a decimal point"),
                start);
            return {};
        }
        // Unknown one-key maps, including other keys starting with $, stay plain maps.
        return map;
    }

    // Bytes of the text the parser has read so far.
    qsizetype offset() const { return *m_position - m_text.constData(); }

    // The parser has read one character past a number; the number starts
    // where the run of its characters before that does.
    qsizetype numberStart() const
    {
        // At the end of the text the position may equal its size, hence the clamp before indexing.
        qsizetype at = std::min(offset(), static_cast<qsizetype>(m_text.size()));
        const auto inNumber = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        };
        // Steps back over the one character read past the number, then over the number's
        // characters; for "[123]" the parser has read "]" at byte 4, so at goes from 5 to 4 and
        // then to 1, shown as character 2.
        if (at > 0 && !inNumber(m_text.at(at - 1)))
            --at;
        while (at > 0 && inNumber(m_text.at(at - 1)))
            --at;
        return at;
    }

    // The key's closing quote is the last character read; its opening one is
    // the first quote before it that no backslash escapes.
    qsizetype keyStart() const
    {
        // The closing quote is at offset() - 1, so the search starts one byte before it; for
        // {"a":1,"a":2} it starts at byte 8 and stops at the quote at byte 7, shown as character
        // 8.
        qsizetype at = offset() - 2;
        while (at > 0) {
            if (m_text.at(at) == '"') {
                qsizetype backslashes = 0;
                // Counts the backslashes right before the quote; an even count means the quote
                // itself is not escaped, as in "a\\" where the backslash is escaped.
                while (at - backslashes > 0 && m_text.at(at - backslashes - 1) == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0)
                    break;
            }
            --at;
        }
        // The loop never tests byte 0, and the result cannot be negative.
        return std::max<qsizetype>(at, 0);
    }

    // Positions are given in characters of the text the user wrote.
    qsizetype characterOffset(qsizetype bytes) const { return QString::fromUtf8(m_text.constData(), bytes).size(); }

    bool refuse(const QString& message, qsizetype bytes)
    {
        // Only the first error is kept; a later refusal, such as the parse_error that may follow a
        // handler's false, is ignored but still stops the parse.
        if (!m_error)
            m_error.emplace(message, characterOffset(bytes));
        return false;
    }

    const QByteArray& m_text;
    const char** m_position;
    std::vector<Frame> m_frames;
    std::optional<Value> m_result;
    std::optional<JsonParseError> m_error;
};

// Escapes a string for JSON output; characters other than quote, backslash, control characters and
// U+2028/U+2029 are copied unchanged.
QString quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Non-finite values use the $double form that special reads back; finite ones use to_chars'
// shortest form, with ".0" added so that 3 is written as "3.0" and parses back as a double, while
// "1e+20" already has an 'e' and stays.
QString formatDouble(double d)
{
    if (std::isnan(d))
        return QStringLiteral("{\"$double\":\"NaN\"}");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("{\"$double\":\"Infinity\"}") : QStringLiteral("{\"$double\":\"-Infinity\"}");
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? ptr - buffer : 0);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// Appends compact JSON with no whitespace, recursing into lists and maps.
void write(const Value& value, QString& out)
{
    switch (value.type()) {
    case Value::Type::Null:
        out += QLatin1String("null");
        break;
    case Value::Type::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    case Value::Type::Integer:
        out += QString::number(value.toInteger());
        break;
    case Value::Type::Double:
        out += formatDouble(value.toDouble());
        break;
    case Value::Type::String:
        out += quote(value.toString());
        break;
    case Value::Type::Timestamp:
        // Timestamps are written as the one-key $timestamp object that special turns back into a
        // timestamp.
        out += QLatin1String("{\"$timestamp\":") + quote(value.toTimestamp().toIso8601()) + QLatin1Char('}');
        break;
    case Value::Type::ServerTimestamp:
        out += QLatin1String("{\"$serverTimestamp\":true}");
        break;
    case Value::Type::Delete:
        out += QLatin1String("{\"$delete\":true}");
        break;
    case Value::Type::List: {
        out += QLatin1Char('[');
        bool first = true;
        for (const Value& item : value.toList()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            write(item, out);
        }
        out += QLatin1Char(']');
        break;
    }
    case Value::Type::Map: {
        out += QLatin1Char('{');
        const ValueMap& map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                out += QLatin1Char(',');
            out += quote(it.key()) + QLatin1Char(':');
            write(it.value(), out);
        }
        out += QLatin1Char('}');
        break;
    }
    }
}

} // namespace

// Throws JsonParseError with a character offset for the first problem found.
Value parseJson(const QString& text)
{
    // The parser would skip a byte order mark; JSON text has none.
    if (text.startsWith(QChar(0xFEFF)))
        throw JsonParseError(QStringLiteral("Unexpected character '%1'").arg(text.at(0)), 0);
    // The parser works on UTF-8 bytes; the builder turns byte positions back into character counts
    // of text.
    const QByteArray bytes = text.toUtf8();
    const char* position = bytes.constData();
    // The builder and both cursors share position: the first cursor moves it, the builder reads it
    // to place errors.
    ValueBuilder builder(bytes, &position);
    // The return value of sax_parse is not needed: result() throws any error the builder recorded.
    nlohmann::json::sax_parse(SharedCursor(&position), SharedCursor(bytes.constData() + bytes.size()), &builder);
    return builder.result();
}

QString toJson(const Value& value)
{
    QString out;
    write(value, out);
    return out;
}

Timestamp parseTimestamp(const QString& text)
{
    // Built once; requires a four-digit year, two-digit fields, an optional fraction of 1 to 9
    // digits, and Z or an offset written as ±hh:mm.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        throw JsonParseError(
            QStringLiteral("\"%1\" is no timestamp; write it as \"2025-03-14T06:00:00.000000Z\"").arg(text), 0);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // isValid refuses dates such as February 30; a leap second of 60 is refused as well.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        throw JsonParseError(QStringLiteral("\"%1\" is no valid date and time").arg(text), 0);
    qint64 offset = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59)
            throw JsonParseError(QStringLiteral("\"%1\" has no valid offset").arg(text), 0);
        // A "-" offset is negated, so "-05:30" gives -19800 seconds.
        offset = (zh * 3600LL + zm * 60LL) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    // Subtracting the offset gives UTC: "1970-01-01T01:00:00+01:00" gives 0 days, and 3600 - 3600
    // = 0 seconds.
    const qint64 seconds = days * 86400 + hour * 3600LL + minute * 60LL + second - offset;
    const QString fraction = m.captured(7);
    // The fraction is padded on the right to nine digits, so ".5" becomes 500000000 nanoseconds.
    const qint32 nanos = fraction.isEmpty() ? 0 : fraction.leftJustified(9, QLatin1Char('0')).toInt();
    return Timestamp{seconds, nanos};
}

} // namespace olvex_admin
