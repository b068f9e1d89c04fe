#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace vantrel {

// A stream of events with any number of listeners. Each event is delivered asynchronously (queued on
// the event loop of the listener's context), in the order in which events were added, to the
// listeners present when it was added; an event added while nobody listens is lost. A listener is
// called only while its subscription exists and its context object lives. Once closed, the stream
// ignores new events and listeners; events added before still arrive.
template<class T>
class BroadcastStream {
    using Listener = std::function<void(const T&)>;

    struct Entry {
        QPointer<QObject> context;
        std::shared_ptr<Listener> listener;
    };

    struct State {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, Entry> listeners;
        bool closed = false;
    };

public:
    // Ends the listener's deliveries when destroyed (or when cancel() is called), also for events that
    // were added but not yet delivered. Movable, not copyable; may outlive its stream.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept
            : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                cancel();
                m_state = std::move(other.m_state);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }

        void cancel() {
            if (const auto state = m_state.lock()) {
                state->listeners.erase(m_id);
            }
            m_state.reset();
            m_id = 0;
        }

        bool isActive() const {
            const auto state = m_state.lock();
            return state && state->listeners.contains(m_id);
        }

    private:
        friend class BroadcastStream;
        Subscription(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}

        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    BroadcastStream() = default;
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    // `context` must not be null: deliveries are queued on its thread and stop when it is destroyed.
    [[nodiscard]] Subscription subscribe(QObject* context, Listener listener) {
        Q_ASSERT(context != nullptr);
        if (m_state->closed) {
            return {};
        }
        const std::uint64_t id = m_state->nextId++;
        m_state->listeners.emplace(id, Entry{context, std::make_shared<Listener>(std::move(listener))});
        return Subscription(m_state, id);
    }

    void add(T event) {
        if (m_state->closed || m_state->listeners.empty()) {
            return;
        }
        // One copy of the event is shared by all deliveries (chunk events carry large payloads).
        const auto shared = std::make_shared<const T>(std::move(event));
        for (const auto& [id, entry] : m_state->listeners) {
            if (entry.context.isNull()) {
                continue;
            }
            QMetaObject::invokeMethod(
                entry.context.data(),
                [state = m_state, id = id, shared]() {
                    const auto found = state->listeners.find(id);
                    if (found == state->listeners.end()) {
                        return;
                    }
                    // Held across the call: the listener may cancel its own subscription.
                    const std::shared_ptr<Listener> listener = found->second.listener;
                    (*listener)(*shared);
                },
                Qt::QueuedConnection);
        }
    }

    // Later events and listeners are ignored; the current listeners still receive what was added.
    void close() { m_state->closed = true; }
    bool isClosed() const { return m_state->closed; }
    bool hasListeners() const { return !m_state->listeners.empty(); }

private:
    // Shared with the queued deliveries, which may outlive the stream (the subscriptions only observe it).
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vantrel
