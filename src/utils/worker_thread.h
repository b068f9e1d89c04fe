#pragma once

#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "utils/shared_result.h"

namespace vantrel {

// Runs `work` (a callable returning Result, touching nothing the loop's thread uses) on the global
// thread pool and resumes the awaiting coroutine on the loop's thread with its result.
template <typename Result, typename Work> QCoro::Task<Result> onWorkerThread(Work work) {
    SharedResult<Result> result;
    // Lives in this frame on the loop's thread until the worker's answer has been delivered to it.
    QObject receiver;
    QObject* context = &receiver;
    QThreadPool::globalInstance()->start([work = std::move(work), result, context]() mutable {
        Result value = work();
        QMetaObject::invokeMethod(
            context, [result, value = std::move(value)]() mutable { result.setValue(std::move(value)); },
            Qt::QueuedConnection);
    });
    co_return co_await result;
}

} // namespace vantrel
