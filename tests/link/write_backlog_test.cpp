// The write backlog's judgement: when reading may pause for it (past its bound and nothing leaving for
// the drain window) and when the connection is lost (nothing leaving for the stall timeout).

#include "link/write_backlog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr WriteBacklog::Limits kLimits{.bound = 100, .drainWindowMs = 1'000, .stallTimeoutMs = 30'000};

struct Step {
    enum class Kind { Queue, Send, Look } kind;
    std::uint64_t bytes; // Queue: one line of this size; Send: bytes that left
    std::int64_t at;     // the clock's milliseconds
};

Step queue(std::uint64_t bytes, std::int64_t at) {
    return {Step::Kind::Queue, bytes, at};
}
Step send(std::uint64_t bytes, std::int64_t at) {
    return {Step::Kind::Send, bytes, at};
}
Step look(std::int64_t at) {
    return {Step::Kind::Look, 0, at};
}

// Looks once per drain window from `from` to `to`, as the socket's watch does.
std::vector<Step> looksEveryWindow(std::int64_t from, std::int64_t to) {
    std::vector<Step> looks;
    for (std::int64_t at = from; at <= to; at += kLimits.drainWindowMs) {
        looks.push_back(look(at));
    }
    return looks;
}

std::vector<Step> concat(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(WriteBacklog,
     ReadingPausesOnlyForABacklogPastItsBoundThatDoesNotMoveAndTheLinkIsLostAfterTheStallTimeout) {
    using Verdict = WriteBacklog::Verdict;
    struct Row {
        std::string name;
        std::vector<Step> steps;
        Verdict lastVerdict;
        bool holdsReading;
    };
    // Lines of 60 bytes: three of them pass the bound (100 beyond the longest line on its way, 60).
    const std::vector<Step> pastBound{queue(60, 0), queue(60, 0), queue(60, 0)};
    const std::vector<Row> rows{
        {"within its bound nothing holds reading",
         {queue(60, 0), queue(60, 0), look(1'000)},
         Verdict::Moving,
         false},
        {"past its bound and idle for the drain window", concat(pastBound, {look(1'000)}),
         Verdict::NotDraining, true},
        {"past its bound but something left within the window",
         concat(pastBound, {send(10, 500), look(1'000)}), Verdict::Moving, false},
        {"progress after the verdict releases reading at once",
         concat(pastBound, {look(1'000), send(10, 1'200)}), Verdict::NotDraining, false},
        // One large line of our own (an image group) is not the peer's doing.
        {"our own longest line does not count", {queue(10'000, 0), look(1'000)}, Verdict::Moving, false},
        {"a short line after a long one counts beyond the long one",
         {queue(10'000, 0), queue(150, 0), look(1'000)},
         Verdict::NotDraining,
         true},
        {"what has all left is empty", {queue(500, 0), send(500, 300), look(1'000)}, Verdict::Empty, false},
        // This event loop was held up, and our own writing with it: a late look restarts the wait.
        {"a late look restarts the wait", concat(pastBound, {look(5'000)}), Verdict::Moving, false},
        {"idle again for a window after the late look", concat(pastBound, {look(5'000), look(6'000)}),
         Verdict::NotDraining, true},
        {"nothing left for the stall timeout, even within the bound",
         concat({queue(50, 0)}, looksEveryWindow(1'000, 30'000)), Verdict::Stalled, false},
        {"one window short of the stall timeout", concat({queue(50, 0)}, looksEveryWindow(1'000, 29'000)),
         Verdict::Moving, false},
        {"progress restarts the stall timeout",
         concat(concat({queue(50, 0)}, looksEveryWindow(1'000, 20'000)),
                concat({send(1, 20'500)}, looksEveryWindow(21'000, 50'000))),
         Verdict::Moving, false},
        {"the stall timeout after the last progress",
         concat(concat({queue(50, 0)}, looksEveryWindow(1'000, 20'000)),
                concat({send(1, 20'500)}, looksEveryWindow(21'000, 51'000))),
         Verdict::Stalled, false},
        // A new backlog waits from its first line, not from the last progress of an earlier one.
        {"a new backlog starts its own wait",
         {queue(50, 0), send(50, 10), queue(60, 40'000), queue(60, 40'000), queue(60, 40'000), look(41'000)},
         Verdict::NotDraining,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBacklog backlog(kLimits);
        std::optional<Verdict> verdict;
        for (const auto& step : row.steps) {
            switch (step.kind) {
            case Step::Kind::Queue:
                backlog.lineQueued(step.bytes, step.at);
                break;
            case Step::Kind::Send:
                backlog.bytesSent(step.bytes, step.at);
                break;
            case Step::Kind::Look:
                verdict = backlog.look(step.at);
                break;
            }
        }
        EXPECT_EQ(verdict, row.lastVerdict);
        EXPECT_EQ(backlog.holdsReading(), row.holdsReading);
    }
}

} // namespace
} // namespace vantrel
