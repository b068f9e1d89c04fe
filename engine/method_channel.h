#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include <QCoroTask>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_result.h"
#include "engine/standard_method_codec.h"

namespace vantrel::engine {

// The handler's answer to one method call. Answer once: later answers are ignored with a warning. The
// answer may come later (after a dialog, a download, ...). A sink destroyed without an answer answers
// "not implemented" (and logs a warning), so the caller never waits for ever.
class MethodResultSink {
public:
    explicit MethodResultSink(BinaryReply reply) : m_reply(std::move(reply)) {}

    void success(const EncodableValue& value = {});
    void error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
    void notImplemented();

private:
    BinaryReply m_reply;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResultSink> result)>;

// Method calls on one named channel of a messenger. The channel object is a light handle: a handler
// stays registered on the messenger after the handle is gone, until it is replaced or set to null.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return m_name; }

    // Resolves with the other end's answer; a channel nobody handles resolves as not implemented, an
    // undecodable answer as the error "malformed_reply". If this end of the messenger is destroyed
    // before the answer arrives, it resolves as not implemented (later, through the event loop).
    QCoro::Task<MethodResult> invokeMethod(std::string method, EncodableValue arguments = {}) const;

    // A null handler removes it. An undecodable call is answered with the error "malformed_call".
    void setMethodCallHandler(MethodCallHandler handler);

private:
    QPointer<BinaryMessenger> m_messenger;
    std::string m_name;
};

} // namespace vantrel::engine
