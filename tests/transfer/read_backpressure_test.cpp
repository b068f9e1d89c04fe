#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "link/peer_link_packets.h"
#include "transfer/chunked_transfer_fixture.h"
#include "utils/base64.h"

namespace vantrel::transfer_test {
namespace {

namespace pw = packet_writer;

constexpr int kChunks = 2000;
constexpr std::int64_t kChunkBytes = 262144;
constexpr long kMiB = 1024;

// The resident size of this process in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A peer on a plain socket that says hello, announces one file and writes its chunks as fast as the
// connection takes them, never reading a byte of what it is sent. It runs on a thread of its own, so
// the receiver's event loop decides alone how fast the connection moves.
class DeafSender {
public:
    static constexpr const char* kPeerId = "ts-android-deafsender";

    explicit DeafSender(int port) : m_thread([this, port] { run(port); }) {}
    ~DeafSender() {
        m_stop = true;
        m_thread.join();
    }

    int chunksWritten() const { return m_chunks; }
    bool finished() const { return m_finished; }
    // How long the connection has taken nothing.
    std::chrono::milliseconds stalledFor() const {
        return std::chrono::milliseconds(nowMs() - m_lastProgressMs);
    }

private:
    static std::int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const ProfileBlock profile{.stableDeviceId = "sd-android-deafsender", .name = "Deaf", .deviceName = "phone",
                                       .platform = "android"};
            bool open = writeAll(fd, pw::hello(kPeerId, profile)) &&
                        writeAll(fd, pw::fileStart("deaf-1", TransferKind::file, "deaf.bin", kChunks * kChunkBytes,
                                                   *DateTime::parseIso8601("2024-05-01T12:00:00.000"), profile));
            const std::string payload = base64Encode(std::vector<std::uint8_t>(kChunkBytes, 0x5A));
            for (int index = 0; open && index < kChunks; ++index) {
                open = writeAll(fd, pw::fileChunk("deaf-1", index, index * kChunkBytes, payload));
                m_chunks += open ? 1 : 0;
            }
        }
        m_finished = true;
        ::close(fd);
    }

    // False when the connection failed or the test ended first.
    bool writeAll(int fd, const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            if (m_stop) {
                return false;
            }
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t sent = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
                m_lastProgressMs = nowMs();
            }
        }
        return true;
    }

    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_finished = false;
    std::atomic<int> m_chunks = 0;
    std::atomic<std::int64_t> m_lastProgressMs = nowMs();
    std::thread m_thread;
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in a quarantine of 256 MiB, so the resident size grows with
// whatever passes through, however little is held.
constexpr bool kResidentSizeShowsGrowth = false;
#else
constexpr bool kResidentSizeShowsGrowth = true;
#endif

// A peer that announces a file and streams 2,000 chunks of 256 KiB (about 700 MB of chunk text) while
// never reading our acknowledgements: we read its socket only as fast as we write its chunks, so the
// process grows by far less than 64 MiB, and the connection either moves at the pace of our disk or
// stalls once our unread acknowledgements fill it; it never turns into memory.
TEST(ReadBackPressureTest, APeerThatNeverReadsCannotGrowOurMemory) {
    PeerApp receiver;
    receiver.start();
    drainEvents();
    const long before = residentKiB();
    ASSERT_GT(before, 0);

    DeafSender sender(receiver.state->testAccess().connectionService().port());
    long peak = before;
    QElapsedTimer timer;
    timer.start();
    const auto stalled = [&] { return sender.chunksWritten() > 0 && sender.stalledFor() > std::chrono::seconds(3); };
    while (!sender.finished() && !stalled() && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, residentKiB());
    }
    // What was read is handled; nothing more piles up meanwhile.
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, residentKiB());
    }

    EXPECT_TRUE(sender.finished() || stalled()) << "neither done nor stalled within the time limit";
    EXPECT_GT(sender.chunksWritten(), 16) << "the receiver read almost nothing";
    if (kResidentSizeShowsGrowth) {
        EXPECT_LT(peak - before, 64 * kMiB) << "grew from " << before / kMiB << " MiB to " << peak / kMiB
                                            << " MiB after " << sender.chunksWritten() << " chunks";
    }
    const std::vector<TransferMessage> messages = receiver.messagesWith(DeafSender::kPeerId);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].status, TransferStatus::failed);
    receiver.stop();
}

} // namespace
} // namespace vantrel::transfer_test
