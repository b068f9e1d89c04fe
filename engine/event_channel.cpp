/*
 * Runs an event stream over one message channel. listen() registers a handler on the application's
 * end and sends "listen"; the host's handler answers and hands out an EventSink, whose messages
 * come back to the application's handler and are sorted into onEvent, onError or onDone. The
 * subscription's state and the sink each hold an active flag that only goes from true to false.
 * The two flags change separately, so messages can still cross after one side has closed.
 */
#include "engine/event_channel.h"

#include "engine/engine_log.h"
#include "engine/standard_method_codec.h"

namespace vantrel::engine {

namespace {

constexpr const char* kListenMethod = "listen";
constexpr const char* kCancelMethod = "cancel";

} // namespace

struct EventSubscription::State {
    QPointer<BinaryMessenger> messenger;
    std::string channel;
    // Kept after "listen" is sent because stop() repeats them in "cancel", where they reach the
    // host's onCancel.
    EncodableValue arguments;
    EventChannel::EventHandler onEvent;
    EventChannel::ErrorHandler onError;
    EventChannel::DoneHandler onDone;
    BinaryMessenger::HandlerId handlerId = 0;
    bool active = true;

    // Ends the listening once; later calls return early. The host is told only if tellHost is set
    // and the handler removed was still this listening's own. If a newer listening has replaced
    // it, removal fails and no "cancel" goes out that would end the newer stream.
    void stop(bool tellHost) {
        if (!active) {
            return;
        }
        active = false;
        if (messenger && messenger->removeMessageHandler(channel, handlerId) && tellHost) {
            messenger->send(channel,
                            StandardMethodCodec::encodeMethodCall(MethodCall{kCancelMethod, arguments}));
        }
    }

    void reportError(const MethodError& error) const {
        if (onError) {
            onError(error);
        }
    }

    void deliver(const Bytes& message) {
        if (message.empty()) {
            // The host has already closed its sink, so it gets no "cancel". Stopping first means
            // isActive() is false by the time onDone runs.
            stop(false);
            if (onDone) {
                onDone();
            }
            return;
        }
        std::string decodeError;
        const auto event = StandardMethodCodec::decodeEnvelope(message, &decodeError);
        if (!event) {
            qCWarning(lcEngine) << "undecodable event on channel" << channel.c_str() << ":"
                                << decodeError.c_str();
            // Neither an undecodable message nor an error envelope ends the stream; later events
            // are still delivered.
            reportError(MethodError{std::string(error_codes::kMalformedReply), decodeError, {}});
        } else if (event->isSuccess()) {
            if (onEvent) {
                onEvent(event->value());
            }
        } else {
            reportError(event->errorInfo());
        }
    }

    void listenAnswered(const Bytes& reply) {
        std::string decodeError;
        const auto result = StandardMethodCodec::decodeEnvelope(reply, &decodeError);
        if (result && result->isSuccess()) {
            return;
        }
        MethodError error;
        if (!result) {
            error = {std::string(error_codes::kMalformedReply), decodeError, {}};
        } else if (result->isError()) {
            error = result->errorInfo();
        } else {
            // Neither success nor error: the call was left unhandled, so an error is made up for
            // onError to report.
            error = {
                std::string(error_codes::kNotImplemented), "no stream handler on channel " + channel, {}};
        }
        qCWarning(lcEngine) << "listen on channel" << channel.c_str() << "refused:" << error.code.c_str();
        // The host holds no stream for a refused listen: nothing to cancel there.
        stop(false);
        reportError(error);
    }
};

EventSink::EventSink(QPointer<BinaryMessenger> messenger, std::string channel)
    : m_messenger(std::move(messenger)), m_channel(std::move(channel)) {}

void EventSink::success(const EncodableValue& event) {
    send(StandardMethodCodec::encodeSuccessEnvelope(event));
}

void EventSink::error(const std::string& code, const std::string& message, const EncodableValue& details) {
    send(StandardMethodCodec::encodeErrorEnvelope(MethodError{code, message, details}));
}

void EventSink::endOfStream() {
    // Sent before closing, because send() drops whatever it gets once the sink is inactive.
    send({});
    close();
}

void EventSink::send(Bytes message) {
    if (!m_active || !m_messenger) {
        qCDebug(lcEngine) << "event on closed stream" << m_channel.c_str() << "dropped";
        return;
    }
    m_messenger->send(m_channel, std::move(message));
}

// Ends the current listening before taking over the other. In "sub = channel.listen(...)" on the
// same channel, the right side runs first: if the old handler had id 1, id 2 is registered by the
// time cancel() runs. Removing id 1 then fails, and the new stream is left alone.
EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

EventSubscription::~EventSubscription() {
    cancel();
}

void EventSubscription::cancel() {
    // Null in a default-made or moved-from subscription, whose destructor therefore cancels
    // nothing.
    if (m_state) {
        m_state->stop(true);
    }
}

bool EventSubscription::isActive() const {
    return m_state && m_state->active;
}

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(&messenger), m_name(std::move(name)) {}

void EventChannel::setStreamHandler(ListenHandler onListen, CancelHandler onCancel) {
    if (!m_messenger) {
        qCWarning(lcEngine) << "stream handler for channel" << m_name.c_str()
                            << "set after its messenger is gone";
        return;
    }
    if (!onListen) {
        m_messenger->setMessageHandler(m_name, nullptr);
        return;
    }
    struct Stream {
        ListenHandler onListen;
        CancelHandler onCancel;
        std::shared_ptr<EventSink> sink;

        // Also false after the host called endOfStream(), so onCancel does not run for a stream
        // the host ended itself.
        bool active() const { return sink && sink->isActive(); }
        // Needs a non-null sink, so callers check active() first. Closing comes before onCancel,
        // so events the host sends from there are dropped, even through its own copy of the sink.
        void cancel(const EncodableValue& arguments) {
            sink->close();
            sink.reset();
            if (onCancel) {
                onCancel(arguments);
            }
        }
    };
    // Shared, so copies of the handler work on the same stream.
    auto stream = std::make_shared<Stream>(Stream{std::move(onListen), std::move(onCancel), nullptr});
    m_messenger->setMessageHandler(
        m_name, [stream, messenger = m_messenger, channel = m_name](const Bytes& message, BinaryReply reply) {
            std::string decodeError;
            const auto call = StandardMethodCodec::decodeMethodCall(message, &decodeError);
            if (!call) {
                qCWarning(lcEngine) << "undecodable stream call on channel" << channel.c_str() << ":"
                                    << decodeError.c_str();
                reply.send(StandardMethodCodec::encodeErrorEnvelope(
                    MethodError{std::string(error_codes::kMalformedCall), decodeError, {}}));
                return;
            }
            if (call->method == kListenMethod) {
                if (stream->active()) {
                    // The replaced stream's onCancel gets a null value, not the arguments it was
                    // started with.
                    stream->cancel({});
                }
                // Made before onListen runs, which may therefore send events at once; they are
                // queued ahead of the answer to "listen".
                stream->sink = std::make_shared<EventSink>(messenger, channel);
                if (const auto refusal = stream->onListen(call->arguments, stream->sink)) {
                    stream->sink->close();
                    stream->sink.reset();
                    reply.send(StandardMethodCodec::encodeErrorEnvelope(*refusal));
                    return;
                }
                reply.send(StandardMethodCodec::encodeSuccessEnvelope({}));
            } else if (call->method == kCancelMethod) {
                // Can happen in normal use: the application cancels while the end of the stream is
                // still on its way to it.
                if (!stream->active()) {
                    reply.send(StandardMethodCodec::encodeErrorEnvelope(MethodError{
                        std::string(error_codes::kNoActiveStream), "no active stream to cancel", {}}));
                    return;
                }
                stream->cancel(call->arguments);
                reply.send(StandardMethodCodec::encodeSuccessEnvelope({}));
            } else {
                reply.send({});
            }
        });
}

EventSubscription EventChannel::listen(EncodableValue arguments, EventHandler onEvent, ErrorHandler onError,
                                       DoneHandler onDone) {
    auto state = std::make_shared<EventSubscription::State>(
        EventSubscription::State{m_messenger, m_name, std::move(arguments), std::move(onEvent),
                                 std::move(onError), std::move(onDone)});
    if (!m_messenger) {
        qCWarning(lcEngine) << "listen on channel" << m_name.c_str() << "after its messenger is gone";
        state->active = false;
        return EventSubscription(state);
    }
    // Weak, so the callbacks held by the messenger do not keep the state, and what onEvent
    // captured, alive after the subscription is gone.
    const std::weak_ptr<EventSubscription::State> weak = state;
    // Events may arrive before the answer to "listen": the handler must be in place first.
    state->handlerId = m_messenger->setMessageHandler(m_name, [weak](const Bytes& message, BinaryReply) {
        // The lock holds the state until deliver() returns, even if a callback destroys the
        // subscription.
        if (const auto alive = weak.lock(); alive && alive->active) {
            alive->deliver(message);
        }
    });
    m_messenger->send(m_name,
                      StandardMethodCodec::encodeMethodCall(MethodCall{kListenMethod, state->arguments}),
                      [weak](Bytes reply) {
                          // If the host ended the stream inside onListen, the end arrives first
                          // and clears active, so the answer that follows is ignored.
                          if (const auto alive = weak.lock(); alive && alive->active) {
                              alive->listenAnswered(reply);
                          }
                      });
    return EventSubscription(state);
}

} // namespace vantrel::engine
