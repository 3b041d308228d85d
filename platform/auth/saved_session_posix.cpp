/*
 * Keeps the session as a file at the place, written through files::writePrivateFile and deleted to
 * forget it.
 */
#include "platform/auth/saved_session.h"

#include "platform/database/private_files.h"

#include <QFile>

namespace platform::auth_detail {

std::optional<QByteArray> readSavedSession(const QString& place)
{
    QFile file(place);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file longer than kSavedSessionLimit is cut at that limit.
    return file.read(kSavedSessionLimit);
}

bool writeSavedSession(const QString& place, const QByteArray& contents)
{
    return files::writePrivateFile(place, contents);
}

void removeSavedSession(const QString& place)
{
    QFile::remove(place);
}

} // namespace platform::auth_detail
