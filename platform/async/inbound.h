#pragma once

// What is on its way to one thread's event loop: the store's answers and the
// streams' events sent to that thread and not yet run there.
//
// The store answers most reads on the calling thread straight away. It may
// hand such an answer on at once only while nothing sent to that thread
// before it is still on its way: an answer or event already queued there
// would otherwise arrive after a newer one, and a page could show a document
// as it was after showing it as it is. While something is, the answer waits
// its turn behind it. One count a thread, kept here, in one library, so that
// the store and every stream count on the same one.

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <utility>

namespace platform {

class Inbound {
public:
    // The calling thread's count.
    [[nodiscard]] static const std::shared_ptr<Inbound>& ofThisThread();

    // Nothing is on its way to the thread.
    [[nodiscard]] bool isEmpty() const noexcept { return m_count.load(std::memory_order_acquire) == 0; }

    // One thing on its way, from when it is sent until it runs or is dropped
    // (given back by release() or by the ticket's end, whichever comes first).
    // Any thread may hold it: a producer sends it with what it posts.
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(std::shared_ptr<Inbound> to) : m_to(std::move(to))
        {
            if (m_to)
                m_to->m_count.fetch_add(1, std::memory_order_acq_rel);
        }
        Ticket(Ticket&& other) noexcept : m_to(std::exchange(other.m_to, nullptr)) { }
        Ticket& operator=(Ticket&& other) noexcept
        {
            if (this != &other) {
                release();
                m_to = std::exchange(other.m_to, nullptr);
            }
            return *this;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        void release() noexcept
        {
            if (const std::shared_ptr<Inbound> to = std::exchange(m_to, nullptr))
                to->m_count.fetch_sub(1, std::memory_order_acq_rel);
        }

    private:
        std::shared_ptr<Inbound> m_to;
    };

private:
    std::atomic<qint64> m_count{0};
};

} // namespace platform
