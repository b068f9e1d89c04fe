/*
 * Tests method calls between the application and host ends of an engine: a call is encoded,
 * handled on the other side through a result sink, and its answer completes the caller's
 * coroutine. QCoro::waitFor runs the event loop until that happens, so the tests read as if the
 * calls were synchronous. The handler may answer at once, later, in another order or not at all,
 * and each case must still complete the caller. Two tests go below the channel and put raw bytes
 * on the messenger to check how undecodable messages are reported.
 */
#include "engine/method_channel.h"

#include <memory>
#include <vector>

#include <QTimer>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

class MethodChannelTest : public ::testing::Test {
protected:
    // The engine comes first because both channels use its messengers; members are destroyed in
    // reverse, so it also goes last.
    Engine engine{EntryPointRegistry{}};
    MethodChannel app{engine.appMessenger(), "vantrel/test"};
    MethodChannel host{engine.hostMessenger(), "vantrel/test"};
};

TEST_F(MethodChannelTest, ChannelNobodyHandlesIsNotImplemented) {
    const MethodChannel unserved(engine.appMessenger(), "vantrel/nobody");
    EXPECT_TRUE(QCoro::waitFor(unserved.invokeMethod("anything", 1)).isNotImplemented());
}

TEST_F(MethodChannelTest, AnswersRoundTrip) {
    std::vector<MethodCall> calls;
    // One handler covers the three kinds of answer, chosen by method name, and records each call
    // so the decoded name and arguments can be compared afterwards.
    host.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        calls.push_back(call);
        if (call.method == "echo") {
            result->success(call.arguments);
        } else if (call.method == "fail") {
            result->error("E_DENIED", "not allowed", EncodableMap{{"path", "/x"}, {"code", 13}});
        } else {
            result->notImplemented();
        }
    });
    // A map holding a list of an integer, a non-ASCII string and a double, so the round trip
    // covers nesting and several types at once.
    const EncodableValue arguments = EncodableMap{{"list", EncodableList{1, "ü", 2.5}}};

    EXPECT_EQ(QCoro::waitFor(app.invokeMethod("echo", arguments)), MethodResult::success(arguments));
    EXPECT_EQ(QCoro::waitFor(app.invokeMethod("fail")),
              MethodResult::error("E_DENIED", "not allowed", EncodableMap{{"path", "/x"}, {"code", 13}}));
    EXPECT_TRUE(QCoro::waitFor(app.invokeMethod("other")).isNotImplemented());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (MethodCall{"echo", arguments}));
    // A call made without arguments arrives with null.
    EXPECT_EQ(calls[1], (MethodCall{"fail", nullptr}));
}

TEST_F(MethodChannelTest, DeferredAnswerFromATimer) {
    host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResultSink> result) {
        // The sink has to survive the handler's return, because destroying it unanswered would
        // already complete the call as not implemented. Shared ownership also makes the timer's
        // lambda copyable.
        std::shared_ptr<MethodResultSink> later = std::move(result);
        // With the engine as context object, Qt drops the callback if the engine is destroyed
        // before the 20 ms are over.
        QTimer::singleShot(20, &engine, [later] { later->success("after a while"); });
    });
    EXPECT_EQ(QCoro::waitFor(app.invokeMethod("slow")), MethodResult::success("after a while"));
}

TEST_F(MethodChannelTest, TwoCallsInFlightAnswerIndependently) {
    std::vector<std::pair<MethodCall, std::shared_ptr<MethodResultSink>>> pending;
    host.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        pending.emplace_back(call, std::move(result));
        // Nothing is answered until both calls have arrived. Then "b" gets success with 2, and
        // after it "a" gets an error with 1 as its details.
        if (pending.size() == 2) { // answer in the reverse order
            pending[1].second->success(pending[1].first.arguments);
            pending[0].second->error("first", "", pending[0].first.arguments);
        }
    });
    // QCoro tasks start when they are called, so both messages are already sent before the first
    // wait below. Waiting for the second could not finish otherwise, as the handler needs both
    // calls.
    auto first = app.invokeMethod("a", 1);
    auto second = app.invokeMethod("b", 2);
    EXPECT_EQ(QCoro::waitFor(second), MethodResult::success(2));
    EXPECT_EQ(QCoro::waitFor(first), MethodResult::error("first", "", 1));
}

TEST_F(MethodChannelTest, SinkDroppedWithoutAnAnswerIsNotImplemented) {
    // The sink is destroyed with the handler's parameter, and that alone must complete the waiting
    // call.
    host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResultSink>) {});
    EXPECT_TRUE(QCoro::waitFor(app.invokeMethod("forgotten")).isNotImplemented());
}

TEST_F(MethodChannelTest, ACallStillWaitingWhenTheEngineGoesIsNotImplemented) {
    auto closing = std::make_unique<Engine>(EntryPointRegistry{});
    std::unique_ptr<MethodResultSink> neverAnswered;
    // The channel object is a temporary, but the handler it registers stays with the messenger and
    // still receives the call below.
    MethodChannel(closing->hostMessenger(), "vantrel/test")
        .setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResultSink> result) {
            neverAnswered = std::move(result);
        });
    auto call = MethodChannel(closing->appMessenger(), "vantrel/test").invokeMethod("open");
    // The call must be in the handler's hands before the engine goes, otherwise the test would
    // only cover an undelivered message.
    ASSERT_TRUE(processEventsUntil([&] { return neverAnswered != nullptr; }));

    closing.reset();
    // The engine no longer exists here, so the task has to be completed by the teardown itself and
    // not by anything the host does later.
    EXPECT_TRUE(QCoro::waitFor(call).isNotImplemented());
    neverAnswered->success(true); // too late: ignored
}

TEST_F(MethodChannelTest, HandlerRemovedIsNotImplemented) {
    host.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResultSink> result) { result->success(); });
    ASSERT_TRUE(QCoro::waitFor(app.invokeMethod("m")).isSuccess());
    // A null handler unregisters the channel, so the same call that just succeeded now finds
    // nobody.
    host.setMethodCallHandler(nullptr);
    EXPECT_TRUE(QCoro::waitFor(app.invokeMethod("m")).isNotImplemented());
}

TEST_F(MethodChannelTest, UndecodableCallIsAnsweredWithAnError) {
    bool handlerCalled = false;
    host.setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResultSink>) { handlerCalled = true; });
    std::optional<Bytes> reply;
    // Sent past the channel's encoder: a string tag, an announced length of 5 and a single
    // character, so the method name is cut short.
    engine.appMessenger().send("vantrel/test", {0x07, 0x05, 'x'},
                               [&](Bytes bytes) { reply = std::move(bytes); });
    ASSERT_TRUE(processEventsUntil([&] { return reply.has_value(); }));
    // The reply has to be a well-formed error envelope. An empty reply would mean not implemented
    // and would hide that the call was malformed.
    const auto result = StandardMethodCodec::decodeEnvelope(*reply);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode(), error_codes::kMalformedCall);
    EXPECT_FALSE(handlerCalled);
}

TEST_F(MethodChannelTest, UndecodableReplyIsAnError) {
    // A raw handler under the channel's name answers without the codec. The last two bytes
    // announce a string of 9 bytes, and none follow.
    engine.hostMessenger().setMessageHandler("vantrel/test", [](const Bytes&, BinaryReply reply) {
        reply.send({0x00, 0x07, 0x09});
    });
    const MethodResult result = QCoro::waitFor(app.invokeMethod("m"));
    EXPECT_TRUE(result.isError());
    EXPECT_EQ(result.errorCode(), error_codes::kMalformedReply);
}

TEST_F(MethodChannelTest, HostCanCallTheApplication) {
    // The same channel works in the opposite direction. The answer is true only if the method name
    // arrived unchanged.
    app.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        result->success(call.method == "onClosed");
    });
    EXPECT_EQ(QCoro::waitFor(host.invokeMethod("onClosed")), MethodResult::success(true));
}

} // namespace
} // namespace vantrel::engine
