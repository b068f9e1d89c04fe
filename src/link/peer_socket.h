#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "link/connection_reset_watch.h"
#include "link/peer_link_packets.h"
#include "link/write_backlog.h"
#include "utils/peer_line_framer.h"
#include "utils/shared_result.h"

class QTcpSocket;

namespace vantrel {

class Clock;
class TimerHandle;
class UnfinishedLineBudget;

// One TCP connection of the peer link: moves bytes and lines, knows nothing of the handshake rules.
// Reads with a bounded line framer (64 KiB per line until the peer is identified, then 64 MiB, within
// a budget shared by all connections) and turns each line into a packet; writes one whole line per
// call, so lines never interleave; a flush waits until everything queued before it has reached the
// operating system. Reading pauses while the owner holds it or while too much waits to be written and
// none of it moves (a peer that does not read our answers must not make us queue them without end); a
// backlog that does not move for `Limits::stallTimeout` ends the connection.
//
// It reports through signals until it stops reading: either its input ended (`inputEnded`, once) or
// its owner stopped it. After close() it emits nothing more and deletes itself once the connection
// is down (bounded by a grace period).
class PeerSocket final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerSocket)

public:
    enum class Ending {
        Done,         // the peer closed the connection
        StreamError,  // the socket reported an error
        InvalidInput, // the input broke a rule of the framing (too long, malformed UTF-8, no hello in time)
        WriteStalled, // nothing we wrote left for `Limits::stallTimeout`: the peer stopped reading or is gone
    };

    struct Limits {
        // An accepted connection that has not said hello by then is closed.
        std::chrono::milliseconds helloTimeout{10'000};
        // A graceful close that the peer does not complete by then is aborted.
        std::chrono::milliseconds closeGrace{5'000};
        // A write backlog past kMaxWriteBacklog from which nothing has left for this long means the peer
        // is not reading: reading it pauses until the backlog moves again. A peer that reads takes some of
        // it far sooner, so two peers that both read never stall each other.
        std::chrono::milliseconds drainWindow{2'000};
        // Bytes waiting to be written from which nothing has left for this long: the connection is lost.
        std::chrono::milliseconds stallTimeout{30'000};
    };

    // Bounds Qt's own read buffer; the framer holds at most one unfinished line on top of it.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;
    // Chained writes wait while more than this is queued and not yet sent (about 12 chunk lines), so a
    // fast sender cannot buffer a whole file in memory.
    static constexpr std::uint64_t kWriteHighWatermark = 4 * 1024 * 1024;
    // Reading pauses while more than this waits to be written beyond the longest line of our own still
    // on its way, and none of it has left for `Limits::drainWindow`: the peer is not reading what we
    // answer. Our own large lines (an image group) do not count.
    static constexpr std::uint64_t kMaxWriteBacklog = 4 * 1024 * 1024;

    // Takes ownership of `socket`, which must be connected. `peerId` is the expected peer of a
    // connection this side opened (identified from the start); nothing for an accepted one, which
    // then has `limits.helloTimeout` to be identified.
    PeerSocket(QTcpSocket* socket, std::optional<std::string> peerId, bool helloSent, Clock& clock,
               UnfinishedLineBudget& lineBudget, Limits limits, QObject* parent);
    ~PeerSocket() override;

    // Starts reading; lines already buffered are read from the event loop.
    void startReading();
    // Stops reading and reporting at once; the connection stays open until close().
    void stopReading();
    bool isReading() const { return m_reading; }
    // Holds or releases reading for the owner; reading goes on when neither the owner nor the write
    // backlog holds it.
    void setHeld(bool held);
    // A failed connection sends nothing more, so its backlog no longer holds what is left to read.
    bool isReadPaused() const { return m_held || (!m_failed && m_writeBacklog.holdsReading()); }
    bool isClosing() const { return m_closing; }

    // The remote address (an IPv4-mapped address in its IPv4 form) and when input last arrived
    // (the clock's monotonic milliseconds): which connection to close when a bound is reached.
    const QString& remoteAddress() const { return m_remoteAddress; }
    // The source the connection bounds charge it to: one host whichever of its addresses it came from.
    const QString& source() const { return m_source; }
    std::int64_t lastActive() const { return m_lastActive; }
    // Ends the input as invalid (a bound of the owner's), reporting `inputEnded` like any other end.
    void endAsInvalid(std::string reason);

    const std::optional<std::string>& peerId() const { return m_peerId; }
    // Identifies the connection: raises the line limit and ends the hello deadline.
    void setPeerId(std::string peerId);
    bool helloSent() const { return m_helloSent; }
    void markHelloSent() { m_helloSent = true; }

    // Hands one whole line to the socket in a single write. False when the socket is not writable or
    // took less than the whole line (the connection is then unusable). The socket keeps a reference
    // to a large line instead of copying it (chunk lines are about 350 KB).
    bool writeLine(const QByteArray& line);
    // True once everything written before the call has been sent; false when the connection fails or
    // closes first.
    QCoro::Task<bool> flush();
    // True once no more than kWriteHighWatermark bytes wait to be sent; false on failure.
    QCoro::Task<bool> waitForRoom();
    // The last error of the connection, for the log.
    std::string errorText() const;

    // Stops reading, lets queued bytes go out and closes; idempotent. Pending flushes end as the
    // connection does.
    void close();

Q_SIGNALS:
    // A hello or an event of the identified peer was read. The receiver may take the packet's contents.
    void packetRead(vantrel::ReceivedPacket& packet);
    // A line was not readable; `lineLength` counts UTF-16 code units (the length the log reports).
    void lineUnreadable(const std::string& error, std::size_t lineLength);
    // The input ended; emitted once, after which the socket has stopped reading.
    void inputEnded(vantrel::PeerSocket::Ending ending, const std::string& error);

private:
    struct SendWaiter {
        std::uint64_t target; // the bytes sent must reach this
        SharedResult<bool> result;
    };

    void readAvailable();
    void resumeReadingLater();
    void watchWriteBacklog();
    void checkWriteBacklog();
    void endAsStalled();
    void handleLine(std::string_view line);
    void endInput(Ending ending, std::string error);
    void endInputAfterReading(Ending ending, std::string error);
    void onBytesWritten(qint64 bytes);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void failWaiters();
    QCoro::Task<bool> waitUntilSent(std::uint64_t target);

    QTcpSocket* m_socket; // owned (child)
    ConnectionResetWatch m_resetWatch;
    Clock& m_clock;
    UnfinishedLineBudget& m_lineBudget;
    Limits m_limits;
    PeerLineFramer m_framer;
    PeerPacketReader m_reader;
    std::optional<std::string> m_peerId;
    bool m_helloSent;
    bool m_reading = false;
    bool m_held = false;
    bool m_resumeScheduled = false;
    QString m_remoteAddress;
    QString m_source;
    std::int64_t m_lastActive = 0;
    bool m_closing = false;
    bool m_failed = false; // the connection is down: nothing more will be sent
    std::string m_error;
    WriteBacklog m_writeBacklog;
    std::unique_ptr<TimerHandle> m_backlogWatch; // looks at the backlog every drain window while it lasts
    std::vector<SendWaiter> m_sendWaiters;
    struct PendingEnd {
        Ending ending;
        std::string error;
    };
    // The input has ended; reported once the lines before the end were read.
    std::optional<PendingEnd> m_pendingEnd;
    std::unique_ptr<TimerHandle> m_deadline; // hello deadline while reading, close grace while closing
};

} // namespace vantrel
