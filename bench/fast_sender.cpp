// A peer that streams one file of 6,000 chunks of 256 KiB at us as fast as it can, in two processes
// (this program re-runs itself as the receiver, a whole AppState on 127.0.0.1): the receiver's peak
// RSS growth over its idle size and the payload throughput. Two runs: a sender that reads our
// acknowledgements (it only discards them) and one that never reads. Goals: peak RSS growth
// <= 64 MiB in both runs; the reading sender at the full speed of the chunk path. The sender is
// plain sockets, not our engine: it keeps no window and never waits. Run it from a Release build.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "app/app_state.h"
#include "bench_support.h"
#include "app/app_state_test_access.h"
#include "discovery/network_interface_lister.h"
#include "engine/binary_messenger.h"
#include "link/orvane_connection_service.h"
#include "link/peer_link_packets.h"
#include "platform/device_info_service.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "utils/base64.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace {

using namespace vantrel::bench;

using namespace vantrel;

constexpr int kChunks = 6000;
constexpr std::int64_t kChunkBytes = 256 * 1024;
constexpr std::int64_t kFileBytes = kChunks * kChunkBytes;
constexpr const char* kSenderId = "ts-android-fastsender";
// A sender whose writes make no progress for this long is stalled: the receiver stopped reading.
constexpr int kStallMs = 5000;

// ---- Receiver: prints "READY <port>", then "ITEM <status> <receivedBytes>" when the file's message
// leaves "receiving", and on "QUIT" (or the end of stdin) "RSS <idle KiB> <peak KiB>".
int runReceiver(const std::string& root) {
    LocalApp app(root);
    std::unique_ptr<AppState>& state = app.state;
    runUntil([] { return false; }, 500); // start-up work settles
    const long idleKiB = statusKiB("VmRSS");
    resetPeakRss();
    std::printf("READY %d\n", state->testAccess().connectionService().port());
    std::fflush(stdout);

    bool reported = false;
    bool quit = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto* messages = state->testAccess().conversations().messagesByContact().find(kSenderId);
        if (!reported && messages != nullptr) {
            for (const TransferMessage& message : *messages) {
                if (message.status != TransferStatus::receiving) {
                    reported = true;
                    std::printf("ITEM %s %lld\n", std::string(enumName(message.status)).c_str(),
                                static_cast<long long>(message.transferredBytes.value_or(0)));
                    std::fflush(stdout);
                }
            }
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        timeval zero{0, 0};
        if (select(1, &set, nullptr, nullptr, &zero) > 0) {
            char buffer[64];
            const ssize_t n = read(0, buffer, sizeof buffer);
            quit = n <= 0 || memmem(buffer, static_cast<std::size_t>(n), "QUIT", 4) != nullptr;
        }
    });
    poll.start(20);
    runUntil([&] { return quit; }, 3600 * 1000);
    std::printf("RSS %ld %ld\n", idleKiB, statusKiB("VmHWM"));
    std::fflush(stdout);
    state->dispose();
    return 0;
}

// Writes all of `bytes` to a blocking socket, giving up when nothing moves for kStallMs.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, kStallMs) <= 0) {
            return false;
        }
        const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

struct RunResult {
    int chunksWritten = 0;
    double seconds = 0;
    bool stalled = false;
    QByteArray item;
    long idleKiB = 0;
    long peakKiB = 0;
};

RunResult runOnce(const QString& root, bool readAcks) {
    RunResult result;
    Child receiver;
    receiver.start({"receiver", root});
    const auto ready = receiver.line("READY", 30000);
    if (!ready) {
        std::printf("receiver did not start\n");
        return result;
    }
    const int port = ready->split(' ').value(1).toInt();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::printf("cannot connect\n");
        return result;
    }
    std::atomic<bool> done = false;
    std::thread reader;
    if (readAcks) {
        reader = std::thread([fd, &done] {
            std::vector<char> sink(1 << 16);
            while (!done && ::recv(fd, sink.data(), sink.size(), 0) > 0) {
            }
        });
    }

    const ProfileBlock profile{.stableDeviceId = "sd-fastsender", .name = "Fast sender", .avatarAsset = "",
                               .avatarImageBase64 = "", .deviceName = "bench", .platform = "android", .port = 0};
    const std::string transferId = "fast-1";
    std::string start = packetLine(HelloPacket{kSenderId}, profile).toStdString();
    start += packetLine(FileStartPacket{transferId, TransferKind::file, "fast.bin", kFileBytes,
                                        *DateTime::parseIso8601("2024-05-01T12:00:00.000")},
                        profile)
                 .toStdString();
    const std::vector<std::uint8_t> bytes(kChunkBytes, 0x5A);
    const std::string payload = base64Encode(bytes);

    QElapsedTimer timer;
    timer.start();
    bool ok = writeAll(fd, start);
    for (int index = 0; ok && index < kChunks; ++index) {
        ok = writeAll(fd, packet_writer::fileChunk(transferId, index, index * kChunkBytes, payload));
        result.chunksWritten += ok ? 1 : 0;
    }
    if (ok) {
        ok = writeAll(fd, packet_writer::fileComplete(transferId));
        const auto item = receiver.line("ITEM", 600000);
        result.item = item.value_or("ITEM none");
    }
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.stalled = !ok;
    done = true;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    if (reader.joinable()) {
        reader.join();
    }
    receiver.process.write("QUIT\n");
    if (const auto rss = receiver.line("RSS", 60000)) {
        result.idleKiB = rss->split(' ').value(1).toLong();
        result.peakKiB = rss->split(' ').value(2).toLong();
    }
    receiver.process.waitForFinished(20000);
    return result;
}

void report(const char* name, const RunResult& result) {
    const double payloadMB = static_cast<double>(result.chunksWritten) * kChunkBytes / 1e6;
    std::printf("%s: %d of %d chunks written in %.2f s (%.0f MB/s payload)%s; receiver %s\n", name,
                result.chunksWritten, kChunks, result.seconds, payloadMB / std::max(result.seconds, 1e-9),
                result.stalled ? ", then the receiver stopped reading (stalled)" : "", result.item.constData());
    std::printf("  receiver RSS idle %.1f MiB, peak %.1f MiB, growth %.1f MiB (goal <= 64 MiB)\n",
                result.idleKiB / 1024.0, result.peakKiB / 1024.0, (result.peakKiB - result.idleKiB) / 1024.0);
}

int runBench() {
    QTemporaryDir temp(QDir::tempPath() + "/fast_sender_XXXXXX");
    const RunResult reading = runOnce(temp.path() + "/reading", true);
    report("sender reading our acknowledgements", reading);
    const RunResult deaf = runOnce(temp.path() + "/deaf", false);
    report("sender never reading", deaf);
    const auto within = [](const RunResult& result) { return result.peakKiB - result.idleKiB <= 64 * 1024; };
    return within(reading) && within(deaf) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "receiver") == 0) {
        return runReceiver(argv[2]);
    }
    return runBench();
}
