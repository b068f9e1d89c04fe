#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "transfer/chunk_ack_window.h"
#include "support/fake_clock.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The outcome of one awaitArmedOrPace, run detached on the fake clock.
struct WaitOutcome {
    bool done = false;
    bool timedOut = false;
};

class ChunkAckWindowTest : public ::testing::Test {
protected:
    ChunkAckWindow::Scope scope(bool slow) {
        return ChunkAckWindow::Scope{
            clock,           log, {}, "peer-1", "local-1", [slow] { return slow; }, [] { return false; }, {},
            lifetime.guard()};
    }

    std::shared_ptr<WaitOutcome> awaitChunk(const ChunkAckWindow::Scope& waitScope, std::int64_t chunk) {
        auto outcome = std::make_shared<WaitOutcome>();
        std::optional<SharedResult<>> waiter = window.arm(chunk);
        [](ChunkAckWindow& acks, const ChunkAckWindow::Scope& s, std::optional<SharedResult<>> armed,
           std::int64_t index, std::shared_ptr<WaitOutcome> out) -> QCoro::Task<> {
            out->timedOut = !co_await acks.awaitArmedOrPace(s, std::move(armed), index);
            out->done = true;
        }(window, waitScope, std::move(waiter), chunk, outcome);
        return outcome;
    }

    bool logged(const std::string& text) const {
        for (const std::string& line : log.lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    FakeClock clock;
    TransferDebugLog log{clock};
    ChunkAckWindow window;
    TaskLifetime lifetime;
};

// A native peer must answer the first chunk within 20 s: at 19 s the transfer goes on in acknowledged
// mode, without an answer it fails with "ack_timeout".
TEST_F(ChunkAckWindowTest, SlowPeerAckWithinTwentySecondsOrTimeout) {
    const auto slowScope = scope(true);
    auto answered = awaitChunk(slowScope, 0);
    clock.advance(19s);
    EXPECT_FALSE(answered->done);
    EXPECT_TRUE(window.acknowledge(0));
    EXPECT_TRUE(answered->done);
    EXPECT_FALSE(answered->timedOut);
    EXPECT_EQ(window.ackMode(), true);
    EXPECT_TRUE(logged("ack_supported"));

    ChunkAckWindow fresh;
    std::swap(window, fresh);
    auto silent = awaitChunk(slowScope, 0);
    clock.advance(19999ms);
    EXPECT_FALSE(silent->done);
    clock.advance(1ms);
    EXPECT_TRUE(silent->done);
    EXPECT_TRUE(silent->timedOut);
    EXPECT_TRUE(logged("ack_timeout"));
    EXPECT_EQ(window.pendingCount(), 0u);
    EXPECT_FALSE(window.acknowledge(0)) << "a late acknowledgement finds no waiter";
}

// A web peer that never answers: three 5 s probe misses, then no-ack mode with a 48 ms pause; later
// acknowledgements change nothing.
TEST_F(ChunkAckWindowTest, WebPeerDegradesToNoAckAfterThreeMisses) {
    const auto webScope = scope(false);
    for (int miss = 1; miss <= 3; ++miss) {
        auto outcome = awaitChunk(webScope, miss - 1);
        clock.advance(5s);
        EXPECT_FALSE(outcome->timedOut);
        clock.advance(48ms);
        EXPECT_TRUE(outcome->done) << "miss " << miss;
        EXPECT_EQ(window.ackMode() == false, miss == 3) << "miss " << miss;
    }
    EXPECT_TRUE(logged("ack_degrade_no_ack"));
    EXPECT_FALSE(window.waitsForAcks());
    EXPECT_FALSE(window.acknowledge(2));
    EXPECT_EQ(window.ackMode(), false);
}

// A release (pause or cancel) counts as an acknowledgement for whoever waits.
TEST_F(ChunkAckWindowTest, ReleaseCompletesEveryWaiter) {
    const auto slowScope = scope(true);
    auto first = awaitChunk(slowScope, 0);
    window.release();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->timedOut);
    EXPECT_EQ(window.ackMode(), true);
    EXPECT_EQ(window.pendingCount(), 0u);
}

} // namespace
} // namespace vantrel
