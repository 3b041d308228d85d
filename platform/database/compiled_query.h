#pragma once

// A query in the terms of index keys, as both the embedded store and the
// server store run it: the same compiled form, matching and ordering, so that
// both give the same results for the same documents. Internal to the backends.

#include "platform/database/document_codec.h"
#include "platform/database/firestore.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace platform::db_detail {

// A query in the terms of index keys.
struct CompiledQuery {
    QString collection;
    std::vector<std::pair<QString, QByteArray>> equalities;
    QString rangeField;
    QByteArray rangeFirst; // inclusive
    QByteArray rangeEnd;   // exclusive
    // The field results are ordered by (the range field when no ordering is
    // given); empty: by document id.
    QString orderField;
    bool descending = false;

    // The document's sort key when it matches, none otherwise.
    [[nodiscard]] std::optional<QByteArray> match(const ValueMap& data) const
    {
        for (const auto& [field, key] : equalities) {
            const auto it = data.constFind(field);
            if (it == data.cend() || indexKey(*it) != key)
                return std::nullopt;
        }
        QByteArray rangeKey;
        if (!rangeField.isEmpty()) {
            const auto it = data.constFind(rangeField);
            if (it == data.cend())
                return std::nullopt;
            rangeKey = indexKey(*it);
            if (!(rangeFirst <= rangeKey && rangeKey < rangeEnd))
                return std::nullopt;
        }
        if (orderField.isEmpty())
            return QByteArray();
        if (orderField == rangeField)
            return rangeKey;
        const auto it = data.constFind(orderField);
        if (it == data.cend())
            return std::nullopt;
        return indexKey(*it);
    }
};

// The query's equalities and range as index keys: a range holds only values
// of its bounds' kinds, as the index orders kinds apart.
CompiledQuery compileQuery(const QuerySpec& spec);

} // namespace platform::db_detail
