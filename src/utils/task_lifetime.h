#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace vantrel {

template <typename T>
class OwnedTask;

// What awaiting an owned task throws when the task stopped because its owner was gone.
class TaskStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the task's owner is gone"; }
};

namespace detail {
// Logs what a task nobody awaits ended with, instead of letting it vanish with the task.
void logUnawaitedTaskFailure(const std::exception* error);
} // namespace detail

// The lifetime of an object that starts coroutines it does not await. The owner keeps one as a member
// (declared after everything its tasks touch, so it ends first) and
//  - starts every task it does not await with start(): the task runs to its end, a failure is logged,
//    and the completion handler runs only while the lifetime lasts (the owner gone: nothing happens);
//  - returns OwnedTask from its own coroutines (see utils/owned_task.h), which stop at the first
//    resumption after the owner is gone; a callback that outlives a coroutine holds a guard().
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

    // Runs `task` (a QCoro::Task or an OwnedTask) without awaiting it.
    template <template <typename> class Task, typename T>
    void start(Task<T>&& task) const {
        static_cast<void>(runToEnd(std::move(task), guard(), [](auto&&...) {}));
    }

    // Runs `task` without awaiting it; `onDone` gets its result (nothing for Task<>) if the lifetime
    // still lasts when it ends without failing. A task that stopped (its owner gone) ends silently.
    template <template <typename> class Task, typename T, typename OnDone>
    void start(Task<T>&& task, OnDone onDone) const {
        static_cast<void>(runToEnd(std::move(task), guard(), std::move(onDone)));
    }

private:
    template <template <typename> class Task, typename T, typename OnDone>
    static QCoro::Task<> runToEnd(Task<T> task, Guard guard, OnDone onDone) {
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
        } catch (const TaskStopped&) {
        } catch (const std::exception& error) {
            detail::logUnawaitedTaskFailure(&error);
        } catch (...) {
            detail::logUnawaitedTaskFailure(nullptr);
        }
    }

    std::shared_ptr<const bool> m_flag = std::make_shared<const bool>(true);
};

} // namespace vantrel
