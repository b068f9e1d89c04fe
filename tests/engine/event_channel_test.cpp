/*
 * Runs event streams between the two ends of one engine: the application listens on a channel, and
 * the host's stream handler receives the arguments and a sink to send events through. The fixture
 * records both sides, with scripted events or a refusal on the host side and received events,
 * errors and endings on the application side. A test sets the script before it listens, then
 * processes events until the expected record appears. The tests cover the ways a stream can end:
 * by the host, by cancelling, by refusal, by replacement, or because nobody serves the channel.
 */
#include "engine/event_channel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

// A host stream that records its calls, and an application listener that records what it receives.
class EventChannelTest : public ::testing::Test {
protected:
    EventChannelTest() {
        host.setStreamHandler(
            [this](const EncodableValue& arguments,
                   std::shared_ptr<EventSink> events) -> std::optional<MethodError> {
                listenArguments.push_back(arguments);
                // The sink is kept before the refusal is considered, so a test can check that a
                // refused stream's sink is inactive.
                sink = events;
                if (refusal) {
                    return refusal;
                }
                // The scripted events are sent from inside the listen handler, before it has
                // returned success, so the application must cope with events sent that early and
                // keep their order.
                for (const auto& send : onListen) {
                    send(*events);
                }
                return std::nullopt;
            },
            [this](const EncodableValue& arguments) { cancelArguments.push_back(arguments); });
    }

    // Events and errors go into one list, errors as "error:" plus their code, so a single
    // comparison shows their relative order. The complete errors are kept separately for checking
    // message and details.
    EventSubscription listen(EventChannel& channel, EncodableValue arguments = {}) {
        return channel.listen(
            std::move(arguments),
            [this](const EncodableValue& event) { received.push_back(describe(event)); },
            [this](const MethodError& error) {
                received.push_back("error:" + error.code);
                errors.push_back(error);
            },
            [this] { ++doneCount; });
    }

    // Declared before the two channels because they are built on its messengers, and so destroyed
    // after them.
    Engine engine{EntryPointRegistry{}};
    EventChannel host{engine.hostMessenger(), "vantrel/events"};
    EventChannel app{engine.appMessenger(), "vantrel/events"};

    std::vector<std::function<void(EventSink&)>> onListen;
    std::optional<MethodError> refusal;
    std::shared_ptr<EventSink> sink;
    std::vector<EncodableValue> listenArguments;
    std::vector<EncodableValue> cancelArguments;

    std::vector<std::string> received;
    std::vector<MethodError> errors;
    int doneCount = 0;
};

TEST_F(EventChannelTest, DeliversEventsAndErrorsInOrderThenEnds) {
    onListen = {
        [](EventSink& events) { events.success(1); },
        [](EventSink& events) { events.success("two"); },
        [](EventSink& events) { events.error("E_READ", "read failed", 42); },
        [](EventSink& events) { events.success(3); },
    };
    EventSubscription subscription = listen(app, "args");
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 4; }));
    sink->endOfStream();
    sink->success(99); // after the end: dropped
    ASSERT_TRUE(processEventsUntil([&] { return doneCount == 1; }));
    // The extra rounds give the dropped 99, or a second end, the chance to show up before the
    // records are compared.
    drainEvents();

    EXPECT_EQ(received, (std::vector<std::string>{"i32:1", "\"two\"", "error:E_READ", "i32:3"}));
    EXPECT_EQ(errors.at(0), (MethodError{"E_READ", "read failed", 42}));
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(listenArguments, std::vector<EncodableValue>{"args"});
    EXPECT_FALSE(subscription.isActive());
}

TEST_F(EventChannelTest, NothingIsDeliveredAfterCancel) {
    // Five events are already on their way when the first one cancels.
    for (int i = 1; i <= 5; ++i) {
        onListen.push_back([i](EventSink& events) { events.success(i); });
    }
    // Declared before it is assigned so that the event callback can capture it and cancel it.
    // Events arrive only once the loop runs, by which time the assignment is complete.
    EventSubscription subscription;
    subscription = app.listen(
        "args",
        [&](const EncodableValue& event) {
            received.push_back(describe(event));
            subscription.cancel();
        },
        [&](const MethodError&) { received.push_back("error"); }, [&] { ++doneCount; });

    ASSERT_TRUE(processEventsUntil([&] { return !cancelArguments.empty(); }));
    EXPECT_FALSE(sink->isActive());
    sink->success(6);
    drainEvents();
    EXPECT_EQ(received, std::vector<std::string>{"i32:1"});
    // The host's cancel handler receives the arguments of the listen that it ends, here "args".
    EXPECT_EQ(cancelArguments, std::vector<EncodableValue>{"args"});
    // Cancelling is not an end of stream, so the done callback stays silent.
    EXPECT_EQ(doneCount, 0);
}

TEST_F(EventChannelTest, DestroyingTheSubscriptionCancels) {
    {
        EventSubscription subscription = listen(app);
        // The host must have accepted the listen before the scope closes, so that the destructor
        // has a running stream to cancel.
        ASSERT_TRUE(processEventsUntil([&] { return sink != nullptr; }));
    }
    ASSERT_TRUE(processEventsUntil([&] { return cancelArguments.size() == 1; }));
    EXPECT_FALSE(sink->isActive());
}

TEST_F(EventChannelTest, RefusedListenReportsTheErrorAndEnds) {
    refusal = MethodError{"E_BUSY", "already playing", nullptr};
    EventSubscription subscription = listen(app);
    ASSERT_TRUE(processEventsUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), *refusal);
    EXPECT_FALSE(subscription.isActive());
    EXPECT_FALSE(sink->isActive());
    // The refusal has already ended the subscription, so this cancel must not reach the host's
    // cancel handler.
    subscription.cancel();
    drainEvents();
    EXPECT_TRUE(cancelArguments.empty());
}

TEST_F(EventChannelTest, UnservedChannelReportsNotImplemented) {
    EventChannel unserved(engine.appMessenger(), "vantrel/nobody");
    EventSubscription subscription = listen(unserved);
    ASSERT_TRUE(processEventsUntil([&] { return !errors.empty(); }));
    // With no handler for the name, the listen call itself fails, and the failure arrives through
    // the ordinary error callback.
    EXPECT_EQ(errors.front().code, error_codes::kNotImplemented);
    EXPECT_FALSE(subscription.isActive());
}

TEST_F(EventChannelTest, NewListeningTakesTheChannelOverWithoutCancellingItself) {
    EventSubscription subscription = listen(app, "first");
    ASSERT_TRUE(processEventsUntil([&] { return listenArguments.size() == 1; }));
    // Replacing the subscription cancels the old one after the new one has listened.
    subscription = listen(app, "second");
    ASSERT_TRUE(processEventsUntil([&] { return listenArguments.size() == 2; }));
    drainEvents();

    // The host cancelled the first stream itself when the second listen came in; the old
    // subscription sent no "cancel" that would have ended the second.
    EXPECT_EQ(cancelArguments, std::vector<EncodableValue>{nullptr});
    ASSERT_TRUE(sink->isActive());
    sink->success(7);
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{"i32:7"});
}

TEST_F(EventChannelTest, CancelWithoutAStreamIsAnErrorForTheHost) {
    // A plain method channel under the same name reaches the stream handler directly, since
    // listening and cancelling are ordinary method calls. It can therefore send a "cancel" that no
    // subscription would send, and a method name that event channels do not know.
    MethodChannel raw(engine.appMessenger(), "vantrel/events");
    const MethodResult result = QCoro::waitFor(raw.invokeMethod("cancel"));
    EXPECT_EQ(result.errorCode(), error_codes::kNoActiveStream);
    EXPECT_TRUE(QCoro::waitFor(raw.invokeMethod("pause")).isNotImplemented());
}

} // namespace
} // namespace vantrel::engine
