#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>

#include "engine/encodable_value.h"

namespace vantrel::engine {

class BinaryMessenger;

// Receives the reply to a sent message: an empty reply means nobody handled the message.
using BinaryReplyCallback = std::function<void(Bytes reply)>;

// The receiving side's handle for answering one message. Copies share one answer: the first send()
// answers, later ones are ignored with a warning. When the last copy goes away unanswered, the message
// is answered empty, so a sender never waits for ever.
class BinaryReply {
public:
    void send(Bytes reply) const;

private:
    friend class BinaryMessenger;
    struct State;
    explicit BinaryReply(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

using BinaryMessageHandler = std::function<void(const Bytes& message, BinaryReply reply)>;

// One end of an engine's message link. A message sent on one end reaches the handler registered for
// that channel name on the other end; messages and replies travel through the Qt event loop (queued,
// in order), never from inside send(). Every reply callback runs exactly once, later: when the sending
// end is destroyed, the calls it still waits for are answered empty, and a reply callback runs even
// after its end is gone, so a callback holds what it needs (or guards it) itself.
class BinaryMessenger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BinaryMessenger)

public:
    using HandlerId = std::uint64_t;

    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Links two ends to each other.
    static void connectEnds(BinaryMessenger& first, BinaryMessenger& second);

    void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply = {});

    // Replaces the channel's handler (a null handler removes it) and returns the new registration's id.
    HandlerId setMessageHandler(const std::string& channel, BinaryMessageHandler handler);
    // Removes the channel's handler only while it is still the registration `id`; true if it was.
    bool removeMessageHandler(const std::string& channel, HandlerId id);

private:
    struct Registration {
        HandlerId id;
        BinaryMessageHandler handler;
    };

    void deliver(const std::string& channel, const Bytes& message, BinaryReply reply);

    QPointer<BinaryMessenger> m_peer;
    // Calls sent from this end that expect a reply, unanswered or not yet pruned.
    std::vector<std::weak_ptr<BinaryReply::State>> m_pendingReplies;
    std::unordered_map<std::string, Registration> m_handlers;
    HandlerId m_nextHandlerId = 1;
};

} // namespace vantrel::engine
