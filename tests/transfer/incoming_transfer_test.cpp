#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_transfer.h"
#include "transfer/transfer_context.h"
#include "utils/base64.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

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

// A table of incoming jobs on a fake clock, whose peers are connected from the addresses a test
// gives them, and which records the jobs it lets go.
class IncomingTransfersTableTest : public ::testing::Test {
protected:
    using Kind = IncomingTransfer::Kind;
    using LetGo = IncomingTransfers::LetGo;
    using Refusal = std::optional<std::string_view>;

    explicit IncomingTransfersTableTest(IncomingJobLimits limits = {})
        : table(
              clock, [this](const std::string& peer) { return addresses[peer]; }, limits) {
        for (const Kind kind : {Kind::file, Kind::folder}) {
            table.setLetGoHandler(kind, [this](std::shared_ptr<IncomingTransfer> job, LetGo why) {
                letGo.push_back({transferKey(job->peerId(), job->transferId()), why});
            });
        }
    }
    static std::shared_ptr<IncomingTransfer> file(const std::string& peer, const std::string& id) {
        return IncomingTransfer::forFile(peer, id, TransferKind::file, "a.bin", 10, "/tmp/a.bin", nullptr,
                                         DateTime{});
    }
    static std::shared_ptr<IncomingTransfer> folder(const std::string& peer, const std::string& id) {
        return IncomingTransfer::forFolder(peer, id, "box", 10, 1, "/tmp/staging", DateTime{});
    }
    // The start of the peer's file `id`, one millisecond after the one before: its refusal, or the
    // job added.
    Refusal start(const std::string& peer, const std::string& id) {
        clock.advance(1ms);
        const Refusal refusal = table.refusalOfNewJob(peer, id, Kind::file);
        if (!refusal) {
            table.add(file(peer, id));
        }
        return refusal;
    }
    std::size_t held(const std::string& peer) {
        return table.of(peer, Kind::file).size() + table.of(peer, Kind::folder).size();
    }

    FakeClock clock;
    std::map<std::string, std::string> addresses;
    IncomingTransfers table;
    std::vector<std::pair<std::string, LetGo>> letGo;
};

TEST_F(IncomingTransfersTableTest, KeepsAFileAndAFolderUnderOneKeyApart) {
    const std::shared_ptr<IncomingTransfer> folderJob = folder("peer", "id-1");
    const std::shared_ptr<IncomingTransfer> fileJob = file("peer", "id-1");
    table.add(folderJob);
    table.add(fileJob);
    table.add(file("other", "id-2"));
    const std::string key = transferKey("peer", "id-1");

    EXPECT_EQ(table.find(key, Kind::folder), folderJob);
    EXPECT_EQ(table.find(key, Kind::file), fileJob);
    EXPECT_EQ(table.of("peer", Kind::file).size(), 1u);
    EXPECT_EQ(table.take(key, Kind::file), fileJob);
    EXPECT_EQ(table.find(key, Kind::file), nullptr);
    EXPECT_EQ(table.find(key, Kind::folder), folderJob) << "the folder stays";
    EXPECT_EQ(table.takeAll(Kind::file).size(), 1u);
    EXPECT_TRUE(table.of("other", Kind::file).empty());
    EXPECT_EQ(table.find(key, Kind::folder), folderJob);
}

// A job taken out of the table is reopened when another job holds its transfer now (the peer resumed
// it while its end was being saved); neither the job in the table nor one of another kind counts.
TEST_F(IncomingTransfersTableTest, AnEndedJobIsReopenedOnlyByAnotherJobOfItsTransfer) {
    const std::string key = transferKey("peer", "id-1");
    const std::shared_ptr<IncomingTransfer> ended = file("peer", "id-1");
    table.add(ended);
    EXPECT_FALSE(table.isReopened(*ended)) << "the job itself";
    table.take(key, Kind::file);
    EXPECT_FALSE(table.isReopened(*ended));
    table.add(folder("peer", "id-1"));
    EXPECT_FALSE(table.isReopened(*ended)) << "a folder under the same id";
    table.add(file("peer", "id-1"));
    EXPECT_TRUE(table.isReopened(*ended));
}

class BoundedTableTest : public IncomingTransfersTableTest {
protected:
    BoundedTableTest() : IncomingTransfersTableTest({.perPeer = 2, .perAddress = 3, .inAll = 5}) {
        addresses = {{"p1", "A"}, {"p2", "A"}, {"p3", "A"}, {"q1", "B"}, {"q2", "B"}, {"r", "C"}};
    }
};

// Two jobs per peer, three per address, five in all. A peer's own bound refuses; at the bound of an
// address or of all, what the biggest holder holds gives way to a newcomer that holds little, its
// least recently active job first; between holders of about the same, the newcomer is refused.
TEST_F(BoundedTableTest, WhatTheBiggestHolderHoldsGivesWayToAPeerHoldingLittle) {
    const Refusal taken;
    EXPECT_EQ(start("p1", "1"), taken);
    EXPECT_EQ(start("p1", "2"), taken);
    EXPECT_EQ(start("p1", "3"), Refusal("peer_job_limit"));
    EXPECT_EQ(table.refusalOfNewJob("p1", "1", Kind::file), taken) << "replaces its own job";
    EXPECT_EQ(table.refusalOfNewJob("p1", "1", Kind::folder), Refusal("peer_job_limit"))
        << "another kind is another job";
    EXPECT_EQ(start("p2", "1"), taken);
    EXPECT_TRUE(letGo.empty());

    // Address A is full (p1 two, p2 one): p3, holding none, takes p1's older job.
    EXPECT_EQ(start("p3", "1"), taken);
    ASSERT_EQ(letGo.size(), 1u);
    EXPECT_EQ(letGo[0], std::make_pair(transferKey("p1", "1"), LetGo::evicted));
    EXPECT_EQ(table.find(transferKey("p1", "1"), Kind::file), nullptr);
    // Each of A's peers holds one now: none gives way to another.
    EXPECT_EQ(start("p2", "2"), Refusal("address_job_limit"));

    // Five in all (A three, B two): C, holding none, takes A's least recently active job.
    EXPECT_EQ(start("q1", "1"), taken);
    table.noteActivity(*table.find(transferKey("p1", "2"), Kind::file));
    EXPECT_EQ(start("q2", "1"), taken);
    EXPECT_EQ(start("r", "1"), taken);
    ASSERT_EQ(letGo.size(), 2u);
    EXPECT_EQ(letGo[1], std::make_pair(transferKey("p2", "1"), LetGo::evicted))
        << "p1's job was active later";
    // A and B hold two, C one: B's next start would make it the biggest holder and is refused.
    EXPECT_EQ(start("q1", "2"), Refusal("job_limit"));
    EXPECT_EQ(start("r", "2"), Refusal("job_limit")) << "with it, C would hold as much as the biggest";
    EXPECT_EQ(table.refusalOfNewJob("q1", "1", Kind::file), taken) << "replaces its own job at the bound";

    table.take(transferKey("q1", "1"), Kind::file);
    EXPECT_EQ(start("r", "2"), taken) << "an ended job frees its place";
    EXPECT_EQ(letGo.size(), 2u);
    EXPECT_EQ(held("p1") + held("p3") + held("q2") + held("r"), 5u);
}

// Asking lets nothing go: a start that fails between the question and its job (its file cannot be
// made) costs nobody's job. The place is taken when the job comes.
TEST_F(BoundedTableTest, APlaceIsTakenOnlyWhenTheNewJobComes) {
    const Refusal taken;
    EXPECT_EQ(start("p1", "1"), taken);
    EXPECT_EQ(start("p1", "2"), taken);
    EXPECT_EQ(start("p2", "1"), taken);

    EXPECT_EQ(table.refusalOfNewJob("p3", "1", Kind::file), taken) << "p3 may take p1's older job";
    EXPECT_TRUE(letGo.empty()) << "nothing is let go before p3's job comes";
    EXPECT_EQ(held("p1"), 2u);
    table.add(file("p3", "1"));
    ASSERT_EQ(letGo.size(), 1u);
    EXPECT_EQ(letGo[0], std::make_pair(transferKey("p1", "1"), LetGo::evicted));
    EXPECT_EQ(held("p1") + held("p2") + held("p3"), 3u);
}

// A job counts for the address its peer is connected from now: a peer that came back from another
// address takes its jobs' share along, leaving room at the address it left; while it is not connected
// its jobs count where it was last.
TEST_F(BoundedTableTest, AJobCountsForTheAddressItsPeerIsConnectedFromNow) {
    const Refusal taken;
    EXPECT_EQ(start("p1", "1"), taken);
    EXPECT_EQ(start("p1", "2"), taken);
    EXPECT_EQ(start("p2", "1"), taken);

    addresses["p1"] = "D";
    EXPECT_EQ(start("p2", "2"), taken) << "A holds only p2's job now";
    addresses["p1"] = "";
    EXPECT_EQ(start("p3", "1"), taken);
    EXPECT_TRUE(letGo.empty());
    // A is full again with p2 two and p3 one; p1's jobs still count at D, not at A.
    EXPECT_EQ(start("p3", "2"), Refusal("address_job_limit"));
    EXPECT_EQ(held("p1"), 2u);
}

// A job still receiving that received nothing for longer than the stall limit is let go; one that
// received lately, and one paused on either side, stay. Once the table is empty, no timer runs.
TEST_F(IncomingTransfersTableTest, AJobThatReceivesNothingForTooLongIsLetGo) {
    const std::chrono::milliseconds limit = IncomingJobLimits{}.stallLimit;
    const std::shared_ptr<IncomingTransfer> silent = file("p", "silent");
    const std::shared_ptr<IncomingTransfer> active = file("p", "active");
    const std::shared_ptr<IncomingTransfer> pausedBySender = file("p", "paused-there");
    const std::shared_ptr<IncomingTransfer> pausedHere = folder("p", "paused-here");
    for (const auto& job : {silent, active, pausedBySender, pausedHere}) {
        table.add(job);
    }
    pausedBySender->pause();
    pausedHere->holdHere();
    clock.advance(limit - 5s);
    table.noteActivity(*active);
    clock.advance(15s);
    ASSERT_EQ(letGo.size(), 1u);
    EXPECT_EQ(letGo[0], std::make_pair(transferKey("p", "silent"), LetGo::stalled));

    clock.advance(limit);
    ASSERT_EQ(letGo.size(), 2u);
    EXPECT_EQ(letGo[1], std::make_pair(transferKey("p", "active"), LetGo::stalled));
    // A resumed job has its whole limit again.
    pausedBySender->resume();
    clock.advance(limit - 15s);
    EXPECT_EQ(letGo.size(), 2u);
    clock.advance(30s);
    ASSERT_EQ(letGo.size(), 3u);
    EXPECT_EQ(letGo[2], std::make_pair(transferKey("p", "paused-there"), LetGo::stalled));

    table.take(transferKey("p", "paused-here"), Kind::folder);
    clock.advance(limit);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// A stopped engine lets nothing go: a folder still arriving at the stop keeps its record and staging
// folder, however long the stopped engine lingers, and no sweep starts again.
TEST_F(IncomingTransfersTableTest, NothingIsLetGoOnceTheEngineStops) {
    const std::chrono::milliseconds limit = IncomingJobLimits{}.stallLimit;
    table.add(folder("p", "arriving"));
    table.stopLettingGo();
    table.add(file("p", "late"));
    clock.advance(3 * limit);
    EXPECT_TRUE(letGo.empty());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

} // namespace
} // namespace vantrel
