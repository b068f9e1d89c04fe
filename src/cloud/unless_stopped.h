#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_progress.h"
#include "cloud/cloud_result.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

namespace vantrel {

namespace detail {
template <typename T>
QCoro::Task<> settleWith(SharedResult<CloudResult<T>> result, OwnedTask<CloudResult<T>> step) {
    try {
        result.setValue(co_await std::move(step));
    } catch (...) {
        result.setException(std::current_exception());
    }
}

// The stop's slot resumes the waiting coroutine, which ends with the slot's object still on the stack.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
} // namespace detail

// The outcome of `step`, or the caller's stop when that comes first. For a step of a transfer that
// waits on something the transfer cannot end itself (a sign-in through the platform, an account's
// secret, a call with no stop of its own): a stopped transfer ends at once, and the step goes on to
// its own end, bounded as it is, with nobody awaiting it.
template <typename T>
QCoro::Task<CloudResult<T>> unlessStopped(CloudProgress transfer, OwnedTask<CloudResult<T>> step) {
    if (std::optional<CloudError> stop = transfer.stopped()) {
        co_return *stop;
    }
    SharedResult<CloudResult<T>> first;
    static_cast<void>(detail::settleWith(first, std::move(step)));
    const std::unique_ptr<QObject, detail::DeleteLater> waiting(new QObject);
    transfer.whenStopped(waiting.get(), [first, transfer]() mutable { first.setValue(*transfer.stopped()); });
    co_return co_await first;
}

} // namespace vantrel
