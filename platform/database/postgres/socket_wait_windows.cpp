#include "platform/database/postgres/socket_wait.h"

#include "platform/database/firestore.h"

#include <winsock2.h>
#include <windows.h>

namespace platform::db_detail::pg {

struct SocketWait::Private {
    HANDLE wake = nullptr;                // auto-reset: a wake-up ends one wait
    WSAEVENT network = WSA_INVALID_EVENT; // the socket's reads and its closing
    SOCKET watched = INVALID_SOCKET;
};

SocketWait::SocketWait() : d(std::make_unique<Private>())
{
    d->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d->network = WSACreateEvent();
    if (!d->wake || d->network == WSA_INVALID_EVENT) {
        if (d->wake)
            CloseHandle(d->wake);
        if (d->network != WSA_INVALID_EVENT)
            WSACloseEvent(d->network);
        throw DatabaseException(QStringLiteral("internal"), QStringLiteral("The store's worker could not start."));
    }
}

SocketWait::~SocketWait()
{
    if (d->watched != INVALID_SOCKET)
        WSAEventSelect(d->watched, nullptr, 0);
    WSACloseEvent(d->network);
    CloseHandle(d->wake);
}

void SocketWait::wake()
{
    SetEvent(d->wake);
}

bool SocketWait::wait(int socket)
{
    // libpq keeps its socket non-blocking itself, which the network event
    // needs as well. A new connection brings a new socket.
    const auto handle = socket >= 0 ? static_cast<SOCKET>(socket) : INVALID_SOCKET;
    if (handle != d->watched) {
        if (d->watched != INVALID_SOCKET)
            WSAEventSelect(d->watched, nullptr, 0);
        d->watched = INVALID_SOCKET;
        WSAResetEvent(d->network);
        if (handle != INVALID_SOCKET && WSAEventSelect(handle, d->network, FD_READ | FD_CLOSE) == 0)
            d->watched = handle;
    }
    const HANDLE events[2] = {d->wake, d->network};
    const DWORD count = d->watched != INVALID_SOCKET ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0 + 1)
        return false;
    // Clears the event; the next read by libpq arms it again while data
    // remains.
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(d->watched, d->network, &happened);
    return (happened.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
}

} // namespace platform::db_detail::pg
