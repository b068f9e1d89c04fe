/*
 * Exercises two linked messenger ends: a message sent on one end reaches the handler registered
 * under the same channel name on the other, and the answer returns through the sender's callback.
 * The fixture links the ends once, and a helper turns the asynchronous send into a blocking
 * exchange by running the event loop. Delivery is queued, so a test has to process events before
 * it can expect a message or a reply. The later tests destroy one end while calls are open and
 * check what the waiting callbacks are told.
 */
#include "engine/binary_messenger.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace vantrel::engine {
namespace {

// Two linked ends, as an engine holds them.
class BinaryMessengerTest : public ::testing::Test {
protected:
    // Both pointers are already set here, because the member initialisers below run before the
    // constructor body.
    BinaryMessengerTest() { BinaryMessenger::connectEnds(*app, *host); }

    // Sends from the application end and waits for the reply.
    std::optional<Bytes> exchange(const std::string& channel, Bytes message) {
        // The slot is shared with the callback because the wait can time out first. A late answer
        // then writes into memory the callback still owns, not into a finished stack frame.
        auto reply = std::make_shared<std::optional<Bytes>>();
        app->send(channel, std::move(message), [reply](Bytes bytes) { *reply = std::move(bytes); });
        processEventsUntil([&] { return reply->has_value(); });
        // After a timeout this is nullopt, which does not compare equal to Bytes{}, so a missing
        // answer cannot pass for an empty one.
        return *reply;
    }

    std::unique_ptr<BinaryMessenger> app = std::make_unique<BinaryMessenger>();
    std::unique_ptr<BinaryMessenger> host = std::make_unique<BinaryMessenger>();
};

TEST_F(BinaryMessengerTest, DeliversToTheOtherEndLaterAndInOrder) {
    std::vector<Bytes> received;
    host->setMessageHandler("echo", [&](const Bytes& message, BinaryReply reply) {
        received.push_back(message);
        // The answer is the message reversed, {0, 9} giving {9, 0}, so each reply can be matched
        // to its message and differs from a plain echo.
        reply.send(Bytes{message.rbegin(), message.rend()});
    });
    // The sending end's own handler for the same name is not the receiver.
    bool appHandlerCalled = false;
    app->setMessageHandler("echo", [&](const Bytes&, BinaryReply) { appHandlerCalled = true; });

    std::vector<Bytes> replies;
    for (std::uint8_t i = 0; i < 3; ++i) {
        app->send("echo", Bytes{i, 9}, [&](Bytes reply) { replies.push_back(std::move(reply)); });
    }
    EXPECT_TRUE(received.empty()) << "delivered from inside send()";

    ASSERT_TRUE(processEventsUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(received, (std::vector<Bytes>{{0, 9}, {1, 9}, {2, 9}}));
    EXPECT_EQ(replies, (std::vector<Bytes>{{9, 0}, {9, 1}, {9, 2}}));
    EXPECT_FALSE(appHandlerCalled);
}

TEST_F(BinaryMessengerTest, UnhandledOrRemovedChannelRepliesEmpty) {
    EXPECT_EQ(exchange("nobody", {1}), Bytes{});

    host->setMessageHandler("gone", [](const Bytes&, BinaryReply reply) { reply.send({7}); });
    EXPECT_EQ(exchange("gone", {1}), Bytes{7});
    host->setMessageHandler("gone", nullptr);
    EXPECT_EQ(exchange("gone", {1}), Bytes{});
}

TEST_F(BinaryMessengerTest, DroppedReplyAnswersEmptyAndOnlyTheFirstAnswerCounts) {
    // The handler returns without answering, and letting go of the reply object is what produces
    // the empty answer.
    host->setMessageHandler("drop", [](const Bytes&, BinaryReply) {});
    EXPECT_EQ(exchange("drop", {1}), Bytes{});

    host->setMessageHandler("twice", [](const Bytes&, BinaryReply reply) {
        // Copies share one answer: {1} goes out through the copy, and the {2} sent through the
        // original is discarded.
        const BinaryReply copy = reply;
        copy.send({1});
        reply.send({2});
    });
    int replies = 0;
    app->send("twice", {}, [&](Bytes reply) {
        ++replies;
        EXPECT_EQ(reply, Bytes{1});
    });
    // Draining, unlike waiting for the first reply, gives a second callback the time to show up in
    // the count.
    drainEvents();
    EXPECT_EQ(replies, 1);
}

TEST_F(BinaryMessengerTest, StaleRegistrationDoesNotRemoveANewerHandler) {
    // The returned registration identifies this one handler. The next call replaces it under the
    // same name, so removing with the old registration returns false and the newer handler goes on
    // answering {2}.
    const auto first = host->setMessageHandler("c", [](const Bytes&, BinaryReply reply) { reply.send({1}); });
    host->setMessageHandler("c", [](const Bytes&, BinaryReply reply) { reply.send({2}); });
    EXPECT_FALSE(host->removeMessageHandler("c", first));
    EXPECT_EQ(exchange("c", {}), Bytes{2});
}

// A waiting caller (a coroutine frame) is freed only when its callback runs, so the callback runs once
// whatever becomes of the sending end.
TEST_F(BinaryMessengerTest, TheSendingEndsCallsEndOnceWhenItGoesAndALateAnswerIsIgnored) {
    std::vector<BinaryReply> kept;
    host->setMessageHandler("later",
                            [&](const Bytes&, BinaryReply reply) { kept.push_back(std::move(reply)); });
    std::vector<Bytes> unanswered;
    std::vector<Bytes> answeredAsItGoes;
    app->send("later", {1}, [&](Bytes reply) { unanswered.push_back(std::move(reply)); });
    app->send("later", {2}, [&](Bytes reply) { answeredAsItGoes.push_back(std::move(reply)); });
    // Both messages must have reached the handler first: kept[0] then answers message {1} and
    // kept[1] answers message {2}.
    ASSERT_TRUE(processEventsUntil([&] { return kept.size() == 2; }));

    kept[1].send({5}); // on its way while the end goes
    app.reset();
    EXPECT_TRUE(unanswered.empty()) << "answered from inside the destructor";
    drainEvents();
    EXPECT_EQ(unanswered, std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(answeredAsItGoes, std::vector<Bytes>{Bytes{5}});

    // The first callback has already run with an empty answer, so neither this send nor the
    // release of the kept replies may add a second entry.
    kept[0].send({1});
    kept.clear();
    drainEvents();
    EXPECT_EQ(unanswered, std::vector<Bytes>{Bytes{}});
}

TEST_F(BinaryMessengerTest, ReceivingEndDestroyedWithAMessageInFlightRepliesEmpty) {
    bool handled = false;
    host->setMessageHandler("c", [&](const Bytes&, BinaryReply) { handled = true; });
    std::optional<Bytes> reply;
    app->send("c", {1}, [&](Bytes bytes) { reply = std::move(bytes); });
    // No events were processed since the send, so the message is still queued when its receiver
    // goes.
    host.reset();
    ASSERT_TRUE(processEventsUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, Bytes{});
    EXPECT_FALSE(handled);
    // And with the other end gone, a new message is answered empty too.
    EXPECT_EQ(exchange("c", {1}), Bytes{});
}

} // namespace
} // namespace vantrel::engine
