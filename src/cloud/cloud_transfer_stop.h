#pragma once

#include <optional>

#include <QObject>

#include "cloud/cloud_result.h"

namespace vantrel {

// How the one who started a transfer ends it at once: a wait of the transfer (a name check, a body
// going out or coming in) ends at the stop instead of at the transfer's next progress report, which
// may never come while a server holds the connection. Asked once; the first reason stays.
class CloudTransferStop final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudTransferStop)

public:
    CloudTransferStop() = default;

    void request(CloudError reason);
    // Why the transfer was stopped, once it was.
    const std::optional<CloudError>& reason() const { return m_reason; }

Q_SIGNALS:
    void requested();

private:
    std::optional<CloudError> m_reason;
};

} // namespace vantrel
