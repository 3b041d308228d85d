#pragma once

// The errors both backends raise in the same words. Internal to the backends.

#include "platform/database/firestore.h"

#include <QString>

namespace platform::db_detail {

[[noreturn]] inline void invalidArgument(const QString& message)
{
    throw DatabaseException(QStringLiteral("invalid-argument"), message);
}

// A document that cannot be decoded: it fails its reads, but may still be
// replaced or deleted.
inline DatabaseException damagedDocument(const QString& path)
{
    return DatabaseException(QStringLiteral("data-loss"),
                             QStringLiteral("The document \"%1\" is damaged and cannot be read; it can be "
                                            "replaced or deleted.")
                                 .arg(path));
}

} // namespace platform::db_detail
