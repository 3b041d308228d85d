#pragma once

// How the server store's worker sleeps: until another thread wakes it or the
// server's socket has something to read. Wake-ups are counted, not lost: one
// given before the wait ends the next wait at once. An eventfd and poll on
// Linux; on Windows an event and the socket's network event.

#include <memory>

namespace platform::db_detail::pg {

class SocketWait {
public:
    // Throws DatabaseException ("internal") when the system gives no means
    // to wait.
    SocketWait();
    ~SocketWait();
    SocketWait(const SocketWait&) = delete;
    SocketWait& operator=(const SocketWait&) = delete;

    // From any thread.
    void wake();
    // Sleeps until a wake-up or until the socket (PQsocket's value; -1 for
    // none) can be read or was closed; true in the second case.
    bool wait(int socket);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform::db_detail::pg
