#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QCryptographicHash>

#include "app/app_state_test_access.h"
#include "storage/receive_locations.h"
#include "transfer/chunk_rules.h"
#include "transfer/folder_receiver.h"
#include "transfer/folder_sender.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/forwarding_peer_link.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Relative path -> SHA-256 of every regular file below `root`.
std::map<std::string, std::string> treeDigest(const std::string& root) {
    std::map<std::string, std::string> digest;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            digest[fs::relative(entry.path(), root).generic_string()] = sha256(readFile(entry.path().string()));
        }
    }
    return digest;
}

class FolderTransferTest : public TwoPeersTest {
protected:
    // a's documents/<name> with the given files ("" content makes an empty file) and empty folders.
    std::string makeFolder(const std::string& name, const std::map<std::string, std::string>& files,
                           const std::vector<std::string>& emptyFolders = {}) {
        const std::string root = a.fixture.folders.documents() + "/" + name;
        fs::create_directories(root);
        for (const auto& [relative, content] : files) {
            fs::create_directories(fs::path(root + "/" + relative).parent_path());
            writeFile(root + "/" + relative, content);
        }
        for (const std::string& folder : emptyFolders) {
            fs::create_directories(root + "/" + folder);
        }
        return root;
    }
    SelectedTransferFile folderSelection(const std::string& root, const std::string& name) {
        return SelectedTransferFile{root, name, 0, true, {}, {}};
    }
    std::string stagingRoot(PeerApp& app) {
        return app.state->testAccess().transfers().folderReceiver().folderStagingDirectory();
    }
    bool stagingEmpty(PeerApp& app) {
        const std::string root = stagingRoot(app);
        return !fs::exists(root) || fs::is_empty(root);
    }
};

TEST_F(FolderTransferTest, NestedFolderArrivesByteIdenticalWithItsFileRecords) {
    const std::string root = makeFolder("project",
                                        {{"a.bin", randomBytes(300000, 1)},
                                         {"sub/b.bin", randomBytes(600000, 2)},
                                         {"sub/empty.txt", ""},
                                         {"sub/deeper/c.txt", "hello"},
                                         {"zero.dat", ""}},
                                        {"nothing", "sub/also-nothing"});
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), folderSelection(root, "project"), TransferKind::folderZip)));

    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, TransferKind::folderZip);
    EXPECT_EQ(sent[0].status, TransferStatus::sent);
    EXPECT_EQ(sent[0].bytes, 900005);
    EXPECT_EQ(sent[0].transferredBytes, 900005);
    ASSERT_EQ(sent[0].folderFiles.size(), 5u);

    const std::vector<TransferMessage> received = receivedByB(1);
    ASSERT_EQ(received[0].status, TransferStatus::received);
    EXPECT_EQ(received[0].direction, TransferDirection::incoming);
    EXPECT_EQ(received[0].fileName, "project");
    EXPECT_EQ(received[0].bytes, 900005);
    EXPECT_EQ(received[0].transferredBytes, 900005);
    // Same records in the same order on both sides, every one completed.
    ASSERT_EQ(received[0].folderFiles.size(), sent[0].folderFiles.size());
    for (std::size_t i = 0; i < sent[0].folderFiles.size(); ++i) {
        EXPECT_EQ(received[0].folderFiles[i].relativePath, sent[0].folderFiles[i].relativePath);
        EXPECT_EQ(received[0].folderFiles[i].bytes, sent[0].folderFiles[i].bytes);
        EXPECT_EQ(sent[0].folderFiles[i].status, TransferFileStatus::completed);
        EXPECT_EQ(received[0].folderFiles[i].status, TransferFileStatus::completed);
    }
    const std::string receiveFolder =
        b.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::folderZip);
    ASSERT_TRUE(received[0].localPath.has_value());
    EXPECT_EQ(*received[0].localPath, receiveFolder + "/project");
    // Files only travel: empty folders are not part of a folder transfer.
    EXPECT_EQ(treeDigest(*received[0].localPath), treeDigest(root));
    EXPECT_FALSE(fs::exists(*received[0].localPath + "/nothing"));
    EXPECT_TRUE(stagingEmpty(b));

    // Chunk indexes and offsets run over the whole folder; an empty file sends no chunk.
    EXPECT_TRUE(a.logHas({"folder_start", sent[0].id, "files=5", "bytes=900005"}));
    EXPECT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", sent[0].id, "accepted=true"}); }));
    EXPECT_TRUE(b.logHas({"folder_complete", sent[0].id, "status=received"}));

    // A second folder of the same name takes the next free name.
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), folderSelection(root, "project"), TransferKind::folderZip)));
    const std::vector<TransferMessage> both = receivedByB(2);
    EXPECT_EQ(both[1].localPath, receiveFolder + "/project (1)");
}

TEST_F(FolderTransferTest, EmptyFolderCompletesAndAMissingFolderFailsWithoutAPacket) {
    const std::string empty = makeFolder("empty", {}, {"inner"});
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), folderSelection(empty, "empty"), TransferKind::folderZip)));
    const std::vector<TransferMessage> received = receivedByB(1);
    EXPECT_EQ(received[0].status, TransferStatus::received);
    EXPECT_EQ(received[0].bytes, 0);
    EXPECT_TRUE(received[0].folderFiles.empty());
    EXPECT_EQ(a.messagesWith(b.id())[0].status, TransferStatus::sent);

    const std::string gone = a.fixture.folders.documents() + "/gone";
    EXPECT_FALSE(QCoro::waitFor(a.send().sendFile(b.id(), folderSelection(gone, "gone"), TransferKind::folderZip)));
    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].status, TransferStatus::failed);
    EXPECT_FALSE(a.logHas({"folder_start", sent[1].id}));
}

// The sender's state goes while its first chunk waits for an acknowledgement that never comes (the
// receiver reads nothing). When the clock later passes the acknowledgement time-out, the wait ends
// without touching what the state used: nothing more reaches its transfer log.
TEST_F(FolderTransferTest, WaitsOfAStateDisposedMidFolderSendTouchNothing) {
    const std::string root = makeFolder("album", {{"a.bin", randomBytes(3 * kChunkSize, 3)}});
    b.loopback->setReadingHeld(a.id(), true);
    [](SendOperations& send, std::string peerId, SelectedTransferFile folder) -> QCoro::Task<> {
        try {
            co_await send.sendFile(std::move(peerId), std::move(folder), TransferKind::folderZip);
        } catch (const TaskStopped&) {
            // The send stops with the state.
        }
    }(a.send(), b.id(), folderSelection(root, "album"));
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> sent = a.messagesWith(b.id());
        return sent.size() == 1 && sent[0].transferredBytes.value_or(0) > 0;
    }));

    a.stop();
    const std::deque<std::string> linesAtStop = a.fixture.transferLog.lines();
    a.fixture.clock.advance(std::chrono::minutes(1));
    drainEvents();
    EXPECT_EQ(a.fixture.transferLog.lines(), linesAtStop);
    EXPECT_FALSE(a.logHas({"ack_timeout"}));
}

// The link of `a`, which may keep a packet from being written (the send answers false) or act on the
// folder's files as a packet goes out.
class PacketFaultLink final : public ForwardingPeerLink {
public:
    using ForwardingPeerLink::ForwardingPeerLink;

    // Asked before each packet is written: false keeps it from the peer.
    std::function<bool(const PeerPacket&)> beforeWrite;

    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        if (beforeWrite && !beforeWrite(packet)) {
            return settledWith(false);
        }
        return ForwardingPeerLink::send(std::move(peerId), std::move(packet), flush);
    }
};

// A folder send that fails, and what its failure says.
struct FolderFailureCase {
    const char* name;
    // What happens to a packet as it goes out (with the file sent): false keeps it from the peer.
    std::function<bool(const PeerPacket&, const std::string& file)> beforeWrite;
    // The peer reads nothing, so the first chunk's acknowledgement never comes.
    bool peerStopsReading;
    // The "error" of the folder's failure line.
    const char* error;
};

class FolderFailureTest : public ChunkedTransferTest, public ::testing::WithParamInterface<FolderFailureCase> {
protected:
    FolderFailureTest() { a.linkInFront = &m_link; }

    PacketFaultLink m_link{*a.loopback};
};

// Every way a folder send fails after its announcement is logged with the failure's own words in
// "folder_fail", never an internal name.
TEST_P(FolderFailureTest, TheFailureLineNamesTheErrorInItsOwnWords) {
    const FolderFailureCase row = GetParam();
    const std::string root = a.fixture.folders.documents() + "/album";
    fs::create_directories(root);
    const std::string file = root + "/track.bin";
    writeRandomFile(file, 2 * kChunkSize + 7, 29);
    m_link.beforeWrite = [&row, file](const PeerPacket& packet) { return row.beforeWrite(packet, file); };
    if (row.peerStopsReading) {
        b.loopback->setReadingHeld(a.id(), true);
    }
    [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::folderZip);
    }(a.send(), b.id(), SelectedTransferFile{root, "album", 0, true, {}, {}}, sendResult);
    if (row.peerStopsReading) {
        // The first chunk went and waits for its acknowledgement: past the time-out, it gives up.
        ASSERT_TRUE(waitUntil([&] { return only(a, b) && only(a, b)->transferredBytes.value_or(0) > 0; }));
        a.fixture.clock.advance(std::chrono::minutes(1));
    }
    ASSERT_TRUE(waitUntil([&] { return sendResult->has_value(); }));
    EXPECT_FALSE(**sendResult);
    const std::optional<TransferMessage> failed = only(a, b);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, TransferStatus::failed);
    EXPECT_TRUE(a.logHas({"folder_fail", failed->id, std::string("error=\"") + row.error + "\""}))
        << "expected the error \"" << row.error << "\"";
}

bool passes(const PeerPacket&, const std::string&) {
    return true;
}

template <class Packet>
bool withholds(const PeerPacket& packet, const std::string&) {
    return !std::holds_alternative<Packet>(packet);
}

// As the file is announced, before any of it is read.
template <void (*change)(const std::string&)>
bool changesTheFileAsItIsAnnounced(const PeerPacket& packet, const std::string& file) {
    if (std::holds_alternative<FolderFilePacket>(packet)) {
        change(file);
    }
    return true;
}

void shortenFile(const std::string& file) {
    fs::resize_file(file, kChunkSize);
}

void removeFile(const std::string& file) {
    fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FolderFailureTest,
    ::testing::Values(
        FolderFailureCase{"FileNotAnnounced", withholds<FolderFilePacket>, false, "Folder file announce failed"},
        FolderFailureCase{"ChunkNotWritten", withholds<FileChunkPacket>, false, "Folder chunk send failed"},
        FolderFailureCase{"CompleteNotWritten", withholds<FolderCompletePacket>, false, "Folder complete send failed"},
        FolderFailureCase{"FileChanged", changesTheFileAsItIsAnnounced<shortenFile>, false,
                          "Folder entry size changed during send"},
        FolderFailureCase{"NoAcknowledgement", passes, true, "Chunk ack timeout"},
        // A read error keeps the file system's words after the folder's own.
        FolderFailureCase{"FileUnreadable", changesTheFileAsItIsAnnounced<removeFile>, false,
                          "Folder file read failed: No such file or directory"}),
    [](const ::testing::TestParamInfo<FolderFailureCase>& info) { return std::string(info.param.name); });

TEST(FolderPaths, RelativePathsAreCleanedInsideTheFolder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a/../b.txt", "a/b.txt"},
        {"./a//b.txt", "a/b.txt"},
        {"/a/b.txt", "a/b.txt"},
        {"a/b:c.txt", "a/b_c.txt"},
        {"../../x", "x"},
        {"a\\..\\b", "a_.._b"},
        {std::string("a\0b", 3), "a_b"},
        {"../..", std::nullopt},
        {"./.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(sanitizeRelativePath(path), expected) << path;
    }
}

// A hostile sender, driven straight into b's folder receiver.
class HostileFolderTest : public FolderTransferTest {
public:
    FolderReceiver& receiver() { return b.state->testAccess().transfers().folderReceiver(); }
    FileTransferEvent event(FileTransferEventType type) {
        FileTransferEvent e;
        e.type = type;
        e.id = "hostile-1";
        return e;
    }
    void start(std::int64_t bytes, std::int64_t files) {
        FileTransferEvent e = event(FileTransferEventType::folderStart);
        e.fileName = "../../evil";
        e.bytes = bytes;
        e.fileCount = files;
        e.timestamp = b.fixture.clock.now();
        QCoro::waitFor(receiver().startIncomingFolderTransfer(a.id(), e));
    }
    void file(const std::string& path, std::int64_t bytes) {
        FileTransferEvent e = event(FileTransferEventType::folderFile);
        e.relativePath = path;
        e.bytes = bytes;
        QCoro::waitFor(receiver().appendIncomingFolderFile(a.id(), e));
    }
    void chunk(std::int64_t index, std::int64_t offset, const std::string& bytes) {
        FileTransferEvent e = event(FileTransferEventType::chunk);
        e.chunkIndex = index;
        e.offset = offset;
        e.payloadBase64 = QByteArray::fromStdString(bytes).toBase64().toStdString();
        QCoro::waitFor(receiver().appendIncomingFolderChunk(a.id(), e));
    }
    void complete() { QCoro::waitFor(receiver().completeIncomingFolderTransfer(a.id(), event(FileTransferEventType::folderComplete))); }
    std::optional<TransferMessage> message() {
        return b.state->testAccess().conversations().messageFor(a.id(), "hostile-1");
    }
    // Every file b has anywhere lies in its staging root or its receive folder.
    void expectNothingOutside() {
        const std::string receiveFolder =
            b.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::folderZip);
        for (const auto& entry : fs::recursive_directory_iterator(b.fixture.folders.root())) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && path.find("/evil") != std::string::npos) {
                EXPECT_TRUE(path.starts_with(stagingRoot(b) + "/") || path.starts_with(receiveFolder + "/")) << path;
            }
        }
        EXPECT_FALSE(fs::exists("/etc/evil-x"));
    }
};

TEST_F(HostileFolderTest, HostilePathsLandInsideTheReceivedFolder) {
    start(6, 3);
    file("../evil-x", 2);
    chunk(0, 0, "ab");
    file("/etc/evil-x", 2);
    chunk(1, 2, "cd");
    file(std::string("a/../../evil\0y", 14), 2);
    chunk(2, 4, "ef");
    complete();
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->status, TransferStatus::received);
    const std::string folder = message()->localPath.value_or("");
    EXPECT_EQ(fs::path(folder).filename(), ".._.._evil");
    EXPECT_EQ(readFile(folder + "/evil-x"), "ab");
    EXPECT_EQ(readFile(folder + "/etc/evil-x"), "cd");
    EXPECT_EQ(readFile(folder + "/a/evil_y"), "ef");
    expectNothingOutside();
    EXPECT_TRUE(stagingEmpty(b));
}

TEST_F(HostileFolderTest, WhatWasNotAnnouncedFailsTheFolderAndRemovesTheStaging) {
    struct Case {
        const char* name;
        std::function<void(HostileFolderTest&)> run;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"more files than announced", [](HostileFolderTest& t) { t.start(2, 1); t.file("evil1", 1); t.chunk(0, 0, "a"); t.file("evil2", 1); }, "file_count_exceeded"},
        {"more bytes than announced", [](HostileFolderTest& t) { t.start(2, 2); t.file("evil1", 1); t.chunk(0, 0, "a"); t.file("evil2", 5); }, "folder_bytes_exceeded"},
        {"chunk past the file", [](HostileFolderTest& t) { t.start(4, 1); t.file("evil1", 2); t.chunk(0, 0, "abcd"); }, "file_overflow"},
        {"only dot segments", [](HostileFolderTest& t) { t.start(1, 1); t.file("../..", 1); }, "bad_relative_path"},
        {"file-local offset", [](HostileFolderTest& t) { t.start(4, 2); t.file("evil1", 2); t.chunk(0, 0, "ab"); t.file("evil2", 2); t.chunk(1, 0, "cd"); }, "offset_mismatch"},
        {"chunk before any file", [](HostileFolderTest& t) { t.start(2, 1); t.chunk(0, 0, "ab"); }, "sink_null"},
        {"previous file short", [](HostileFolderTest& t) { t.start(4, 2); t.file("evil1", 2); t.chunk(0, 0, "a"); t.file("evil2", 2); }, "prev_file_incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
        ASSERT_TRUE(message());
        EXPECT_EQ(message()->status, TransferStatus::failed);
        EXPECT_FALSE(message()->localPath.has_value());
        EXPECT_FALSE(b.state->testAccess().transfers().incomingTransfers().find(
            transferKey(a.id(), "hostile-1"), IncomingTransfer::Kind::folder));
        EXPECT_TRUE(b.logHas({"folder_fail", std::string("reason=") + c.reason}));
        EXPECT_TRUE(stagingEmpty(b));
        expectNothingOutside();
        // A late complete changes nothing.
        complete();
        EXPECT_EQ(message()->status, TransferStatus::failed);
    }
}

} // namespace
} // namespace vantrel::transfer_test
