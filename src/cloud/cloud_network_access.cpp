/*
 * Puts a silence limit on the requests of a QNetworkAccessManager. Qt routes get, post and the
 * other calls through createRequest, so the one override covers them, and cloudSilenceLimit reads
 * the limit back from a reference to the base type.
 */
#include "cloud/cloud_network_access.h"

#include <QNetworkReply>

#include "cloud/cloud_http.h"

namespace vantrel {

CloudNetworkAccessManager::CloudNetworkAccessManager(std::chrono::milliseconds silenceLimit, QObject* parent)
    : QNetworkAccessManager(parent), m_silenceLimit(silenceLimit) {}

QNetworkReply* CloudNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                        QIODevice* outgoingData) {
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // The watch needs an existing reply, so the base class creates it first.
    cloud_http::endWhenSilent(reply, m_silenceLimit);
    return reply;
}

std::chrono::milliseconds cloudSilenceLimit(const QNetworkAccessManager& network) {
    const auto* bounded = qobject_cast<const CloudNetworkAccessManager*>(&network);
    return bounded ? bounded->silenceLimit() : HttpConnection::kSilenceLimit;
}

} // namespace vantrel
