#pragma once

#include <optional>
#include <string>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_provider.h"

class QFile;
class QNetworkRequest;

namespace vantrel {

// What the server answered to an upload; no status when no answer came.
struct HttpUploadAnswer {
    std::optional<int> status;
    QByteArray body;
    QByteArray contentType;
    // Why no answer came, without the request's address.
    std::string networkFailure;
};

// Sends an open file as the body of one HTTP/1.1 request on a connection of its own, on the event loop.
// Qt's HTTP client hands an upload body from the caller's thread to its network thread in 16 KiB
// slices with a round trip each, which held a 1 GiB upload to a local server at a third to a half of
// curl's speed. Here the file goes to the socket in 1 MiB reads while at most 4 MiB wait to be sent,
// so memory stays bounded and the loop is never held for more than one read.
// The request's address, its raw header fields and its Content-Type are sent as they are; a field
// holding a line break is refused. No redirect is followed (a body read from a file is not sent
// twice); https certificates are checked as everywhere else. `onProgress` hears the bytes that have
// left while the body is sent; an error it returns stops the upload and is the result, as is a file
// that cannot be read. A connection silent for a minute ends with a network failure.
QCoro::Task<CloudResult<HttpUploadAnswer>> uploadFileBody(QNetworkRequest request, QByteArray verb, QFile& body,
                                                          CloudProgress onProgress);

} // namespace vantrel
