#include "web/web_connection_table.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Keys the table takes as they are: any distinct addresses do.
const int kConnections[8] = {};
WebConnectionTable::Key connection(int index) {
    return &kConnections[index];
}

TEST(WebConnectionTable, TheAddressHoldingMostGivesWayAConnectionOwingItsHeadFirst) {
    const WebConnectionTable::TimePoint start{};
    WebConnectionTable table(15s);
    table.opened(connection(0), "10.0.0.2", start); // the oldest, serving a request
    table.headArrived(connection(0));
    table.opened(connection(1), "10.0.0.2", start + 1s); // these two still owe their heads
    table.opened(connection(2), "10.0.0.2", start + 2s);
    table.opened(connection(3), "10.0.0.3", start + 3s);
    EXPECT_EQ(table.takeOneToGiveWay(4), std::nullopt);

    table.opened(connection(4), "10.0.0.4", start + 4s);
    EXPECT_EQ(table.takeOneToGiveWay(4), connection(1));
    EXPECT_EQ(table.liveCount(), 4u);
    EXPECT_EQ(table.takeOneToGiveWay(4), std::nullopt);

    // Once only requests under way are left there, the oldest of them goes.
    table.headArrived(connection(2));
    table.opened(connection(5), "10.0.0.5", start + 5s);
    EXPECT_EQ(table.takeOneToGiveWay(4), connection(0));
}

TEST(WebConnectionTable, AConnectionBeingAnsweredGivesWayLastOfItsAddress) {
    const WebConnectionTable::TimePoint start{};
    WebConnectionTable table(15s);
    table.opened(connection(0), "10.0.0.2", start); // the oldest: "download all", its archive being built
    table.headArrived(connection(0));
    table.answering(connection(0));
    table.opened(connection(1), "10.0.0.2", start + 1s); // a file being sent
    table.headArrived(connection(1));
    table.answering(connection(1));
    table.opened(connection(2), "10.0.0.2", start + 2s); // a body its client is still sending
    table.headArrived(connection(2));
    table.opened(connection(3), "10.0.0.3", start + 3s);
    table.opened(connection(4), "10.0.0.4", start + 4s);

    // Full: of the address holding most, the request waiting on its client goes, then the older answer.
    EXPECT_EQ(table.takeOneToGiveWay(4), connection(2));
    table.opened(connection(5), "10.0.0.2", start + 5s);
    table.headArrived(connection(5));
    EXPECT_EQ(table.takeOneToGiveWay(4), connection(5));
    table.opened(connection(6), "10.0.0.6", start + 6s);
    EXPECT_EQ(table.takeOneToGiveWay(4), connection(0));
}

TEST(WebConnectionTable, AHeadIsDueFromTheOpeningOrFromTheEndOfTheExchangeBefore) {
    const WebConnectionTable::TimePoint start{};
    WebConnectionTable table(15s);
    table.opened(connection(0), "10.0.0.2", start);
    table.opened(connection(1), "10.0.0.2", start + 5s);
    table.headArrived(connection(1));
    EXPECT_EQ(table.nextHeadDue(), start + 15s);
    EXPECT_TRUE(table.takeOverdueHeads(start + 14s).empty());
    EXPECT_EQ(table.takeOverdueHeads(start + 15s), std::vector<WebConnectionTable::Key>{connection(0)});
    EXPECT_EQ(table.liveCount(), 1u);

    // No deadline while a request runs; the next head is due after the exchange ends.
    EXPECT_EQ(table.nextHeadDue(), std::nullopt);
    table.exchangeEnded(connection(1), start + 100s);
    EXPECT_EQ(table.nextHeadDue(), start + 115s);
    table.closed(connection(1));
    EXPECT_EQ(table.nextHeadDue(), std::nullopt);
}

} // namespace
} // namespace vantrel
