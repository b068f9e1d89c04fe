#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_result.h"

namespace vantrel::engine {

// The host's side of one listening: sends events to the application end. After the application
// cancels, after endOfStream(), or once the listen handler refused, it is closed and drops what it
// is given, so a host may keep it longer than the stream lasts.
class EventSink {
public:
    EventSink(QPointer<BinaryMessenger> messenger, std::string channel);

    void success(const EncodableValue& event);
    void error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
    void endOfStream();

    bool isActive() const { return m_active; }

private:
    friend class EventChannel;
    void send(Bytes message);
    void close() { m_active = false; }

    QPointer<BinaryMessenger> m_messenger;
    std::string m_channel;
    bool m_active = true;
};

// The application's side of one listening. cancel() (and the destructor) ends it: nothing is delivered
// afterwards, and the host is told with a "cancel" call unless a newer listening on the same channel
// has taken the channel over (then the host's stream is the newer one's).
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&& other) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    ~EventSubscription();

    void cancel();
    // False after cancel(), end of stream, or a refused listen.
    bool isActive() const;

private:
    friend class EventChannel;
    struct State;
    explicit EventSubscription(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

// A stream of events on one named channel, in the standard wire form: the application calls "listen"
// and "cancel" as method calls on the channel; the host sends each event as a message on the same
// channel: a success envelope is an event, an error envelope an error, an empty message the end.
class EventChannel {
public:
    // Host side. Returning an error refuses the listening (the application's onError gets it).
    using ListenHandler = std::function<std::optional<MethodError>(const EncodableValue& arguments,
                                                                   std::shared_ptr<EventSink> events)>;
    using CancelHandler = std::function<void(const EncodableValue& arguments)>;
    // Application side.
    using EventHandler = std::function<void(const EncodableValue& event)>;
    using ErrorHandler = std::function<void(const MethodError& error)>;
    using DoneHandler = std::function<void()>;

    EventChannel(BinaryMessenger& messenger, std::string name);

    // A second "listen" while a stream is active cancels the first one (onCancel) before onListen.
    // A null onListen removes the handler.
    void setStreamHandler(ListenHandler onListen, CancelHandler onCancel = {});

    // One listening per channel name at a time: a new one takes the channel over. A refused listen
    // (or a channel nobody serves: error "not_implemented") ends the subscription through onError.
    [[nodiscard]] EventSubscription listen(EncodableValue arguments, EventHandler onEvent,
                                           ErrorHandler onError = {}, DoneHandler onDone = {});

private:
    QPointer<BinaryMessenger> m_messenger;
    std::string m_name;
};

} // namespace vantrel::engine
