#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QByteArray>
#include <QSslSocket>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_result.h"
#include "cloud/socket_activity.h"
#include "utils/owned_task.h"

class QNetworkRequest;
class QUrl;

namespace vantrel {

class HttpAnswerReader;

// Tells how a TCP connection ended. Qt reports a reset by the server like an orderly close (its read
// takes ECONNRESET for the end of the stream) and drops its descriptor at once, so this holds a second
// descriptor of the connection and asks the kernel afterwards.
class TcpEndWatch {
public:
    TcpEndWatch() = default;
    ~TcpEndWatch();
    TcpEndWatch(const TcpEndWatch&) = delete;
    TcpEndWatch& operator=(const TcpEndWatch&) = delete;

    // Starts watching the connection on `descriptor` (once it is up); false when it cannot be watched.
    bool watch(qintptr descriptor);
    // True when the server closed its side in order and nothing broke the connection after; false
    // after a reset, and when the connection was never watched.
    bool endedInOrder() const;

private:
    int m_descriptor = -1;
};

// One HTTP/1.1 request on a connection of its own ("Connection: close"), driven from the event loop by
// a coroutine that writes, reads and waits through it. https is checked as everywhere else (Qt's
// certificate verification against the system's authorities); no proxy or redirect is involved.
class HttpConnection {
public:
    // A connection that neither takes bytes nor answers for this long has stalled.
    static constexpr std::chrono::milliseconds kSilenceLimit{60'000};

    // The request line and header fields for `verb` (with Content-Length when a body follows), or
    // nothing when a field holds a line break and would split the head.
    static std::optional<QByteArray> requestHead(const QNetworkRequest& request, const QByteArray& verb,
                                                 std::optional<qint64> bodyLength);

    // Starts connecting to the request's host; written bytes wait in the socket until it is up.
    explicit HttpConnection(const QUrl& url, std::chrono::milliseconds silenceLimit = kSilenceLimit);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    QSslSocket& socket() { return m_socket; }
    // Hands what has arrived to the reader, finishing it once the connection is down. True while the
    // answer is still being read.
    bool readInto(HttpAnswerReader& reader);
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // Waits until the connection moves (bytes left, arrived, it came up or went down); false when it
    // stayed silent for its silence limit.
    OwnedTask<bool> waitForActivity();
    // Ends a wait for activity now, so the driver looks at what else changed (its transfer stopped).
    void wake();
    // Why the exchange ended without a usable answer, for the user: the socket's own reason, or that
    // the server closed the connection or broke off its answer.
    std::string failureWithoutAnswer(const HttpAnswerReader& reader) const;
    // What kind of failure that was: a refused TLS handshake by its cause, anything else `other`.
    CloudFailure failureKind() const;

private:
    // The server closed the connection in order: no reset, no failure of the socket.
    bool endedInOrder() const;

    std::chrono::milliseconds m_silenceLimit;
    QSslSocket m_socket;
    SocketActivity m_activity{m_socket};
    TcpEndWatch m_end;
    // Last, so it ends first: a wait stops with the connection.
    TaskLifetime m_tasks;
};

} // namespace vantrel
