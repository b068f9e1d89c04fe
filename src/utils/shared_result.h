#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace vantrel {

// The outcome of one operation that several coroutines may await. A QCoro::Task hands its value to
// a single awaiter; this keeps it and gives each awaiter a copy (or the same exception), so a pending
// operation can be handed to a second caller. It is set once; awaiters resume in the order they
// started waiting, synchronously inside the call that sets it. Copies share one state.
template<class T = void>
class SharedResult {
    struct Pending {};
    struct Done {};
    using Stored = std::conditional_t<std::is_void_v<T>, Done, T>;
    using Outcome = std::variant<Pending, Stored, std::exception_ptr>;

    struct State {
        Outcome outcome;
        std::vector<std::coroutine_handle<>> waiters;

        bool isReady() const { return !std::holds_alternative<Pending>(outcome); }

        void rethrowFailure() const {
            if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
                std::rethrow_exception(*failure);
            }
        }

        T result() const {
            rethrowFailure();
            if constexpr (!std::is_void_v<T>) {
                return std::get<Stored>(outcome);
            }
        }
    };

    // Resumes the awaiting coroutine with a copy of the value, or rethrows the failure.
    struct ValueAwaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->isReady(); }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        T await_resume() const { return state->result(); }
    };

    // Resumes the awaiting coroutine once the result is set, taking neither the value nor the failure.
    struct SettledAwaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->isReady(); }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

public:
    using Operation = std::function<QCoro::Task<T>()>;

    SharedResult() : m_state(std::make_shared<State>()) {}

    // Starts `operation` and returns the result it will complete.
    static SharedResult start(Operation operation) {
        SharedResult result;
        settle(result, std::move(operation));
        return result;
    }

    // Runs `operation` and completes `result` with its outcome (its value or whatever it threw). The
    // operation is kept alive until its task ends, so a capturing lambda coroutine is safe here. The
    // returned task ends after the result's awaiters have been resumed and never throws.
    static QCoro::Task<> settle(SharedResult result, Operation operation) {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                outcome.template emplace<Stored>();
            } else {
                Stored value = co_await operation();
                outcome.template emplace<Stored>(std::move(value));
            }
        } catch (...) {
            outcome = std::current_exception();
        }
        result.complete(std::move(outcome));
    }

    bool isReady() const { return m_state->isReady(); }

    // The first completion wins; later ones are ignored and return false.
    template<class U = T>
        requires std::is_void_v<U>
    bool setValue() {
        return complete(Outcome(std::in_place_type<Stored>));
    }

    template<class U = T>
        requires(!std::is_void_v<U>)
    bool setValue(std::type_identity_t<U> value) {
        return complete(Outcome(std::in_place_type<Stored>, std::move(value)));
    }

    // `failure` must not be null.
    bool setException(std::exception_ptr failure) {
        Q_ASSERT(failure);
        return complete(Outcome(std::move(failure)));
    }

    // `co_await result` gives a copy of the value or rethrows the failure.
    ValueAwaiter operator co_await() const noexcept { return ValueAwaiter{m_state}; }

    // `co_await result.settled()` waits for the result without taking it (a failure is not thrown).
    SettledAwaiter settled() const noexcept { return SettledAwaiter{m_state}; }

    // A task that ends with this result, for interfaces that return QCoro::Task.
    QCoro::Task<T> task() const { return awaitResult(*this); }

private:
    static QCoro::Task<T> awaitResult(SharedResult result) { co_return co_await result; }

    bool complete(Outcome outcome) {
        // A resumed awaiter may drop the last other handle to the state: keep it alive until the end.
        const std::shared_ptr<State> state = m_state;
        if (state->isReady()) {
            return false;
        }
        state->outcome = std::move(outcome);
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto waiter : waiters) {
            waiter.resume();
        }
        return true;
    }

    std::shared_ptr<State> m_state;
};

} // namespace vantrel
