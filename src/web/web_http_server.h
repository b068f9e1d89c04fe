#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <set>

#include <QObject>

#include "web/web_connection_table.h"

class QSocketNotifier;
class QTimer;

struct MHD_Daemon;
struct MHD_Connection;

namespace vantrel {

// The HTTP server of the browser transfer. It speaks HTTP/1.1 itself (bounds, keep-alive, Expect,
// timeouts) and hands each request's head, and then its body in pieces, to one handler; it runs on
// the Qt event loop of the thread that made it, without threads of its own.

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequestHead {
    std::string method;
    std::string target; // as sent: the path, still percent-encoded, and the query
    std::vector<HttpHeader> headers;
    std::string remoteAddress; // dotted IPv4; empty when the connection names none

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// An open file whose first `length` bytes form a response body. Owns the descriptor.
class HttpFileBody {
public:
    HttpFileBody() = default;
    HttpFileBody(int fd, std::int64_t length) : m_fd(fd), m_length(length) {}
    HttpFileBody(HttpFileBody&& other) noexcept;
    HttpFileBody& operator=(HttpFileBody&& other) noexcept;
    HttpFileBody(const HttpFileBody&) = delete;
    HttpFileBody& operator=(const HttpFileBody&) = delete;
    ~HttpFileBody();

    // Opens `path` for reading (links followed, as the user chose the file); an empty body when it
    // cannot be opened or is not a regular file.
    static HttpFileBody open(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    std::int64_t length() const { return m_length; }
    // Hands the descriptor over; the body is empty afterwards.
    int release();

private:
    int m_fd = -1;
    std::int64_t m_length = 0;
};

// A response body made while it is sent, of a length known before the first byte. The server asks
// for the next bytes whenever the connection can take more, so the memory it holds stays bounded.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    virtual std::uint64_t length() const = 0;
    // The next bytes into `out`, at most `capacity`: how many, or nothing when the body cannot be
    // completed (the connection is then closed, short of its Content-Length, so no client takes it
    // for whole).
    virtual std::optional<std::size_t> read(char* out, std::size_t capacity) = 0;
};

struct HttpResponse {
    int status = 200;
    std::vector<HttpHeader> headers; // Content-Length is the server's
    std::string body;
    HttpFileBody file;                 // when open, the body comes from this file instead
    std::unique_ptr<HttpBodySource> source; // when set, the body comes from this source instead
    bool closeConnection = false;      // close after this answer
    std::function<void()> whenDone;    // runs once the exchange is over, however it ended
};

// Receives a request body as it arrives. Destroyed without finish(): the body never arrived whole
// (cut, timed out, the server stopped), and whatever it stored must go.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    virtual void append(std::string_view chunk) = 0;
    // The whole body arrived: the answer to the request.
    virtual HttpResponse finish() = 0;
};

namespace detail {
struct PendingAnswer;
}

// Answers one request, now or later; only the first answer counts.
class HttpResponder {
public:
    explicit HttpResponder(std::shared_ptr<detail::PendingAnswer> pending) : m_pending(std::move(pending)) {}
    void respond(HttpResponse response) const;
    // False once the connection is gone: an answer would go nowhere.
    bool isOpen() const;

private:
    std::shared_ptr<detail::PendingAnswer> m_pending;
};

class HttpRequestHandler {
public:
    virtual ~HttpRequestHandler() = default;
    // A request's head arrived (the server's own bounds passed). Answer through `responder`, at once or
    // later; or return a sink for the body, whose finish() gives the answer.
    virtual std::unique_ptr<HttpBodySink> handleRequest(const HttpRequestHead& head, HttpResponder responder) = 0;
};

struct HttpServerLimits {
    std::size_t maxHeadBytes = 16 * 1024;  // request line and headers; a browser needs a few KiB
    // Connections kept at once; a newcomer beyond them makes one of the address holding most give way.
    unsigned maxConnections = 64;
    // From one address: a browser opens at most 6 to one host, so two browsers on one machine fit with
    // room to spare, and no single host can hold more than a quarter of the server.
    unsigned maxConnectionsPerAddress = 16;
    // A request head is due this long after its connection opened, or after the exchange before it
    // ended: a browser sends it at once, and bytes that trickle in do not extend it.
    std::chrono::milliseconds headTimeout{std::chrono::seconds(15)};
    std::chrono::seconds idleTimeout{60};  // a connection (or a body) without a byte for this long closes
};

class WebHttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebHttpServer)

public:
    // Listens on `address` (dotted IPv4) and `port` (0: a port the system picks), without SO_REUSEPORT.
    // Nothing when the socket cannot be bound. The handler must outlive the server.
    static std::unique_ptr<WebHttpServer> listen(const std::string& address, std::uint16_t port,
                                                 HttpRequestHandler& handler, HttpServerLimits limits = {});
    // Closes every connection; sinks of unfinished bodies are dropped.
    ~WebHttpServer() override;

    std::uint16_t port() const { return m_port; }

private:
    WebHttpServer(HttpRequestHandler& handler, HttpServerLimits limits);
    bool start(const std::string& address, std::uint16_t port);
    void runDaemon();
    void scheduleRun();

    void resume(detail::PendingAnswer& pending);
    void connectionOpened(MHD_Connection* connection, std::string address);
    void closeOverdueHeads();
    void armHeadDeadline();
    // Closes the connection under the daemon, which notices it in its next run.
    void shutDown(WebConnectionTable::Key connection, const char* reason);

    friend struct detail::PendingAnswer;
    friend struct ServerCallbacks;

    HttpRequestHandler& m_handler;
    HttpServerLimits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    std::uint16_t m_port = 0;
    QSocketNotifier* m_readiness = nullptr; // the daemon's epoll descriptor
    QTimer* m_nextRun = nullptr;            // the daemon's own timeouts, and work it left for later
    QTimer* m_headDeadline = nullptr;       // the earliest request head due
    WebConnectionTable m_connections;
    std::set<detail::PendingAnswer*> m_suspended;
    bool m_connectionClosed = false;
};

} // namespace vantrel
