#pragma once

#include <QObject>

namespace vantrel {

class AppState;

// What the views see of conversations and peers: the contacts, their messages and link states, the local
// profile, and the commands that send, steer and delete transfers.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class ConversationsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationsFacade)

public:
    explicit ConversationsFacade(AppState& state, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
