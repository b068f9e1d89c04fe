/*
 * Sends a file as the body of a single HTTP/1.1 request and collects the server's answer.
 * requestHead() turns the request into text, which goes to the socket ahead of the file's pieces.
 * From then on one loop reads the answer, tops up the socket, reports progress and sleeps until
 * SocketActivity signals or the silence limit passes. Header, file and progress errors are
 * returned as errors; connection trouble is described in the answer, whose status then stays
 * empty.
 */
#include "cloud/http_file_upload.h"

#include <algorithm>
#include <chrono>

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include "cloud/cloud_http.h"
#include "cloud/http_answer_reader.h"
#include "cloud/socket_activity.h"

Q_LOGGING_CATEGORY(lcHttpUpload, "vantrel.cloud.upload")

namespace vantrel {

namespace {

// One read from the file; large enough that a gigabyte takes a thousand reads, small enough that a
// read from a slow disk does not hold the loop.
constexpr qint64 kReadBytes = 1 << 20;
// How much may wait in the socket before the next read.
constexpr qint64 kQueuedBytes = 4 << 20;
// A connection that neither takes bytes nor answers for this long has stalled.
constexpr std::chrono::milliseconds kSilenceLimit{60'000};

// A carriage return or line feed ends a header field, so text holding one would spill over into
// further fields.
bool hasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n');
}

// The request line and header fields, or nothing when a field would split the head.
std::optional<QByteArray> requestHead(const QNetworkRequest& request, const QByteArray& verb, qint64 length) {
    // authority() would put a user name and password into the Host field, so they are removed
    // first; it keeps an explicit port, which Host needs.
    const QUrl url = request.url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    // A request line needs a target: an address without a path asks for "/", and one with only the
    // query a=1 asks for "/?a=1".
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray head = verb + " " + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        if (hasLineBreak(name) || hasLineBreak(value)) {
            return std::nullopt;
        }
        head += name + ": " + value + "\r\n";
    }
    const QByteArray contentType = request.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (hasLineBreak(contentType)) {
        return std::nullopt;
    }
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    // The length fixes how many bytes must follow the blank line. Closing after the answer fits a
    // socket that serves one request.
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

} // namespace

// The file should stand at its start: the length is its full size, but reading begins at the
// current position, and running out early ends the upload as unreadable.
QCoro::Task<CloudResult<HttpUploadAnswer>> uploadFileBody(QNetworkRequest request, QByteArray verb, QFile& body,
                                                          CloudProgress onProgress) {
    const qint64 length = body.size();
    const std::optional<QByteArray> head = requestHead(request, verb, length);
    if (!head) {
        qCWarning(lcHttpUpload, "refused a request header field holding a line break");
        co_return cloudError("The upload request has an invalid header field");
    }
    const QUrl url = request.url();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A port given in the address wins; otherwise it is 443 for https and 80 for anything else.
    const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
    QSslSocket socket;
    // It watches the socket from before the connection starts, and being declared after the socket
    // it is destroyed first.
    SocketActivity activity(socket);
    if (secure) {
        socket.connectToHostEncrypted(url.host(), port);
    } else {
        socket.connectToHost(url.host(), port);
    }
    // Written before the connection is up: the socket keeps it until it can send.
    socket.write(*head);

    HttpAnswerReader reader(cloud_http::kMaxAnswerBytes);
    HttpUploadAnswer answer;
    qint64 queued = 0;
    qint64 reported = 0;
    for (;;) {
        // Waiting bytes are fed before the connection state is checked, because a server may send
        // its answer and close at once; finishing first would lose the end of that answer.
        if (socket.bytesAvailable() > 0) {
            reader.feed(socket.readAll());
        }
        if (reader.state() == HttpAnswerReader::State::Reading && socket.state() == QAbstractSocket::UnconnectedState) {
            reader.finish();
        }
        if (reader.state() != HttpAnswerReader::State::Reading) {
            break;
        }
        // An answer before the whole body (a refusal) ends the sending.
        while (!reader.hasHead() && queued < length && socket.bytesToWrite() < kQueuedBytes) {
            const QByteArray piece = body.read(std::min(kReadBytes, length - queued));
            // The loop runs only while bytes are owed, so nothing read means a failure or a file
            // that shrank since its size was taken.
            if (piece.isEmpty()) {
                const std::string reason = body.errorString().toStdString();
                qCWarning(lcHttpUpload, "reading the file to upload failed: %s", reason.c_str());
                // The promised length can no longer be met, so the connection is dropped with
                // whatever is still queued.
                socket.abort();
                co_return cloudError("Local file not readable: " + body.fileName().toStdString() + " (" + reason + ")");
            }
            socket.write(piece);
            queued += piece.size();
        }
        // bytesToWrite() includes the head, so early on the difference can fall below zero. With 3
        // MiB queued and 1 MiB waiting, 2 MiB count as sent.
        const qint64 sent = std::clamp<qint64>(queued - socket.bytesToWrite(), 0, length);
        // Progress only grows, and the full length is not reported here: the end of the upload is
        // known from the answer.
        if (onProgress && sent > reported && sent < length) {
            reported = sent;
            if (std::optional<CloudError> stop = onProgress(sent, length)) {
                socket.abort();
                co_return *stop;
            }
        }
        // The limit starts anew with each wait, so it bounds silence and not the whole upload; an
        // hour-long transfer passes if something happens within each minute.
        const auto woke = co_await qCoro(&activity, &SocketActivity::happened, kSilenceLimit);
        if (!woke) {
            qCWarning(lcHttpUpload, "the server took and answered nothing for %lld s",
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSilenceLimit).count()));
            socket.abort();
            answer.networkFailure = "The server stopped answering";
            co_return answer;
        }
    }
    // Error and text are read before abort(), so closing the socket cannot alter the reason that
    // is reported.
    const QAbstractSocket::SocketError socketError = socket.error();
    const std::string socketFailure = socket.errorString().toStdString();
    socket.abort();
    if (reader.state() == HttpAnswerReader::State::Failed && !reader.hasHead()) {
        // A connection that failed before any answer says why itself; one the server just closed does not.
        answer.networkFailure = socketError != QAbstractSocket::UnknownSocketError &&
                                        socketError != QAbstractSocket::RemoteHostClosedError
                                    ? socketFailure
                                    : "The server closed the connection without an answer";
        qCWarning(lcHttpUpload, "upload got no answer: %s (%s)", answer.networkFailure.c_str(), reader.failure().c_str());
        co_return answer;
    }
    // Here the head did arrive, so the connection worked and the fault lies in the rest of the
    // answer.
    if (reader.state() == HttpAnswerReader::State::Failed) {
        answer.networkFailure = "The server's answer could not be read: " + reader.failure();
        qCWarning(lcHttpUpload, "%s", answer.networkFailure.c_str());
        co_return answer;
    }
    answer.status = reader.status();
    answer.body = reader.body();
    answer.contentType = reader.header("Content-Type");
    co_return answer;
}

} // namespace vantrel
