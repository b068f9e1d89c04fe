#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_transfer.h"
#include "transfer/transfer_context.h"
#include "utils/base64.h"

namespace vantrel {
namespace {

using Write = IncomingTransfer::Write;

// An incoming file of `totalBytes` written into a fresh temporary folder.
class IncomingFileJobTest : public ::testing::Test {
protected:
    // Each job writes a file of its own.
    std::shared_ptr<IncomingTransfer> startJob(std::int64_t totalBytes) {
        const std::string path = m_folder.filePath("incoming-" + std::to_string(++m_jobs) + ".bin");
        auto sink = std::make_unique<QFile>(QString::fromStdString(path));
        EXPECT_TRUE(sink->open(QIODevice::WriteOnly | QIODevice::Append));
        return IncomingTransfer::forFile("peer", "id-1", TransferKind::file, "incoming.bin", totalBytes, path,
                                         std::move(sink), DateTime{});
    }
    static std::string payload(std::int64_t bytes) { return base64Encode(std::string(static_cast<std::size_t>(bytes), 'x')); }
    static std::int64_t lengthOnDisk(const IncomingTransfer& job) {
        return QFileInfo(QString::fromStdString(job.path())).size();
    }

    TempFolder m_folder;
    ChunkSink m_sink;
    int m_jobs = 0;
};

TEST_F(IncomingFileJobTest, WritesOnlyAtTheExpectedOffsetAndNeverPastTheAnnouncedSize) {
    const struct {
        const char* name;
        std::int64_t offset;
        std::string payload;
        Write result;
        std::int64_t received;
    } rows[] = {
        {"a chunk that leaves one byte", 100, payload(99), Write::written, 199},
        {"a chunk that fills the file", 100, payload(100), Write::written, 200},
        {"a chunk one byte past the size", 100, payload(101), Write::overflow, 100},
        {"a chunk at an earlier offset", 0, payload(10), Write::offsetMismatch, 100},
        {"a chunk beyond the expected offset", 101, payload(10), Write::offsetMismatch, 100},
        {"a payload that is not base64", 100, "@@@@", Write::invalidPayload, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<IncomingTransfer> job = startJob(200);
        ASSERT_EQ(job->writeChunk(m_sink, 0, 0, payload(100)).result, Write::written);
        EXPECT_EQ(job->writeChunk(m_sink, 1, row.offset, row.payload).result, row.result);
        EXPECT_EQ(job->receivedBytes(), row.received);
        EXPECT_EQ(job->nextChunkIndex(), row.result == Write::written ? 2 : 1);
        job->closeFile();
        EXPECT_EQ(lengthOnDisk(*job), row.received) << "nothing refused reaches the disk";
    }
}

TEST_F(IncomingFileJobTest, FlushesEveryEighthChunkAndAtTheFilesEnd) {
    const std::int64_t chunks = 2 * kReceiverFlushEvery + 3;
    const std::shared_ptr<IncomingTransfer> job = startJob(chunks * 10);
    for (std::int64_t index = 0; index < chunks; ++index) {
        const IncomingTransfer::WriteResult written = job->writeChunk(m_sink, index, index * 10, payload(10));
        ASSERT_EQ(written.result, Write::written);
        const bool due = (index + 1) % kReceiverFlushEvery == 0 || index + 1 == chunks;
        EXPECT_EQ(written.flushDue, due) << "chunk " << index;
        if (written.flushDue) {
            EXPECT_TRUE(job->flushFile());
            EXPECT_EQ(lengthOnDisk(*job), (index + 1) * 10) << "a flush hands the bytes to the system";
        }
    }
}

TEST_F(IncomingFileJobTest, AClosedFileTakesNoChunkAndHasNothingToFlush) {
    const std::shared_ptr<IncomingTransfer> job = startJob(200);
    job->cancel();
    job->closeFile();
    EXPECT_TRUE(job->isCancelled());
    EXPECT_TRUE(job->flushFile());
    EXPECT_EQ(job->writeChunk(m_sink, 0, 0, payload(10)).result, Write::noFile);
    EXPECT_EQ(job->receivedBytes(), 0);
}

TEST_F(IncomingFileJobTest, ASenderPauseHoldsUntilAChunkOrAResume) {
    const std::shared_ptr<IncomingTransfer> job = startJob(200);
    EXPECT_FALSE(job->continueWithChunk()) << "a running job was not paused";
    job->pause();
    EXPECT_TRUE(job->isPaused());
    EXPECT_TRUE(job->continueWithChunk());
    EXPECT_FALSE(job->isPaused());
    job->pause();
    job->resume();
    EXPECT_FALSE(job->isPaused());
}

// A pause pressed here holds against chunks (they still end the sender's pause); only a resume ends it.
TEST_F(IncomingFileJobTest, APauseHereHoldsUntilAResume) {
    const std::shared_ptr<IncomingTransfer> job = startJob(200);
    job->holdHere();
    job->pause();
    EXPECT_FALSE(job->continueWithChunk()) << "held here, the transfer does not go on";
    EXPECT_FALSE(job->isPaused());
    EXPECT_TRUE(job->isHeldHere());
    job->resume();
    EXPECT_FALSE(job->isHeldHere());
}

TEST_F(IncomingFileJobTest, AReopenedFileContinuesFromItsLengthOnDisk) {
    const std::string path = m_folder.filePath("partial.bin");
    auto sink = std::make_unique<QFile>(QString::fromStdString(path));
    ASSERT_TRUE(sink->open(QIODevice::WriteOnly | QIODevice::Append));
    const std::int64_t onDisk = 2 * kChunkSize + 5;
    const std::shared_ptr<IncomingTransfer> job = IncomingTransfer::forFile(
        "peer", "id-1", TransferKind::video, "partial.bin", 3 * kChunkSize, path, std::move(sink), DateTime{}, onDisk);
    EXPECT_EQ(job->receivedBytes(), onDisk);
    EXPECT_EQ(job->nextChunkIndex(), 2);
    const TransferMessage message = job->message(TransferStatus::failed);
    EXPECT_EQ(message.transferredBytes, onDisk);
    EXPECT_EQ(message.localPath, path);
    EXPECT_EQ(message.kind, TransferKind::video);
    EXPECT_EQ(message.direction, TransferDirection::incoming);
}

TEST(IncomingTransfersTable, KeepsAFileAndAFolderUnderOneKeyApart) {
    IncomingTransfers table;
    using Kind = IncomingTransfer::Kind;
    const std::shared_ptr<IncomingTransfer> folder =
        IncomingTransfer::forFolder("peer", "id-1", "box", 10, 1, "/tmp/staging", DateTime{});
    const std::shared_ptr<IncomingTransfer> file = IncomingTransfer::forFile(
        "peer", "id-1", TransferKind::file, "a.bin", 10, "/tmp/a.bin", nullptr, DateTime{});
    const std::shared_ptr<IncomingTransfer> other = IncomingTransfer::forFile(
        "other", "id-2", TransferKind::file, "b.bin", 10, "/tmp/b.bin", nullptr, DateTime{});
    table.add(folder);
    table.add(file);
    table.add(other);
    const std::string key = transferKey("peer", "id-1");

    EXPECT_EQ(table.find(key, Kind::folder), folder);
    EXPECT_EQ(table.find(key, Kind::file), file);
    EXPECT_EQ(table.of("peer", Kind::file).size(), 1u);
    EXPECT_EQ(table.take(key, Kind::file), file);
    EXPECT_EQ(table.find(key, Kind::file), nullptr);
    EXPECT_EQ(table.find(key, Kind::folder), folder) << "the folder stays";
    EXPECT_EQ(table.takeAll(Kind::file).size(), 1u);
    EXPECT_TRUE(table.of("other", Kind::file).empty());
    EXPECT_EQ(table.find(key, Kind::folder), folder);
}

// A table that holds two jobs per peer and three in all: a new job is refused at a bound and taken
// below it; a job that replaces one of the same transfer and kind, or comes after one ended, is taken.
TEST(IncomingTransfersTable, BoundsTheJobsOfOnePeerAndOfAllPeers) {
    using Kind = IncomingTransfer::Kind;
    IncomingTransfers table({.perPeer = 2, .inAll = 3});
    const auto file = [](const std::string& peer, const std::string& id) {
        return IncomingTransfer::forFile(peer, id, TransferKind::file, "a.bin", 10, "/tmp/a.bin", nullptr,
                                         DateTime{});
    };
    const auto folder = [](const std::string& peer, const std::string& id) {
        return IncomingTransfer::forFolder(peer, id, "box", 10, 1, "/tmp/staging", DateTime{});
    };
    using Refusal = std::optional<std::string_view>;
    const Refusal taken;
    const Refusal peerFull = "peer_job_limit";
    const Refusal allFull = "job_limit";

    EXPECT_EQ(table.refusalOfNewJob("p", "1", Kind::file), taken) << "none held";
    table.add(file("p", "1"));
    EXPECT_EQ(table.refusalOfNewJob("p", "2", Kind::folder), taken) << "one below the peer's bound";
    table.add(folder("p", "2"));
    EXPECT_EQ(table.refusalOfNewJob("p", "3", Kind::file), peerFull) << "at the peer's bound, files and folders";
    EXPECT_EQ(table.refusalOfNewJob("p", "1", Kind::file), taken) << "replaces its own job";
    EXPECT_EQ(table.refusalOfNewJob("p", "1", Kind::folder), peerFull) << "another kind is another job";
    EXPECT_EQ(table.refusalOfNewJob("q", "1", Kind::file), taken) << "another peer, one below all";
    table.add(file("q", "1"));
    EXPECT_EQ(table.refusalOfNewJob("r", "1", Kind::file), allFull) << "at the bound of all";
    EXPECT_EQ(table.refusalOfNewJob("q", "1", Kind::file), taken) << "replaces its own job at the bound of all";

    table.take(transferKey("p", "1"), Kind::file);
    EXPECT_EQ(table.refusalOfNewJob("r", "1", Kind::file), taken) << "an ended job frees its place";
    EXPECT_EQ(table.refusalOfNewJob("p", "3", Kind::file), taken);
}

} // namespace
} // namespace vantrel
