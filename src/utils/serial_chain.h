#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "utils/shared_result.h"

namespace vantrel {

// Runs asynchronous steps one after another per key: a step starts once the previous step of the
// same key has ended, whatever its outcome. A failure reaches only the caller of the failing step;
// the chain always goes on. Different keys run independently. A key is known only while it has live
// work, so the table is bounded by what is running and queued.
//
// One coroutine per busy key drains its queue in a loop, so a long queue of steps that end at once
// does not nest resumptions on the stack. Destroying the chain lets the queued steps finish.
template<class Key>
class SerialChain {
public:
    SerialChain() = default;
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // The returned task ends with the step's value or failure; it may be dropped (the step still runs).
    // `step` is kept alive until its task ends.
    template<class T>
    QCoro::Task<T> enqueue(const Key& key, std::function<QCoro::Task<T>()> step) {
        SharedResult<T> result;
        auto [queue, isNew] = m_queues->try_emplace(key);
        queue->second.push_back([result, step = std::move(step)]() mutable {
            return SharedResult<T>::settle(result, std::move(step));
        });
        if (isNew) {
            drain(m_queues, key);
        }
        return result.task();
    }

    bool isIdle(const Key& key) const { return !m_queues->contains(key); }

private:
    using Job = std::function<QCoro::Task<>()>;
    using Queues = std::map<Key, std::deque<Job>>;

    // Jobs never throw: each one settles its caller's result with the step's outcome.
    static QCoro::Task<> drain(std::shared_ptr<Queues> queues, Key key) {
        for (;;) {
            const auto queue = queues->find(key);
            if (queue->second.empty()) {
                queues->erase(queue);
                co_return;
            }
            Job job = std::move(queue->second.front());
            queue->second.pop_front();
            co_await job();
        }
    }

    std::shared_ptr<Queues> m_queues = std::make_shared<Queues>();
};

} // namespace vantrel
