#include "web/unit/raw_http_client.h"

#include <algorithm>

#include <QHostAddress>

#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcoroabstractsocket.h>

namespace vantrel::test {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::optional<std::string> RawHttpReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t RawHttpReply::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [name](const auto& entry) { return equalsIgnoringCase(entry.first, name); }));
}

QCoro::Task<bool> RawHttpConnection::open() {
    if (!m_socket.bind(QHostAddress(QString::fromStdString(m_from)))) {
        co_return false;
    }
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    co_return co_await qCoro(m_socket).waitForConnected(std::chrono::milliseconds(5000));
}

void RawHttpConnection::send(std::string_view bytes) {
    m_socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Into the socket now, not at the next turn of the event loop: a test may hold the loop after.
    m_socket.flush();
}

QCoro::Task<RawHttpReply> RawHttpConnection::readReply(std::chrono::milliseconds timeout, bool headRequest) {
    RawHttpReply reply;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto remaining = [&deadline] {
        return std::max<std::chrono::milliseconds>(
            std::chrono::milliseconds(1),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    auto fill = [&]() -> QCoro::Task<bool> {
        if (m_socket.bytesAvailable() == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState ||
                !co_await qCoro(m_socket).waitForReadyRead(remaining())) {
                co_return false;
            }
        }
        m_buffer += m_socket.readAll();
        co_return true;
    };
    while (std::chrono::steady_clock::now() < deadline) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (!co_await fill()) {
                break;
            }
            continue;
        }
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> statusParts = lines.front().trimmed().split(' ');
        const int status = statusParts.size() > 1 ? statusParts[1].toInt() : 0;
        if (status >= 100 && status < 200) {
            m_buffer.remove(0, headEnd + 4);
            continue;
        }
        reply.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                reply.headers.emplace_back(line.left(colon).trimmed().toStdString(), line.mid(colon + 1).trimmed().toStdString());
            }
        }
        m_buffer.remove(0, headEnd + 4);
        const auto length = reply.header("Content-Length");
        const qsizetype wanted = headRequest ? 0 : (length ? std::stoll(*length) : -1);
        while (wanted < 0 || m_buffer.size() < wanted) {
            if (!co_await fill()) {
                break;
            }
        }
        const qsizetype taken = wanted < 0 ? m_buffer.size() : std::min(wanted, m_buffer.size());
        reply.body = m_buffer.left(taken).toStdString();
        m_buffer.remove(0, taken);
        break;
    }
    if (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0) {
        // An answer that closes its connection is followed by the close at once.
        co_await qCoro(m_socket).waitForDisconnected(std::chrono::milliseconds(reply.header("Connection") == "close" ? 2000 : 1));
    }
    reply.connectionClosed = m_socket.state() != QAbstractSocket::ConnectedState;
    co_return reply;
}

QCoro::Task<bool> RawHttpConnection::waitForClose(std::chrono::milliseconds timeout) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        co_return true;
    }
    co_return co_await qCoro(m_socket).waitForDisconnected(timeout);
}

void RawHttpConnection::close() {
    m_socket.abort();
}

QCoro::Task<RawHttpReply> rawRequest(std::uint16_t port, std::string method, std::string target,
                                     std::vector<std::pair<std::string, std::string>> headers, std::string body,
                                     std::string from) {
    RawHttpConnection connection(port, std::move(from));
    if (!co_await connection.open()) {
        co_return RawHttpReply{};
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
        hasLength = hasLength || equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding");
    }
    if (!hasLength && !body.empty()) {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    connection.send(request);
    co_return co_await connection.readReply(std::chrono::seconds(10), method == "HEAD");
}

} // namespace vantrel::test
