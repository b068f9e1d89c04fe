/*
 * Checks when coroutines returning OwnedTask run on, fail or stop, depending on whether the
 * TaskLifetime they belong to still lasts. Owner supplies member coroutines that suspend on a
 * FakeClock or a signal, awaitFromQCoro awaits them from a QCoro coroutine, and both leave their
 * findings in a Trace and an Outcome held by the test. The tests move time with clock.advance and
 * deliver signals with the rename helper, so each chooses which await is pending when a lifetime
 * ends. The coroutines keep references to clock, trace and outcome, which must therefore outlive
 * them.
 */
#include "utils/owned_task.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include "named_object.h"
#include "support/captured_log.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// What the tasks of a test did, kept outside their owners so it survives them.
struct Trace {
    std::vector<std::string> steps;
    int localsAlive = 0;
};

// A local of a task body: counts itself, so a test sees whether the frame's locals were destroyed.
class CountedLocal {
public:
    explicit CountedLocal(Trace& trace) : m_trace(trace) { ++m_trace.localsAlive; }
    ~CountedLocal() { --m_trace.localsAlive; }
    // A copy would lower the count on destruction without ever having raised it, so the zero
    // checks would no longer prove anything.
    CountedLocal(const CountedLocal&) = delete;
    CountedLocal& operator=(const CountedLocal&) = delete;

private:
    // Refers to the trace directly and not through the Owner, because this local may be destroyed
    // after the owner is gone.
    Trace& m_trace;
};

// Holds the lifetime that bounds its member coroutines. Clock and trace are only referenced, so a
// test can destroy an Owner while its coroutines are suspended and still resume them and read what
// they did.
class Owner {
public:
    Owner(FakeClock& clock, Trace& trace) : m_clock(clock), m_trace(trace) {}

    const TaskLifetime& taskLifetime() const { return m_tasks; }
    void endTasks() { m_tasks.end(); }

    // Awaits a QCoro task, a Qt signal and another QCoro task, noting each step.
    OwnedTask<int> sumOfSteps(NamedObject& named) {
        CountedLocal local(m_trace);
        co_await m_clock.delay(10ms);
        m_trace.steps.push_back("delayed");
        const QString name = co_await qCoro(&named, &NamedObject::renamed);
        m_trace.steps.push_back("named " + name.toStdString());
        co_await m_clock.delay(10ms);
        m_trace.steps.push_back("delayed again");
        // With the name "abc" this gives 1 + 3 = 4, so the result also shows that the signal's
        // argument arrived intact.
        co_return 1 + int(name.size());
    }

    OwnedTask<> failAfterDelay() {
        co_await m_clock.delay(10ms);
        throw std::runtime_error("broken");
    }

    // Completes normally although the awaited QCoro task throws: the exception surfaces at the
    // co_await and can be handled inside the body like any other.
    OwnedTask<int> catchFailure() {
        try {
            co_await failingQCoroTask();
        } catch (const std::runtime_error& error) {
            m_trace.steps.push_back(std::string("caught ") + error.what());
        }
        co_return 7;
    }

    // Awaits an owned task of `child`'s owner (this one or another) and notes what it got.
    OwnedTask<> awaitChild(Owner& child, bool catchStopped) {
        CountedLocal local(m_trace);
        try {
            const int value = co_await child.delayed(5);
            m_trace.steps.push_back("parent got " + std::to_string(value));
        } catch (const TaskStopped&) {
            if (!catchStopped) {
                // Passing the stop on makes this task end as stopped too, even though its own
                // owner may still last.
                throw;
            }
            m_trace.steps.push_back("parent saw the child stop");
        }
    }

    OwnedTask<int> delayed(int value) {
        CountedLocal local(m_trace);
        co_await m_clock.delay(10ms);
        m_trace.steps.push_back("child ran on");
        co_return value;
    }

private:
    // A plain QCoro task, not bound to the lifetime, so that catchFailure covers awaiting a
    // foreign task that fails.
    QCoro::Task<> failingQCoroTask() {
        co_await m_clock.delay(10ms);
        throw std::runtime_error("broken");
    }

    FakeClock& m_clock;
    Trace& m_trace;
    TaskLifetime m_tasks;
};

// How an awaiting QCoro coroutine saw an owned task end.
struct Outcome {
    // Set last in awaitFromQCoro, so once it is true the other fields are final.
    bool ended = false;
    bool stopped = false;
    std::optional<int> value;
    std::string error;
    // The -1 cannot be mistaken for a real count and means that the awaiter never got past its
    // co_await.
    int localsAliveAtEnd = -1;
};

// Signals reach a coroutine through a queued connection.
void rename(NamedObject& named, const char* name) {
    named.rename(name);
    // Delivers the queued call at once. Without it the awaiting coroutine would still be suspended
    // when the test goes on to its checks.
    QCoreApplication::sendPostedEvents();
}

// Takes the task by value, so it lives in this coroutine's frame for the whole await. The outcome
// and trace are references and must outlive that frame.
template <typename Task> QCoro::Task<> awaitFromQCoro(Task task, Outcome& outcome, const Trace& trace) {
    try {
        // Awaiting a task without a value yields void, which cannot be assigned to outcome.value,
        // so that case needs its own branch.
        if constexpr (std::is_void_v<typename Task::value_type>) {
            co_await std::move(task);
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (const TaskStopped&) {
        // This handler stands before the general one so that a stop is never recorded as an error
        // text.
        outcome.stopped = true;
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.localsAliveAtEnd = trace.localsAlive;
    outcome.ended = true;
}

TEST(OwnedTaskTest, ValuesExceptionsAndSeveralAwaitsPassWhileTheOwnerLasts) {
    FakeClock clock;
    Trace trace;
    Owner owner(clock, trace);
    NamedObject named;

    Outcome sum;
    Outcome failure;
    Outcome caught;
    QCoro::Task<> awaitingSum = awaitFromQCoro(owner.sumOfSteps(named), sum, trace);
    QCoro::Task<> awaitingFailure = awaitFromQCoro(owner.failAfterDelay(), failure, trace);
    QCoro::Task<> awaitingCaught = awaitFromQCoro(owner.catchFailure(), caught, trace);
    // The first advance resumes all three tasks, and only then does sumOfSteps begin to listen for
    // the signal; a rename before it would go unheard. Its second delay starts only after the
    // rename, which is why another advance follows.
    clock.advance(10ms);
    rename(named, "abc");
    clock.advance(10ms);

    ASSERT_TRUE(sum.ended && failure.ended && caught.ended);
    EXPECT_EQ(sum.value, 4);
    EXPECT_EQ(failure.error, "broken");
    EXPECT_EQ(caught.value, 7);
    EXPECT_FALSE(sum.stopped || failure.stopped || caught.stopped);
    EXPECT_EQ(trace.steps,
              (std::vector<std::string>{"delayed", "caught broken", "named abc", "delayed again"}));
    EXPECT_EQ(sum.localsAliveAtEnd, 0);
}

TEST(OwnedTaskTest, TheBodyStopsAtTheNextResumptionOnceTheOwnerIsGone) {
    // Each way an owner's tasks lose it, at each await of a body that awaits three things.
    struct Case {
        const char* name;
        bool destroyOwner; // else the owner ends its lifetime and stays
        // Counts the awaits of sumOfSteps that complete before the loss: 1 means the first delay
        // is over and the signal is pending.
        int awaitsBeforeLoss;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"destroyed during the first await", true, 0, {}},
        {"destroyed during the signal", true, 1, {"delayed"}},
        {"destroyed during the last await", true, 2, {"delayed", "named x"}},
        {"ended during the first await", false, 0, {}},
        {"ended during the last await", false, 2, {"delayed", "named x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Trace trace;
        auto owner = std::make_unique<Owner>(clock, trace);
        NamedObject named;
        Outcome outcome;
        QCoro::Task<> awaiting = awaitFromQCoro(owner->sumOfSteps(named), outcome, trace);
        // One entry for each await in sumOfSteps, in the same order. Adding or moving an await
        // there means changing this list and the expected steps as well.
        const std::vector<std::function<void()>> resumptions = {
            [&] { clock.advance(10ms); },
            [&] { rename(named, "x"); },
            [&] { clock.advance(10ms); },
        };
        for (int i = 0; i < c.awaitsBeforeLoss; ++i) {
            resumptions[i]();
        }
        // The body is suspended with its CountedLocal still in the frame, which makes the later
        // zero meaningful.
        EXPECT_EQ(trace.localsAlive, 1);
        if (c.destroyOwner) {
            owner.reset();
        } else {
            owner->endTasks();
        }
        EXPECT_FALSE(outcome.ended); // nothing happens until the awaited operation resumes the task
        // Plays the remaining events too, not just the next one, so a body that wrongly ran on
        // would leave extra steps. With awaitsBeforeLoss at 1 these are the rename and the last
        // advance.
        for (std::size_t i = c.awaitsBeforeLoss; i < resumptions.size(); ++i) {
            resumptions[i]();
        }

        EXPECT_EQ(trace.steps, c.steps);
        EXPECT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_FALSE(outcome.value.has_value());
        EXPECT_EQ(outcome.localsAliveAtEnd, 0); // the locals went before the awaiter learnt of the stop
    }
}

TEST(OwnedTaskTest, NestedTasksStopWithTheirOwnOwner) {
    struct Case {
        const char* name;
        bool sameOwner;
        bool parentCatchesStop;
        bool parentStopped;
        std::vector<std::string> steps;
    };
    // In the first row the parent has a handler for the stop, yet its step is not expected: a task
    // whose own owner is gone does not get to run its handler. Only a parent with a living owner
    // can catch the child's stop and go on.
    const std::vector<Case> cases = {
        {"same owner: both stop", true, true, true, {}},
        {"other owner, stop caught: the parent goes on", false, true, false, {"parent saw the child stop"}},
        {"other owner, stop not caught: the parent stops too", false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Trace trace;
        auto childOwner = std::make_unique<Owner>(clock, trace);
        Owner otherOwner(clock, trace);
        // In the same-owner row this reference dangles after childOwner.reset(), so it must not be
        // used below that point.
        Owner& parentOwner = c.sameOwner ? *childOwner : otherOwner;
        Outcome outcome;
        QCoro::Task<> awaiting =
            awaitFromQCoro(parentOwner.awaitChild(*childOwner, c.parentCatchesStop), outcome, trace);
        // One local in the parent's frame and one in the child's: both bodies have started and are
        // suspended.
        EXPECT_EQ(trace.localsAlive, 2);
        childOwner.reset();
        clock.advance(10ms);

        EXPECT_EQ(trace.steps, c.steps);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.stopped, c.parentStopped);
        EXPECT_EQ(outcome.localsAliveAtEnd, 0);
    }
}

TEST(OwnedTaskTest, NestedTasksOfLiveOwnersPassTheValueUp) {
    FakeClock clock;
    Trace trace;
    Owner parent(clock, trace);
    Owner child(clock, trace);
    Outcome outcome;
    QCoro::Task<> awaiting = awaitFromQCoro(parent.awaitChild(child, false), outcome, trace);
    clock.advance(10ms);
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"child ran on", "parent got 5"}));
}

TEST(OwnedTaskTest, StartedTaskCompletesWhileItsOwnerLastsAndEndsSilentlyWhenItStops) {
    FakeClock clock;
    Trace trace;
    test::CapturedLog log;
    // This lifetime lasts throughout, so what ends the second task is the loss of its own owner,
    // not of the one that started it.
    TaskLifetime starter;
    auto kept = std::make_unique<Owner>(clock, trace);
    auto gone = std::make_unique<Owner>(clock, trace);
    std::vector<int> done;
    starter.start(kept->delayed(1), [&done](int value) { done.push_back(value); });
    starter.start(gone->delayed(2), [&done](int value) { done.push_back(value); });
    starter.start(kept->failAfterDelay());
    gone.reset();
    clock.advance(10ms);

    EXPECT_EQ(done, std::vector<int>{1});
    // The stopped task has released its local as well, although nobody awaited it.
    EXPECT_EQ(trace.localsAlive, 0);
    EXPECT_TRUE(log.text().contains("a task nobody awaited failed: broken"));
    EXPECT_EQ(log.text().count("a task nobody awaited failed"), 1); // the stop is no failure
}

// The guard has no name because the body never reads it; passing it is what ties a coroutine
// without an owner object to a lifetime.
OwnedTask<int> delayedWithGuard(TaskLifetime::Guard, FakeClock& clock, Trace& trace) {
    co_await clock.delay(10ms);
    trace.steps.push_back("ran on");
    co_return 3;
}

TEST(OwnedTaskTest, AnExplicitLifetimeBoundsAFreeCoroutine) {
    for (const bool endLifetime : {false, true}) {
        SCOPED_TRACE(endLifetime ? "ended" : "lasting");
        FakeClock clock;
        Trace trace;
        TaskLifetime lifetime;
        Outcome outcome;
        QCoro::Task<> awaiting =
            awaitFromQCoro(delayedWithGuard(lifetime.guard(), clock, trace), outcome, trace);
        if (endLifetime) {
            lifetime.end();
        }
        clock.advance(10ms);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.stopped, endLifetime);
        EXPECT_EQ(outcome.value, endLifetime ? std::nullopt : std::optional<int>(3));
        EXPECT_EQ(trace.steps.empty(), endLifetime);
    }
}

TEST(OwnedTaskTest, ATaskOfAnEndedLifetimeDoesNotStart) {
    FakeClock clock;
    Trace trace;
    TaskLifetime lifetime;
    lifetime.end();
    Outcome outcome;
    QCoro::Task<> awaiting = awaitFromQCoro(delayedWithGuard(lifetime.guard(), clock, trace), outcome, trace);
    // The clock was never advanced, so the stop reached the awaiter without any resumption. The
    // zero timer count below shows that the body did not even get to its delay.
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

} // namespace
} // namespace vantrel
