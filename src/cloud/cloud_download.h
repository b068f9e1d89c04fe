#pragma once

#include <optional>
#include <string>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_provider.h"

class QNetworkReply;

namespace vantrel::cloud_http {

// How a streamed download ended. Success: a status in 200..299 and no failure; the file is in place.
struct StreamedDownload {
    std::optional<int> status;         // nothing: no answer came
    QByteArray refusedBody;            // the (bounded) body of an answer outside 200..299
    std::optional<CloudError> failure; // the network, the disk or the progress callback ended it
};

// Writes a successful answer's body to `target` block by block as it arrives, through `target` +
// ".part", renamed when complete and removed on any failure, so nothing that looks finished is left
// behind. Progress gets the bytes written and the answer's length when it is known.
QCoro::Task<StreamedDownload> streamToFile(QNetworkReply* reply, std::string target, CloudProgress onProgress);

} // namespace vantrel::cloud_http
