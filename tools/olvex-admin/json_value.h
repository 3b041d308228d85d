#pragma once

// JSON text to and from store values. A number is an integer when it is
// written without a fraction or exponent ("3"), else a double ("3.0",
// "3e0"); integers print without a decimal point and doubles always with one.
// Special objects of exactly one key:
//   {"$timestamp": "2025-03-14T06:00:00.000000Z"}   a timestamp ("Z" or an offset required)
//   {"$serverTimestamp": true}                      the commit time (written maps only)
//   {"$delete": true}                               removes the key (updates only)
//   {"$double": "NaN" | "Infinity" | "-Infinity"}   a double JSON cannot spell

#include "platform/database/value.h"

#include <QString>

#include <stdexcept>

namespace olvex_admin {

class JsonParseError : public std::runtime_error {
public:
    JsonParseError(const QString& message, qsizetype offset);
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] qsizetype offset() const { return m_offset; }

private:
    QString m_message;
    qsizetype m_offset;
};

// Parses one JSON value (surrounding blanks allowed, nothing else after it).
// Throws JsonParseError.
[[nodiscard]] platform::Value parseJson(const QString& text);

// One line of compact JSON; map keys in sorted order.
[[nodiscard]] QString toJson(const platform::Value& value);

// Parses "2025-03-14T06:00:00.123456Z" or with an offset ("+03:00"); the
// fraction (up to nine digits) is optional. Throws JsonParseError.
[[nodiscard]] platform::Timestamp parseTimestamp(const QString& text);

} // namespace olvex_admin
