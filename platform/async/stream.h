#pragma once

// Cold event streams.
//
// A Stream<T> describes how to produce events; nothing happens until someone
// calls listen(). Each listen() starts an independent producer and returns a
// Subscription; destroying (or cancel()ing) the subscription stops delivery
// and tells the producer to stop. Events reach the listener on the thread that
// called listen(), through that thread's event loop, so a producer may emit
// from any thread. An event queued counts as on its way to that thread (see
// inbound.h) until it runs or is dropped.

#include "platform/async/inbound.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// RAII handle of one listen(): cancels on destruction. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) { }
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) { }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto fn = std::exchange(m_cancel, {}))
            fn();
    }
    [[nodiscard]] bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace detail {

// Lives on the listening thread; queued calls posted to it run there.
class StreamReceiver final : public QObject {
public:
    StreamReceiver() = default;
};

} // namespace detail

// What a producer writes into. Thread-safe: add()/addError() may be called from
// any thread; each event is queued to the listening thread and dropped if the
// subscription was cancelled before it is delivered.
template <class T>
class StreamSink {
public:
    using DataFn = std::function<void(const T&)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;

    StreamSink(DataFn onData, ErrorFn onError)
        : m_onData(std::move(onData)), m_onError(std::move(onError)), m_receiver(new detail::StreamReceiver),
          m_inbound(Inbound::ofThisThread())
    {
    }
    ~StreamSink() { detach(); }
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    void add(T value)
    {
        post([v = std::move(value)](StreamSink& self) {
            if (self.m_onData)
                self.m_onData(v);
        });
    }
    void addError(std::exception_ptr error)
    {
        post([e = std::move(error)](StreamSink& self) {
            if (self.m_onError)
                self.m_onError(e);
        });
    }

    // For a producer that runs on the listening thread inside the delivery of
    // another event (a mapped stream forwarding its source's): delivers at
    // once rather than a turn of the event loop later. Anywhere else, or while
    // events queued by add() are still on their way, it queues like add(), so
    // the listener's events keep their order.
    void deliver(T value)
    {
        if (!deliversHere()) {
            add(std::move(value));
            return;
        }
        if (m_onData)
            m_onData(value);
    }
    void deliverError(std::exception_ptr error)
    {
        if (!deliversHere()) {
            addError(std::move(error));
            return;
        }
        if (m_onError)
            m_onError(error);
    }

    [[nodiscard]] bool isCancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_receiver == nullptr;
    }

    // Called on the listening thread by the Subscription: no event is delivered afterwards.
    void detach()
    {
        detail::StreamReceiver* receiver = nullptr;
        {
            std::lock_guard lock(m_mutex);
            receiver = std::exchange(m_receiver, nullptr);
        }
        if (receiver)
            receiver->deleteLater();
    }

    void setSelf(std::weak_ptr<StreamSink> self) { m_self = std::move(self); }

private:
    template <class F>
    void post(F&& fn)
    {
        std::lock_guard lock(m_mutex);
        if (!m_receiver)
            return;
        ++m_queued;
        QMetaObject::invokeMethod(
            m_receiver,
            [weak = m_self, fn = std::forward<F>(fn), ticket = Inbound::Ticket(m_inbound)]() mutable {
                // Arrived: what the listener asks for now need not wait behind it.
                ticket.release();
                auto self = weak.lock();
                if (!self)
                    return;
                {
                    std::lock_guard lock(self->m_mutex);
                    --self->m_queued;
                    if (!self->m_receiver)
                        return;
                }
                fn(*self);
            },
            Qt::QueuedConnection);
    }

    // Not cancelled, on the listening thread, and nothing queued before.
    [[nodiscard]] bool deliversHere() const
    {
        std::lock_guard lock(m_mutex);
        return m_receiver && m_queued == 0 && m_receiver->thread() == QThread::currentThread();
    }

    DataFn m_onData;
    ErrorFn m_onError;
    mutable std::mutex m_mutex;
    detail::StreamReceiver* m_receiver;
    int m_queued = 0;                   // events posted and not yet run
    std::shared_ptr<Inbound> m_inbound; // the listening thread's
    std::weak_ptr<StreamSink> m_self;
};

template <class T>
class Stream {
public:
    using value_type = T;
    using Sink = std::shared_ptr<StreamSink<T>>;
    // Starts one producer for one listener; the returned function stops it
    // (it runs on the listening thread, exactly once, or never when empty).
    using Producer = std::function<std::function<void()>(Sink)>;

    Stream() = default;
    explicit Stream(Producer producer) : m_producer(std::move(producer)) { }

    [[nodiscard]] bool isValid() const { return static_cast<bool>(m_producer); }

    // Starts listening. Must be called on a thread with a Qt event loop.
    [[nodiscard]] Subscription listen(typename StreamSink<T>::DataFn onData,
                                      typename StreamSink<T>::ErrorFn onError = {}) const
    {
        auto sink = std::make_shared<StreamSink<T>>(std::move(onData), std::move(onError));
        sink->setSelf(sink);
        std::function<void()> stop;
        if (m_producer)
            stop = m_producer(sink);
        return Subscription([sink, stop = std::move(stop)]() {
            sink->detach();
            if (stop)
                stop();
        });
    }

    // A stream whose events are this stream's events passed through fn. An
    // exception thrown by fn arrives as an error event.
    template <class F>
    [[nodiscard]] auto map(F fn) const -> Stream<std::decay_t<std::invoke_result_t<F, const T&>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto source = *this;
        return Stream<U>([source, fn = std::move(fn)](typename Stream<U>::Sink out) -> std::function<void()> {
            // The inner subscription delivers on this (the listening) thread,
            // so the mapped events are already where they must be: they are
            // handed on in the same turn, and `out` still decides whether the
            // listener has cancelled. Only fn's exception becomes an error
            // event, not the listener's own.
            auto inner = std::make_shared<Subscription>(source.listen(
                [out, fn](const T& value) {
                    std::optional<U> mapped;
                    try {
                        mapped.emplace(fn(value));
                    } catch (...) {
                        out->deliverError(std::current_exception());
                        return;
                    }
                    out->deliver(std::move(*mapped));
                },
                [out](std::exception_ptr error) { out->deliverError(std::move(error)); }));
            return [inner]() { inner->cancel(); };
        });
    }

    // A stream that delivers one value to each listener.
    [[nodiscard]] static Stream value(T v)
    {
        return Stream([v = std::move(v)](Sink sink) -> std::function<void()> {
            sink->add(v);
            return {};
        });
    }

    // A stream that delivers one error to each listener.
    [[nodiscard]] static Stream error(std::exception_ptr e)
    {
        return Stream([e = std::move(e)](Sink sink) -> std::function<void()> {
            sink->addError(e);
            return {};
        });
    }

private:
    Producer m_producer;
};

} // namespace platform
