/*
 * Checks how a broadcast stream hands events to its listeners: add() only posts them, and they
 * arrive when Qt's posted events are run. Who receives an event is settled partly at add, by the
 * subscriptions present then, and partly at delivery, when a cancelled subscription or a destroyed
 * context object stops it. Each test therefore adds first, changes something, and calls
 * deliverPosted() before it compares.
 */
#include "utils/broadcast_stream.h"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Runs the pending posted events directly, without an event loop, so a test decides the exact
// moment of delivery.
void deliverPosted() {
    QCoreApplication::sendPostedEvents();
}

TEST(OrvaneConnectionEvents, DeliveredLaterInOrderToTheListenersPresentAtAdd) {
    BroadcastStream<std::string> stream;
    QObject context;
    std::vector<std::string> early;
    std::vector<std::string> late;
    auto earlySubscription = stream.subscribe(&context, [&](const std::string& event) { early.push_back(event); });

    stream.add("one");
    stream.add("two");
    // Subscribed between "two" and "three", before anything was delivered. It still receives just
    // "three", because the time of add counts.
    auto lateSubscription = stream.subscribe(&context, [&](const std::string& event) { late.push_back(event); });
    stream.add("three");
    EXPECT_TRUE(early.empty()); // never inside add()

    deliverPosted();
    EXPECT_EQ(early, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(late, (std::vector<std::string>{"three"}));
}

TEST(OrvaneConnectionEvents, CancelledListenersAndDeadContextsReceiveNothingMore) {
    BroadcastStream<int> stream;
    QObject context;
    auto doomedContext = std::make_unique<QObject>();
    std::vector<int> cancelled;
    std::vector<int> orphaned;
    std::vector<int> selfCancelling;
    auto cancelledSubscription = stream.subscribe(&context, [&](int event) { cancelled.push_back(event); });
    auto orphanedSubscription = stream.subscribe(doomedContext.get(), [&](int event) { orphaned.push_back(event); });
    // Declared before it is assigned, so that the listener can capture it by reference and cancel
    // it from inside.
    BroadcastStream<int>::Subscription selfSubscription;
    selfSubscription = stream.subscribe(&context, [&](int event) {
        selfCancelling.push_back(event);
        selfSubscription.cancel(); // the listener ends its own subscription while it runs
    });

    stream.add(1);
    // Event 2 is already pending when the listener cancels itself on event 1, so its list must end
    // as {1}.
    stream.add(2);
    cancelledSubscription.cancel(); // also events already added are not delivered
    doomedContext.reset();
    deliverPosted();

    EXPECT_TRUE(cancelled.empty());
    EXPECT_TRUE(orphaned.empty());
    EXPECT_EQ(selfCancelling, (std::vector<int>{1}));
    EXPECT_FALSE(selfSubscription.isActive());
    EXPECT_TRUE(orphanedSubscription.isActive()); // still subscribed, just nowhere to deliver
}

TEST(OrvaneConnectionEvents, CloseKeepsWhatWasAddedAndIgnoresTheRest) {
    std::vector<int> received;
    QObject context;
    // Lives outside the block because the subscription has to outlast the stream.
    BroadcastStream<int>::Subscription subscription;
    {
        BroadcastStream<int> stream;
        subscription = stream.subscribe(&context, [&](int event) { received.push_back(event); });
        stream.add(1);
        stream.close();
        stream.add(2);
        EXPECT_TRUE(stream.isClosed());
        // Subscribing to a closed stream gives an inactive subscription; a -1 in the list would
        // show that the listener was called after all.
        EXPECT_FALSE(stream.subscribe(&context, [&](int) { received.push_back(-1); }).isActive());
    } // the stream goes away before its last event is delivered
    deliverPosted();
    EXPECT_EQ(received, (std::vector<int>{1}));
}

} // namespace
} // namespace vantrel
