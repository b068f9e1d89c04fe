#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "link/peer_link_packets.h"
#include "storage/app_folders.h"
#include "storage/receive_locations.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/folder_receiver.h"
#include "transfer/outgoing_transfer.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;
namespace pw = packet_writer;

constexpr std::int64_t kSmallChunked = 2LL * 1024 * 1024;
constexpr std::int64_t kLarge = 16LL * 1024 * 1024;

// What must not change of one of our messages.
struct Snapshot {
    std::string id;
    TransferStatus status;
    std::optional<std::int64_t> transferredBytes;
    std::optional<std::string> localPath;
    bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> snapshot(const std::vector<TransferMessage>& messages) {
    std::vector<Snapshot> out;
    for (const TransferMessage& m : messages) {
        out.push_back({m.id, m.status, m.transferredBytes, m.localPath});
    }
    return out;
}

// A raw socket that says hello as a peer of `a` and writes whatever packets a script gives it.
class HostilePeerTest : public ChunkedTransferTest {
protected:
    HostilePeerTest() : ChunkedTransferTest(true) {}
    void SetUp() override {
        ChunkedTransferTest::SetUp();
        // Our records with b: a finished outgoing file, a paused outgoing one, a finished incoming one.
        const std::string done = a.fixture.folders.documents() + "/done.bin";
        writeRandomFile(done, kSmallChunked, 1);
        startSend(done, "done.bin");
        ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::sent) && statusIs(b, a, TransferStatus::received); },
                             clocks()));
        finishedId = only(a, b)->id;

        const std::string big = a.fixture.folders.documents() + "/big.bin";
        writeRandomFile(big, kLarge, 2);
        sendResult = std::make_shared<std::optional<bool>>();
        startSend(big, "big.bin");
        ASSERT_TRUE(runUntil([&] { return a.messagesWith(b.id()).size() == 2 && b.messagesWith(a.id()).size() == 2 &&
                                          b.messagesWith(a.id())[1].transferredBytes.value_or(0) >= 1024 * 1024; },
                             clocks()));
        pausedId = a.messagesWith(b.id())[1].id;
        ASSERT_EQ(
            runTask(a.state->testAccess().transfers().pauseResume().pauseTransfer(a.messagesWith(b.id())[1]),
                    clocks()),
            true);
        ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && b.messagesWith(a.id())[1].status == TransferStatus::paused; },
                             clocks()));

        const std::string fromB = b.fixture.folders.documents() + "/fromb.bin";
        writeRandomFile(fromB, kSmallChunked, 3);
        auto bResult = std::make_shared<std::optional<bool>>();
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::file);
        }(b.send(), a.id(), SelectedTransferFile{fromB, "fromb.bin", kSmallChunked, false, {}, {}}, bResult);
        ASSERT_TRUE(runUntil([&] { return a.messagesWith(b.id()).size() == 3 &&
                                          a.messagesWith(b.id())[2].status == TransferStatus::received; },
                             clocks()));
        incomingId = a.messagesWith(b.id())[2].id;
        drainEvents();

        // The hostile peer: hello, then it reads and drops whatever a says.
        socket.connectToHost(QHostAddress::LocalHost, a.state->testAccess().connectionService().port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { socket.readAll(); });
        ProfileBlock profile{"evil-device", "Evil", "", "", "EvilBox", "linux", 0};
        profile_ = profile;
        write(pw::hello(kEvilId, profile));
        ASSERT_TRUE(runUntil(
            [&] {
                return a.state->testAccess().connections().connectionStateFor(kEvilId) ==
                       PeerLinkState::connected;
            },
            clocks(), 10000));
    }
    void TearDown() override {
        socket.abort();
        ChunkedTransferTest::TearDown();
    }

    void write(const std::string& line) {
        socket.write(line.data(), static_cast<qint64>(line.size()));
        socket.flush();
    }
    static std::string chunk(std::string_view id, std::int64_t index, std::int64_t offset, std::size_t bytes) {
        const std::string raw(bytes, 'E');
        std::string payload;
        base64EncodeAppend(payload, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
        return pw::fileChunk(id, index, offset, payload);
    }
    // Files named by the hostile peer ("evil") outside the receive and staging folders of `a`.
    std::vector<std::string> strayFiles() {
        ReceiveLocations& locations = a.state->testAccess().receiveLocations();
        const std::vector<std::string> allowed = {
            locations.defaultReceivedFilesDirectory(),
            locations.receivedFilesDirectory(),
            locations.receivedFilesDirectoryForKind(TransferKind::file),
            locations.imageImportDirectory(),
            locations.videoImportDirectory(),
            a.state->testAccess().transfers().folderReceiver().folderStagingDirectory(),
            a.state->testAccess().folders().incomingFoldersDirectory()};
        std::vector<std::string> stray;
        const auto check = [&](const fs::path& path) {
            if (path.filename().string().find("evil") == std::string::npos) {
                return;
            }
            const std::string text = fs::weakly_canonical(path).string();
            for (const std::string& dir : allowed) {
                const std::string root = fs::weakly_canonical(dir).string() + "/";
                if (!dir.empty() && text.rfind(root, 0) == 0) {
                    return;
                }
            }
            stray.push_back(text);
        };
        std::error_code error;
        const fs::path root = a.fixture.folders.root();
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            check(it->path());
        }
        for (const fs::path& above : {root.parent_path(), root.parent_path().parent_path()}) {
            for (auto it = fs::directory_iterator(above, error); !error && it != fs::directory_iterator();
                 it.increment(error)) {
                check(it->path());
            }
        }
        return stray;
    }

    static constexpr const char* kEvilId = "evil-peer-0001";
    QTcpSocket socket;
    ProfileBlock profile_;
    std::string finishedId;
    std::string pausedId;
    std::string incomingId;
};

TEST_F(HostilePeerTest, ScriptedPacketsChangeNothingOfOurs) {
    const std::vector<Snapshot> oursAtA = snapshot(a.messagesWith(b.id()));
    const std::vector<Snapshot> oursAtB = snapshot(b.messagesWith(a.id()));
    ASSERT_EQ(oursAtA.size(), 3u);
    const auto pausedJob = a.state->testAccess().transfers().outgoingTransfers().find(b.id(), pausedId);
    ASSERT_TRUE(pausedJob);
    const std::int64_t pausedSent = pausedJob->sentBytes();
    const std::string unknown = "no-such-transfer-42";
    const std::string_view cancelled = "cancelled";
    const DateTime now = a.fixture.clock.now();

    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        // Another peer's (b's) transfers: live-but-paused outgoing, finished outgoing, finished incoming.
        {"resume b's paused transfer", pw::fileResume(pausedId, 0)},
        {"pause b's paused transfer", pw::filePause(pausedId)},
        {"cancel b's paused transfer", pw::messageDecision(pausedId, false, cancelled)},
        {"accept b's paused transfer", pw::messageDecision(pausedId, true, std::nullopt)},
        {"recall b's paused transfer", pw::messageRecall(pausedId)},
        {"complete b's paused transfer", pw::fileComplete(pausedId)},
        {"resume a finished transfer", pw::fileResume(finishedId, 0)},
        {"pause a finished transfer", pw::filePause(finishedId)},
        {"cancel a finished transfer", pw::messageDecision(finishedId, false, cancelled)},
        {"fail a finished transfer", pw::messageDecision(finishedId, false, std::string_view("receiveFailed"))},
        {"resume b's incoming transfer", pw::fileResume(incomingId, 0)},
        {"pause b's incoming transfer", pw::filePause(incomingId)},
        {"cancel b's incoming transfer", pw::messageDecision(incomingId, false, cancelled)},
        {"recall b's incoming transfer", pw::messageRecall(incomingId)},
        {"chunk for b's incoming transfer", chunk(incomingId, 8, kSmallChunked, 4096)},
        // Unknown ids.
        {"pause unknown", pw::filePause(unknown)},
        {"resume unknown", pw::fileResume(unknown, 12345)},
        {"cancel unknown", pw::messageDecision(unknown, false, cancelled)},
        {"complete unknown", pw::fileComplete(unknown)},
        {"recall unknown", pw::messageRecall(unknown)},
        {"chunk for unknown", chunk(unknown, 0, 0, 262144)},
        {"chunk far past anything", chunk(unknown + "-2", 9999, 1LL << 40, 16)},
        {"folder file for unknown", pw::folderFile(unknown, "../../../evil-folder-file.bin", 4)},
        {"folder complete for unknown", pw::folderComplete(unknown)},
        // A "fileStart" reusing our outgoing ids, with names that try to leave the receive folder.
        {"start reusing the paused id", pw::fileStart(pausedId, TransferKind::file, "../../evil-start-paused.bin",
                                                      kSmallChunked, now, profile_)},
        {"chunk for the reused paused id", chunk(pausedId, 0, 0, 262144)},
        {"pause the reused paused id", pw::filePause(pausedId)},
        {"start reusing the finished id", pw::fileStart(finishedId, TransferKind::file, "/tmp/evil-absolute.bin",
                                                        kSmallChunked, now, profile_)},
        {"start reusing the incoming id", pw::fileStart(incomingId, TransferKind::file, "..\\..\\evil-backslash.bin",
                                                        kSmallChunked, now, profile_)},
        {"chunk past the announced size", chunk(finishedId, 100, kSmallChunked, 262144)},
        {"complete the reused finished id", pw::fileComplete(finishedId)},
        {"folder start with an escaping name", pw::folderStart("evil-folder-id", "../../evil-folder", 8, 2, now, profile_)},
        {"folder file escaping", pw::folderFile("evil-folder-id", "../../../evil-folder-escape.bin", 4)},
        {"folder chunk", chunk("evil-folder-id", 0, 0, 4)},
        {"folder file absolute", pw::folderFile("evil-folder-id", "/tmp/evil-folder-absolute.bin", 4)},
        {"folder complete", pw::folderComplete("evil-folder-id")},
        {"garbage line", std::string("{\"type\":\"fileChunk\",\"id\":42}\nnot json at all\n")},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write(row.line);
        runUntil([] { return false; }, clocks(), 150);
        EXPECT_EQ(snapshot(a.messagesWith(b.id())), oursAtA);
        EXPECT_EQ(snapshot(b.messagesWith(a.id())), oursAtB);
        const auto job = a.state->testAccess().transfers().outgoingTransfers().find(b.id(), pausedId);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->state(), OutgoingTransfer::State::paused);
        EXPECT_FALSE(job->isRunning());
        EXPECT_EQ(job->sentBytes(), pausedSent);
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    }

    // Nothing crashed and the link with b still works: the paused transfer resumes and completes.
    runUntil([] { return false; }, clocks(), 500);
    EXPECT_EQ(snapshot(a.messagesWith(b.id())), oursAtA);
    const TransferMessage paused = a.messagesWith(b.id())[1];
    sendResult = std::make_shared<std::optional<bool>>();
    EXPECT_EQ(runTask(a.state->testAccess().transfers().pauseResume().resumeTransfer(paused), clocks()),
              true);
    ASSERT_TRUE(runUntil(
        [&] {
            return a.messagesWith(b.id())[1].status == TransferStatus::sent &&
                   b.messagesWith(a.id())[1].status == TransferStatus::received;
        },
        clocks()));
    EXPECT_EQ(sha256Of(*b.messagesWith(a.id())[1].localPath), sha256Of(a.fixture.folders.documents() + "/big.bin"));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

} // namespace
} // namespace vantrel::transfer_test
