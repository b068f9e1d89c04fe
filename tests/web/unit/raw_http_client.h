#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

namespace vantrel::test {

// One HTTP answer as it came over the wire.
struct RawHttpReply {
    int status = 0; // 0: no answer
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool connectionClosed = false; // the server closed the connection after the answer (or instead of it)

    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// A plain TCP connection to 127.0.0.1 that sends whatever bytes a test gives, so that requests the
// usual clients never send (duplicate lengths, huge heads, bodies cut short) can be made. It comes
// from `from`, any loopback address, so that a test can play several hosts.
class RawHttpConnection {
public:
    explicit RawHttpConnection(std::uint16_t port, std::string from = "127.0.0.1")
        : m_port(port), m_from(std::move(from)) {}

    QCoro::Task<bool> open();
    // Written into the socket before it returns (as far as the socket takes it at once).
    void send(std::string_view bytes);
    // Reads one final answer (interim 1xx answers are skipped); `headRequest` for answers without a body.
    QCoro::Task<RawHttpReply> readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                        bool headRequest = false);
    // True when the server closed the connection within the time.
    QCoro::Task<bool> waitForClose(std::chrono::milliseconds timeout);
    // Whether the connection is closed by now, as far as the events handled so far tell.
    bool isClosed() const { return m_socket.state() != QAbstractSocket::ConnectedState; }
    void close();

private:
    std::uint16_t m_port;
    std::string m_from;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// A request with the given method, target, headers and body on a new connection; its answer.
QCoro::Task<RawHttpReply> rawRequest(std::uint16_t port, std::string method, std::string target,
                                     std::vector<std::pair<std::string, std::string>> headers = {},
                                     std::string body = {}, std::string from = "127.0.0.1");

} // namespace vantrel::test
