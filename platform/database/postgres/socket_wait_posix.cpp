/*
 * Implements the wait with an eventfd counter that wake() adds one to and poll() watches beside
 * the server's socket. A wake-up given before a wait leaves the counter above zero, so the next
 * poll returns at once; reading the counter sets it back to zero, so any number of wake-ups ends
 * just one wait.
 */
#include "platform/database/postgres/socket_wait.h"

#include "platform/database/firestore.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform::db_detail::pg {

struct SocketWait::Private {
    int wakeFd = -1;
};

SocketWait::SocketWait() : d(std::make_unique<Private>())
{
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        throw DatabaseException(QStringLiteral("internal"), QStringLiteral("The store's worker could not start."));
}

SocketWait::~SocketWait()
{
    ::close(d->wakeFd);
}

void SocketWait::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] auto n = ::write(d->wakeFd, &one, sizeof one);
}

bool SocketWait::wait(int socket)
{
    pollfd fds[2] = {{d->wakeFd, POLLIN, 0}, {socket, POLLIN, 0}};
    const int n = ::poll(fds, socket >= 0 ? 2 : 1, -1);
    if (n < 0)
        return false; // EINTR and the like: the caller looks again
    if (fds[0].revents & POLLIN) {
        quint64 count = 0;
        [[maybe_unused]] auto r = ::read(d->wakeFd, &count, sizeof count);
    }
    // Only the socket's entry decides the result: a wait ended by a wake-up alone gives false, as
    // does a socket of -1.
    return socket >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace platform::db_detail::pg
