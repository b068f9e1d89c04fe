#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "utils/task_lifetime.h"

namespace vantrel {

// An object whose member coroutines return OwnedTask: it names the lifetime that bounds them. Keep the
// lifetime declared after everything the tasks touch, so it ends first when the object goes.
template <typename T>
concept TaskOwner = requires(const T& owner) {
    { owner.taskLifetime() } -> std::same_as<const TaskLifetime&>;
};

template <typename T = void> class OwnedTask;

namespace detail {

template <typename T>
concept LifetimeArgument = std::same_as<std::remove_cvref_t<T>, TaskLifetime::Guard> ||
    std::same_as<std::remove_cvref_t<T>, TaskLifetime>;

template <typename T> TaskLifetime::Guard guardFrom(const T& argument) {
    if constexpr (TaskOwner<T>) {
        return argument.taskLifetime().guard();
    } else if constexpr (std::same_as<T, TaskLifetime>) {
        return argument.guard();
    } else {
        return argument;
    }
}

// The owner of a coroutine: the object of a member function (its first argument), else the first
// argument that is a TaskLifetime or one of its guards.
template <typename First, typename... Rest>
TaskLifetime::Guard findOwnerGuard(const First& first, const Rest&... rest) {
    if constexpr (TaskOwner<First> || LifetimeArgument<First>) {
        return guardFrom(first);
    } else {
        return findOwnerGuard(rest...);
    }
}

// What a task ended with, shared by its frame (which goes as soon as the body ends or stops) and the
// OwnedTask object (which may go first or last).
struct OwnedTaskStateBase {
    std::coroutine_handle<> awaiter;
    std::exception_ptr error;
    bool finished = false;

    void finish() {
        finished = true;
        if (std::coroutine_handle<> next = std::exchange(awaiter, {})) {
            next.resume();
        }
    }
};

template <typename T> struct OwnedTaskState : OwnedTaskStateBase {
    std::optional<T> value;

    T take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <> struct OwnedTaskState<void> : OwnedTaskStateBase {
    void take() {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

class OwnedPromiseBase;

// A coroutine that stands between an awaited operation and the task: the operation resumes it, and it
// resumes the task only while the owner lasts (else it stops the task). It lives as long as the task's
// frame and is reused for every await of the task.
class ResumeCheck {
public:
    struct promise_type {
        OwnedPromiseBase* task = nullptr;

        ResumeCheck get_return_object() {
            return ResumeCheck(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    ResumeCheck() = default;
    ResumeCheck(const ResumeCheck&) = delete;
    ResumeCheck& operator=(const ResumeCheck&) = delete;
    ResumeCheck(ResumeCheck&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    ResumeCheck& operator=(ResumeCheck&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~ResumeCheck() {
        if (m_handle) {
            m_handle.destroy();
        }
    }

    static ResumeCheck createFor(OwnedPromiseBase& task) {
        ResumeCheck check = loop();
        check.m_handle.promise().task = &task;
        return check;
    }
    std::coroutine_handle<> handle() const { return m_handle; }
    explicit operator bool() const { return bool(m_handle); }

private:
    explicit ResumeCheck(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}

    struct Decide {
        bool await_ready() const noexcept { return false; }
        // Everything happens while this coroutine is suspended, so stopping the task may destroy it.
        void await_suspend(std::coroutine_handle<promise_type> self) noexcept;
        void await_resume() const noexcept {}
    };

    static ResumeCheck loop() {
        for (;;) {
            co_await Decide{};
        }
    }

    std::coroutine_handle<promise_type> m_handle;
};

template <typename Source> decltype(auto) awaiterOf(Source& source) {
    if constexpr (requires { source.operator co_await(); }) {
        return source.operator co_await();
    } else if constexpr (requires { operator co_await(source); }) {
        return operator co_await(source);
    } else {
        return (source);
    }
}

template <typename T>
concept QCoroWrapped = requires {
    typename QCoro::detail::awaiter_type<std::remove_cvref_t<T>>::type;
};

// One `co_await` inside an owned task: the awaited operation resumes the task's ResumeCheck instead of
// the task. Holds what was awaited (or a reference to it) and its awaiter.
template <typename Source> class CheckedAwait {
public:
    template <typename Make>
    CheckedAwait(OwnedPromiseBase& task, Make&& make)
        : m_task(task), m_source(make()), m_awaiter(awaiterOf(m_source)) {}
    CheckedAwait(const CheckedAwait&) = delete;
    CheckedAwait& operator=(const CheckedAwait&) = delete;

    bool await_ready() { return m_awaiter.await_ready(); }

    template <typename Promise> auto await_suspend(std::coroutine_handle<Promise>);

    decltype(auto) await_resume() { return m_awaiter.await_resume(); }

private:
    OwnedPromiseBase& m_task;
    Source m_source;
    decltype(awaiterOf(std::declval<std::remove_reference_t<Source>&>())) m_awaiter;
};

class OwnedPromiseBase {
public:
    OwnedPromiseBase(const OwnedPromiseBase&) = delete;
    OwnedPromiseBase& operator=(const OwnedPromiseBase&) = delete;

    // Starts at once, unless the owner is already gone.
    auto initial_suspend() noexcept {
        struct Start {
            bool await_ready() const noexcept { return bool(task.m_guard); }
            void await_suspend(std::coroutine_handle<>) noexcept { task.resumeOrStop(); }
            void await_resume() const noexcept {}
            OwnedPromiseBase& task;
        };
        return Start{*this};
    }

    // Ends the frame before the awaiter resumes, so the body's locals are gone when it learns the end.
    auto final_suspend() const noexcept {
        struct Finish {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> self) noexcept {
                std::shared_ptr<OwnedTaskStateBase> state = std::move(m_state);
                self.destroy();
                state->finish();
            }
            void await_resume() const noexcept {}
            std::shared_ptr<OwnedTaskStateBase> m_state;
        };
        return Finish{m_state};
    }

    void unhandled_exception() { m_state->error = std::current_exception(); }

    template <typename Awaited> auto await_transform(Awaited&& awaited) {
        if constexpr (QCoroWrapped<Awaited>) {
            using Awaiter = QCoro::detail::awaiter_type_t<std::remove_cvref_t<Awaited>>;
            return CheckedAwait<Awaiter>(*this, [&] { return Awaiter{awaited}; });
        } else {
            // What is awaited (a temporary too) lives until the end of the full expression around the
            // co_await, so past the reading of its result.
            return CheckedAwait<Awaited&&>(*this,
                                           [&]() -> Awaited&& { return std::forward<Awaited>(awaited); });
        }
    }

    // The handle an awaited operation resumes.
    std::coroutine_handle<> resumeCheck() {
        if (!m_resumeCheck) {
            m_resumeCheck = ResumeCheck::createFor(*this);
        }
        return m_resumeCheck.handle();
    }

    // Resumes the body while the owner lasts; else destroys the frame (and with it the body's locals)
    // and tells the awaiter that the task stopped.
    void resumeOrStop() {
        if (m_guard) {
            m_self.resume();
            return;
        }
        std::shared_ptr<OwnedTaskStateBase> state = m_state;
        m_self.destroy();
        state->error = std::make_exception_ptr(TaskStopped());
        state->finish();
    }

protected:
    OwnedPromiseBase(TaskLifetime::Guard guard, std::shared_ptr<OwnedTaskStateBase> state)
        : m_guard(std::move(guard)), m_state(std::move(state)) {}
    ~OwnedPromiseBase() = default;

    TaskLifetime::Guard m_guard;
    std::shared_ptr<OwnedTaskStateBase> m_state;
    std::coroutine_handle<> m_self;
    ResumeCheck m_resumeCheck;
};

inline void ResumeCheck::Decide::await_suspend(std::coroutine_handle<promise_type> self) noexcept {
    self.promise().task->resumeOrStop();
}

template <typename Source>
template <typename Promise>
auto CheckedAwait<Source>::await_suspend(std::coroutine_handle<Promise>) {
    using Result = decltype(m_awaiter.await_suspend(std::declval<std::coroutine_handle<>>()));
    const std::coroutine_handle<> check = m_task.resumeCheck();
    if constexpr (std::is_same_v<Result, bool>) {
        // The operation finished at once: the check still runs, as after any other resumption.
        if (!m_awaiter.await_suspend(check)) {
            check.resume();
        }
        return;
    } else {
        return m_awaiter.await_suspend(check);
    }
}

template <typename T> class OwnedPromise final : public OwnedPromiseBase {
public:
    OwnedPromise() = delete; // a task needs an owner: a member function, or a TaskLifetime argument

    template <typename First, typename... Rest>
    requires(TaskOwner<std::remove_cvref_t<First>> || LifetimeArgument<First> ||
             (LifetimeArgument<Rest> || ...)) explicit OwnedPromise(const First& first, const Rest&... rest)
        : OwnedPromiseBase(findOwnerGuard(first, rest...), std::make_shared<OwnedTaskState<T>>()) {}

    OwnedTask<T> get_return_object() {
        m_self = std::coroutine_handle<OwnedPromise>::from_promise(*this);
        return OwnedTask<T>(std::static_pointer_cast<OwnedTaskState<T>>(m_state));
    }

    void return_value(T value) { static_cast<OwnedTaskState<T>&>(*m_state).value.emplace(std::move(value)); }
};

template <> class OwnedPromise<void> final : public OwnedPromiseBase {
public:
    OwnedPromise() = delete; // a task needs an owner: a member function, or a TaskLifetime argument

    template <typename First, typename... Rest>
    requires(TaskOwner<std::remove_cvref_t<First>> || LifetimeArgument<First> ||
             (LifetimeArgument<Rest> || ...)) explicit OwnedPromise(const First& first, const Rest&... rest)
        : OwnedPromiseBase(findOwnerGuard(first, rest...), std::make_shared<OwnedTaskState<void>>()) {}

    OwnedTask<void> get_return_object();

    void return_void() {}
};

} // namespace detail

// The task of a coroutine that belongs to an object (its owner): after every co_await the coroutine goes
// on only while the owner's TaskLifetime lasts. When the owner is gone (or its lifetime ended) the
// coroutine stops at that resumption: no further statement of its body runs, its locals are destroyed,
// and whoever awaits it gets TaskStopped thrown (an owned task of the same owner stops with it).
//
// The owner is the object of a member function (it provides `taskLifetime()`), else the first argument
// that is a TaskLifetime or a TaskLifetime::Guard. The task starts at once, like QCoro::Task; it awaits
// QCoro tasks and Qt awaitables, is awaited from QCoro coroutines and can be run with TaskLifetime::start.
// Values and exceptions reach the awaiter as with QCoro::Task. Dropping the task does not stop it, but
// the result of a call must be used (awaited or started): the compiler warns otherwise.
//
// A stop happens when the awaited operation resumes the coroutine: an operation that never ends keeps
// the frame until it does, as before.
template <typename T> class [[nodiscard]] OwnedTask {
public:
    using promise_type = detail::OwnedPromise<T>;
    using value_type = T;

    OwnedTask(OwnedTask&&) noexcept = default;
    OwnedTask& operator=(OwnedTask&&) noexcept = default;
    OwnedTask(const OwnedTask&) = delete;
    OwnedTask& operator=(const OwnedTask&) = delete;

    bool isReady() const { return m_state->finished; }

    auto operator co_await() const noexcept {
        struct Awaiter {
            bool await_ready() const noexcept { return state->finished; }
            void await_suspend(std::coroutine_handle<> awaiting) noexcept {
                Q_ASSERT(!state->awaiter); // one awaiter per task
                state->awaiter = awaiting;
            }
            T await_resume() { return state->take(); }
            std::shared_ptr<detail::OwnedTaskState<T>> state;
        };
        return Awaiter{m_state};
    }

    // For code that keeps a QCoro::Task: one that awaits this task.
    operator QCoro::Task<T>() && { return awaitIn(std::move(*this)); }

private:
    friend class detail::OwnedPromise<T>;
    explicit OwnedTask(std::shared_ptr<detail::OwnedTaskState<T>> state) : m_state(std::move(state)) {}

    static QCoro::Task<T> awaitIn(OwnedTask task) { co_return co_await std::move(task); }

    std::shared_ptr<detail::OwnedTaskState<T>> m_state;
};

inline OwnedTask<void> detail::OwnedPromise<void>::get_return_object() {
    m_self = std::coroutine_handle<OwnedPromise>::from_promise(*this);
    return OwnedTask<void>(std::static_pointer_cast<OwnedTaskState<void>>(m_state));
}

} // namespace vantrel
