/*
 * Carries one HTTP/1.1 exchange over its own socket. requestHead() builds the head, the
 * constructor starts connecting, and a driver alternates waitForActivity() with readInto(), which
 * moves arrived bytes into an HttpAnswerReader. Once the socket is down, readInto() also reports
 * whether the end was orderly, and that decides if a body without a stated length is complete. The
 * verdict needs TcpEndWatch, whose duplicate descriptor can still be queried after Qt has closed
 * its own.
 */
#include "cloud/http_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include "cloud/cloud_http.h"
#include "cloud/http_answer_reader.h"

Q_LOGGING_CATEGORY(lcHttpConnection, "vantrel.cloud.connection")

namespace vantrel {

namespace {

bool hasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n');
}

bool isSecure(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

TcpEndWatch::~TcpEndWatch() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool TcpEndWatch::watch(qintptr descriptor) {
    // A repeated call keeps the first duplicate and reports success, so no descriptor is lost.
    if (m_descriptor >= 0 || descriptor < 0) {
        return m_descriptor >= 0;
    }
    // The duplicate refers to the same connection, and close-on-exec keeps a started program from
    // inheriting it. A failed call stores -1, the same as never watched.
    m_descriptor = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
    return m_descriptor >= 0;
}

bool TcpEndWatch::endedInOrder() const {
    if (m_descriptor < 0) {
        return false;
    }
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return false;
    }
    // This descriptor keeps our side open, so a server's orderly close leaves the connection waiting
    // for our close; a reset has closed it already.
    return info.tcpi_state == TCP_CLOSE_WAIT;
}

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
    // A length of 0 still writes the field; it is left out when no length is given.
    if (bodyLength) {
        head += "Content-Length: " + QByteArray::number(*bodyLength) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

HttpConnection::HttpConnection(const QUrl& url, std::chrono::milliseconds silenceLimit) : m_silenceLimit(silenceLimit) {
    // Connected before the connection starts, and run as soon as it is up, because the descriptor
    // must be duplicated while Qt still holds it.
    QObject::connect(&m_socket, &QAbstractSocket::connected, &m_activity, [this] {
        if (!m_end.watch(m_socket.socketDescriptor())) {
            qCWarning(lcHttpConnection,
                      "the connection's end cannot be watched: an answer framed by it will fail");
        }
    });
    const bool secure = isSecure(url);
    const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure) {
        m_socket.connectToHostEncrypted(url.host(), port);
    } else {
        m_socket.connectToHost(url.host(), port);
    }
}

HttpConnection::~HttpConnection() {
    // Aborts while the other members still exist, so signals emitted by the abort do not meet
    // destroyed ones.
    m_socket.abort();
}

bool HttpConnection::readInto(HttpAnswerReader& reader) {
    // Reading comes before the state check because the last bytes can arrive together with the
    // close; finishing first would end the answer without them.
    if (m_socket.bytesAvailable() > 0) {
        reader.feed(m_socket.readAll());
    }
    if (reader.state() == HttpAnswerReader::State::Reading && m_socket.state() == QAbstractSocket::UnconnectedState) {
        reader.finish(endedInOrder() ? HttpAnswerReader::ConnectionEnd::Orderly
                                     : HttpAnswerReader::ConnectionEnd::Broken);
    }
    return reader.state() == HttpAnswerReader::State::Reading;
}

bool HttpConnection::endedInOrder() const {
    // Both tests are needed: Qt's error excludes failures such as a refused handshake, and the
    // kernel's state excludes a reset.
    return m_socket.error() == QAbstractSocket::RemoteHostClosedError && m_end.endedInOrder();
}

OwnedTask<bool> HttpConnection::waitForActivity() {
    // The limit starts anew with each wait, so it bounds one silence and not the whole exchange. A
    // timeout gives an empty result.
    const auto woke = co_await qCoro(&m_activity, &SocketActivity::happened, m_silenceLimit);
    co_return woke.has_value();
}

void HttpConnection::wake() {
    // This is the signal the wait listens for, so waitForActivity() returns true as if the socket
    // had moved.
    Q_EMIT m_activity.happened();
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

CloudFailure HttpConnection::failureKind() const {
    if (m_socket.error() == QAbstractSocket::SslHandshakeFailedError) {
        return cloud_http::tlsFailureKind(m_socket.sslHandshakeErrors());
    }
    return CloudFailure::other;
}

} // namespace vantrel
