/*
 * Keeps the first stop reason and stores it before signalling, so slots can read it.
 */
#include "cloud/cloud_transfer_stop.h"

#include <utility>

namespace vantrel {

void CloudTransferStop::request(CloudError reason) {
    if (m_reason) {
        return;
    }
    m_reason = std::move(reason);
    Q_EMIT requested();
}

} // namespace vantrel
