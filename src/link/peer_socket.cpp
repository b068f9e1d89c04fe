#include "link/peer_socket.h"

#include <algorithm>
#include <utility>

#include <QHostAddress>
#include <QTcpSocket>

#include "link/unfinished_line_budget.h"
#include "utils/clock.h"
#include "utils/source_address.h"

namespace vantrel {
namespace {

// The length JavaScript-like strings give a line: UTF-16 code units of valid UTF-8 text.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t length = 0;
    for (const char byte : utf8) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) {
            ++length;
        }
        if (value >= 0xF0) {
            ++length; // a four-byte sequence is a surrogate pair
        }
    }
    return length;
}

// IPv4 peers reach a dual-stack server as IPv4-mapped IPv6 addresses; both forms are one address.
QString normalizedAddress(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

QCoro::Task<bool> settled(bool value) {
    SharedResult<bool> result;
    result.setValue(value);
    return result.task();
}

} // namespace

PeerSocket::PeerSocket(QTcpSocket* socket, std::optional<std::string> peerId, bool helloSent, Clock& clock,
                       UnfinishedLineBudget& lineBudget, Limits limits, QObject* parent)
    : QObject(parent), m_socket(socket), m_resetWatch(*socket), m_clock(clock), m_lineBudget(lineBudget),
      m_limits(limits), m_peerId(std::move(peerId)), m_helloSent(helloSent),
      m_remoteAddress(normalizedAddress(socket->peerAddress())),
      m_source(QString::fromStdString(sourceOfAddress(m_remoteAddress.toStdString()))), m_lastActive(clock.monotonicMilliseconds()),
      m_writeBacklog(WriteBacklog::Limits{.bound = kMaxWriteBacklog,
                                          .drainWindowMs = limits.drainWindow.count(),
                                          .stallTimeoutMs = limits.stallTimeout.count()}) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferSize);
    if (m_peerId) {
        m_framer.setMaxLineLength(PeerLineFramer::kMaxLineAfterHello);
    }
    // Write progress and the end of the connection matter also after reading stopped (flushes, close).
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PeerSocket::onBytesWritten);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PeerSocket::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &PeerSocket::onDisconnected);
}

PeerSocket::~PeerSocket() {
    m_lineBudget.remove(this);
    // Only reached with waiters when the owner goes away without closing: they learn the end here.
    failWaiters();
}

void PeerSocket::startReading() {
    if (m_reading || m_closing) {
        return;
    }
    m_reading = true;
    connect(m_socket, &QTcpSocket::readyRead, this, &PeerSocket::readAvailable);
    if (!m_peerId) {
        m_deadline = m_clock.startTimer(m_limits.helloTimeout, false,
                                        [this]() { endInput(Ending::InvalidInput, "hello_timeout"); });
    }
    // Bytes that arrived, or an end that happened, before reading started have no signal of their own.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_pendingEnd) {
                m_pendingEnd = PendingEnd{Ending::Done, {}};
            }
            readAvailable();
        },
        Qt::QueuedConnection);
}

void PeerSocket::stopReading() {
    if (!m_reading) {
        return;
    }
    m_reading = false;
    m_deadline.reset();
    m_lineBudget.remove(this);
    disconnect(m_socket, &QTcpSocket::readyRead, this, &PeerSocket::readAvailable);
}

void PeerSocket::setHeld(bool held) {
    m_held = held;
    if (!isReadPaused()) {
        resumeReadingLater();
    }
}

void PeerSocket::endAsInvalid(std::string reason) {
    if (m_reading) {
        endInput(Ending::InvalidInput, std::move(reason));
    }
}

void PeerSocket::resumeReadingLater() {
    if (m_resumeScheduled || !m_reading) {
        return;
    }
    m_resumeScheduled = true;
    // Qt signals nothing for bytes it already holds, so the reading goes on from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_resumeScheduled = false;
            readAvailable();
        },
        Qt::QueuedConnection);
}

void PeerSocket::watchWriteBacklog() {
    if (!m_backlogWatch) {
        m_backlogWatch = m_clock.startTimer(m_limits.drainWindow, true, [this]() { checkWriteBacklog(); });
    }
}

void PeerSocket::checkWriteBacklog() {
    if (m_failed || m_closing) {
        m_backlogWatch.reset();
        return;
    }
    switch (m_writeBacklog.look(m_clock.monotonicMilliseconds())) {
    case WriteBacklog::Verdict::Empty:
        m_backlogWatch.reset();
        return;
    case WriteBacklog::Verdict::Moving:
        if (m_reading && !isReadPaused()) {
            resumeReadingLater();
        }
        return;
    case WriteBacklog::Verdict::NotDraining:
        return; // reading pauses at the next read; progress resumes it
    case WriteBacklog::Verdict::Stalled:
        endAsStalled();
        return;
    }
}

void PeerSocket::endAsStalled() {
    m_backlogWatch.reset();
    m_error = "write_stalled";
    if (m_reading) {
        endInput(Ending::WriteStalled, m_error);
    }
    // Nothing more will leave: the writers waiting for it learn so now, not when the close gives up.
    m_failed = true;
    failWaiters();
}

void PeerSocket::setPeerId(std::string peerId) {
    m_peerId = std::move(peerId);
    m_framer.setMaxLineLength(PeerLineFramer::kMaxLineAfterHello);
    if (!m_closing) {
        m_deadline.reset();
    }
}

bool PeerSocket::writeLine(const QByteArray& line) {
    if (m_failed || m_closing || m_socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    const auto size = static_cast<qint64>(line.size());
    const qint64 written = m_socket->write(line);
    if (written != size) {
        m_error = written < 0 ? m_socket->errorString().toStdString() : "short write";
        return false;
    }
    m_resetWatch.watchNewNotifiers();
    m_writeBacklog.lineQueued(static_cast<std::uint64_t>(size), m_clock.monotonicMilliseconds());
    watchWriteBacklog();
    return true;
}

QCoro::Task<bool> PeerSocket::flush() {
    return waitUntilSent(m_writeBacklog.queued());
}

QCoro::Task<bool> PeerSocket::waitForRoom() {
    const std::uint64_t queued = m_writeBacklog.queued();
    return waitUntilSent(queued > kWriteHighWatermark ? queued - kWriteHighWatermark : 0);
}

QCoro::Task<bool> PeerSocket::waitUntilSent(std::uint64_t target) {
    if (m_failed) {
        return settled(false);
    }
    if (m_writeBacklog.sent() >= target) {
        return settled(true);
    }
    SharedResult<bool> result;
    m_sendWaiters.push_back({target, result});
    return result.task();
}

std::string PeerSocket::errorText() const {
    if (!m_error.empty()) {
        return m_error;
    }
    return m_socket->errorString().toStdString();
}

void PeerSocket::close() {
    if (m_closing) {
        return;
    }
    stopReading();
    m_closing = true;
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    m_deadline = m_clock.startTimer(m_limits.closeGrace, false, [this]() {
        m_socket->abort();
        failWaiters();
        deleteLater();
    });
    // Sends what is queued, then closes; `disconnected` (possibly right here) ends the object.
    m_socket->disconnectFromHost();
}

void PeerSocket::readAvailable() {
    // The owner never deletes this object synchronously (close() defers it), so the framer and the
    // members stay valid while the handlers of each line run. A pause takes effect between reads: the
    // lines of one read (at most kReadBufferSize) are all handed on.
    while (m_reading && !isReadPaused() && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        m_lastActive = m_clock.monotonicMilliseconds();
        const auto status = m_framer.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                          [this](std::string_view line) {
                                              handleLine(line);
                                              return m_reading;
                                          });
        if (status != PeerLineFramer::Status::Ok && m_reading) {
            endInput(Ending::InvalidInput,
                     status == PeerLineFramer::Status::LineTooLong ? "line_too_long" : "malformed_utf8");
        }
        if (!m_reading) {
            return;
        }
        m_lineBudget.update(this, m_source, m_framer.pendingBytes());
        // This connection may be among those that give way; the loop then ends with its reading.
        while (PeerSocket* givingWay = m_lineBudget.givingWay()) {
            m_lineBudget.remove(givingWay);
            givingWay->endAsInvalid("unfinished_lines_over_budget");
        }
    }
    // The end of the input is reported once everything before it was read.
    if (m_reading && m_pendingEnd && !isReadPaused() && m_socket->bytesAvailable() == 0) {
        PendingEnd end = std::move(*m_pendingEnd);
        m_pendingEnd.reset();
        endInput(end.ending, std::move(end.error));
    }
}

void PeerSocket::handleLine(std::string_view line) {
    const std::optional<std::string_view> identified =
        m_peerId ? std::optional<std::string_view>(*m_peerId) : std::nullopt;
    ReceivedPacket packet = m_reader.read(line, identified, m_clock.now());
    switch (packet.kind) {
    case ReceivedPacket::Kind::Dropped:
        return;
    case ReceivedPacket::Kind::ParseFailed:
        Q_EMIT lineUnreadable(packet.error, utf16Length(line));
        return;
    case ReceivedPacket::Kind::Hello:
    case ReceivedPacket::Kind::Event:
        Q_EMIT packetRead(packet);
        return;
    }
}

void PeerSocket::endInput(Ending ending, std::string error) {
    stopReading();
    Q_EMIT inputEnded(ending, error);
}

void PeerSocket::onBytesWritten(qint64 bytes) {
    m_writeBacklog.bytesSent(static_cast<std::uint64_t>(bytes), m_clock.monotonicMilliseconds());
    if (m_reading && !isReadPaused() && m_socket->bytesAvailable() > 0) {
        resumeReadingLater();
    }
    std::vector<SendWaiter> reached;
    const auto firstWaiting =
        std::stable_partition(m_sendWaiters.begin(), m_sendWaiters.end(), [this](const SendWaiter& waiter) {
            return waiter.target <= m_writeBacklog.sent();
        });
    reached.assign(std::make_move_iterator(m_sendWaiters.begin()), std::make_move_iterator(firstWaiting));
    m_sendWaiters.erase(m_sendWaiters.begin(), firstWaiting);
    // Resumed writers may write and wait again; they see the waiters list already updated.
    for (auto& waiter : reached) {
        waiter.result.setValue(true);
    }
}

void PeerSocket::onSocketError(QAbstractSocket::SocketError error) {
    m_failed = true;
    // Qt names a reset by the peer a remote close too; the socket's own error tells them apart.
    const bool orderlyEnd = error == QAbstractSocket::RemoteHostClosedError && m_resetWatch.error().empty();
    const bool reset = error == QAbstractSocket::RemoteHostClosedError && !orderlyEnd;
    m_error = reset ? m_resetWatch.error() : m_socket->errorString().toStdString();
    if (orderlyEnd) {
        endInputAfterReading(Ending::Done, {}); // the end of the peer's stream, not a fault
    } else {
        endInputAfterReading(Ending::StreamError, m_error);
    }
    failWaiters();
}

void PeerSocket::onDisconnected() {
    m_failed = true;
    endInputAfterReading(Ending::Done, {});
    failWaiters();
    if (m_closing) {
        deleteLater();
    }
}

void PeerSocket::endInputAfterReading(Ending ending, std::string error) {
    if (!m_reading) {
        return;
    }
    if (!m_pendingEnd) {
        m_pendingEnd = PendingEnd{ending, std::move(error)};
    }
    // While reading is held, the lines Qt still holds are read, and the end reported, on release.
    readAvailable();
}

void PeerSocket::failWaiters() {
    auto waiters = std::exchange(m_sendWaiters, {});
    for (auto& waiter : waiters) {
        waiter.result.setValue(false);
    }
}

} // namespace vantrel
