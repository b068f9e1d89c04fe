// All of the libmicrohttpd glue lives in this file.
#include "web/web_http_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "web/web_request_rules.h"

Q_LOGGING_CATEGORY(lcWebHttp, "vantrel.web.http")

namespace vantrel {

namespace {

// Each connection's memory: headers, and the read buffer that body pieces arrive in. Large enough for
// few, large reads of an upload; 64 connections take at most 16 MiB.
constexpr std::size_t kConnectionMemory = 256 * 1024;
// The most a body source is asked for at a time.
constexpr std::size_t kSourceBlockBytes = 64 * 1024;

// The four-iterator form makes texts of different length unequal instead of reading past the
// shorter one. The casts are needed because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Used for refused heads. It closes the connection, since after a head that is too large or
// ambiguous the start of a next request cannot be relied on.
HttpResponse plainResponse(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    response.body = std::move(body);
    response.closeConnection = true;
    return response;
}

} // namespace

namespace detail {

// The answer slot of one request, shared by its exchange and the handler's responder.
struct PendingAnswer {
    WebHttpServer* server = nullptr; // none once the connection is gone
    MHD_Connection* connection = nullptr;
    // Holds the first answer given; deliver drops a later one.
    std::optional<HttpResponse> answer;
    // Set while the connection is suspended in the daemon, so that deliver knows whether it has to
    // wake it.
    bool suspended = false;

    void deliver(HttpResponse response) {
        if (server == nullptr || answer) {
            return;
        }
        answer = std::move(response);
        // An answer given while the handler is still being called finds this false and is queued
        // by access itself. Only a later one has to resume the connection.
        if (suspended) {
            server->resume(*this);
        }
    }
};

} // namespace detail

void HttpResponder::respond(HttpResponse response) const {
    m_pending->deliver(std::move(response));
}

bool HttpResponder::isOpen() const {
    return m_pending->server != nullptr;
}

// The first match wins when a header occurs more than once.
std::optional<std::string> HttpRequestHead::header(std::string_view name) const {
    for (const HttpHeader& entry : headers) {
        if (equalsIgnoringCase(entry.name, name)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Leaving -1 behind makes sure that only one object closes the descriptor.
HttpFileBody::HttpFileBody(HttpFileBody&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_length(std::exchange(other.m_length, 0)) {}

HttpFileBody& HttpFileBody::operator=(HttpFileBody&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten without being closed.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

HttpFileBody::~HttpFileBody() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

HttpFileBody HttpFileBody::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the length belongs to the very file that
    // was opened even if the path is replaced meanwhile. Directories and devices are refused.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {};
    }
    return HttpFileBody(fd, status.st_size);
}

int HttpFileBody::release() {
    // The length is lost with the descriptor, so a caller that needs it must read it first. From
    // here on the caller has to close the descriptor.
    m_length = 0;
    return std::exchange(m_fd, -1);
}

// One request on one connection, from its request line to its end (the daemon's request context).
struct WebHttpServerExchange {
    std::string target;
    // Tells the first call of access, which brings the head, from the later ones for the body and
    // its end.
    bool headSeen = false;
    bool responseQueued = false;
    std::shared_ptr<detail::PendingAnswer> pending = std::make_shared<detail::PendingAnswer>();
    std::unique_ptr<HttpBodySink> sink;
    std::function<void()> whenDone;

    ~WebHttpServerExchange() {
        // Cleared before anything else is torn down, so a responder used from the sink's
        // destructor or from whenDone finds the request closed. The responder may outlive this
        // object, as it shares `pending`.
        pending->server = nullptr;
        sink.reset();
        // Runs however the request ended, whether the answer was sent in full or cut short.
        if (whenDone) {
            whenDone();
        }
    }
};

// The daemon's callbacks, with access to the server's insides.
struct ServerCallbacks {
    using Exchange = WebHttpServerExchange;

    static void* startRequest(void* cls, const char* uri, MHD_Connection* connection) {
        // The returned pointer becomes the daemon's request context: access receives it on each
        // call, and endRequest deletes it.
        auto* exchange = new Exchange;
        exchange->target = uri == nullptr ? std::string() : std::string(uri);
        exchange->pending->server = static_cast<WebHttpServer*>(cls);
        exchange->pending->connection = connection;
        return exchange;
    }

    static void endRequest(void* cls, MHD_Connection* connection, void** requestContext,
                           MHD_RequestTerminationCode code) {
        auto* server = static_cast<WebHttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestContext);
        *requestContext = nullptr;
        if (exchange == nullptr) {
            return;
        }
        // A client that goes away is ordinary and not logged as an early end.
        if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK && code != MHD_REQUEST_TERMINATED_CLIENT_ABORT) {
            qCInfo(lcWebHttp) << "request" << loggableTarget(exchange->target).c_str() << "ended early, reason" << code;
        }
        // The set holds plain pointers, so the entry has to go before the exchange that keeps its
        // target alive.
        server->m_suspended.erase(exchange->pending.get());
        delete exchange;
        // A connection kept alive owes the next head; one that is closing leaves the table right after.
        server->m_connections.exchangeEnded(connection, std::chrono::steady_clock::now());
        server->armHeadDeadline();
    }

    static MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
        static_cast<std::vector<HttpHeader>*>(cls)->push_back({key == nullptr ? "" : key, value == nullptr ? "" : value});
        return MHD_YES;
    }

    static std::string remoteAddress(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        // The server binds to IPv4 only; an address of another family reads as empty text.
        if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) {
            return {};
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
        return inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr ? std::string() : text;
    }

    // The server's own bounds on a head; the refusal when one is broken.
    static std::optional<HttpResponse> checkHead(const HttpRequestHead& head, const HttpServerLimits& limits) {
        // For "GET /a" this is 3 + 2 + 12 = 17 bytes; a header "Host: x" then adds 4 + 1 + 4 = 9.
        std::size_t headBytes = head.method.size() + head.target.size() + 12; // " ", " HTTP/1.1\r\n"
        int contentLengths = 0;
        bool transferEncoding = false;
        for (const HttpHeader& entry : head.headers) {
            headBytes += entry.name.size() + entry.value.size() + 4; // ": " and "\r\n"
            contentLengths += equalsIgnoringCase(entry.name, "Content-Length") ? 1 : 0;
            transferEncoding = transferEncoding || equalsIgnoringCase(entry.name, "Transfer-Encoding");
        }
        if (headBytes > limits.maxHeadBytes) {
            qCWarning(lcWebHttp) << "request head of" << headBytes << "bytes refused from" << head.remoteAddress.c_str();
            return plainResponse(431, "Request Header Fields Too Large");
        }
        // Two Content-Length headers, even equal ones, or one beside Transfer-Encoding allow more
        // than one reading of where the body ends. Transfer-Encoding alone is accepted.
        if (contentLengths > 1 || (contentLengths == 1 && transferEncoding)) {
            qCWarning(lcWebHttp) << "request with an ambiguous body length refused from" << head.remoteAddress.c_str();
            return plainResponse(400, "Bad Request");
        }
        return std::nullopt;
    }

    static ssize_t readSource(void* cls, uint64_t, char* out, size_t capacity) {
        const auto count = static_cast<HttpBodySource*>(cls)->read(out, capacity);
        // A failed read must not look like the end: ending with an error breaks the connection, so
        // the client notices that the body is incomplete. A count of 0 is the source's regular end
        // and is translated, because the daemon would take a plain 0 as "nothing yet".
        if (!count) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        return *count == 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(*count);
    }

    static void freeSource(void* cls) {
        delete static_cast<HttpBodySource*>(cls);
    }

    static bool queue(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
        MHD_Response* reply = nullptr;
        // One kind of body is used: a source comes before an open file, and the text body is the
        // last choice.
        if (response.source) {
            reply = MHD_create_response_from_callback(response.source->length(), kSourceBlockBytes, &readSource,
                                                      response.source.get(), &freeSource);
            // Ownership passes only once the reply exists. If its creation failed, response.source
            // still owns the source and frees it.
            if (reply != nullptr) {
                static_cast<void>(response.source.release()); // the reply frees it (freeSource)
            }
        } else if (response.file.isOpen()) {
            // Read before release(), which sets the length to 0.
            const auto length = static_cast<uint64_t>(response.file.length());
            reply = MHD_create_response_from_fd64(length, response.file.release());
        } else {
            // Copied, because response.body ends with this function while the reply may still be
            // sending.
            reply = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
        }
        if (reply == nullptr) {
            qCWarning(lcWebHttp) << "no memory for an answer to" << loggableTarget(exchange.target).c_str();
            return false;
        }
        for (const HttpHeader& entry : response.headers) {
            MHD_add_response_header(reply, entry.name.c_str(), entry.value.c_str());
        }
        if (response.closeConnection) {
            MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
        }
        // Handed to the exchange before queueing, so it runs at the end of the request even when
        // queueing fails.
        exchange.whenDone = std::move(response.whenDone);
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
        // Gives up this function's own reference. A queued reply lives on until the daemon has
        // sent it; one that was not queued is freed here.
        MHD_destroy_response(reply);
        exchange.responseQueued = queued == MHD_YES;
        if (exchange.responseQueued) {
            exchange.pending->server->m_connections.answering(connection);
        } else {
            qCWarning(lcWebHttp) << "answer to" << loggableTarget(exchange.target).c_str() << "could not be queued";
        }
        return exchange.responseQueued;
    }

    // Called several times for one request: first with the head alone, then for each piece of the
    // body, and at the end without data, when the answer is due. A suspended request comes back
    // here after resume and finds its answer in `pending`. MHD_NO makes the daemon drop the
    // connection.
    static MHD_Result access(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                             const char* uploadData, size_t* uploadDataSize, void** requestContext) {
        auto* server = static_cast<WebHttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestContext);
        if (exchange == nullptr) {
            return MHD_NO;
        }
        if (!exchange->headSeen) {
            exchange->headSeen = true;
            // Lifts the head deadline before the handler runs, so a long upload is not cut off as
            // an overdue head.
            server->m_connections.headArrived(connection);
            HttpRequestHead head;
            head.method = method == nullptr ? "" : method;
            head.target = exchange->target;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &head.headers);
            head.remoteAddress = remoteAddress(connection);
            if (auto refusal = checkHead(head, server->m_limits)) {
                return queue(connection, *exchange, std::move(*refusal)) ? MHD_YES : MHD_NO;
            }
            // The handler has three ways out: answer at once through the responder, return a sink
            // for the body, or do neither and answer later.
            exchange->sink = server->m_handler.handleRequest(head, HttpResponder(exchange->pending));
            if (exchange->pending->answer) {
                // With the answer already known the body is of no use, so its sink is dropped
                // before the answer is queued.
                exchange->sink.reset();
                return queue(connection, *exchange, std::move(*exchange->pending->answer)) ? MHD_YES : MHD_NO;
            }
            // The body is still to come; queueing or suspending now would keep its pieces from the
            // sink.
            if (exchange->sink) {
                return MHD_YES;
            }
        } else if (*uploadDataSize > 0) {
            // A piece without a sink is thrown away. The size is set to 0 in both cases, which
            // tells the daemon that the whole piece was used up.
            if (exchange->sink) {
                exchange->sink->append(std::string_view(uploadData, *uploadDataSize));
            }
            *uploadDataSize = 0;
            return MHD_YES;
        }
        // Keeps a further call from queueing a second answer or suspending a connection that is
        // already being answered.
        if (exchange->responseQueued) {
            return MHD_YES;
        }
        if (exchange->sink) {
            // The body is complete. The sink is finished once and released before its answer goes
            // out.
            exchange->pending->answer = exchange->sink->finish();
            exchange->sink.reset();
        }
        if (exchange->pending->answer) {
            return queue(connection, *exchange, std::move(*exchange->pending->answer)) ? MHD_YES : MHD_NO;
        }
        // The handler answers later: the connection waits without being polled.
        exchange->pending->suspended = true;
        // Remembered so that the destructor can resume whatever still waits. The callbacks run
        // inside MHD_run, called from the event loop, so an answer given on that thread cannot
        // slip in between the flag and the suspension.
        server->m_suspended.insert(exchange->pending.get());
        server->m_connections.answering(connection);
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    static void connectionEvent(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<WebHttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            server->connectionOpened(connection, remoteAddress(connection));
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            server->m_connections.closed(connection);
            // Read by runDaemon after the run that reported the closing.
            server->m_connectionClosed = true;
        }
    }

    static void log(void*, const char* format, va_list arguments) {
        char text[512];
        // Text beyond 511 characters is cut off; the result is still terminated.
        std::vsnprintf(text, sizeof text, format, arguments);
        // Its lines may name a request's target, and with it the session code.
        qCInfo(lcWebHttp) << "server:" << maskedServerMessage(QByteArray(text).trimmed().toStdString()).c_str();
    }
};

WebHttpServer::WebHttpServer(HttpRequestHandler& handler, HttpServerLimits limits)
    : m_handler(handler), m_limits(limits), m_connections(limits.headTimeout) {}

std::unique_ptr<WebHttpServer> WebHttpServer::listen(const std::string& address, std::uint16_t port,
                                                     HttpRequestHandler& handler, HttpServerLimits limits) {
    std::unique_ptr<WebHttpServer> server(new WebHttpServer(handler, limits));
    // A server that failed to start is destroyed on return; its destructor finds no daemon and
    // does nothing.
    if (!server->start(address, port)) {
        return nullptr;
    }
    return server;
}

bool WebHttpServer::start(const std::string& address, std::uint16_t port) {
    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bindAddress.sin_addr) != 1) {
        qCWarning(lcWebHttp) << "not an IPv4 address:" << address.c_str();
        return false;
    }
    // At least one second, because the daemon takes 0 as "no timeout at all".
    const unsigned timeoutSeconds = static_cast<unsigned>(std::max<std::int64_t>(1, m_limits.idleTimeout.count()));
    // No threading flag is given, so the daemon works only while runDaemon calls it and its
    // callbacks run on the event loop's thread. That is why the server's members need no lock.
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, port, nullptr, nullptr,
        &ServerCallbacks::access, this,
        MHD_OPTION_EXTERNAL_LOGGER, &ServerCallbacks::log, nullptr,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&bindAddress),
        MHD_OPTION_URI_LOG_CALLBACK, &ServerCallbacks::startRequest, this,
        MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::endRequest, this,
        MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::connectionEvent, this,
        // One slot beyond the bound takes the newcomer in while the connection giving way closes.
        MHD_OPTION_CONNECTION_LIMIT, m_limits.maxConnections + 1,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.maxConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_END);
    if (m_daemon == nullptr) {
        qCInfo(lcWebHttp) << "cannot listen on" << address.c_str() << "port" << port;
        return false;
    }
    // Asked back from the daemon, since a requested port of 0 lets the system choose one.
    const MHD_DaemonInfo* portInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    const MHD_DaemonInfo* epollInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (portInfo == nullptr || epollInfo == nullptr) {
        qCWarning(lcWebHttp) << "the server does not report its port or readiness descriptor";
        // Leaves m_daemon null, so the destructor does not stop the daemon a second time.
        MHD_stop_daemon(std::exchange(m_daemon, nullptr));
        return false;
    }
    m_port = portInfo->port;
    // The epoll descriptor turns readable when one of the daemon's sockets has something to do, so
    // a single notifier covers the listening socket and all connections.
    m_readiness = new QSocketNotifier(epollInfo->epoll_fd, QSocketNotifier::Read, this);
    connect(m_readiness, &QSocketNotifier::activated, this, &WebHttpServer::runDaemon);
    m_nextRun = new QTimer(this);
    m_nextRun->setSingleShot(true);
    connect(m_nextRun, &QTimer::timeout, this, &WebHttpServer::runDaemon);
    m_headDeadline = new QTimer(this);
    m_headDeadline->setSingleShot(true);
    connect(m_headDeadline, &QTimer::timeout, this, &WebHttpServer::closeOverdueHeads);
    // No connection is taken in before the daemon first runs, so the timers above exist before a
    // callback can use them.
    scheduleRun();
    return true;
}

WebHttpServer::~WebHttpServer() {
    if (m_daemon == nullptr) {
        return;
    }
    // Switched off before stopping the daemon closes the descriptor it watches.
    m_readiness->setEnabled(false);
    // Waiting connections are resumed so that stopping closes them like every other one.
    for (detail::PendingAnswer* pending : std::exchange(m_suspended, {})) {
        // Cleared so that an answer arriving during the shutdown is not taken as a reason to
        // resume again.
        pending->suspended = false;
        MHD_resume_connection(pending->connection);
    }
    // Stopping still calls endRequest and connectionEvent for open connections, so the table and
    // the timers have to be alive at this point.
    MHD_stop_daemon(std::exchange(m_daemon, nullptr));
}

void WebHttpServer::resume(detail::PendingAnswer& pending) {
    pending.suspended = false;
    m_suspended.erase(&pending);
    MHD_resume_connection(pending.connection);
    // A resumed connection raises no socket event by itself, so a run has to be asked for. It goes
    // through the timer because an answer may be given inside a daemon callback, where MHD_run
    // must not be entered again.
    m_nextRun->start(0);
}

void WebHttpServer::connectionOpened(MHD_Connection* connection, std::string address) {
    // Entered first, so the newcomer counts: with a bound of 64 the 65th live connection makes one
    // give way. That can be the newcomer itself, if its address holds the most and no older
    // connection there owes a head.
    m_connections.opened(connection, std::move(address), std::chrono::steady_clock::now());
    if (const auto givesWay = m_connections.takeOneToGiveWay(m_limits.maxConnections)) {
        shutDown(*givesWay, "gives way to a newcomer: the server is full");
    }
    armHeadDeadline();
}

void WebHttpServer::closeOverdueHeads() {
    // A head already waiting in a connection's socket came in time: the daemon reads what has arrived
    // first, so only heads that truly did not come are held against their connections.
    runDaemon();
    for (const WebConnectionTable::Key connection : m_connections.takeOverdueHeads(std::chrono::steady_clock::now())) {
        shutDown(connection, "closed: its request head did not come in time");
    }
    // Sets the timer for the next deadline, or stops it when no head is due.
    armHeadDeadline();
}

void WebHttpServer::armHeadDeadline() {
    const auto due = m_connections.nextHeadDue();
    if (!due) {
        m_headDeadline->stop();
        return;
    }
    // Rounded up, because a timer rounded down could fire before the deadline, find nothing
    // overdue and be set again for no use. A deadline already past gives a wait of 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    m_headDeadline->start(std::max(wait, std::chrono::milliseconds(0)));
}

void WebHttpServer::shutDown(WebConnectionTable::Key key, const char* reason) {
    // The key is the daemon's own connection pointer, as given to opened; the table never looks
    // behind it.
    auto* connection = static_cast<MHD_Connection*>(const_cast<void*>(key));
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    qCInfo(lcWebHttp) << "a connection from" << ServerCallbacks::remoteAddress(connection).c_str() << reason;
    if (info != nullptr) {
        // The descriptor stays the daemon's: it reads the end of the stream and closes it itself.
        ::shutdown(info->connect_fd, SHUT_RDWR);
    }
    // Lets the daemon notice the ended stream soon, from the event loop and not from within the
    // callback that may have led here.
    m_nextRun->start(0);
}

void WebHttpServer::runDaemon() {
    // Reset before the run, so afterwards it speaks of this run alone.
    m_connectionClosed = false;
    // A failed run is only logged; the next one is scheduled as usual.
    if (MHD_run(m_daemon) != MHD_YES) {
        qCWarning(lcWebHttp) << "the server's poll failed:" << std::strerror(errno);
    }
    if (m_connectionClosed) {
        // A freed slot lets the daemon listen again, which it arranges only in its next run.
        m_nextRun->start(0);
        return;
    }
    scheduleRun();
}

void WebHttpServer::scheduleRun() {
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    // Without a timeout to keep, the daemon needs to run only when a socket wakes it, so the timer
    // is stopped.
    if (MHD_get_timeout(m_daemon, &timeout) != MHD_YES) {
        m_nextRun->stop();
        return;
    }
    // The daemon's value can exceed what the timer's int holds. Waking too early because of the
    // cap costs just one extra run, which schedules the next.
    const auto capped = std::min<MHD_UNSIGNED_LONG_LONG>(timeout, std::numeric_limits<int>::max());
    m_nextRun->start(static_cast<int>(capped));
}

} // namespace vantrel
