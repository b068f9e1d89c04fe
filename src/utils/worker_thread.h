#pragma once

#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "utils/shared_result.h"

namespace vantrel {

// Runs `work` (a callable returning Result, touching nothing the loop's thread uses) on `pool` and
// resumes the awaiting coroutine on the loop's thread with its result.
template <typename Result, typename Work> QCoro::Task<Result> onWorkerThread(QThreadPool& pool, Work work) {
    SharedResult<Result> result;
    // Lives in this frame on the loop's thread until the worker's answer has been delivered to it.
    QObject receiver;
    QObject* context = &receiver;
    pool.start([work = std::move(work), result, context]() mutable {
        Result value = work();
        QMetaObject::invokeMethod(
            context, [result, value = std::move(value)]() mutable { result.setValue(std::move(value)); },
            Qt::QueuedConnection);
    });
    co_return co_await result;
}

// The same on the application's shared pool, for work that nothing else waits on in turn.
template <typename Result, typename Work> QCoro::Task<Result> onWorkerThread(Work work) {
    co_return co_await onWorkerThread<Result>(*QThreadPool::globalInstance(), std::move(work));
}

} // namespace vantrel
