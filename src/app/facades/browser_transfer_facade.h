#pragma once

#include <QObject>

namespace vantrel {

class AppState;

// What the views see of the browser transfer: its session, address and code, and the commands that start
// and stop it and open what a browser sent.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class BrowserTransferFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserTransferFacade)

public:
    explicit BrowserTransferFacade(AppState& state, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
