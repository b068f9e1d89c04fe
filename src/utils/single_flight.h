#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "utils/shared_result.h"

namespace vantrel {

// At most one run per key at a time: while a run is in flight, further callers for the key share its
// outcome (value or failure) instead of starting another. The key is forgotten as soon as the run
// ends, before any caller resumes, so a caller reacting to the outcome can start a fresh run.
template<class Key, class T>
class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // `factory` is called only when no run for the key is in flight; it is kept alive until its task ends.
    QCoro::Task<T> run(const Key& key, std::function<QCoro::Task<T>()> factory) {
        if (const auto flight = m_flights->find(key); flight != m_flights->end()) {
            return flight->second.task();
        }
        SharedResult<T> result;
        m_flights->emplace(key, result);
        // Awaiters resume in order and this one waits before any caller can, so the key is gone before
        // any caller sees the outcome.
        forgetWhenSettled(m_flights, key, result);
        SharedResult<T>::settle(result, std::move(factory));
        return result.task();
    }

    bool isInFlight(const Key& key) const { return m_flights->contains(key); }

private:
    using Flights = std::map<Key, SharedResult<T>>;

    static QCoro::Task<> forgetWhenSettled(std::shared_ptr<Flights> flights, Key key, SharedResult<T> result) {
        co_await result.settled();
        flights->erase(key);
    }

    std::shared_ptr<Flights> m_flights = std::make_shared<Flights>();
};

} // namespace vantrel
