/*
 * Turns a QuerySpec into index-key terms. Each equality value becomes its index key, and the range
 * bounds become a half-open key interval clipped to the bound's kind, so a range on a number never
 * reaches text keys.
 */
#include "platform/database/compiled_query.h"

#include <algorithm>

namespace platform::db_detail {

CompiledQuery compileQuery(const QuerySpec& spec)
{
    CompiledQuery q;
    q.collection = spec.collectionPath;
    for (const auto& eq : spec.equalities)
        q.equalities.emplace_back(eq.field, indexKey(eq.value));
    if (spec.atOrAbove || spec.strictlyBelow) {
        q.rangeField = spec.rangeField;
        bool first = true;
        // With both bounds set, the interval is their intersection: the larger start and the
        // smaller end. If the start is not below the end, nothing matches.
        auto narrow = [&](const QByteArray& from, const QByteArray& to) {
            if (first) {
                q.rangeFirst = from;
                q.rangeEnd = to;
                first = false;
            } else {
                q.rangeFirst = std::max(q.rangeFirst, from);
                q.rangeEnd = std::min(q.rangeEnd, to);
            }
        };
        if (spec.atOrAbove) {
            const auto [kindFirst, kindEnd] = kindKeyRange(*spec.atOrAbove);
            narrow(std::max(kindFirst, indexKey(*spec.atOrAbove)), kindEnd);
        }
        if (spec.strictlyBelow) {
            const auto [kindFirst, kindEnd] = kindKeyRange(*spec.strictlyBelow);
            narrow(kindFirst, std::min(kindEnd, indexKey(*spec.strictlyBelow)));
        }
    }
    q.orderField = spec.orderField.isEmpty() ? q.rangeField : spec.orderField;
    q.descending = spec.descending;
    return q;
}

} // namespace platform::db_detail
