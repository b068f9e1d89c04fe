// Transfer engine throughput over 127.0.0.1, sender and receiver AppStates in two processes (this
// program re-runs itself with a role argument): payload MB/s of a 1 GiB chunked file with a SHA-256
// check, peak RSS of each side, files per second for a folder of 10,000 files of 1 KiB, and the MB/s
// of a plain TCP copy of the same file for comparison. Goals: >= 400 MB/s, <= 96 MiB peak RSS per side,
// >= 2,000 files/s. Run it from a Release build; everything lives in a temporary folder under /tmp.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "bench_support.h"
#include "discovery/network_interface_lister.h"
#include "engine/binary_messenger.h"
#include "link/orvane_connection_service.h"
#include "platform/device_info_service.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/peer_directory.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_engine.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace {

using namespace vantrel::bench;

using namespace vantrel;

// The parent process prepares the test data, starts a receiver child and drives the sender app on
// its own event loop. The child answers with lines on its stdout, which the parent waits for by
// their first word. Order matters: connect, send the file, send the folder, stop the receiver, and
// then run the plain TCP copy against a second child. Each transfer time ends at the child's line,
// so it covers the receiving side too. A run that gets to the end returns the result of the hash
// check, while the speed and memory goals are just printed.
constexpr std::int64_t kFileBytes = 1LL << 30;
constexpr int kFolderFiles = 10'000;
constexpr int kFolderFileBytes = 1024;

// CPU time (user and system) of this process so far: unlike elapsed time, it hardly depends on what
// else the machine runs.
long long cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are each rounded down to whole milliseconds: 2 s and 345678 µs give
    // 2345, so the sum can be almost 2 ms low.
    const auto ms = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---- Receiver process: prints "READY <port> <peerId> <stableId> <cpuMs>", then one line per finished item
// ("ITEM <status> <kind> <cpuMs> <localPath>", cpuMs: the process's CPU time so far), and on "QUIT" from
// stdin "RSS <KiB>".
int runReceiver(const std::string& root) {
    LocalApp side(root);
    std::printf("READY %d %s %s %lld\n", side.state->testAccess().connectionService().port(),
                side.state->testAccess().identity().localPeerId().c_str(),
                side.state->testAccess().identity().localStableDeviceId().c_str(), cpuMs());
    // stdout is a pipe here and so block buffered: without a flush after the line, the parent
    // would keep waiting for it.
    std::fflush(stdout);
    // Ids already printed. The poll below walks over all messages on each tick, so without this
    // set a finished item would be printed again every 2 ms.
    std::set<std::string> reported;
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    bool quit = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const auto& [peerId, messages] : side.state->testAccess().conversations().messagesByContact()) {
            for (const TransferMessage& m : messages) {
                // Any status but receiving counts as finished, so an item gets its line, and the
                // parent its answer, however the transfer ended.
                if (m.status == TransferStatus::receiving || reported.count(m.id)) {
                    continue;
                }
                reported.insert(m.id);
                std::printf("ITEM %s %s %lld %s\n", std::string(enumName(m.status)).c_str(),
                            std::string(enumName(m.kind)).c_str(), cpuMs(), m.localPath.value_or("-").c_str());
                std::fflush(stdout);
            }
        }
    });
    poll.start(2);
    QTimer stdinPoll;
    // stdin is a pipe: a non-blocking check through select() keeps the event loop free.
    QObject::connect(&stdinPoll, &QTimer::timeout, [&] {
        // select() overwrites the set, so it is built anew on each tick; the zero timeout makes
        // the call return at once.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        timeval zero{0, 0};
        if (select(1, &set, nullptr, nullptr, &zero) > 0) {
            char buffer[64];
            const ssize_t n = read(0, buffer, sizeof buffer);
            // End of file also makes the descriptor readable, and read() then returns 0, so the
            // receiver stops as well when the parent exits without a QUIT. memmem() gets the
            // length because the buffer has no terminating zero.
            if (n <= 0 || memmem(buffer, static_cast<std::size_t>(n), "QUIT", 4)) {
                quit = true;
            }
        }
    });
    stdinPoll.start(50);
    runUntil([&] { return quit; }, 3600 * 1000);
    std::printf("RSS %ld\n", statusKiB("VmHWM"));
    std::fflush(stdout);
    return 0;
}

// ---- TCP sink process: prints "READY <port>", writes one connection's bytes to `path`, "DONE <bytes>".
int runTcpSink(const std::string& path) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    std::printf("READY %d\n", server.serverPort());
    std::fflush(stdout);
    server.waitForNewConnection(-1);
    QTcpSocket* socket = server.nextPendingConnection();
    // With this limit a slow disk holds the sender back through TCP flow control; without it Qt
    // would buffer whatever arrives.
    socket->setReadBufferSize(4 << 20);
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    std::int64_t total = 0;
    // The other side may close while bytes are still buffered, so the loop goes on until the
    // socket is both disconnected and empty.
    while (socket->state() == QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(-1)) {
            break;
        }
        const QByteArray bytes = socket->readAll();
        out.write(bytes);
        total += bytes.size();
    }
    out.close();
    std::printf("DONE %lld\n", static_cast<long long>(total));
    std::fflush(stdout);
    return 0;
}

// A receiver's "ITEM" line.
struct Item {
    QByteArray status;
    QByteArray kind;
    long long cpuMs = 0;
    QString path; // may contain spaces: the rest of the line
};

// Takes the path by offset, since splitting would cut it at its spaces. In "ITEM ok file 5321
// /tmp/a b" the four words have 4 + 2 + 4 + 4 characters and each is followed by a space, so the
// path starts at offset 18.
Item parseItem(const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    Item item;
    item.status = parts.value(1);
    item.kind = parts.value(2);
    item.cpuMs = parts.value(3).toLongLong();
    item.path = QString::fromUtf8(line.mid(parts[0].size() + item.status.size() + item.kind.size() +
                                           parts.value(3).size() + 4));
    return item;
}

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device piece by piece. Loading the whole 1 GiB instead would raise this process's
    // peak RSS, which is read again after the folder transfer.
    hash.addData(&file);
    return hash.result().toHex();
}

// Fills the file from a linear congruential generator whose state carries over from piece to
// piece, modulo 2^32 through unsigned wrap-around. Its period is 2^32 words and the file takes
// 2^28, so no piece repeats another, and the fixed start value gives the same bytes in each run.
// Whole 1 MiB pieces are written, so kFileBytes has to be a multiple of that.
void writeSourceFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    std::vector<std::uint32_t> piece((1 << 20) / 4);
    std::uint32_t state = 12345;
    for (std::int64_t written = 0; written < kFileBytes; written += 1 << 20) {
        for (std::uint32_t& word : piece) {
            state = state * 1664525u + 1013904223u;
            word = state;
        }
        file.write(reinterpret_cast<const char*>(piece.data()), 1 << 20);
    }
}

int runBench() {
    QTemporaryDir temp(QDir::tempPath() + "/transfer_bench_XXXXXX");
    const QString root = temp.path();
    const QString source = root + "/source.bin";
    const QString folder = root + "/many";
    std::printf("preparing %s (1 GiB file, %d files)...\n", qPrintable(root), kFolderFiles);
    writeSourceFile(source);
    QDir().mkpath(folder);
    const QByteArray small(kFolderFileBytes, 'x');
    for (int i = 0; i < kFolderFiles; ++i) {
        QFile f(folder + QString("/f%1.txt").arg(i, 5, 10, QChar('0')));
        f.open(QIODevice::WriteOnly);
        f.write(small);
    }
    const QByteArray sourceHash = sha256Of(source);

    Child receiver;
    receiver.start({"receiver", root + "/receiver"});
    const auto ready = receiver.line("READY", 20000);
    if (!ready) {
        std::printf("receiver did not start\n");
        return 1;
    }
    const QList<QByteArray> parts = ready->split(' ');
    LocalApp sender(QString(root + "/sender").toStdString());
    DiscoveredPeer peer;
    peer.id = parts[2].toStdString();
    peer.stableDeviceId = parts[3].toStdString();
    peer.name = "Receiver";
    peer.address = "127.0.0.1";
    peer.port = parts[1].toInt();
    peer.lastSeen = sender.clock.now();
    // connectToPeer() below gets just the id, so the address and port from the READY line are
    // entered here first, in place of a network discovery.
    sender.state->testAccess().peers().handleDiscoveredPeers({peer});
    auto connected = std::make_shared<std::optional<bool>>();
    // The lambda must not capture anything: its closure is a temporary that is gone after this
    // statement, while the coroutine may resume later. Parameters taken by value live on in the
    // coroutine's frame.
    [](ConnectionManager& connections, std::string id,
       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await connections.connectToPeer(std::move(id));
    }(sender.state->testAccess().connections(), peer.id, connected);
    runUntil([&] { return connected->has_value(); }, 20000);
    // An empty slot, meaning the wait ran out, is treated like a refused connection.
    if (!connected->value_or(false)) {
        std::printf("could not connect\n");
        return 1;
    }

    // Starts a transfer and hands back a slot that stays empty until sendFile() has finished. The
    // caller has to let the event loop run, as with runUntil(), before it reads the slot.
    const auto send = [&](SelectedTransferFile selected, TransferKind kind) {
        auto result = std::make_shared<std::optional<bool>>();
        [](SendOperations& operations, std::string peerId, SelectedTransferFile file, TransferKind chosen,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await operations.sendFile(std::move(peerId), std::move(file), chosen);
        }(sender.state->testAccess().transfers().sending(), peer.id, std::move(selected), kind, result);
        return result;
    };

    // 1 GiB chunked file.
    const long long senderCpuBefore = cpuMs();
    QElapsedTimer timer;
    timer.start();
    const auto fileResult = send(SelectedTransferFile{source.toStdString(), "source.bin", kFileBytes, false, {}, {}},
                                 TransferKind::file);
    const auto fileItem = receiver.line("ITEM", 600000);
    // Taken at the receiver's line, before waiting for the sender's own result, so that wait is
    // not part of the speed. The sender's CPU time is read after it and does include the end of
    // the sender's work.
    const double fileSeconds = timer.nsecsElapsed() / 1e9;
    runUntil([&] { return fileResult->has_value(); }, 60000);
    const long long senderCpuMs = cpuMs() - senderCpuBefore;
    const long senderRssAfterFile = statusKiB("VmHWM");
    if (!fileItem) {
        std::printf("file transfer did not finish\n");
        return 1;
    }
    const Item file = parseItem(*fileItem);
    // The READY line carries the CPU time at start-up as the baseline: 150 there and 2650 in the
    // ITEM line make 2500 ms for connecting and receiving.
    const long long receiverCpuMs = file.cpuMs - ready->split(' ').value(4).toLongLong();
    const QString receivedPath = file.path;
    const bool hashOk = sha256Of(receivedPath) == sourceHash;
    // MB means 10^6 bytes: 1073.7 MB in 2 s are 537 MB/s.
    const double fileMBs = kFileBytes / 1e6 / fileSeconds;

    // Folder of 10,000 files of 1 KiB.
    timer.restart();
    const auto folderResult =
        send(SelectedTransferFile{folder.toStdString(), "many", 0, true, {}, {}}, TransferKind::folderZip);
    const auto folderItem = receiver.line("ITEM", 600000);
    const double folderSeconds = timer.nsecsElapsed() / 1e9;
    runUntil([&] { return folderResult->has_value(); }, 60000);
    const long senderRss = statusKiB("VmHWM");
    int receivedFiles = 0;
    if (folderItem) {
        const Item folderReceived = parseItem(*folderItem);
        QDir dir(folderReceived.path);
        // Counts the regular files directly in the received folder, without descending into
        // subfolders; the source folder has none.
        receivedFiles = static_cast<int>(dir.entryList(QDir::Files).size());
        std::printf("folder item: %s %s (%d files on disk)\n", folderReceived.status.constData(),
                    folderReceived.kind.constData(), receivedFiles);
    }

    // The receiver ends before the TCP copy starts, so it takes no CPU time or memory from the
    // comparison.
    receiver.process.write("QUIT\n");
    const auto receiverRss = receiver.line("RSS", 20000);
    receiver.process.waitForFinished(10000);

    // Plain TCP copy of the same file over loopback, into a file.
    Child sink;
    sink.start({"tcpsink", root + "/tcp_copy.bin"});
    const auto sinkReady = sink.line("READY", 20000);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(sinkReady->split(' ')[1].toInt()));
    socket.waitForConnected(5000);
    timer.restart();
    {
        QFile in(source);
        in.open(QIODevice::ReadOnly);
        QByteArray piece(1 << 20, '\0');
        qint64 n;
        while ((n = in.read(piece.data(), piece.size())) > 0) {
            socket.write(piece.constData(), n);
            // QTcpSocket::write() merely queues, so without this wait a disk faster than the
            // socket would pile up the file in memory. The queue peaks at about 9 MiB: 8 MiB plus
            // the piece just added.
            while (socket.bytesToWrite() > (8 << 20)) {
                socket.waitForBytesWritten(-1);
            }
        }
        while (socket.bytesToWrite() > 0) {
            socket.waitForBytesWritten(-1);
        }
        // The close is what ends the sink's read loop and brings its DONE line, so it has to come
        // before the wait below.
        socket.disconnectFromHost();
    }
    const auto sinkDone = sink.line("DONE", 600000);
    const double tcpSeconds = timer.nsecsElapsed() / 1e9;
    sink.process.waitForFinished(10000);
    const double tcpMBs = kFileBytes / 1e6 / tcpSeconds;
    const bool tcpOk = sinkDone && sinkDone->split(' ')[1].toLongLong() == kFileBytes;
    // Removed only now: the copy's file must not take over the memory the received file leaves (on a
    // virtual machine, writing into memory touched for the first time costs several times more).
    QFile::remove(receivedPath);

    std::printf("\n1 GiB chunked file: %.2f s, %.0f MB/s payload, SHA-256 %s, sender result %s (goal >= 400 MB/s)\n",
                fileSeconds, fileMBs, hashOk ? "identical" : "MISMATCH",
                fileResult->value_or(false) ? "ok" : "failed");
    // Bytes / 10^3 / ms equals MB per second: 1 GiB at 2000 ms of CPU time gives 537. The minimum
    // of 1 ms prevents a division by zero.
    std::printf("CPU for the file:   sender %.2f s, receiver %.2f s (%.0f and %.0f MB per CPU second)\n",
                senderCpuMs / 1e3, receiverCpuMs / 1e3, kFileBytes / 1e3 / std::max(senderCpuMs, 1LL),
                kFileBytes / 1e3 / std::max(receiverCpuMs, 1LL));
    std::printf("plain TCP copy:     %.2f s, %.0f MB/s%s; engine / TCP = %.2f\n", tcpSeconds, tcpMBs,
                tcpOk ? "" : " (INCOMPLETE)", fileMBs / tcpMBs);
    // The rate is worked out from the number of files sent, so read it together with the received
    // count beside it.
    std::printf("folder of %d x 1 KiB: %.2f s, %.0f files/s, %d files received, sender result %s (goal >= 2000)\n",
                kFolderFiles, folderSeconds, kFolderFiles / folderSeconds, receivedFiles,
                folderResult->value_or(false) ? "ok" : "failed");
    // The temporary QByteArray lives until the end of the whole printf statement, so its
    // constData() stays valid for the call.
    std::printf("peak RSS: sender %.1f MiB (after the file %.1f MiB), receiver %s MiB (goal <= 96 MiB)\n",
                senderRss / 1024.0, senderRssAfterFile / 1024.0,
                receiverRss ? QByteArray::number(receiverRss->split(' ')[1].toLong() / 1024.0, 'f', 1).constData()
                            : "?");
    return hashOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A role needs its argument as well; with anything else the program acts as the parent.
    if (argc >= 3 && std::strcmp(argv[1], "receiver") == 0) {
        return runReceiver(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "tcpsink") == 0) {
        return runTcpSink(argv[2]);
    }
    return runBench();
}
