#pragma once

#include <QObject>

namespace vantrel {

class AppState;

// What the views see of the cloud drives: accounts, folder listings, the transfer queue, and the commands
// that sign in, browse, upload and download.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class CloudFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudFacade)

public:
    explicit CloudFacade(AppState& state, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
