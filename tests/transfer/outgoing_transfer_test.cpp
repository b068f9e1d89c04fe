/*
 * Checks the life of an outgoing job: which state each transition leads to, what it returns, which
 * send loop owns the job, where a resume continues and what a waiting resume hears. The state
 * tests build a fresh job through `jobIn`, which drives it into its starting state by the job's
 * own calls, so no test shares a job with another. A table of cases runs one `Action` each through
 * `apply` and compares both return value and final state. The last test covers the table that
 * finds jobs by peer and id. Everything runs synchronously, without an event loop.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "transfer/outgoing_transfer.h"

namespace vantrel {
namespace {

using Kind = OutgoingTransfer::Kind;
using State = OutgoingTransfer::State;

// Deliberately not a multiple of the 262144 used for chunk indexes below: 3 * 262144 = 786432,
// which leaves 213568 bytes for a shorter last chunk with index 3.
constexpr std::int64_t kFileBytes = 1'000'000;

// Both kinds share the same peer, id and size, so a difference between a file row and a folder row
// comes from the kind alone.
std::shared_ptr<OutgoingTransfer> newJob(Kind kind) {
    if (kind == Kind::folder) {
        return OutgoingTransfer::forFolder("peer", "local-1", kFileBytes);
    }
    return OutgoingTransfer::forFile("peer", "local-1", SelectedTransferFile{"/tmp/a.bin", "a.bin", kFileBytes},
                                     TransferKind::file, DateTime{});
}

// A job brought into `state` the way the engine brings it there.
std::shared_ptr<OutgoingTransfer> jobIn(State state, Kind kind = Kind::file) {
    std::shared_ptr<OutgoingTransfer> job = newJob(kind);
    switch (state) {
    // A new job already counts as sending, so there is nothing to call; the check after the switch
    // confirms it.
    case State::sending:
        break;
    case State::paused:
        job->pause();
        break;
    case State::cancelled:
        job->cancel();
        break;
    case State::refused:
        job->refuse();
        break;
    case State::completed:
        // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and so
        // cannot be used in a function that returns a job. A failed setup is therefore reported,
        // but the test goes on.
        EXPECT_TRUE(job->complete());
        break;
    }
    EXPECT_EQ(job->state(), state);
    return job;
}

// What a settled resume answer holds: the offset, or the reason it failed with.
using Heard = std::variant<std::int64_t, std::string>;

// Turns both ways an answer can settle into one comparable value. The answer is taken by value so
// that the coroutine keeps its own copy, while `heard` is a reference and must outlive the wait.
QCoro::Task<> awaitAnswer(SharedResult<std::int64_t> answer, Heard& heard) {
    try {
        heard = co_await answer;
    } catch (const std::runtime_error& failure) {
        // Only a `std::runtime_error` becomes text. Any other exception stays in the task, and
        // `heard` keeps what it held before.
        heard = std::string(failure.what());
    }
}

// Settled answers resume their awaiter at once, so the wait has ended when this returns.
Heard heard(const SharedResult<std::int64_t>& answer) {
    // A marker that equals none of the expected values, so an answer that did not reach the
    // awaiter shows up as a mismatch instead of a hang.
    Heard result = std::string("still waiting");
    // A QCoro task starts running when it is called, so a settled answer is written into `result`
    // before the next line. Check `isReady()` before calling `heard`: a wait still pending would
    // hold a reference to this local after the return.
    QCoro::Task<> wait = awaitAnswer(answer, result);
    return result;
}

// `resume` and `peerResume` are kept apart because they enter the job through different methods,
// `resumeFrom` and `acceptResumeOffset`, which must agree on the states they accept.
enum class Action { pause, cancel, refuse, interrupt, resume, peerResume, complete };

// What the action returned (nothing for the transitions that return nothing).
std::optional<bool> apply(OutgoingTransfer& job, Action action) {
    switch (action) {
    case Action::pause:
        job.pause();
        return std::nullopt;
    case Action::cancel:
        job.cancel();
        return std::nullopt;
    case Action::refuse:
        job.refuse();
        return std::nullopt;
    case Action::interrupt:
        return job.interrupt();
    case Action::resume:
        // Offset 0 is enough here, since the transition rows look only at the state; other offsets
        // have their own test below.
        return job.resumeFrom(0);
    case Action::peerResume:
        return job.acceptResumeOffset(0);
    case Action::complete:
        return job.complete();
    }
    // Reached only by a value outside the enum, as each enumerator returns from its own case. A
    // new action needs a case above, or it would look like a transition that returns nothing.
    return std::nullopt;
}

struct TransitionCase {
    // Becomes the end of the generated test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    State from;
    Action action;
    // Empty is not the same as false: a row for `pause`, `cancel` or `refuse` has to expect
    // `kNone`, while false means that the job turned the action down.
    std::optional<bool> returns;
    State to;
};

class OutgoingTransferTransitions : public ::testing::TestWithParam<TransitionCase> {};

// For example, `CancelledTurnsRefusedWhenThePeerRefuses` cancels a new file job, refuses it, then
// expects an empty return and the state `refused`.
TEST_P(OutgoingTransferTransitions, FollowTheJobsRules) {
    const TransitionCase& row = GetParam();
    const std::shared_ptr<OutgoingTransfer> job = jobIn(row.from, row.kind);
    EXPECT_EQ(apply(*job, row.action), row.returns);
    EXPECT_EQ(job->state(), row.to);
}

constexpr std::optional<bool> kNone = std::nullopt;

// From each state, each transition. Cancelled and completed jobs are final; a refused one keeps its
// refusal against pauses, cancels and disconnects, yet may be resumed: a receiver that failed refuses,
// and its retry (the user's or the receiver's resume) sends again.
INSTANTIATE_TEST_SUITE_P(
    FromEachState, OutgoingTransferTransitions,
    ::testing::Values(
        TransitionCase{"SendingPauses", Kind::file, State::sending, Action::pause, kNone, State::paused},
        TransitionCase{"SendingCancels", Kind::file, State::sending, Action::cancel, kNone, State::cancelled},
        TransitionCase{"SendingIsRefused", Kind::file, State::sending, Action::refuse, kNone, State::refused},
        TransitionCase{"SendingFileIsInterruptedIntoAPause", Kind::file, State::sending, Action::interrupt, true,
                       State::paused},
        TransitionCase{"SendingFolderIsInterruptedToItsEnd", Kind::folder, State::sending, Action::interrupt, true,
                       State::cancelled},
        TransitionCase{"SendingResumes", Kind::file, State::sending, Action::resume, true, State::sending},
        TransitionCase{"SendingCompletes", Kind::file, State::sending, Action::complete, true, State::completed},
        TransitionCase{"PausedStaysPaused", Kind::file, State::paused, Action::pause, kNone, State::paused},
        TransitionCase{"PausedCancels", Kind::file, State::paused, Action::cancel, kNone, State::cancelled},
        TransitionCase{"PausedIsRefused", Kind::file, State::paused, Action::refuse, kNone, State::refused},
        TransitionCase{"PausedFileStaysPausedWhenInterrupted", Kind::file, State::paused, Action::interrupt, true,
                       State::paused},
        TransitionCase{"PausedResumes", Kind::file, State::paused, Action::resume, true, State::sending},
        TransitionCase{"PausedResumesOnThePeersAnswer", Kind::file, State::paused, Action::peerResume, true,
                       State::sending},
        TransitionCase{"PausedCompletesWhenItsLastPacketWentOut", Kind::file, State::paused, Action::complete, true,
                       State::completed},
        TransitionCase{"CancelledIgnoresAPause", Kind::file, State::cancelled, Action::pause, kNone,
                       State::cancelled},
        TransitionCase{"CancelledTurnsRefusedWhenThePeerRefuses", Kind::file, State::cancelled, Action::refuse,
                       kNone, State::refused},
        TransitionCase{"CancelledFileIsNotInterrupted", Kind::file, State::cancelled, Action::interrupt, false,
                       State::cancelled},
        TransitionCase{"CancelledFolderIsNotInterrupted", Kind::folder, State::cancelled, Action::interrupt, false,
                       State::cancelled},
        TransitionCase{"CancelledIsNotResumed", Kind::file, State::cancelled, Action::resume, false,
                       State::cancelled},
        TransitionCase{"CancelledIsNotResumedByThePeer", Kind::file, State::cancelled, Action::peerResume, false,
                       State::cancelled},
        TransitionCase{"CancelledDoesNotComplete", Kind::file, State::cancelled, Action::complete, false,
                       State::cancelled},
        TransitionCase{"RefusedIgnoresAPause", Kind::file, State::refused, Action::pause, kNone, State::refused},
        TransitionCase{"RefusedStaysRefusedOnACancel", Kind::file, State::refused, Action::cancel, kNone,
                       State::refused},
        TransitionCase{"RefusedFileIsNotInterrupted", Kind::file, State::refused, Action::interrupt, false,
                       State::refused},
        TransitionCase{"RefusedFolderIsNotInterrupted", Kind::folder, State::refused, Action::interrupt, false,
                       State::refused},
        TransitionCase{"RefusedDoesNotComplete", Kind::file, State::refused, Action::complete, false,
                       State::refused},
        TransitionCase{"RefusedIsRetriedByAResume", Kind::file, State::refused, Action::resume, true,
                       State::sending},
        TransitionCase{"RefusedIsRetriedByThePeersResume", Kind::file, State::refused, Action::peerResume, true,
                       State::sending},
        TransitionCase{"CompletedIgnoresAPause", Kind::file, State::completed, Action::pause, kNone,
                       State::completed},
        TransitionCase{"CompletedIgnoresACancel", Kind::file, State::completed, Action::cancel, kNone,
                       State::completed},
        TransitionCase{"CompletedIgnoresARefusal", Kind::file, State::completed, Action::refuse, kNone,
                       State::completed},
        TransitionCase{"CompletedIsNotInterrupted", Kind::file, State::completed, Action::interrupt, false,
                       State::completed},
        TransitionCase{"CompletedFolderIsNotInterrupted", Kind::folder, State::completed, Action::interrupt, false,
                       State::completed},
        TransitionCase{"CompletedIsNotResumed", Kind::file, State::completed, Action::resume, false,
                       State::completed}),
    [](const auto& info) { return std::string(info.param.name); });

// The outcome alone does not tell a running job from a stopped one: sending, paused and completed
// all give `stopped()`, and only `isStopped()` separates the first from the others.
TEST(OutgoingTransferJob, AStoppedLoopEndsAsItsStateSays) {
    const struct {
        State state;
        TransferOutcome outcome;
        bool stopped;
        // True for a refused job as well, so code that must tell a refusal from a cancel has to
        // look at the outcome or the state.
        bool cancelled;
    } rows[] = {
        {State::sending, TransferOutcome::stopped(), false, false},
        {State::paused, TransferOutcome::stopped(), true, false},
        {State::cancelled, TransferOutcome::cancelled(), true, true},
        {State::refused, TransferOutcome::refused(), true, true},
        {State::completed, TransferOutcome::stopped(), true, false},
    };
    for (const auto& row : rows) {
        // Names the failing row by the number of its state, since all rows share the same three
        // checks.
        SCOPED_TRACE(static_cast<int>(row.state));
        const std::shared_ptr<OutgoingTransfer> job = jobIn(row.state);
        EXPECT_EQ(job->stoppedOutcome(), row.outcome);
        EXPECT_EQ(job->isStopped(), row.stopped);
        EXPECT_EQ(job->isCancelled(), row.cancelled);
    }
}

TEST(OutgoingTransferJob, OnlyTheNewestLoopOwnsTheJob) {
    const std::shared_ptr<OutgoingTransfer> job = jobIn(State::sending);
    const std::optional<std::uint64_t> first = job->beginLoop();
    // Tests that a number was handed out, not its value. It has to be an ASSERT because the number
    // is dereferenced further down.
    ASSERT_TRUE(first);
    EXPECT_TRUE(job->isRunning());
    EXPECT_FALSE(job->beginLoop()) << "a second loop does not start while one runs";

    // A disconnect lets a new loop start at once; the old one is stale from then on.
    EXPECT_TRUE(job->interrupt());
    // The interrupt itself releases the job, although the first loop has not called `endLoop` yet.
    EXPECT_FALSE(job->isRunning());
    // The interrupt left this file job paused, so it is brought back to sending before the second
    // loop begins.
    ASSERT_TRUE(job->resumeFrom(0));
    const std::optional<std::uint64_t> second = job->beginLoop();
    ASSERT_TRUE(second);
    // The numbers have to differ, or the old loop could not find out through `isCurrent` that it
    // was replaced.
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(job->isCurrent(*first));
    EXPECT_TRUE(job->isCurrent(*second));

    EXPECT_FALSE(job->endLoop(*first)) << "the stale loop leaves quietly";
    EXPECT_TRUE(job->isRunning()) << "and does not end its successor";
    // The result tells a loop whether it was still the owner: false for the first number above,
    // true for the current one.
    EXPECT_TRUE(job->endLoop(*second));
    EXPECT_FALSE(job->isRunning());
}

// Offsets are clamped to the range from 0 to the file size: -5 becomes 0 and 1000001 becomes
// 1000000. The next chunk is the clamped offset divided by 262144, rounded down, so 524288 gives 2
// and the full size gives 3, the index of the last, partial chunk.
TEST(OutgoingTransferJob, AResumeContinuesWithinTheFile) {
    const struct {
        std::int64_t offset;
        std::int64_t sent;
        std::int64_t nextChunk;
    } rows[] = {
        {-5, 0, 0},
        {0, 0, 0},
        {262144 * 2, 262144 * 2, 2},
        {kFileBytes, kFileBytes, kFileBytes / 262144},
        {kFileBytes + 1, kFileBytes, kFileBytes / 262144},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        const std::shared_ptr<OutgoingTransfer> byUser = jobIn(State::paused);
        ASSERT_TRUE(byUser->resumeFrom(row.offset));
        EXPECT_EQ(byUser->sentBytes(), row.sent);
        EXPECT_EQ(byUser->nextChunkIndex(), row.nextChunk);
        // A second job, because the first is already sending after its resume. The offset named by
        // the peer must be clamped just like the user's.
        const std::shared_ptr<OutgoingTransfer> byPeer = jobIn(State::paused);
        ASSERT_TRUE(byPeer->acceptResumeOffset(row.offset));
        EXPECT_EQ(byPeer->sentBytes(), row.sent);
    }
}

TEST(OutgoingTransferJob, AWaitingResumeHearsThePeerACancelOrItsOwnEnd) {
    {
        const std::shared_ptr<OutgoingTransfer> job = jobIn(State::paused);
        // Taken before the event, as the resuming side does while it waits; the same object must
        // then become ready.
        SharedResult<std::int64_t> answer = job->resumeAnswer();
        ASSERT_TRUE(job->acceptResumeOffset(524288));
        ASSERT_TRUE(answer.isReady());
        EXPECT_EQ(heard(answer), Heard(std::int64_t{524288}));
        // Asking again after the answer was used gives an unsettled result, so an old offset
        // cannot answer a later resume.
        EXPECT_FALSE(job->resumeAnswer().isReady()) << "the next resume waits afresh";
    }
    {
        const std::shared_ptr<OutgoingTransfer> job = jobIn(State::paused);
        SharedResult<std::int64_t> answer = job->resumeAnswer();
        job->cancel();
        ASSERT_TRUE(answer.isReady()) << "a cancel does not leave the resume waiting";
        // A cancel settles the wait with the plain value 0, not with an exception, so the offset
        // alone does not show that the job ended. The explicit `std::int64_t` picks the offset
        // alternative of `Heard`.
        EXPECT_EQ(heard(answer), Heard(std::int64_t{0}));
    }
    {
        const std::shared_ptr<OutgoingTransfer> job = jobIn(State::paused);
        SharedResult<std::int64_t> answer = job->resumeAnswer();
        // Giving up settles the wait as a failure: the awaiter gets an exception carrying this
        // text.
        job->abandonResumeAnswer("timed out");
        ASSERT_TRUE(answer.isReady());
        EXPECT_EQ(heard(answer), Heard(std::string("timed out")));
    }
}

// Peer and id together form the key, so the same id under another peer finds nothing.
TEST(OutgoingTransfersTable, FindsJobsByPeerAndId) {
    OutgoingTransfers table;
    const std::shared_ptr<OutgoingTransfer> file = OutgoingTransfer::forFile(
        "peer-a", "local-1", SelectedTransferFile{"/tmp/a.bin", "a.bin", kFileBytes}, TransferKind::file, DateTime{});
    const std::shared_ptr<OutgoingTransfer> folder = OutgoingTransfer::forFolder("peer-b", "local-2", kFileBytes);
    table.add(file);
    table.add(folder);

    EXPECT_EQ(table.find("peer-a", "local-1"), file);
    EXPECT_EQ(table.find("peer-b", "local-1"), nullptr) << "another peer never reaches the job";
    // The key does match a job here, as the `find` on the next line shows; `findFile` also looks
    // at the kind.
    EXPECT_EQ(table.findFile("peer-b", "local-2"), nullptr) << "a folder is not a file job";
    EXPECT_EQ(table.find("peer-b", "local-2"), folder);
    EXPECT_EQ(table.of("peer-a").size(), 1u);

    // A job that took the key over is not removed by its predecessor's end.
    const std::shared_ptr<OutgoingTransfer> rebuilt = OutgoingTransfer::forFile(
        "peer-a", "local-1", SelectedTransferFile{"/tmp/a.bin", "a.bin", kFileBytes}, TransferKind::file, DateTime{});
    // Same peer and id as `file`, so this job takes its place in the table.
    table.add(rebuilt);
    // Removal goes by the job itself and not just its key. Otherwise the late end of the old job
    // would drop the new one.
    table.remove(file);
    EXPECT_EQ(table.find("peer-a", "local-1"), rebuilt);
    table.remove(rebuilt);
    EXPECT_EQ(table.find("peer-a", "local-1"), nullptr);
    // Only the folder of the other peer is left, which shows that the removals touched nothing
    // else.
    EXPECT_EQ(table.all().size(), 1u);
}

} // namespace
} // namespace vantrel
