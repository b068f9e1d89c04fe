#pragma once

#include <chrono>

#include <QNetworkAccessManager>

#include "cloud/http_connection.h"

namespace vantrel {

// The HTTP client of the drives: every request it makes ends when the server sends nothing for the
// silence limit (cloud_http::endWhenSilent), as the file bodies on connections of their own do, so no
// listing, name check, new folder, token or API call waits for a server that holds the connection.
class CloudNetworkAccessManager final : public QNetworkAccessManager {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudNetworkAccessManager)

public:
    explicit CloudNetworkAccessManager(std::chrono::milliseconds silenceLimit = HttpConnection::kSilenceLimit,
                                       QObject* parent = nullptr);

    // The limit of this client's requests; what a request on a connection of its own takes too.
    std::chrono::milliseconds silenceLimit() const { return m_silenceLimit; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    std::chrono::milliseconds m_silenceLimit;
};

// The silence limit of a drive's client, for its requests on connections of their own (file bodies);
// a client that is not one of the drives' takes the usual limit.
std::chrono::milliseconds cloudSilenceLimit(const QNetworkAccessManager& network);

} // namespace vantrel
