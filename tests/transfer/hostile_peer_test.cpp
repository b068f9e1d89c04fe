/*
 * Drives a real application `a` with handwritten packets over a plain TCP socket and checks that
 * the transfers it shares with another peer, its files on disk and its count of held jobs stay
 * within their rules. A raw peer says hello, writes lines and collects the refusals and
 * acceptances sent back, while `b`, a second real application, supplies ordinary transfers to
 * compare with. The tests write packets, run the event loop until messages, decisions or jobs show
 * that `a` has handled them, and then compare messages, logs, files and descriptors. Time is
 * virtual: a wait that gets the fixture's clocks differs from one that gets an empty list, which
 * leaves time standing still so that held jobs do not age.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state_test_access.h"
#include "link/peer_link_packets.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "storage/app_folders.h"
#include "storage/receive_locations.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/folder_receiver.h"
#include "transfer/incoming_transfer.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_transfer.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;
namespace pw = packet_writer;

constexpr std::int64_t kSmallChunked = 2LL * 1024 * 1024;
// Large enough that a pause asked for after the first 1 MiB has arrived still finds most of the
// file unsent.
constexpr std::int64_t kLarge = 16LL * 1024 * 1024;

// What must not change of one of our messages.
struct Snapshot {
    std::string id;
    TransferStatus status;
    std::optional<std::int64_t> transferredBytes;
    std::optional<std::string> localPath;
    // Compares all four fields, so comparing two vectors of snapshots also notices a message that
    // was added, removed or moved.
    bool operator==(const Snapshot&) const = default;
};

// Copies the values in message order, so a snapshot taken before a packet is not touched by what
// the packet does to the messages.
std::vector<Snapshot> snapshot(const std::vector<TransferMessage>& messages) {
    std::vector<Snapshot> out;
    for (const TransferMessage& m : messages) {
        out.push_back({m.id, m.status, m.transferredBytes, m.localPath});
    }
    return out;
}

// A socket of its own that says hello to an application as a peer and writes whatever packets a test
// gives it. It reads everything it is sent and keeps the decisions: by message id, "accepted" or the
// reason of the refusal.
class RawPeer {
public:
    // The lambda holds `this`, so the object must stay where it was made. The socket is also the
    // context of the connection, which therefore ends with the socket.
    explicit RawPeer(std::string id) : m_id(std::move(id)) {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { readLines(); });
    }
    // Closes the socket while the buffer and the map that readLines uses still exist. They are
    // declared after the socket, so they would already be gone by the time its own destructor ran.
    ~RawPeer() { m_socket.abort(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    const std::string& id() const { return m_id; }
    const ProfileBlock& profile() const { return m_profile; }
    const std::map<std::string, std::string>& decisions() const { return m_decisions; }

    // True once `app` holds this peer as connected; the connection comes from `from` when given (any
    // address of 127.0.0.0/8 stands for another host).
    bool connect(PeerApp& app, const std::vector<FakeClock*>& clocks, const QHostAddress& from = {}) {
        // Binding before connecting fixes the source address that the application sees. A
        // default-constructed QHostAddress is null, and then the system picks the address.
        if (!from.isNull() && !m_socket.bind(from)) {
            return false;
        }
        // The port is read from the application itself, so `app` has to be listening before this
        // is called.
        m_socket.connectToHost(QHostAddress::LocalHost, app.state->testAccess().connectionService().port());
        if (!m_socket.waitForConnected(5000)) {
            return false;
        }
        // The hello has to go out before the wait: the state is looked up under m_id, which the
        // application learns from this packet.
        write(pw::hello(m_id, m_profile));
        return runUntil(
            [&] { return app.state->testAccess().connections().connectionStateFor(m_id) == PeerLinkState::connected; },
            clocks, 10000);
    }
    // Sends the text as it stands and adds no newline, so one call may carry one packet, hundreds
    // of joined ones or plain garbage. flush() writes what the system takes without blocking; the
    // rest goes out while the event loop runs, so a caller must follow a large write with
    // runUntil.
    void write(const std::string& line) {
        m_socket.write(line.data(), static_cast<qint64>(line.size()));
        m_socket.flush();
    }

private:
    // TCP delivers pieces of any length, so only text up to a newline is parsed and the tail waits
    // for the next call. If two whole lines and half of a third arrive, two packets are handled
    // and the half stays in m_buffer.
    void readLines() {
        m_buffer += m_socket.readAll().toStdString();
        for (std::size_t end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
            // With exceptions turned off, a line that is not JSON gives a discarded value, which
            // fails the is_object() test below and is skipped.
            const nlohmann::ordered_json packet =
                nlohmann::ordered_json::parse(m_buffer.substr(0, end), nullptr, false);
            // Removes the newline as well; leaving it would make the next find return 0 and parse
            // an empty line.
            m_buffer.erase(0, end + 1);
            if (packet.is_object() && packet.value("type", "") == "messageDecision") {
                // A later decision for the same id replaces the earlier one, so a test that reuses
                // an id sees the newest answer.
                m_decisions[packet.value("id", "")] =
                    packet.value("accepted", false) ? "accepted" : packet.value("reason", "");
            }
        }
    }

    // Must stay declared before m_profile, whose initializer reads it.
    std::string m_id;
    // A device of its own for each id, so no two of them are taken for one device.
    ProfileBlock m_profile{"evil-device-" + m_id, "Evil", "", "", "EvilBox", "linux", 0};
    QTcpSocket m_socket;
    // The start of a line whose newline has not arrived yet, kept from one readLines call to the
    // next.
    std::string m_buffer;
    std::map<std::string, std::string> m_decisions;
};

// The view's length is passed along, so zero bytes inside `raw` are encoded like any others.
std::string base64Of(std::string_view raw) {
    std::string payload;
    base64EncodeAppend(payload, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    return payload;
}

// A raw socket that says hello as a peer of `a` and writes whatever packets a script gives it.
class HostilePeerTest : public ChunkedTransferTest {
protected:
    HostilePeerTest() : ChunkedTransferTest(true) {}
    // Leaves `a` with three messages in a fixed order: [0] a finished outgoing file, [1] a paused
    // outgoing one and [2] a finished incoming one. The test reaches them by index, so a new
    // transfer here belongs at the end.
    void SetUp() override {
        ChunkedTransferTest::SetUp();
        // Our records with b: a finished outgoing file, a paused outgoing one, a finished incoming one.
        const std::string done = a.fixture.folders.documents() + "/done.bin";
        writeRandomFile(done, kSmallChunked, 1);
        startSend(done, "done.bin");
        // The two ends finish at different moments, so both are awaited before the message is
        // read.
        ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::sent) && statusIs(b, a, TransferStatus::received); },
                             clocks()));
        finishedId = only(a, b)->id;

        const std::string big = a.fixture.folders.documents() + "/big.bin";
        writeRandomFile(big, kLarge, 2);
        // A new, empty holder: the wait for has_value() after the pause must not be met by the
        // result of the first send.
        sendResult = std::make_shared<std::optional<bool>>();
        startSend(big, "big.bin");
        // The pause has to land in the middle of the file, so this waits until `b` holds at least
        // 1 of the 16 MiB. The size checks come first because they guard the [1] that follows.
        ASSERT_TRUE(runUntil([&] { return a.messagesWith(b.id()).size() == 2 && b.messagesWith(a.id()).size() == 2 &&
                                          b.messagesWith(a.id())[1].transferredBytes.value_or(0) >= 1024 * 1024; },
                             clocks()));
        pausedId = a.messagesWith(b.id())[1].id;
        ASSERT_EQ(
            runTask(a.state->testAccess().transfers().pauseResume().pauseTransfer(a.messagesWith(b.id())[1]),
                    clocks()),
            true);
        // Both ends have to settle before a test takes its snapshots; a late change from the pause
        // itself would otherwise look like the work of a hostile packet.
        ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && b.messagesWith(a.id())[1].status == TransferStatus::paused; },
                             clocks()));

        const std::string fromB = b.fixture.folders.documents() + "/fromb.bin";
        writeRandomFile(fromB, kSmallChunked, 3);
        auto bResult = std::make_shared<std::optional<bool>>();
        // A coroutine started on the spot. It captures nothing and takes everything as parameters,
        // because parameters are kept in the coroutine's frame while captures would die with the
        // temporary lambda at the end of this statement. `send` is only a reference, so `b` must
        // outlive the transfer, and the shared pointer keeps the result alive for whichever side
        // finishes last.
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::file);
        }(b.send(), a.id(), SelectedTransferFile{fromB, "fromb.bin", kSmallChunked, false, {}, {}}, bResult);
        ASSERT_TRUE(runUntil([&] { return a.messagesWith(b.id()).size() == 3 &&
                                          a.messagesWith(b.id())[2].status == TransferStatus::received; },
                             clocks()));
        incomingId = a.messagesWith(b.id())[2].id;
        drainEvents();

        // The hostile peer: hello, then it writes its script.
        ASSERT_TRUE(hostile.connect(a, clocks()));
    }

    void write(const std::string& line) { hostile.write(line); }
    // Index and offset are separate arguments and nothing ties them together, so a row can name a
    // place outside a file. Index 8 at offset 2 MiB, for example, is the first byte after a 2 MiB
    // file cut into pieces of 262144 bytes (8 × 262144 = 2097152).
    static std::string chunk(std::string_view id, std::int64_t index, std::int64_t offset, std::size_t bytes) {
        return pw::fileChunk(id, index, offset, base64Of(std::string(bytes, 'E')));
    }
    // Files named by the hostile peer ("evil") outside the receive and staging folders of `a`.
    std::vector<std::string> strayFiles() {
        ReceiveLocations& locations = a.state->testAccess().receiveLocations();
        // The folders in which `a` may create files for a peer. A new receive or staging folder
        // has to be added here, or proper files in it would be reported as stray.
        const std::vector<std::string> allowed = {
            locations.defaultReceivedFilesDirectory(),
            locations.receivedFilesDirectory(),
            locations.receivedFilesDirectoryForKind(TransferKind::file),
            locations.imageImportDirectory(),
            locations.videoImportDirectory(),
            a.state->testAccess().transfers().folderReceiver().folderStagingDirectory(),
            a.state->testAccess().folders().incomingFoldersDirectory()};
        std::vector<std::string> stray;
        // Looks only at the last part of the path, so every file or folder name that a row sends
        // must itself contain "evil" to be noticed.
        const auto check = [&](const fs::path& path) {
            if (path.filename().string().find("evil") == std::string::npos) {
                return;
            }
            // Both sides of the comparison are resolved the same way, so symbolic links or ".." in
            // a path cannot make a file look inside or outside by spelling alone.
            const std::string text = fs::weakly_canonical(path).string();
            for (const std::string& dir : allowed) {
                // The slash at the end keeps a sibling with a longer name from counting as inside:
                // "/x/received-evil" begins with "/x/received" but not with "/x/received/".
                const std::string root = fs::weakly_canonical(dir).string() + "/";
                // rfind with position 0 is a test for a prefix. An empty directory is left out
                // because its root would be just "/", which every absolute path starts with.
                if (!dir.empty() && text.rfind(root, 0) == 0) {
                    return;
                }
            }
            stray.push_back(text);
        };
        // With an error code the walk ends, rather than throws, when a folder cannot be read or
        // disappears meanwhile.
        std::error_code error;
        const fs::path root = a.fixture.folders.root();
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            check(it->path());
        }
        // Names with ".." may land above the root, so its two nearest parents are searched too,
        // one level deep each. For a root of /tmp/x/y these are /tmp/x and /tmp.
        for (const fs::path& above : {root.parent_path(), root.parent_path().parent_path()}) {
            for (auto it = fs::directory_iterator(above, error); !error && it != fs::directory_iterator();
                 it.increment(error)) {
                check(it->path());
            }
        }
        return stray;
    }

    // A member of this fixture, so it is destroyed before the applications of the base class and
    // closes its socket while they still exist.
    RawPeer hostile{"evil-peer-0001"};
    // The three ids belong to transfers between `a` and `b`. The hostile peer uses them under its
    // own identity, so they must not lead it to those transfers.
    std::string finishedId;
    std::string pausedId;
    std::string incomingId;
};

// The rows run in order over a single connection, and some build on earlier ones: a start that
// reuses an id comes before the chunk, pause or completion for it, and the folder start comes
// before its files. After each row both applications' messages, the paused job and the disk are
// compared with the state before the first, so the row that changed something is the one named in
// the trace.
TEST_F(HostilePeerTest, ScriptedPacketsChangeNothingOfOurs) {
    const std::vector<Snapshot> oursAtA = snapshot(a.messagesWith(b.id()));
    const std::vector<Snapshot> oursAtB = snapshot(b.messagesWith(a.id()));
    ASSERT_EQ(oursAtA.size(), 3u);
    // A paused outgoing transfer keeps its job in the table. The bytes it has sent so far are the
    // mark that each row is measured against.
    const auto pausedJob = a.state->testAccess().transfers().outgoingTransfers().find(b.id(), pausedId);
    ASSERT_TRUE(pausedJob);
    const std::int64_t pausedSent = pausedJob->sentBytes();
    const std::string unknown = "no-such-transfer-42";
    const std::string_view cancelled = "cancelled";
    const DateTime now = a.fixture.clock.now();

    // All lines are built here, before the first is written, so no row can depend on an answer to
    // an earlier one.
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
                                                      kSmallChunked, now, hostile.profile())},
        {"chunk for the reused paused id", chunk(pausedId, 0, 0, 262144)},
        {"pause the reused paused id", pw::filePause(pausedId)},
        {"start reusing the finished id", pw::fileStart(finishedId, TransferKind::file, "/tmp/evil-absolute.bin",
                                                        kSmallChunked, now, hostile.profile())},
        {"start reusing the incoming id", pw::fileStart(incomingId, TransferKind::file, "..\\..\\evil-backslash.bin",
                                                        kSmallChunked, now, hostile.profile())},
        {"chunk past the announced size", chunk(finishedId, 100, kSmallChunked, 262144)},
        {"complete the reused finished id", pw::fileComplete(finishedId)},
        {"folder start with an escaping name", pw::folderStart("evil-folder-id", "../../evil-folder", 8, 2, now, hostile.profile())},
        {"folder file escaping", pw::folderFile("evil-folder-id", "../../../evil-folder-escape.bin", 4)},
        {"folder chunk", chunk("evil-folder-id", 0, 0, 4)},
        {"folder file absolute", pw::folderFile("evil-folder-id", "/tmp/evil-folder-absolute.bin", 4)},
        {"folder complete", pw::folderComplete("evil-folder-id")},
        {"garbage line", std::string("{\"type\":\"fileChunk\",\"id\":42}\nnot json at all\n")},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write(row.line);
        // The right outcome is that nothing happens, so there is no event to wait for. A condition
        // that never holds turns runUntil into a plain wait, long enough for a wrong effect to
        // show, and its false result is expected.
        runUntil([] { return false; }, clocks(), 150);
        EXPECT_EQ(snapshot(a.messagesWith(b.id())), oursAtA);
        EXPECT_EQ(snapshot(b.messagesWith(a.id())), oursAtB);
        // Looked up again for every row, so a job that was removed from the table is noticed even
        // though `pausedJob` still points to the old one.
        const auto job = a.state->testAccess().transfers().outgoingTransfers().find(b.id(), pausedId);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->state(), OutgoingTransfer::State::paused);
        EXPECT_FALSE(job->isRunning());
        // The resume rows ask for offset 0, so a resume taken from the wrong peer would show as a
        // changed state or byte count.
        EXPECT_EQ(job->sentBytes(), pausedSent);
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    }

    // Nothing crashed and the link with b still works: the paused transfer resumes and completes.
    runUntil([] { return false; }, clocks(), 500);
    // Compared once more after a longer wait, which catches an effect that took more than the 150
    // given to the last row.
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
    // The chunks sent by the hostile peer are all letters "E", so equal hashes also show that none
    // of them got into b's copy.
    EXPECT_EQ(sha256Of(*b.messagesWith(a.id())[1].localPath), sha256Of(a.fixture.folders.documents() + "/big.bin"));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

// The descriptors this process holds open now.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The entries of `folder` whose names start with `prefix`.
std::size_t entriesStartingWith(const std::string& folder, const std::string& prefix) {
    // Does not go into subfolders, so a staged folder counts as one entry however many files it
    // holds. A folder that does not exist gives 0.
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        count += it->path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

// `a` and `b` are started, not connected; a raw peer that says hello to `a` plays the sender.
class IncomingBoundsTest : public ChunkedTransferTest {
protected:
    IncomingBoundsTest() : ChunkedTransferTest(true) {}
    void SetUp() override {
        a.start();
        b.start();
        ASSERT_TRUE(peer.connect(a, clocks()));
    }

    // A reference to the live table, so a value read through it later is the value at that time.
    const IncomingTransfers& jobsAtA() { return a.state->testAccess().transfers().incomingTransfers(); }
    // Adds files and folders together, because the bound of a peer is checked against the sum of
    // both.
    std::size_t jobsOf(const std::string& peerId) {
        return jobsAtA().of(peerId, IncomingTransfer::Kind::file).size() +
               jobsAtA().of(peerId, IncomingTransfer::Kind::folder).size();
    }
    // Looked up by peer and message id together. It is empty until `a` has made a message, and a
    // start that the flood test counts as refused stays without one.
    std::optional<TransferMessage> messageAtA(const std::string& id) {
        return a.state->testAccess().conversations().messageFor(peer.id(), id);
    }
    // Waits until a's message `id` from the peer is in `status`.
    bool waitForStatus(const std::string& id, TransferStatus status) {
        // The message does not exist until the start has been handled, so its presence is tested
        // before its status.
        return runUntil([&] { return messageAtA(id) && messageAtA(id)->status == status; }, clocks());
    }
    // A whole small file from the peer: start, its one chunk, the end.
    void sendWholeFile(const std::string& id, const std::string& content) {
        const auto bytes = static_cast<std::int64_t>(content.size());
        peer.write(pw::fileStart(id, TransferKind::file, id + ".bin", bytes, a.fixture.clock.now(), peer.profile()));
        peer.write(pw::fileChunk(id, 0, 0, base64Of(content)));
        peer.write(pw::fileComplete(id));
    }

    RawPeer peer{"evil-peer-0002"};
};

// Must stay well above IncomingTransfers::kMaxJobsPerPeer: the test expects kFloodStarts - bound
// refusals, and that unsigned difference would wrap around if the bound were larger.
constexpr int kFloodStarts = 1500;

// What one start of a flood makes the receiver hold: a file, or a folder with its first file open.
enum class Flood { files, folders };

// The base is already a test fixture, so only the parameter interface is added; deriving from
// TestWithParam would bring in a second test base.
class IncomingFloodTest : public IncomingBoundsTest, public ::testing::WithParamInterface<Flood> {};

// A peer sends 1,500 well-formed starts and never a chunk. The receiver holds the peer's bound of them
// (their files open, their messages receiving) and refuses the rest with "receiveFailed", making
// nothing for them and giving up nothing it holds; its descriptors stay bounded, its message store
// still saves, and another peer says hello and gets a file through.
TEST_P(IncomingFloodTest, AFloodOfStartsHoldsAtMostThePeersBoundAndOthersAreStillServed) {
    const bool folders = GetParam() == Flood::folders;
    // A transfer finished before the flood. Its id is used again at the end of the flood to see
    // that a refused start leaves the old message and file alone.
    const std::string kept = "kept-1";
    const std::string keptContent = "what was received before";
    sendWholeFile(kept, keptContent);
    ASSERT_TRUE(waitForStatus(kept, TransferStatus::received));
    const std::string keptPath = *messageAtA(kept)->localPath;

    // Counted after the kept file is done and the peer is connected, so the difference later comes
    // from the flood.
    const std::size_t descriptorsBefore = openDescriptors();
    const DateTime now = a.fixture.clock.now();
    // The packets are collected in one string and written at once, so they reach the application
    // as a burst instead of one at a time.
    std::string flood;
    const auto start = [&](const std::string& id) {
        if (folders) {
            flood += pw::folderStart(id, id, 4, 1, now, peer.profile());
            // A folder start alone announces no file by name; this second packet does, and makes
            // the receiver open one, so a held folder costs a descriptor just as a held file does.
            flood += pw::folderFile(id, "part.bin", 4);
        } else {
            // Announces four chunks, none of which will come, so an accepted job stays open.
            flood += pw::fileStart(id, TransferKind::file, id + ".bin", 4 * kChunkSize, now, peer.profile());
        }
    };
    for (int i = 0; i < kFloodStarts; ++i) {
        start("flood-" + std::to_string(i));
    }
    // Past the bound, a start that reuses the id of a received file changes nothing of it.
    start(kept);
    peer.write(flood);

    // A start counts as handled once it has either a decision or a message: a refused one shows by
    // its decision, a held one by its receiving message. Each id adds at most 1, even when it has
    // both.
    const auto handled = [&] {
        std::size_t count = 0;
        for (int i = 0; i < kFloodStarts; ++i) {
            const std::string id = "flood-" + std::to_string(i);
            count += peer.decisions().contains(id) || messageAtA(id) ? 1 : 0;
        }
        return count;
    };
    // On frozen virtual time: the held jobs receive nothing, and must not reach the stall limit meanwhile.
    ASSERT_TRUE(runUntil([&] { return handled() == kFloodStarts; }, {}, 240000)) << handled();

    const std::size_t bound = IncomingTransfers::kMaxJobsPerPeer;
    // Room for a save's temporary file and what the link opens meanwhile, far from the flood's count.
    constexpr std::size_t kOtherDescriptors = 8;
    // Allows one open file for each held job. Without the bound the count would grow by about
    // 1,500.
    EXPECT_LE(openDescriptors(), descriptorsBefore + bound + kOtherDescriptors);
    EXPECT_EQ(jobsOf(peer.id()), bound);
    // The two counts exclude each other, since one needs a message and the other its absence.
    // Together they must give bound + (1500 - bound) = 1500, so no start ends in any third state.
    std::size_t receiving = 0;
    std::size_t refused = 0;
    for (int i = 0; i < kFloodStarts; ++i) {
        const std::string id = "flood-" + std::to_string(i);
        const std::optional<TransferMessage> message = messageAtA(id);
        receiving += message && message->status == TransferStatus::receiving ? 1 : 0;
        refused += !message && peer.decisions().contains(id) && peer.decisions().at(id) == "receiveFailed" ? 1 : 0;
    }
    EXPECT_EQ(receiving, bound);
    EXPECT_EQ(refused, kFloodStarts - bound);
    // Files are made in the receive folder and folders in the staging folder. In both cases the
    // names begin with the id, so the prefix "flood-" finds them and leaves "kept-1.bin" out.
    const std::string madeIn = folders ? a.state->testAccess().transfers().folderReceiver().folderStagingDirectory()
                                       : a.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(
                                             TransferKind::file);
    EXPECT_EQ(entriesStartingWith(madeIn, "flood-"), bound);
    EXPECT_TRUE(a.logHas({"role=RX", folders ? "event=folder_start_refused" : "event=file_start_refused",
                          "reason=peer_job_limit", "peer=" + peer.id()}));
    // handled() counts only the "flood-" ids, so the refusal of the reused id needs a wait of its
    // own.
    EXPECT_TRUE(runUntil([&] { return peer.decisions().at(kept) == "receiveFailed"; }, clocks()));
    EXPECT_EQ(messageAtA(kept)->status, TransferStatus::received);
    // Read from the path noted before the flood, which shows that the refused start neither
    // truncated nor replaced the file.
    EXPECT_EQ(readFile(keptPath), keptContent);

    // Another peer says hello and sends a file; it arrives whole, and the store saves it.
    connectPeers(b, a);
    const std::string source = b.fixture.folders.documents() + "/after-the-flood.bin";
    writeRandomFile(source, kSmallChunked, 7);
    auto sent = std::make_shared<std::optional<bool>>();
    [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::file);
    }(b.send(), a.id(), SelectedTransferFile{source, "after-the-flood.bin", kSmallChunked, false, {}, {}}, sent);
    ASSERT_TRUE(runUntil(
        [&] {
            // The list is copied once per check, and its size is tested before front(), which
            // needs at least one message.
            const std::vector<TransferMessage> messages = a.messagesWith(b.id());
            return messages.size() == 1 && messages.front().status == TransferStatus::received;
        },
        clocks()));
    EXPECT_EQ(sha256Of(*a.messagesWith(b.id()).front().localPath), sha256Of(source));
    const std::string storePath = a.state->testAccess().messageStore().path();
    const std::string receivedId = a.messagesWith(b.id()).front().id;
    // Saving happens some time after the message changes, so the file is read again until the
    // entry appears. A file that is absent or only partly readable counts as not saved yet.
    EXPECT_TRUE(runUntil(
        [&] {
            const nlohmann::ordered_json stored = nlohmann::ordered_json::parse(readFile(storePath), nullptr, false);
            if (!stored.is_object()) {
                return false;
            }
            // If the key is missing, operator[] adds a null here, and going through a null finds
            // no elements, so the wait simply continues.
            const nlohmann::ordered_json& messages = stored["messages"];
            return std::any_of(messages.begin(), messages.end(), [&](const nlohmann::ordered_json& message) {
                return message.value("id", "") == receivedId && message.value("status", "") == "received";
            });
        },
        clocks()));
}

INSTANTIATE_TEST_SUITE_P(Starts, IncomingFloodTest, ::testing::Values(Flood::files, Flood::folders),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                             // The returned word ends the name of the test, as in ".../Files". It
                             // has to be unique and made of letters, digits or underscores.
                             return info.param == Flood::files ? "Files" : "Folders";
                         });

// `a` and `b` are started, not connected; hostile raw peers say hello to `a` from other addresses.
class HostFloodTest : public ChunkedTransferTest {
protected:
    HostFloodTest() : ChunkedTransferTest(true) {}
    void SetUp() override {
        a.start();
        b.start();
    }
};

// One host, from two addresses, says hello under 16 ids and announces 16 files under each, sending
// no chunk. It holds at most its addresses' bound of jobs; a fresh peer's 2 MiB file then arrives
// whole. The held jobs, which receive nothing, end failed once a sender of ours would long have given
// up: their partial files stay for a resume, and the host's table share is free again.
TEST_F(HostFloodTest, OneHostsFloodOfStartsLeavesRoomForAFreshPeerAndEndsWhenItStalls) {
    // Two addresses with 8 ids each and 16 files for each id give 256 starts, 128 from each
    // address.
    constexpr int kIdsPerAddress = 8;
    constexpr int kFilesPerId = 16;
    // RawPeer can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (const int host : {2, 3}) {
        for (int i = 0; i < kIdsPerAddress; ++i) {
            flood.push_back(std::make_unique<RawPeer>("flood-" + std::to_string(host) + "-" + std::to_string(i)));
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(host));
            ASSERT_TRUE(flood.back()->connect(a, clocks(), from));
        }
    }
    // Contains the peer's id, so no two of the 256 starts share one; "flood-2-0-file-5" is the
    // sixth file of the first peer.
    const auto fileId = [](const RawPeer& peer, int file) { return peer.id() + "-file-" + std::to_string(file); };
    for (const auto& peer : flood) {
        std::string starts;
        for (int file = 0; file < kFilesPerId; ++file) {
            starts += pw::fileStart(fileId(*peer, file), TransferKind::file, "flood.bin", 4 * kChunkSize,
                                    a.fixture.clock.now(), peer->profile());
        }
        peer->write(starts);
    }
    Conversations& conversations = a.state->testAccess().conversations();
    const auto handled = [&] {
        std::size_t count = 0;
        for (const auto& peer : flood) {
            for (int file = 0; file < kFilesPerId; ++file) {
                const std::string id = fileId(*peer, file);
                count += peer->decisions().contains(id) || conversations.messageFor(peer->id(), id) ? 1 : 0;
            }
        }
        return count;
    };
    // With no clocks given, virtual time stands still, so no held job reaches the stall limit
    // while the 256 starts are handled.
    ASSERT_TRUE(runUntil([&] { return handled() == flood.size() * kFilesPerId; }, {}, 120000)) << handled();

    const IncomingTransfers& jobs = a.state->testAccess().transfers().incomingTransfers();
    // Adds up the file jobs of eight peers in a row, which are all the ids of one address: 0
    // selects the first address and kIdsPerAddress the second.
    const auto heldFrom = [&](std::size_t firstPeer) {
        std::size_t held = 0;
        for (std::size_t i = firstPeer; i < firstPeer + kIdsPerAddress; ++i) {
            held += jobs.of(flood[i]->id(), IncomingTransfer::Kind::file).size();
        }
        return held;
    };
    // Checks for equality and not only for a limit: with 128 starts from the address, the bound
    // must be filled exactly. Each id by itself announces just 16.
    EXPECT_EQ(heldFrom(0), IncomingJobLimits{}.perAddress);
    EXPECT_EQ(heldFrom(kIdsPerAddress), IncomingJobLimits{}.perAddress);

    // A fresh peer from another address sends a 2 MiB file: it arrives whole.
    connectPeers(b, a);
    const std::string source = b.fixture.folders.documents() + "/after-the-flood.bin";
    writeRandomFile(source, kSmallChunked, 7);
    auto sent = std::make_shared<std::optional<bool>>();
    [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::file);
    }(b.send(), a.id(), SelectedTransferFile{source, "after-the-flood.bin", kSmallChunked, false, {}, {}},
                                                 sent);
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<TransferMessage> messages = a.messagesWith(b.id());
            return messages.size() == 1 && messages.front().status == TransferStatus::received;
        },
        clocks()));
    EXPECT_EQ(sha256Of(*a.messagesWith(b.id()).front().localPath), sha256Of(source));
    // The sender's own result is checked too, so both ends agree that the file went through.
    EXPECT_EQ(*sent, std::optional<bool>(true));

    // Nothing more comes from the flood: past the stall limit its jobs end, failed and resumable.
    std::vector<std::string> stalled;
    for (const auto& peer : flood) {
        for (const std::shared_ptr<IncomingTransfer>& job :
             jobs.of(peer->id(), IncomingTransfer::Kind::file)) {
            stalled.push_back(transferKey(peer->id(), job->transferId()));
        }
    }
    // Only the virtual clock jumps, so the test does not really wait. The extra ten seconds put
    // every held job clearly past the limit.
    a.fixture.clock.advance(IncomingJobLimits{}.stallLimit + 10s);
    // The clock has already been moved by hand, so the empty list lets the event loop run without
    // any further time passing.
    ASSERT_TRUE(runUntil([&] { return heldFrom(0) + heldFrom(kIdsPerAddress) == 0; }, {}));
    for (const auto& peer : flood) {
        for (int file = 0; file < kFilesPerId; ++file) {
            const std::string id = fileId(*peer, file);
            // Starts that were refused at once had no job and so left no partial file; only the
            // ones noted as held are checked.
            if (std::find(stalled.begin(), stalled.end(), transferKey(peer->id(), id)) == stalled.end()) {
                continue;
            }
            SCOPED_TRACE(id);
            const std::optional<TransferMessage> message = conversations.messageFor(peer->id(), id);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->status, TransferStatus::failed);
            EXPECT_EQ(message->failureReason, TransferFailureReason::arrivedIncomplete);
            ASSERT_TRUE(message->localPath);
            EXPECT_TRUE(fs::exists(*message->localPath)) << "kept for a resume";
            EXPECT_TRUE(a.logHas({"event=file_fail", "id=" + id, "reason=job_stalled"}));
            // The message fails at `a` before the refusal has crossed the socket, so its arrival
            // is awaited before at(), which throws for an id that is not there.
            EXPECT_TRUE(runUntil([&] { return peer->decisions().contains(id); }, clocks()));
            EXPECT_EQ(peer->decisions().at(id), "receiveFailed");
        }
    }
    // Keeps the loop above from passing with nothing checked: with an empty list every id would
    // have been skipped.
    EXPECT_EQ(stalled.size(), 2 * IncomingJobLimits{}.perAddress);
    // The jump of the clock must end only unfinished jobs, not change a file that had already
    // arrived.
    EXPECT_EQ(a.messagesWith(b.id()).front().status, TransferStatus::received);
}

// Every way a transfer ends gives its place back: a peer that sends one transfer after another, more
// than its bound, is never refused, whether each is received, fails, or is cancelled on either side.
TEST_F(IncomingBoundsTest, EveryEndedTransferGivesItsPlaceBack) {
    // Four bytes announced for every transfer here, so a row can end short or go past the end with
    // a tiny payload.
    const std::string content = "four";
    const auto bytes = static_cast<std::int64_t>(content.size());
    const auto startFile = [&](const std::string& id) {
        peer.write(pw::fileStart(id, TransferKind::file, id + ".bin", bytes, a.fixture.clock.now(), peer.profile()));
    };
    // Each row sends one transfer under the given id and names the status in which it must end at
    // `a`. The functions refer to locals of this test, so they are valid only inside it.
    const struct {
        const char* name;
        std::function<void(const std::string& id)> send;
        TransferStatus end;
    } rows[] = {
        {"a file received", [&](const std::string& id) { sendWholeFile(id, content); }, TransferStatus::received},
        {"a file with a chunk at another offset",
         [&](const std::string& id) {
             startFile(id);
             // The first chunk belongs at offset 0. At offset 1 its four bytes would also end at
             // 5, past the announced 4. No end packet follows, so the chunk alone must end the
             // transfer.
             peer.write(pw::fileChunk(id, 0, 1, base64Of(content)));
         },
         TransferStatus::failed},
        {"a file that ends short",
         [&](const std::string& id) {
             startFile(id);
             // Two of the four announced bytes, so the end packet comes too early.
             peer.write(pw::fileChunk(id, 0, 0, base64Of("fo")));
             peer.write(pw::fileComplete(id));
         },
         TransferStatus::failed},
        {"a file the sender cancels",
         [&](const std::string& id) {
             startFile(id);
             // Makes sure the transfer really holds a place before it is cancelled. A failed
             // ASSERT leaves only this lambda; the wait in the loop below then fails as well and
             // stops the test.
             ASSERT_TRUE(waitForStatus(id, TransferStatus::receiving));
             peer.write(pw::messageDecision(id, false, std::string_view("cancelled")));
         },
         TransferStatus::cancelled},
        {"a file cancelled here",
         [&](const std::string& id) {
             startFile(id);
             ASSERT_TRUE(waitForStatus(id, TransferStatus::receiving));
             // Cancels from the receiving side. The wait above guarantees that the message exists,
             // so it can be dereferenced here.
             EXPECT_EQ(
                 runTask(a.state->testAccess().transfers().liveTransfers().cancelTransfer(*messageAtA(id)),
                         clocks()),
                 true);
         },
         TransferStatus::cancelled},
        {"a folder received",
         [&](const std::string& id) {
             // One file whose size equals the folder's total. Its chunk is sent under the folder's
             // id, and the end is a folderComplete rather than a fileComplete.
             peer.write(pw::folderStart(id, id, bytes, 1, a.fixture.clock.now(), peer.profile()));
             peer.write(pw::folderFile(id, "part.bin", bytes));
             peer.write(pw::fileChunk(id, 0, 0, base64Of(content)));
             peer.write(pw::folderComplete(id));
         },
         TransferStatus::received},
        {"a folder that ends short",
         [&](const std::string& id) {
             peer.write(pw::folderStart(id, id, bytes, 1, a.fixture.clock.now(), peer.profile()));
             peer.write(pw::folderFile(id, "part.bin", bytes));
             // Ends the folder with 0 of its 4 bytes sent.
             peer.write(pw::folderComplete(id));
         },
         TransferStatus::failed},
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        SCOPED_TRACE(rows[row].name);
        // The <= gives one round more than the bound. With a bound of 4, rounds 0 to 4 would run,
        // and if each left its place taken, the fifth would be refused.
        for (std::size_t round = 0; round <= IncomingTransfers::kMaxJobsPerPeer; ++round) {
            // Each round has a new id, so the message of an earlier round cannot satisfy the waits
            // below.
            const std::string id = "end-" + std::to_string(row) + "-" + std::to_string(round);
            rows[row].send(id);
            ASSERT_TRUE(waitForStatus(id, rows[row].end)) << round;
            // The status and the job table need not change at the same moment. Waiting for the
            // empty table keeps rounds from overlapping, so each one starts with all places free.
            ASSERT_TRUE(runUntil([&] { return jobsOf(peer.id()) == 0; }, clocks())) << round;
        }
    }
    // The ending shared by the file and the folder refusal events, so neither kind may have been
    // logged in any row.
    EXPECT_FALSE(a.logHas({"start_refused"}));
}

// A real peer's sender sends more files than the bound, one after another on its send chain: every one
// arrives.
TEST_F(IncomingBoundsTest, ARealPeerSendingManyFilesOneAfterAnotherIsNeverRefused) {
    connectPeers(b, a);
    // Four more than the bound, so places that ended transfers did not give back would lead to
    // refusals among the last files.
    const std::size_t count = IncomingTransfers::kMaxJobsPerPeer + 4;
    std::vector<std::shared_ptr<std::optional<bool>>> results;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "many-" + std::to_string(i) + ".bin";
        const std::string source = b.fixture.folders.documents() + "/" + name;
        // One byte past the inline limit, the smallest size above it, which keeps many files
        // cheap. Each file has its own seed.
        writeRandomFile(source, SendOperations::kInlineLimit + 1, static_cast<unsigned>(i));
        results.push_back(std::make_shared<std::optional<bool>>());
        // All sends are started without waiting for one another, so putting them one after another
        // is left to the sender. Each has its own result holder, which the coroutine shares.
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::file);
        }(b.send(), a.id(), SelectedTransferFile{source, name, SendOperations::kInlineLimit + 1, false, {}, {}},
          results.back());
    }
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<TransferMessage> messages = a.messagesWith(b.id());
            // The count is needed beside all_of, which is true for an empty list and would also be
            // true after the first few files.
            return messages.size() == count &&
                   std::all_of(messages.begin(), messages.end(), [](const TransferMessage& message) {
                       return message.status == TransferStatus::received;
                   });
        },
        clocks(), 120000));
    for (const auto& result : results) {
        EXPECT_EQ(*result, std::optional<bool>(true));
    }
    EXPECT_FALSE(a.logHas({"start_refused"}));
}

} // namespace
} // namespace vantrel::transfer_test
