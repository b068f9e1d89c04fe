#include "cloud/http_connection.h"

#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include "cloud/http_answer_reader.h"

namespace vantrel {

namespace {

bool hasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n');
}

bool isSecure(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QByteArray> HttpConnection::requestHead(const QNetworkRequest& request, const QByteArray& verb,
                                                      std::optional<qint64> bodyLength) {
    const QUrl url = request.url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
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
    if (bodyLength) {
        head += "Content-Length: " + QByteArray::number(*bodyLength) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

HttpConnection::HttpConnection(const QUrl& url) {
    const bool secure = isSecure(url);
    const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure) {
        m_socket.connectToHostEncrypted(url.host(), port);
    } else {
        m_socket.connectToHost(url.host(), port);
    }
}

HttpConnection::~HttpConnection() {
    m_socket.abort();
}

bool HttpConnection::readInto(HttpAnswerReader& reader) {
    if (m_socket.bytesAvailable() > 0) {
        reader.feed(m_socket.readAll());
    }
    if (reader.state() == HttpAnswerReader::State::Reading && m_socket.state() == QAbstractSocket::UnconnectedState) {
        reader.finish();
    }
    return reader.state() == HttpAnswerReader::State::Reading;
}

QCoro::Task<bool> HttpConnection::waitForActivity() {
    const auto woke = co_await qCoro(&m_activity, &SocketActivity::happened, kSilenceLimit);
    co_return woke.has_value();
}

std::string HttpConnection::failureWithoutAnswer(const HttpAnswerReader& reader) const {
    if (reader.hasHead()) {
        return "The server's answer could not be read: " + reader.failure();
    }
    const QAbstractSocket::SocketError error = m_socket.error();
    // A connection that failed says why itself; one the server just closed does not.
    if (error != QAbstractSocket::UnknownSocketError && error != QAbstractSocket::RemoteHostClosedError) {
        return m_socket.errorString().toStdString();
    }
    return "The server closed the connection without an answer";
}

} // namespace vantrel
