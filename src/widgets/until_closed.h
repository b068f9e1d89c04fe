#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "utils/shared_result.h"

namespace vantrel {

// The wait of a dialog, sheet or menu that is awaited: completes with what its `closed` signal
// carried, or with none when it is destroyed without closing (its parent or window went). So a
// dialog that goes unanswered still ends the wait, and an owned task awaiting it stops with its
// owner instead of being held for ever. The awaiting coroutine resumes from the event loop, never
// inside the signal's emission or the object's destruction.
template <typename Sender, typename Object, typename Arg>
    requires std::derived_from<Sender, Object>
QCoro::Task<std::optional<std::remove_cvref_t<Arg>>> untilClosed(Sender* sender, void (Object::*closed)(Arg)) {
    using Value = std::remove_cvref_t<Arg>;
    SharedResult<std::optional<Value>> result;
    // The first of the two settles the wait; the other is ignored.
    const auto settle = [result](std::optional<Value> value) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result, value = std::move(value)]() mutable { result.setValue(std::move(value)); },
            Qt::QueuedConnection);
    };
    QObject::connect(sender, closed, sender, [settle](Arg value) { settle(Value(std::move(value))); });
    QObject::connect(sender, &QObject::destroyed, QCoreApplication::instance(), [settle] { settle(std::nullopt); });
    co_return co_await result;
}

} // namespace vantrel
