#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_download.h"
#include "cloud/cloud_drive_provider.h"
#include "cloud/http_connection.h"

class QFile;
class QNetworkRequest;

namespace vantrel {

// What the server answered to an upload; no status when no answer came.
struct HttpUploadAnswer {
    std::optional<int> status;
    QByteArray body;
    QByteArray contentType;
    // Why no answer came, without the request's address, and its cause (a refused certificate by
    // what is wrong with it).
    std::string networkFailure;
    CloudFailure networkFailureKind = CloudFailure::other;
};

// Files to and from a server over one HttpConnection each, on the event loop. Qt's HTTP client passes
// bodies between the caller's thread and its network thread in small slices with a round trip each,
// which held a 1 GiB upload to a local server at a third to a half of curl's speed and a download
// below it. Here the file meets the socket in 1 MiB pieces with at most 4 MiB waiting in either
// direction, so memory stays bounded and the loop is never held for more than one piece.
// The request's address, its raw header fields and its Content-Type are sent as they are; a field
// holding a line break is refused. No redirect is followed. A connection silent for the silence limit
// (a minute unless given) ends with the server not answering.

// Sends an open file as the body of the request: `length` bytes from its position (the rest of the
// file when not given). `onProgress` hears the bytes that have left while the body is sent; an error
// it returns stops the upload and is the result, as is a file that cannot be read. Its stop ends the
// upload at once while some of the body is still to leave; after that the answer is awaited, since
// the server may keep the file anyway.
QCoro::Task<CloudResult<HttpUploadAnswer>> uploadFileBody(
    QNetworkRequest request, QByteArray verb, QFile& body, CloudProgress onProgress,
    std::chrono::milliseconds silenceLimit = HttpConnection::kSilenceLimit,
    std::optional<qint64> length = std::nullopt);

// GETs the request's resource into `target` through a ".part" file (see PartFile), with progress as
// the bytes are written and the answer's length when it is known; its stop ends the download at once.
// A redirect is not followed here: its target is in the outcome's `location`, for the caller to decide.
QCoro::Task<cloud_http::StreamedDownload> downloadToFile(
    QNetworkRequest request, std::string target, CloudProgress onProgress,
    std::chrono::milliseconds silenceLimit = HttpConnection::kSilenceLimit);

} // namespace vantrel
