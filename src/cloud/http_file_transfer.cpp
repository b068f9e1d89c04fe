/*
 * Streams file bodies between disk and a socket in bounded pieces. Both coroutines build the
 * request head before connecting, then run the same loop: feed what has arrived to an
 * HttpAnswerReader, act on stops and progress, and wait for the next activity. The upload fills
 * the socket from the file inside that loop, while the download writes to a PartFile from the
 * reader's callback. Once the loop ends, the reader's state decides between a network failure and
 * an HTTP status, which may be a refusal.
 */
#include "cloud/http_file_transfer.h"

#include <algorithm>

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrl>

#include "cloud/cloud_http.h"
#include "cloud/http_answer_reader.h"
#include "cloud/http_connection.h"

Q_LOGGING_CATEGORY(lcHttpFile, "vantrel.cloud.http")

namespace vantrel {

namespace {

// One read from the file or the socket; large enough that a gigabyte takes a thousand of them, small
// enough that one from a slow disk does not hold the loop.
constexpr qint64 kPieceBytes = 1 << 20;
// How much may wait in the socket, either way, before the loop stops feeding or reading it.
constexpr qint64 kQueuedBytes = 4 << 20;

CloudError silenceFailure(std::chrono::milliseconds limit) {
    qCWarning(lcHttpFile, "the server took and answered nothing for %lld ms", static_cast<long long>(limit.count()));
    return cloudError(CloudFailure::serverNotAnswering, "The server stopped answering");
}

} // namespace

// Local trouble (a bad header field, an unreadable file, a stop) comes back as the error, whereas
// a network failure comes back inside the answer with no status. The file is held by reference
// across the waits, so the caller must keep it open until the task ends.
QCoro::Task<CloudResult<HttpUploadAnswer>> uploadFileBody(QNetworkRequest request, QByteArray verb, QFile& body,
                                                          CloudProgress onProgress,
                                                          std::chrono::milliseconds silenceLimit,
                                                          std::optional<qint64> bodyLength) {
    // A file of 10 MiB standing at 4 MiB gives a length of 6 MiB when none is passed.
    const qint64 length = bodyLength.value_or(body.size() - body.pos());
    const std::optional<QByteArray> head = HttpConnection::requestHead(request, verb, length);
    if (!head) {
        qCWarning(lcHttpFile, "refused a request header field holding a line break");
        co_return cloudError("The upload request has an invalid header field");
    }
    HttpConnection connection(request.url(), silenceLimit);
    QSslSocket& socket = connection.socket();
    // The head is queued before the first piece of the body, and its bytes count in bytesToWrite()
    // as well.
    socket.write(*head);

    HttpAnswerReader reader(cloud_http::kMaxAnswerBytes);
    HttpUploadAnswer answer;
    qint64 queued = 0;
    qint64 reported = 0;
    // Once the whole body has left, the server may keep the file whatever happens here: a stop then
    // waits for the answer, which tells whether it did. Before that, a stop ends the upload at once.
    const auto bodyLeft = [&] {
        // Over TLS, bytes leave bytesToWrite() once encrypted but may still wait in
        // encryptedBytesToWrite(), so both must be empty.
        return queued == length && socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0;
    };
    // A stop can come while the loop is suspended on a quiet connection; the wake brings it round
    // to the check.
    onProgress.whenStopped(&socket, [&connection] { connection.wake(); });
    while (connection.readInto(reader)) {
        if (std::optional<CloudError> stop = onProgress.stopped(); stop && !bodyLeft()) {
            qCInfo(lcHttpFile, "an upload was stopped before all of its body had left");
            co_return *stop;
        }
        // An answer before the whole body (a refusal) ends the sending.
        while (!reader.hasHead() && queued < length && socket.bytesToWrite() < kQueuedBytes) {
            // The last read is cut to what remains: 2.5 MiB goes as 1, 1 and 0.5 MiB.
            const QByteArray piece = body.read(std::min(kPieceBytes, length - queued));
            // Bytes are still owed here, so an empty read means an error or a file that ended
            // before the promised length.
            if (piece.isEmpty()) {
                const std::string reason = body.errorString().toStdString();
                qCWarning(lcHttpFile, "reading the file to upload failed: %s", reason.c_str());
                co_return cloudError("Local file not readable: " + body.fileName().toStdString() + " (" + reason + ")");
            }
            socket.write(piece);
            queued += piece.size();
        }
        // The unsent head can make the difference negative: with 4 MiB queued and a 300-byte head,
        // nothing having left, it is -300 and becomes 0.
        const qint64 sent = std::clamp<qint64>(queued - socket.bytesToWrite(), 0, length);
        if (onProgress && sent > reported && sent < length) {
            reported = sent;
            if (std::optional<CloudError> stop = onProgress(sent, length)) {
                co_return *stop;
            }
        }
        if (!co_await connection.waitForActivity()) {
            const CloudError silence = silenceFailure(silenceLimit);
            answer.networkFailure = silence.message;
            answer.networkFailureKind = silence.kind;
            co_return answer;
        }
    }
    // The other way out of the loop is a readable answer; a refusal such as 404 is passed on as a
    // status, for the caller to judge.
    if (reader.state() == HttpAnswerReader::State::Failed) {
        answer.networkFailure = connection.failureWithoutAnswer(reader);
        answer.networkFailureKind = connection.failureKind();
        qCWarning(lcHttpFile, "upload got no usable answer: %s (%s)", answer.networkFailure.c_str(),
                  reader.failure().c_str());
        co_return answer;
    }
    answer.status = reader.status();
    answer.body = reader.body();
    answer.contentType = reader.header("Content-Type");
    co_return answer;
}

QCoro::Task<cloud_http::StreamedDownload> downloadToFile(QNetworkRequest request, std::string target,
                                                        CloudProgress onProgress,
                                                        std::chrono::milliseconds silenceLimit) {
    cloud_http::StreamedDownload outcome;
    const std::optional<QByteArray> head = HttpConnection::requestHead(request, "GET", std::nullopt);
    if (!head) {
        qCWarning(lcHttpFile, "refused a request header field holding a line break");
        outcome.failure = cloudError("The download request has an invalid header field");
        co_return outcome;
    }
    cloud_http::PartFile part(std::move(target));
    // The part file is opened before connecting, so an unusable target costs no request.
    if ((outcome.failure = part.open())) {
        co_return outcome;
    }
    HttpConnection connection(request.url(), silenceLimit);
    QSslSocket& socket = connection.socket();
    // Reading waits while the disk is slower than the network.
    socket.setReadBufferSize(kQueuedBytes);
    socket.write(*head);

    std::int64_t written = 0;
    bool writeFailed = false;
    // Returning false keeps the body of a refusal out of the file; it is taken from reader.body()
    // after the loop.
    HttpAnswerReader reader(cloud_http::kMaxRefusedBody, [&](int status, QByteArrayView bytes) {
        if (!cloud_http::isSuccess(status)) {
            return false;
        }
        // The flag stays set, so no later piece is written after a failed one, even within the
        // same readInto().
        writeFailed = writeFailed || !part.write(bytes);
        written += bytes.size();
        return true;
    });
    std::int64_t reported = 0;
    onProgress.whenStopped(&socket, [&connection] { connection.wake(); });
    // Progress for bytes written since the last report; an error from it stops the download.
    const auto report = [&]() -> std::optional<CloudError> {
        if (!onProgress || written == reported) {
            return std::nullopt;
        }
        reported = written;
        bool known = false;
        // A missing or unreadable Content-Length leaves known false, and progress is then given
        // without a total.
        const qint64 total = reader.header("Content-Length").toLongLong(&known);
        return onProgress(written, known ? std::optional<std::int64_t>(total) : std::nullopt);
    };
    // readInto() runs the callback, so the flag must be tested after it to catch a write that
    // failed in this turn.
    while (connection.readInto(reader) && !writeFailed) {
        if ((outcome.failure = report()) || (outcome.failure = onProgress.stopped())) {
            co_return outcome;
        }
        if (!co_await connection.waitForActivity()) {
            outcome.failure = silenceFailure(silenceLimit);
            co_return outcome;
        }
    }
    // This comes before the reader's state is looked at, since a failed write can leave the answer
    // half read.
    if (writeFailed) {
        outcome.status = reader.status();
        outcome.failure = part.complete();
        co_return outcome;
    }
    if (reader.state() == HttpAnswerReader::State::Failed) {
        const std::string failure = connection.failureWithoutAnswer(reader);
        qCWarning(lcHttpFile, "download got no usable answer: %s (%s)", failure.c_str(), reader.failure().c_str());
        outcome.failure = cloudError(connection.failureKind(), failure);
        co_return outcome;
    }
    outcome.status = reader.status();
    if (!cloud_http::isSuccess(reader.status())) {
        outcome.refusedBody = reader.body();
        outcome.location = reader.header("Location");
        part.discard();
        co_return outcome;
    }
    // Bytes that came with the end of the answer are not reported yet, as the loop ended before
    // its own report; a short file may be reported only here. An error still prevents the
    // completion below.
    if ((outcome.failure = report())) {
        co_return outcome;
    }
    outcome.failure = part.complete();
    co_return outcome;
}

} // namespace vantrel
