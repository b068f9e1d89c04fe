#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "state/connection_manager.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_transfer_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 6 * kChunkSize + 11;

struct FinishCase {
    const char* name;
    bool folder;
};

class SendLoopFinishTest : public ChunkedTransferTest, public ::testing::WithParamInterface<FinishCase> {};

// Both kinds of transfer end with one finish sequence: a completed send, whose last packet the peer
// took, marks the link connected again, even when it was counted as down while the chunks went.
TEST_P(SendLoopFinishTest, ACompletedSendMarksThePeerConnected) {
    const std::string folder = a.fixture.folders.documents() + "/album";
    fs::create_directories(folder);
    const std::string path = folder + "/track.bin";
    writeRandomFile(path, kFileBytes, 21);
    // Counted as down while the chunks go: from the receiver's first chunk, before the finish.
    ConnectionManager& connections = a.state->testAccess().connections();
    std::optional<PeerLinkState> stateWhenMarkedDown;
    const AtFirstChunk markDown(b, [&] {
        connections.markPeerDisconnected(b.id());
        stateWhenMarkedDown = connections.connectionStateFor(b.id());
    });
    if (GetParam().folder) {
        auto result = sendResult;
        [](SendOperations& send, std::string peerId, SelectedTransferFile selected,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await send.sendFile(std::move(peerId), std::move(selected), TransferKind::folderZip);
        }(a.send(), b.id(), SelectedTransferFile{folder, "album", 0, true, {}, {}}, result);
    } else {
        startSend(path, "track.bin");
    }
    ASSERT_TRUE(runUntil([&] { return stateWhenMarkedDown.has_value(); }));
    ASSERT_EQ(*stateWhenMarkedDown, PeerLinkState::disconnected);

    ASSERT_TRUE(runUntil([&] { return sendResult->has_value(); }));
    EXPECT_TRUE(**sendResult);
    ASSERT_TRUE(runUntil([&] { return statusIs(a, b, TransferStatus::sent) && statusIs(b, a, TransferStatus::received); }));
    EXPECT_EQ(connections.connectionStateFor(b.id()), PeerLinkState::connected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SendLoopFinishTest,
                         ::testing::Values(FinishCase{"SingleFile", false}, FinishCase{"Folder", true}),
                         [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::transfer_test
