#include "engine/binary_messenger.h"

#include <QCoreApplication>

#include "engine/engine_log.h"

namespace vantrel::engine {

struct BinaryReply::State {
    State(BinaryMessenger* sender, std::string channel, BinaryReplyCallback callback)
        : sender(sender), channel(std::move(channel)), callback(std::move(callback)) {}

    ~State() {
        if (!answered) {
            if (callback && sender) {
                qCWarning(lcEngine) << "message on channel" << channel.c_str()
                                    << "was dropped without an answer; answering empty";
            }
            answer({});
        }
    }

    void answer(Bytes reply) {
        answered = true;
        if (!callback) {
            return;
        }
        // Through the application object, not the sending end: the caller waits whether or not its
        // end still exists, and an event posted to an end is dropped with it. So every wait ends and no
        // waiting frame is kept for ever.
        QObject* context = QCoreApplication::instance();
        if (context == nullptr) {
            qCDebug(lcEngine) << "reply on channel" << channel.c_str() << "dropped: no event loop is left";
            return;
        }
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), reply = std::move(reply)]() mutable {
                callback(std::move(reply));
            },
            Qt::QueuedConnection);
    }

    QPointer<BinaryMessenger> sender;
    std::string channel;
    BinaryReplyCallback callback;
    bool answered = false;
    // Answered empty because the sending end closed; the other end's late answer is then expected.
    bool closedBySender = false;
};

BinaryReply::BinaryReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}

void BinaryReply::send(Bytes reply) const {
    if (m_state->closedBySender) {
        return;
    }
    if (m_state->answered) {
        qCWarning(lcEngine) << "second answer to a message on channel" << m_state->channel.c_str()
                            << "ignored";
        return;
    }
    m_state->answer(std::move(reply));
}

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() {
    // Calls still waiting for the other end end here with no answer, as if nobody handled them.
    for (const std::weak_ptr<BinaryReply::State>& pending : m_pendingReplies) {
        if (const auto state = pending.lock(); state && !state->answered) {
            state->closedBySender = true;
            state->answer({});
        }
    }
}

void BinaryMessenger::connectEnds(BinaryMessenger& first, BinaryMessenger& second) {
    first.m_peer = &second;
    second.m_peer = &first;
}

void BinaryMessenger::send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
    auto state = std::make_shared<BinaryReply::State>(this, channel, std::move(onReply));
    if (state->callback) {
        std::erase_if(m_pendingReplies, [](const std::weak_ptr<BinaryReply::State>& pending) {
            const auto alive = pending.lock();
            return !alive || alive->answered;
        });
        m_pendingReplies.push_back(state);
    }
    BinaryReply reply(std::move(state));
    if (!m_peer) {
        qCWarning(lcEngine) << "message on channel" << channel.c_str() << "sent while the other end is gone";
        reply.send({});
        return;
    }
    BinaryMessenger* peer = m_peer.data();
    QMetaObject::invokeMethod(
        peer,
        [peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            peer->deliver(channel, message, std::move(reply));
        },
        Qt::QueuedConnection);
}

BinaryMessenger::HandlerId BinaryMessenger::setMessageHandler(const std::string& channel,
                                                              BinaryMessageHandler handler) {
    if (!handler) {
        m_handlers.erase(channel);
        return 0;
    }
    const HandlerId id = m_nextHandlerId++;
    m_handlers.insert_or_assign(channel, Registration{id, std::move(handler)});
    return id;
}

bool BinaryMessenger::removeMessageHandler(const std::string& channel, HandlerId id) {
    const auto it = m_handlers.find(channel);
    if (it == m_handlers.end() || it->second.id != id) {
        return false;
    }
    m_handlers.erase(it);
    return true;
}

void BinaryMessenger::deliver(const std::string& channel, const Bytes& message, BinaryReply reply) {
    const auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        qCDebug(lcEngine) << "answering empty: no handler on channel" << channel.c_str();
        reply.send({});
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    const BinaryMessageHandler handler = it->second.handler;
    handler(message, std::move(reply));
}

} // namespace vantrel::engine
