#include "cloud/cloud_progress.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>

#include "cloud/cloud_transfer_stop.h"

namespace vantrel {

std::optional<CloudError> CloudProgress::stopped() const {
    return m_stop ? m_stop->reason() : std::nullopt;
}

void CloudProgress::whenStopped(QObject* context, std::function<void()> onStop) const {
    if (!m_stop) {
        return;
    }
    // Queued, so the transfer never ends inside the caller's own stop (its records are still being
    // changed there) nor inside the transfer's own signal handling.
    if (m_stop->reason()) {
        QMetaObject::invokeMethod(context, std::move(onStop), Qt::QueuedConnection);
        return;
    }
    QObject::connect(m_stop.get(), &CloudTransferStop::requested, context, std::move(onStop), Qt::QueuedConnection);
}

void CloudProgress::endWhenStopped(QNetworkReply* reply) const {
    if (stopped()) {
        // Before its first event: nothing of the request goes out.
        reply->abort();
        return;
    }
    whenStopped(reply, [reply] { reply->abort(); });
}

} // namespace vantrel
