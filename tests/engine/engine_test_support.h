/*
 * Gives the engine tests readable failure output and a way to drive the Qt event loop by hand. A
 * value is turned into tagged text, and the PrintTo overloads use that text when a GoogleTest
 * assertion fails. The two loop helpers process events on the calling thread, either until a
 * condition holds or for a fixed number of rounds.
 */
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "engine/encodable_value.h"
#include "engine/method_result.h"

namespace vantrel::engine {

// The prefix keeps equal numbers of different types apart: 5 reads "i32:5" or "i64:5". Containers
// recurse and leave a trailing comma, so a list of 1 and true reads "[i32:1,true,]". Tests also
// compare these strings, so a change of format breaks their expectations.
inline std::string describe(const EncodableValue& value) {
    switch (value.type()) {
    case EncodableValue::Type::Null:
        return "null";
    case EncodableValue::Type::Bool:
        return *value.asBool() ? "true" : "false";
    case EncodableValue::Type::Int32:
        return "i32:" + std::to_string(*value.asInt32());
    case EncodableValue::Type::Int64:
        return "i64:" + std::to_string(*value.asInt64());
    case EncodableValue::Type::Double:
        return "f64:" + std::to_string(*value.asDouble());
    case EncodableValue::Type::String:
        return '"' + *value.asString() + '"';
    case EncodableValue::Type::Bytes:
        // Only the size is printed, which keeps a failure with a megabyte of data readable.
        return "bytes[" + std::to_string(value.asBytes()->size()) + "]";
    case EncodableValue::Type::List: {
        std::string text = "[";
        for (const auto& item : *value.asList()) {
            text += describe(item) + ",";
        }
        return text + "]";
    }
    case EncodableValue::Type::Map: {
        std::string text = "{";
        for (const auto& [key, item] : *value.asMap()) {
            text += describe(key) + ":" + describe(item) + ",";
        }
        return text + "}";
    }
    }
    return "?";
}

// Printers so failures read as values, not bytes.
inline void PrintTo(const EncodableValue& value, std::ostream* out) {
    *out << describe(value);
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must stay in the
// namespace of the types they print.
inline void PrintTo(const MethodResult& result, std::ostream* out) {
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        *out << "success(" << describe(result.value()) << ")";
        break;
    case MethodResult::Kind::Error:
        *out << "error(" << result.errorCode() << ", " << result.errorMessage() << ", "
             << describe(result.errorDetails()) << ")";
        break;
    case MethodResult::Kind::NotImplemented:
        *out << "notImplemented";
        break;
    }
}

// Runs the event loop until `done` holds or the time is up; returns whether it holds.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(timeout);
    // The condition is tested before any event runs, so one that already holds returns at once
    // without processing anything.
    while (!done() && !deadline.hasExpired()) {
        // The call returns as soon as nothing is pending, so this loop polls. The 10 ms limit
        // bounds a busy pass, after which the condition and the deadline are checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asking once more counts a condition that came true in the last pass before the deadline. It
    // also means the predicate runs repeatedly and should have no side effects.
    return done();
}

// Runs a few rounds of queued events: enough for the message-reply cascades in these tests to settle.
inline void drainEvents() {
    // Handling one event can post the next, hence several passes. None of them waits, so a timer
    // that is not yet due may not fire here.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace vantrel::engine
