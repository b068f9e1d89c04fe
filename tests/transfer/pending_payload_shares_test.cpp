#include "transfer/pending_payload_shares.h"

#include <gtest/gtest.h>

#include "utils/source_address.h"

namespace vantrel {
namespace {

using Held = PendingPayloadShares::Held;

// Payloads awaiting confirmation, taken one by one as the dispatch takes them: admitted ones are
// charged to their source and held from then on.
class PendingPayloadSharesTest : public ::testing::Test {
protected:
    PendingPayloadShares::Decision offer(const std::string& peerId, const std::string& messageId,
                                         const std::string& address, std::size_t bytes) {
        const std::string source = sourceOfAddress(address);
        PendingPayloadShares::Decision decision = shares.admit(held, peerId, source, bytes);
        if (decision.refusal.empty()) {
            for (const Held& gone : decision.givingWay) {
                std::erase_if(held, [&gone](const Held& item) { return item.messageId == gone.messageId; });
            }
            held.push_back({peerId, messageId, bytes});
            shares.charge(peerId, messageId, source);
        }
        return decision;
    }

    PendingPayloadShares shares{PendingPayloadLimits{.perPeer = 100, .perSource = 120, .inAll = 200}};
    std::vector<Held> held;
};

// One peer holds its share; one host holds one share whatever ids it says hello under and whatever
// form its address takes; another host of the same IPv6 /64 (a LAN's) has a share of its own.
TEST_F(PendingPayloadSharesTest, APeerAndAHostUnderManyIdsEachHoldOneShare) {
    EXPECT_EQ(offer("p1", "m1", "10.0.0.5", 60).refusal, "");
    EXPECT_EQ(offer("p1", "m2", "10.0.0.5", 50).refusal, "peer_share");
    EXPECT_EQ(offer("p2", "m3", "::ffff:10.0.0.5", 50).refusal, "");
    EXPECT_EQ(offer("p3", "m4", "10.0.0.5", 20).refusal, "source_share") << "110 held by the host";

    EXPECT_EQ(offer("q1", "n1", "2001:db8:0:7::1", 70).refusal, "");
    EXPECT_EQ(offer("q2", "n2", "2001:DB8:0:7:0:0:0:1", 60).refusal, "source_share") << "the same address";
    EXPECT_EQ(offer("q3", "n3", "2001:db8:0:7::2", 60).refusal, "") << "another host of the same /64";
}

// When the total is full, the host holding most gives way, its largest payload first, so an honest
// peer of another host still gets its file held; a newcomer of that host itself is refused.
TEST_F(PendingPayloadSharesTest, AFullTotalTakesRoomFromTheHostHoldingMost) {
    ASSERT_EQ(offer("flood-1", "f1", "10.0.0.66", 40).refusal, "");
    ASSERT_EQ(offer("flood-2", "f2", "10.0.0.66", 60).refusal, "");
    ASSERT_EQ(offer("honest", "h1", "10.0.0.7", 90).refusal, "");
    EXPECT_EQ(offer("flood-3", "f3", "10.0.0.66", 15).refusal, "total") << "its own host holds most";

    const PendingPayloadShares::Decision decision = offer("other", "o1", "10.0.0.8", 30);
    EXPECT_EQ(decision.refusal, "");
    ASSERT_EQ(decision.givingWay.size(), 1u);
    EXPECT_EQ(decision.givingWay[0].messageId, "f2");
    EXPECT_EQ(offer("honest-2", "h2", "10.0.0.7", 25).refusal, "") << "185 held after the flood gave way";
}

// A charge stays with its item after the peer left (its address is no longer known) and goes
// once the item is decided.
TEST_F(PendingPayloadSharesTest, ChargesFollowTheItemsStillHeld) {
    ASSERT_EQ(offer("p1", "m1", "10.0.0.5", 90).refusal, "");
    EXPECT_EQ(offer("p2", "m2", "10.0.0.5", 40).refusal, "source_share") << "the host's charge stays";

    std::erase_if(held, [](const Held& item) { return item.messageId == "m1"; }); // accepted
    EXPECT_EQ(offer("p2", "m2", "10.0.0.5", 40).refusal, "");
    EXPECT_EQ(offer("p3", "m3", "10.0.0.5", 60).refusal, "");
}

// Items held from before a restart, and newcomers whose host is not known, are each a source of their
// own peer id: pooled, they would be the biggest holder, and a flooding host's next file would push
// out an honest host's stored one (or an unknown newcomer be refused for others' files).
TEST_F(PendingPayloadSharesTest, ItemsOfAnUnknownSourceAreTheirPeersOwn) {
    held = {{"honest", "s1", 60}, {"flood-1", "s2", 60}}; // from the store
    const PendingPayloadShares::Decision decision = offer("flood-2", "f1", "10.0.0.66", 85);
    EXPECT_EQ(decision.refusal, "total") << "the flooding host's newcomer holds most";
    EXPECT_TRUE(decision.givingWay.empty()) << "the honest host's stored file gave way";
    EXPECT_EQ(offer("gone", "g1", "", 70).refusal, "") << "pooled with the stored items";
}

} // namespace
} // namespace vantrel
