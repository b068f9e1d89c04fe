#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace vantrel {

namespace detail {
// Logs what a task nobody awaits ended with, instead of letting it vanish with the task.
void logUnawaitedTaskFailure(const std::exception* error);
} // namespace detail

// The lifetime of an object that starts coroutines it does not await. The owner keeps one as a member
// (declared after everything its tasks touch, so it ends first) and
//  - starts every task it does not await with start(): the task runs to its end, a failure is logged,
//    and the completion handler runs only while the lifetime lasts (the owner gone: nothing happens);
//  - takes a guard() at the top of each of its own coroutines and returns when the guard reads false
//    after a co_await, because the owner may be gone by then.
// end() closes the lifetime early (dispose); it cannot be reopened.
class TaskLifetime {
public:
    // Whether the lifetime still lasts; cheap to copy into a coroutine frame.
    class Guard {
    public:
        explicit operator bool() const { return !m_flag.expired(); }

    private:
        friend class TaskLifetime;
        explicit Guard(std::weak_ptr<const bool> flag) : m_flag(std::move(flag)) {}
        std::weak_ptr<const bool> m_flag;
    };

    TaskLifetime() = default;
    TaskLifetime(const TaskLifetime&) = delete;
    TaskLifetime& operator=(const TaskLifetime&) = delete;

    Guard guard() const { return Guard(m_flag); }
    void end() { m_flag.reset(); }
    bool ended() const { return !m_flag; }

    // Runs `task` without awaiting it.
    template <typename T>
    void start(QCoro::Task<T>&& task) const {
        static_cast<void>(runToEnd(std::move(task), guard(), [](auto&&...) {}));
    }

    // Runs `task` without awaiting it; `onDone` gets its result (nothing for Task<>) if the lifetime
    // still lasts when it ends without failing.
    template <typename T, typename OnDone>
    void start(QCoro::Task<T>&& task, OnDone onDone) const {
        static_cast<void>(runToEnd(std::move(task), guard(), std::move(onDone)));
    }

private:
    template <typename T, typename OnDone>
    static QCoro::Task<> runToEnd(QCoro::Task<T> task, Guard guard, OnDone onDone) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                if (guard) {
                    onDone();
                }
            } else {
                T result = co_await std::move(task);
                if (guard) {
                    onDone(std::move(result));
                }
            }
        } catch (const std::exception& error) {
            detail::logUnawaitedTaskFailure(&error);
        } catch (...) {
            detail::logUnawaitedTaskFailure(nullptr);
        }
    }

    std::shared_ptr<const bool> m_flag = std::make_shared<const bool>(true);
};

} // namespace vantrel
