/*
 * Emptiness honours the trim option, but the slash test always sees the untouched id.
 */
#include "core/firebase/firestore_ids.h"

bool isValidId(const QString& id, IdRule rule)
{
    const bool empty = rule.trim ? id.trimmed().isEmpty() : id.isEmpty();
    if (empty && rule.required)
        return false;
    return !rule.plain || !id.contains(QLatin1Char('/'));
}
