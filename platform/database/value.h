#pragma once

// The document value model: null, bool, 64-bit integer, double, text,
// timestamp, list and map, plus the two sentinels that only appear in written
// maps (server timestamp, delete field). Integers and doubles stay distinct:
// 3 and 3.0 read back as written.

#include "platform/timezone/date_time.h"

#include <QList>
#include <QMap>
#include <QString>

#include <compare>
#include <cstdint>
#include <memory>
#include <variant>

namespace platform {

// A stored instant: seconds since the epoch and nanoseconds (0..999'999'999).
struct Timestamp {
    qint64 seconds = 0;
    qint32 nanoseconds = 0;

    static Timestamp fromMicrosecondsSinceEpoch(qint64 us);
    static Timestamp fromDateTime(const DateTime& dt)
    {
        return fromMicrosecondsSinceEpoch(dt.microsecondsSinceEpoch());
    }
    static Timestamp now();

    // Truncates to the microsecond.
    [[nodiscard]] qint64 toMicrosecondsSinceEpoch() const;
    // The instant as a date-time of the computer's local zone.
    [[nodiscard]] DateTime toDateTime() const
    {
        return DateTime::fromMicrosecondsSinceEpoch(toMicrosecondsSinceEpoch());
    }
    // "2025-03-14T06:00:00.000000Z" (microseconds; nanoseconds below are dropped).
    [[nodiscard]] QString toIso8601() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

// The deepest a stored document may nest: the document's own map is level 1
// and each map or list inside it adds one. The store refuses to write a
// deeper document and the reader refuses to decode one, so one limit holds
// everywhere and nothing is accepted that could not be read back.
inline constexpr int kMaxDocumentDepth = 100;

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Timestamp, List, Map, ServerTimestamp, Delete };

    Value() = default; // null
    Value(std::nullptr_t) { }
    Value(bool b) : m_data(b) { }
    Value(int i) : m_data(static_cast<qint64>(i)) { }
    Value(long i) : m_data(static_cast<qint64>(i)) { }
    Value(long long i) : m_data(static_cast<qint64>(i)) { }
    Value(double d) : m_data(d) { }
    Value(const QString& s) : m_data(s) { }
    Value(const char* s) : m_data(QString::fromUtf8(s)) { }
    Value(Timestamp t) : m_data(t) { }
    // A date-time is stored as a timestamp.
    Value(const DateTime& dt) : m_data(Timestamp::fromDateTime(dt)) { }
    Value(ValueList list) : m_data(std::make_shared<const ValueList>(std::move(list))) { }
    Value(ValueMap map) : m_data(std::make_shared<const ValueMap>(std::move(map))) { }

    // Sentinels for written maps: the commit's server time, and removal of the key.
    static Value serverTimestamp();
    static Value deleteField();

    [[nodiscard]] Type type() const;
    [[nodiscard]] bool isNull() const { return type() == Type::Null; }
    [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
    [[nodiscard]] bool isInteger() const { return type() == Type::Integer; }
    [[nodiscard]] bool isDouble() const { return type() == Type::Double; }
    [[nodiscard]] bool isNumber() const { return isInteger() || isDouble(); }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isTimestamp() const { return type() == Type::Timestamp; }
    [[nodiscard]] bool isList() const { return type() == Type::List; }
    [[nodiscard]] bool isMap() const { return type() == Type::Map; }
    [[nodiscard]] bool isSentinel() const { return type() == Type::ServerTimestamp || type() == Type::Delete; }

    // Accessors return a default (false, 0, 0.0, "", epoch, empty) for another kind.
    [[nodiscard]] bool toBool() const;
    [[nodiscard]] qint64 toInteger() const;
    [[nodiscard]] double toDouble() const; // an integer converts
    [[nodiscard]] QString toString() const;
    [[nodiscard]] Timestamp toTimestamp() const;
    [[nodiscard]] const ValueList& toList() const;
    [[nodiscard]] const ValueMap& toMap() const;

    // Strict equality: same kind and same value (3 != 3.0; NaN equals NaN).
    friend bool operator==(const Value& a, const Value& b);

    // The database's ordering across kinds: null < bool < numbers (integers
    // and doubles compared by value; NaN before every other number) <
    // timestamp < text < list < map. Returns <0, 0 or >0. Used by queries.
    static int compare(const Value& a, const Value& b);

    // For debugging and the admin tool's messages.
    [[nodiscard]] QString debugString() const;

private:
    struct ServerTimestampTag {
        friend bool operator==(ServerTimestampTag, ServerTimestampTag) { return true; }
    };
    struct DeleteTag {
        friend bool operator==(DeleteTag, DeleteTag) { return true; }
    };
    using Data =
        std::variant<std::monostate, bool, qint64, double, QString, Timestamp, std::shared_ptr<const ValueList>,
                     std::shared_ptr<const ValueMap>, ServerTimestampTag, DeleteTag>;
    Data m_data;
};

// Asked of every value a document is checked, encoded or compared by: here,
// so that it is a load and not a call into the library.
inline Value::Type Value::type() const
{
    // The kinds are in the order of the alternatives; a value left without
    // one by a failed assignment reads as the last kind, as it always did.
    static_assert(std::variant_size_v<Data> == static_cast<size_t>(Type::Delete) + 1);
    const size_t index = m_data.index();
    return index <= static_cast<size_t>(Type::Delete) ? static_cast<Type>(index) : Type::Delete;
}

} // namespace platform
