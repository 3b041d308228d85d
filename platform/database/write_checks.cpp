#include "platform/database/write_checks.h"

#include "platform/database/document_codec.h"

#include <algorithm>

namespace platform::db_detail {

namespace {

using Write = WriteBatch::Write;

// Checks a value written inside a document: no sentinel in a list, no field
// deletion below the top level, no nesting deeper than the reader accepts.
// `level` is the level the value has if it is a map or a list (the
// document's own map is level 1).
void checkNested(const Value& value, int level)
{
    if ((value.isMap() || value.isList()) && level > kMaxDocumentDepth)
        invalidArgument(
            QStringLiteral("A document may nest maps and lists at most %1 levels deep.").arg(kMaxDocumentDepth));
    switch (value.type()) {
    case Value::Type::Timestamp: {
        // A stored timestamp must read back: nanoseconds within the second.
        const qint32 ns = value.toTimestamp().nanoseconds;
        if (ns < 0 || ns > 999'999'999)
            invalidArgument(
                QStringLiteral("A timestamp's nanoseconds must lie between 0 and 999999999, not %1.").arg(ns));
        return;
    }
    case Value::Type::Delete:
        invalidArgument(QStringLiteral("A field can only be deleted at the top level of an update."));
    case Value::Type::List:
        for (const Value& element : value.toList()) {
            if (element.isSentinel())
                invalidArgument(QStringLiteral("A server timestamp or field deletion cannot be placed in a list."));
            checkNested(element, level + 1);
        }
        return;
    case Value::Type::Map: {
        const ValueMap& map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            checkNestedFieldName(it.key());
            checkNested(it.value(), level + 1);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

bool holdsServerTimestamp(const Value& value)
{
    if (value.type() == Value::Type::ServerTimestamp)
        return true;
    if (!value.isMap())
        return false;
    const ValueMap& map = value.toMap();
    return std::any_of(map.cbegin(), map.cend(), holdsServerTimestamp);
}

Value resolve(const Value& value, const Timestamp& commitTime)
{
    if (value.type() == Value::Type::ServerTimestamp)
        return Value(commitTime);
    if (value.isMap() && holdsServerTimestamp(value)) {
        ValueMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = resolve(it.value(), commitTime);
        return Value(std::move(map));
    }
    return value;
}

void checkWrite(const Write& write)
{
    checkedDocumentPath(write.path);
    for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
        checkFieldName(it.key());
        if (it.value().type() == Value::Type::Delete) {
            if (write.kind != Write::Kind::Update)
                invalidArgument(QStringLiteral("A field can only be deleted by an update."));
            continue;
        }
        checkNested(it.value(), 2);
    }
}

} // namespace platform::db_detail
