/*
 * Carries method calls over a message channel, with a coroutine on the calling side and a callback
 * on the serving side. invokeMethod() encodes the call and suspends until the reply is decoded
 * into a MethodResult; failures to decode become error results. The serving side decodes each call
 * and gives its handler a MethodResultSink, which turns the outcome into the reply.
 */
#include "engine/method_channel.h"

#include <coroutine>

#include "engine/engine_log.h"

namespace vantrel::engine {

namespace {

// Suspends until the messenger delivers the reply (always later, through the event loop).
class ReplyAwaiter {
public:
    ReplyAwaiter(BinaryMessenger& messenger, const std::string& channel, Bytes message)
        : m_messenger(messenger), m_channel(channel), m_message(std::move(message)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        // Capturing this works because the awaiter lives in the suspended coroutine's frame. The
        // reply is stored before resume(), since await_resume() reads it straight away.
        m_messenger.send(m_channel, std::move(m_message), [this, awaiting](Bytes reply) {
            m_reply = std::move(reply);
            awaiting.resume();
        });
    }

    Bytes await_resume() { return std::move(m_reply); }

private:
    // Used only to send: the messenger may be gone when the coroutine resumes.
    BinaryMessenger& m_messenger;
    const std::string& m_channel;
    Bytes m_message;
    Bytes m_reply;
};

// A QCoro::Task starts at once, so the call is sent before the caller awaits anything. Parameters
// are taken by value so that they live in the coroutine's frame.
QCoro::Task<MethodResult> invoke(QPointer<BinaryMessenger> messenger, std::string channel, Bytes call) {
    if (!messenger) {
        qCWarning(lcEngine) << "method call on channel" << channel.c_str() << "after its messenger is gone";
        co_return MethodResult::notImplemented();
    }
    const Bytes reply = co_await ReplyAwaiter(*messenger, channel, std::move(call));
    std::string error;
    auto result = StandardMethodCodec::decodeEnvelope(reply, &error);
    if (!result) {
        qCWarning(lcEngine) << "undecodable reply on channel" << channel.c_str() << ":" << error.c_str();
        co_return MethodResult::error(std::string(error_codes::kMalformedReply), error);
    }
    co_return std::move(*result);
}

} // namespace

void MethodResultSink::success(const EncodableValue& value) {
    m_reply.send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResultSink::error(const std::string& code, const std::string& message,
                             const EncodableValue& details) {
    m_reply.send(StandardMethodCodec::encodeErrorEnvelope(MethodError{code, message, details}));
}

// The same empty reply goes out if a handler drops the sink unanswered.
void MethodResultSink::notImplemented() {
    m_reply.send({});
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(&messenger), m_name(std::move(name)) {}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
    // Everything the call needs is copied into the coroutine: this handle may be gone when it resumes.
    return invoke(m_messenger, m_name,
                  StandardMethodCodec::encodeMethodCall(MethodCall{std::move(method), std::move(arguments)}));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!m_messenger) {
        qCWarning(lcEngine) << "handler for channel" << m_name.c_str() << "set after its messenger is gone";
        return;
    }
    if (!handler) {
        m_messenger->setMessageHandler(m_name, nullptr);
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [channel = m_name, handler = std::move(handler)](const Bytes& message, BinaryReply reply) {
            std::string error;
            const auto call = StandardMethodCodec::decodeMethodCall(message, &error);
            if (!call) {
                qCWarning(lcEngine) << "undecodable method call on channel" << channel.c_str() << ":"
                                    << error.c_str();
                reply.send(StandardMethodCodec::encodeErrorEnvelope(
                    MethodError{std::string(error_codes::kMalformedCall), error, {}}));
                return;
            }
            // The sink owns the reply, so a handler may keep it and answer later. The decoded call
            // is local to this function, so such a handler needs its own copy of the arguments.
            handler(*call, std::make_unique<MethodResultSink>(std::move(reply)));
        });
}

} // namespace vantrel::engine
