#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>

#include "link/peer_link.h"
#include "transfer/chunked_file_receiver.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/transfer_pause_resume.h"
#include "transfer/two_peers_fixture.h"
#include "utils/base64.h"

namespace vantrel::transfer_test {

// The transfer packets one application receives (payloads dropped, their decoded size kept).
struct ReceivedPackets {
    struct Packet {
        FileTransferEventType type;
        std::string id;
        std::optional<std::int64_t> chunkIndex;
        std::optional<std::int64_t> offset;
        std::int64_t payloadBytes = 0;
        std::optional<bool> accepted;
        std::optional<std::string> reason;
    };

    explicit ReceivedPackets(PeerApp& app)
        : subscription(app.link().events().subscribe(&context, [this](const PeerLinkEvent& event) {
              if (!event.fileTransfer) {
                  return;
              }
              const FileTransferEvent& transfer = *event.fileTransfer;
              packets.push_back({transfer.type, transfer.id, transfer.chunkIndex, transfer.offset,
                                 transfer.payloadBase64
                                     ? static_cast<std::int64_t>(base64DecodedSize(*transfer.payloadBase64))
                                     : 0,
                                 transfer.accepted, transfer.reason});
          })) {}

    std::vector<Packet> ofType(FileTransferEventType type) const {
        std::vector<Packet> found;
        for (const Packet& packet : packets) {
            if (packet.type == type) {
                found.push_back(packet);
            }
        }
        return found;
    }

    QObject context;
    std::vector<Packet> packets;
    BroadcastStream<PeerLinkEvent>::Subscription subscription;
};

// Runs `step` once, when `app` receives the first chunk of a transfer: the sender has then read at
// most one window of chunks, and cannot finish before `app` acknowledges the rest.
struct AtFirstChunk {
    AtFirstChunk(PeerApp& app, std::function<void()> step)
        : subscription(app.link().events().subscribe(
              &context, [this, run = std::move(step)](const PeerLinkEvent& event) {
                  if (!done && event.fileTransfer && event.fileTransfer->chunkIndex) {
                      done = true;
                      run();
                  }
              })) {}

    QObject context;
    bool done = false;
    BroadcastStream<PeerLinkEvent>::Subscription subscription;
};

// Runs the event loop until `done` holds (or `limitMs` of real time passed). The given fake clocks
// follow real time meanwhile, so polling waits (a paused send loop) end while acknowledgement
// time-outs keep their real meaning.
inline bool runUntil(const std::function<bool()>& done, std::vector<FakeClock*> clocks = {}, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    qint64 advanced = 0;
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = timer.elapsed();
        for (FakeClock* clock : clocks) {
            clock->advance(std::chrono::milliseconds(now - advanced));
        }
        advanced = now;
    }
    return done();
}

// Runs `task` (a QCoro::Task or an OwnedTask) to its end on the event loop, moving the fake clocks (see
// runUntil); nothing when it did not end in time.
template <template <class> class Task, class T>
std::optional<T> runTask(Task<T> task, std::vector<FakeClock*> clocks) {
    auto result = std::make_shared<std::optional<T>>();
    [](Task<T> running, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(running);
    }(std::move(task), result);
    runUntil([&result] { return result->has_value(); }, std::move(clocks));
    return *result;
}

// The same for a task with no value: whether it ended in time.
template <template <class> class Task> bool runTask(Task<void> task, std::vector<FakeClock*> clocks) {
    auto ended = std::make_shared<bool>(false);
    [](Task<void> running, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(running);
        *out = true;
    }(std::move(task), ended);
    runUntil([&ended] { return *ended; }, std::move(clocks));
    return *ended;
}

// Streams `size` pseudo-random bytes into `path` in 1 MiB pieces.
inline void writeRandomFile(const std::string& path, std::int64_t size, unsigned seed) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    std::int64_t left = size;
    unsigned round = 0;
    while (left > 0) {
        const std::int64_t piece = std::min<std::int64_t>(left, 1 << 20);
        const std::string bytes = randomBytes(static_cast<std::size_t>(piece), seed + round++);
        ASSERT_EQ(file.write(bytes.data(), piece), piece);
        left -= piece;
    }
}

inline QByteArray sha256Of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Two connected applications; `a` sends, `b` receives.
class ChunkedTransferTest : public TwoPeersTest {
protected:
    using TwoPeersTest::TwoPeersTest;

    // Starts a's send of the file without waiting; the result lands in `sendResult`.
    void startSend(const std::string& path, const std::string& name, TransferKind kind = TransferKind::file) {
        SelectedTransferFile file = selection(path, name);
        auto result = sendResult;
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected, TransferKind chosen,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), chosen);
        }(a.send(), b.id(), std::move(file), kind, result);
    }

    std::optional<TransferMessage> only(PeerApp& app, PeerApp& peer) const { return only(app, peer.id()); }
    std::optional<TransferMessage> only(PeerApp& app, const std::string& peerId) const {
        const std::vector<TransferMessage> messages = app.messagesWith(peerId);
        if (messages.size() != 1) {
            return std::nullopt;
        }
        return messages.front();
    }
    bool statusIs(PeerApp& app, PeerApp& peer, TransferStatus status) const {
        const auto message = only(app, peer);
        return message && message->status == status;
    }
    std::vector<FakeClock*> clocks() { return {&a.fixture.clock, &b.fixture.clock}; }

    std::shared_ptr<std::optional<bool>> sendResult = std::make_shared<std::optional<bool>>();
};

} // namespace vantrel::transfer_test
