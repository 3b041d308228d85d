#include "json_value.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace olvex_admin {

using platform::Timestamp;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

JsonParseError::JsonParseError(const QString& message, qsizetype offset)
    : std::runtime_error(QStringLiteral("%1 (at character %2)").arg(message).arg(offset + 1).toStdString()),
      m_message(message), m_offset(offset)
{
}

namespace {

// Maps and lists nest at most as deep as the store keeps them (the outermost
// one is level 1), so that a document is refused here rather than by the store.
constexpr int kMaxDepth = platform::kMaxDocumentDepth;

class Reader {
public:
    explicit Reader(const QString& text) : m_text(text) { }

    Value document()
    {
        skipBlanks();
        Value value = parseValue(0);
        skipBlanks();
        if (m_pos != m_text.size())
            fail(QStringLiteral("Unexpected text after the JSON value"));
        return value;
    }

private:
    [[noreturn]] void fail(const QString& message) const { throw JsonParseError(message, m_pos); }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    void skipBlanks()
    {
        while (!atEnd()) {
            const char16_t c = m_text.at(m_pos).unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    void expectWord(QLatin1String word)
    {
        if (m_text.mid(m_pos, word.size()) != word)
            fail(QStringLiteral("Unknown word; expected a value"));
        m_pos += word.size();
    }

    // `depth` counts the maps and lists around the value.
    Value parseValue(int depth)
    {
        const QChar first = peek();
        if (depth >= kMaxDepth && (first == QLatin1Char('{') || first == QLatin1Char('[')))
            fail(QStringLiteral("The JSON nests maps and lists more than %1 levels deep").arg(kMaxDepth));
        if (atEnd())
            fail(QStringLiteral("Unexpected end of the JSON text"));
        const QChar c = peek();
        switch (c.unicode()) {
        case u'{':
            return parseObject(depth);
        case u'[':
            return parseArray(depth);
        case u'"':
            return parseString();
        case u't':
            expectWord(QLatin1String("true"));
            return true;
        case u'f':
            expectWord(QLatin1String("false"));
            return false;
        case u'n':
            expectWord(QLatin1String("null"));
            return nullptr;
        default:
            if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                return parseNumber();
            fail(QStringLiteral("Unexpected character '%1'").arg(c));
        }
    }

    Value parseNumber()
    {
        const qsizetype start = m_pos;
        auto digits = [this] {
            const qsizetype from = m_pos;
            while (!atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9'))
                ++m_pos;
            return m_pos - from;
        };
        if (peek() == QLatin1Char('-'))
            ++m_pos;
        if (peek() == QLatin1Char('0')) {
            ++m_pos;
            if (!atEnd() && peek().isDigit())
                fail(QStringLiteral("A number may not start with 0"));
        } else if (digits() == 0) {
            fail(QStringLiteral("A digit is missing"));
        }
        bool isDouble = false;
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            isDouble = true;
            if (digits() == 0)
                fail(QStringLiteral("A digit must follow the decimal point"));
        }
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
            ++m_pos;
            isDouble = true;
            if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
                ++m_pos;
            if (digits() == 0)
                fail(QStringLiteral("A digit must follow the exponent"));
        }
        const std::string lexeme = m_text.mid(start, m_pos - start).toStdString();
        const char* first = lexeme.data();
        const char* last = lexeme.data() + lexeme.size();
        if (!isDouble) {
            qint64 integer = 0;
            const auto [ptr, ec] = std::from_chars(first, last, integer);
            if (ec == std::errc::result_out_of_range) {
                m_pos = start;
                fail(QStringLiteral("The integer does not fit in 64 bits; write it with a decimal point for a double"));
            }
            if (ec != std::errc() || ptr != last)
                fail(QStringLiteral("Malformed number"));
            return static_cast<long long>(integer);
        }
        double number = 0;
        const auto [ptr, ec] = std::from_chars(first, last, number);
        if (ec == std::errc::result_out_of_range) {
            m_pos = start;
            fail(QStringLiteral("The number is out of range"));
        }
        if (ec != std::errc() || ptr != last)
            fail(QStringLiteral("Malformed number"));
        return number;
    }

    int hex4()
    {
        if (m_pos + 4 > m_text.size())
            fail(QStringLiteral("Incomplete \\u escape"));
        bool ok = false;
        const int code = m_text.mid(m_pos, 4).toInt(&ok, 16);
        if (!ok || m_text.mid(m_pos, 4).contains(QLatin1Char('+')) || m_text.mid(m_pos, 4).contains(QLatin1Char('-')))
            fail(QStringLiteral("Malformed \\u escape"));
        m_pos += 4;
        return code;
    }

    QString parseString()
    {
        ++m_pos; // opening quote
        QString out;
        while (true) {
            if (atEnd())
                fail(QStringLiteral("Unterminated string"));
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('"')) {
                ++m_pos;
                return out;
            }
            if (c.unicode() < 0x20)
                fail(QStringLiteral("Control characters must be escaped in strings"));
            if (c != QLatin1Char('\\')) {
                out += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            if (atEnd())
                fail(QStringLiteral("Unterminated escape"));
            const char16_t e = m_text.at(m_pos).unicode();
            ++m_pos;
            switch (e) {
            case u'"':
                out += QLatin1Char('"');
                break;
            case u'\\':
                out += QLatin1Char('\\');
                break;
            case u'/':
                out += QLatin1Char('/');
                break;
            case u'b':
                out += QChar(0x08);
                break;
            case u'f':
                out += QChar(0x0C);
                break;
            case u'n':
                out += QLatin1Char('\n');
                break;
            case u'r':
                out += QLatin1Char('\r');
                break;
            case u't':
                out += QLatin1Char('\t');
                break;
            case u'u': {
                const int code = hex4();
                if (QChar::isHighSurrogate(static_cast<char32_t>(code))) {
                    if (m_text.mid(m_pos, 2) != QLatin1String("\\u"))
                        fail(QStringLiteral("Unpaired surrogate in \\u escape"));
                    m_pos += 2;
                    const int low = hex4();
                    if (!QChar::isLowSurrogate(static_cast<char32_t>(low)))
                        fail(QStringLiteral("Unpaired surrogate in \\u escape"));
                    out += QChar(static_cast<char16_t>(code));
                    out += QChar(static_cast<char16_t>(low));
                } else if (QChar::isLowSurrogate(static_cast<char32_t>(code))) {
                    fail(QStringLiteral("Unpaired surrogate in \\u escape"));
                } else {
                    out += QChar(static_cast<char16_t>(code));
                }
                break;
            }
            default:
                --m_pos;
                fail(QStringLiteral("Unknown escape"));
            }
        }
    }

    Value parseArray(int depth)
    {
        ++m_pos;
        ValueList list;
        skipBlanks();
        if (peek() == QLatin1Char(']')) {
            ++m_pos;
            return list;
        }
        while (true) {
            skipBlanks();
            list.append(parseValue(depth + 1));
            skipBlanks();
            if (peek() == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            if (peek() == QLatin1Char(']')) {
                ++m_pos;
                return list;
            }
            fail(QStringLiteral("Expected ',' or ']'"));
        }
    }

    Value parseObject(int depth)
    {
        const qsizetype start = m_pos;
        ++m_pos;
        ValueMap map;
        skipBlanks();
        if (peek() == QLatin1Char('}')) {
            ++m_pos;
            return map;
        }
        while (true) {
            skipBlanks();
            if (peek() != QLatin1Char('"'))
                fail(QStringLiteral("Expected a key in double quotes"));
            const qsizetype keyPos = m_pos;
            const QString key = parseString();
            if (map.contains(key)) {
                m_pos = keyPos;
                fail(QStringLiteral("The key \"%1\" appears twice").arg(key));
            }
            skipBlanks();
            if (peek() != QLatin1Char(':'))
                fail(QStringLiteral("Expected ':'"));
            ++m_pos;
            skipBlanks();
            map.insert(key, parseValue(depth + 1));
            skipBlanks();
            if (peek() == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            if (peek() == QLatin1Char('}')) {
                ++m_pos;
                break;
            }
            fail(QStringLiteral("Expected ',' or '}'"));
        }
        return special(map, start);
    }

    // The one-key objects that stand for values JSON has no form for.
    Value special(const ValueMap& map, qsizetype start)
    {
        if (map.size() != 1)
            return map;
        const QString key = map.firstKey();
        const Value& value = map.first();
        auto refuse = [&](const QString& message) {
            m_pos = start;
            fail(message);
        };
        if (key == QLatin1String("$timestamp")) {
            if (!value.isString())
                refuse(QStringLiteral("$timestamp takes an ISO 8601 text such as \"2025-03-14T06:00:00.000000Z\""));
            try {
                return parseTimestamp(value.toString());
            } catch (const JsonParseError& e) {
                refuse(e.message());
            }
        }
        if (key == QLatin1String("$serverTimestamp")) {
            if (!(value.isBool() && value.toBool()))
                refuse(QStringLiteral("$serverTimestamp takes true"));
            return Value::serverTimestamp();
        }
        if (key == QLatin1String("$delete")) {
            if (!(value.isBool() && value.toBool()))
                refuse(QStringLiteral("$delete takes true"));
            return Value::deleteField();
        }
        if (key == QLatin1String("$double")) {
            const QString text = value.toString();
            if (value.isString() && text == QLatin1String("NaN"))
                return std::numeric_limits<double>::quiet_NaN();
            if (value.isString() && text == QLatin1String("Infinity"))
                return std::numeric_limits<double>::infinity();
            if (value.isString() && text == QLatin1String("-Infinity"))
                return -std::numeric_limits<double>::infinity();
            if (value.isDouble())
                return value;
            refuse(
                QStringLiteral("$double takes \"NaN\", \"Infinity\", \"-Infinity\" or a number with a decimal point"));
        }
        return map;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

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

Value parseJson(const QString& text)
{
    return Reader(text).document();
}

QString toJson(const Value& value)
{
    QString out;
    write(value, out);
    return out;
}

Timestamp parseTimestamp(const QString& text)
{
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
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        throw JsonParseError(QStringLiteral("\"%1\" is no valid date and time").arg(text), 0);
    qint64 offset = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59)
            throw JsonParseError(QStringLiteral("\"%1\" has no valid offset").arg(text), 0);
        offset = (zh * 3600LL + zm * 60LL) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    const qint64 seconds = days * 86400 + hour * 3600LL + minute * 60LL + second - offset;
    const QString fraction = m.captured(7);
    const qint32 nanos = fraction.isEmpty() ? 0 : fraction.leftJustified(9, QLatin1Char('0')).toInt();
    return Timestamp{seconds, nanos};
}

} // namespace olvex_admin
