#pragma once

#include <utility>

#include <qcoro/qcorotask.h>

#include "utils/owned_task.h"

namespace vantrel {

// Awaits the task to its end: true when it ended with TaskStopped (its owner went away), false when it
// ended otherwise. QCoro::waitFor never returns on a task that throws, so the task is awaited inside a
// coroutine that catches.
template <typename Task> bool endsStopped(Task task) {
    bool stopped = false;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const TaskStopped&) {
            stopped = true;
        }
    }());
    return stopped;
}

} // namespace vantrel
