#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The tests' own names: the application has an HttpResponse of its own, and one program holding two
// types of one name keeps only one of their inline functions.
namespace vantrel::test {

// One HTTP request as the test server read it; header names are lower case.
struct HttpRequest {
    QByteArray method;
    QByteArray path; // without the query
    QByteArray query; // after the "?", still encoded
    std::map<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? QByteArray() : found->second;
    }
};

struct HttpResponse {
    // How much of the answer goes out: all of it, only its head (the body never comes), nothing (a
    // server that took the request and stalls), or all of it once the test releases it (releaseHeld).
    enum class Delivery { whole, headOnly, nothing, held };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers = {}; // more header fields, in their order
    Delivery delivery = Delivery::whole;
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) for one test: every request with a Content-Length body
// goes to the handler, whose answer is sent back on the same connection (kept alive).
class LocalHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LocalHttpServer(Handler handler) : m_handler(std::move(handler)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++m_closedConnections;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    if (socket->property(kStalled).toBool()) {
                        return;
                    }
                    *buffer += socket->readAll();
                    serve(*socket, *buffer);
                });
            }
        });
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // Requests whose body the server stops taking once their head is in, when `stall` says so (a server
    // that holds an upload): that connection is never read again, so the sender's buffers fill.
    void stallBodiesOf(std::function<bool(const HttpRequest& head)> stall) { m_stall = std::move(stall); }
    const std::vector<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Connections the client has closed so far.
    int closedConnections() const { return m_closedConnections; }
    // Sends the answers held so far on the connections that are still open.
    void releaseHeld() {
        for (auto& [socket, answer] : std::exchange(m_held, {})) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(answer);
            }
        }
    }
    // Takes the stalled bodies again, from where each stopped.
    void releaseStalled() {
        m_stall = nullptr;
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
            if (socket->property(kStalled).toBool()) {
                socket->setProperty(kStalled, false);
                socket->setReadBufferSize(0);
                Q_EMIT socket->readyRead();
            }
        }
    }

private:
    void serve(QTcpSocket& socket, QByteArray& buffer) {
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            HttpRequest request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
            request.method = requestLine.value(0);
            const QByteArray target = requestLine.value(1);
            request.path = target.split('?').front();
            request.query = target.mid(request.path.size() + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) {
                    request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
                }
            }
            const qsizetype length = request.header("content-length").toLongLong();
            if (buffer.size() < headerEnd + 4 + length) {
                if (m_stall && m_stall(request)) {
                    socket.setProperty(kStalled, true);
                    socket.setReadBufferSize(1);
                }
                return;
            }
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            const HttpResponse response = m_handler(request);
            m_requests.push_back(std::move(request));
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) +
                              " X\r\nContent-Type: " + response.contentType +
                              "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            for (const auto& [name, value] : response.headers) {
                head += name + ": " + value + "\r\n";
            }
            if (response.delivery == HttpResponse::Delivery::headOnly) {
                socket.write(head + "\r\n");
            } else if (response.delivery == HttpResponse::Delivery::whole) {
                socket.write(head + "\r\n" + response.body);
            } else if (response.delivery == HttpResponse::Delivery::held) {
                m_held.emplace_back(&socket, head + "\r\n" + response.body);
            }
        }
    }

    static constexpr char kStalled[] = "stalled";

    Handler m_handler;
    std::function<bool(const HttpRequest&)> m_stall;
    QTcpServer m_server;
    std::vector<HttpRequest> m_requests;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    int m_closedConnections = 0;
};

} // namespace vantrel::test
