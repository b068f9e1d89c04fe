#include "link/peer_socket.h"

#include <algorithm>
#include <utility>

#include <QHostAddress>
#include <QTcpSocket>

#include "link/unfinished_line_budget.h"
#include "utils/clock.h"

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
    : QObject(parent), m_socket(socket), m_clock(clock), m_lineBudget(lineBudget), m_limits(limits),
      m_peerId(std::move(peerId)), m_helloSent(helloSent), m_remoteAddress(normalizedAddress(socket->peerAddress())),
      m_lastActive(clock.monotonicMilliseconds()) {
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

bool PeerSocket::writeBacklogTooLong() const {
    if (m_failed) {
        return false; // nothing more will be sent; what is left to read still counts
    }
    const std::uint64_t unsent = m_bytesQueued - m_bytesSent;
    const std::uint64_t ownLongest = m_longestUnsent.empty() ? 0 : m_longestUnsent.front().size;
    return unsent > kMaxWriteBacklog + ownLongest;
}

void PeerSocket::noteLineQueued(std::uint64_t size) {
    while (!m_longestUnsent.empty() && m_longestUnsent.back().size <= size) {
        m_longestUnsent.pop_back();
    }
    m_longestUnsent.push_back({m_bytesQueued, size});
}

void PeerSocket::forgetSentLines() {
    while (!m_longestUnsent.empty() && m_longestUnsent.front().end <= m_bytesSent) {
        m_longestUnsent.pop_front();
    }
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
    m_bytesQueued += static_cast<std::uint64_t>(size);
    noteLineQueued(static_cast<std::uint64_t>(size));
    return true;
}

QCoro::Task<bool> PeerSocket::flush() {
    return waitUntilSent(m_bytesQueued);
}

QCoro::Task<bool> PeerSocket::waitForRoom() {
    return waitUntilSent(m_bytesQueued > kWriteHighWatermark ? m_bytesQueued - kWriteHighWatermark : 0);
}

QCoro::Task<bool> PeerSocket::waitUntilSent(std::uint64_t target) {
    if (m_failed) {
        return settled(false);
    }
    if (m_bytesSent >= target) {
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
        if (PeerSocket* longest = m_lineBudget.update(this, m_framer.pendingBytes())) {
            longest->endAsInvalid("unfinished_lines_over_budget");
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
    m_bytesSent += static_cast<std::uint64_t>(bytes);
    forgetSentLines();
    if (m_reading && !isReadPaused() && m_socket->bytesAvailable() > 0) {
        resumeReadingLater();
    }
    std::vector<SendWaiter> reached;
    const auto firstWaiting = std::stable_partition(m_sendWaiters.begin(), m_sendWaiters.end(),
                                                    [this](const SendWaiter& waiter) {
                                                        return waiter.target <= m_bytesSent;
                                                    });
    reached.assign(std::make_move_iterator(m_sendWaiters.begin()), std::make_move_iterator(firstWaiting));
    m_sendWaiters.erase(m_sendWaiters.begin(), firstWaiting);
    // Resumed writers may write and wait again; they see the waiters list already updated.
    for (auto& waiter : reached) {
        waiter.result.setValue(true);
    }
}

void PeerSocket::onSocketError(QAbstractSocket::SocketError error) {
    m_error = m_socket->errorString().toStdString();
    m_failed = true;
    // A reset or an orderly close by the peer is the end of its stream, not a fault.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        endInputAfterReading(Ending::Done, {});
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
