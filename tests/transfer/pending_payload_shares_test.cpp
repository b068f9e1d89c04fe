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

// One peer holds its share; one host holds one share whatever ids it says hello under, and
// whichever addresses of its IPv6 /64 or forms of its IPv4 address it comes from.
TEST_F(PendingPayloadSharesTest, APeerAndAHostUnderManyIdsEachHoldOneShare) {
    EXPECT_EQ(offer("p1", "m1", "10.0.0.5", 60).refusal, "");
    EXPECT_EQ(offer("p1", "m2", "10.0.0.5", 50).refusal, "peer_share");
    EXPECT_EQ(offer("p2", "m3", "::ffff:10.0.0.5", 50).refusal, "");
    EXPECT_EQ(offer("p3", "m4", "10.0.0.5", 20).refusal, "source_share") << "110 held by the host";

    EXPECT_EQ(offer("q1", "n1", "2001:db8:0:7::1", 70).refusal, "");
    EXPECT_EQ(offer("q2", "n2", "2001:db8:0:7:ffff::2", 60).refusal, "source_share") << "the same /64";
    EXPECT_EQ(offer("q3", "n3", "2001:db8:0:8::1", 60).refusal, "") << "another /64 is another host";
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
// once the item is decided; items held from before (the store) are charged to the unknown source.
TEST_F(PendingPayloadSharesTest, ChargesFollowTheItemsStillHeld) {
    held.push_back({"stored", "s1", 100});
    ASSERT_EQ(offer("p1", "m1", "10.0.0.5", 90).refusal, "");
    EXPECT_EQ(offer("gone", "g1", "", 30).refusal, "source_share") << "unknown like the stored item";
    EXPECT_EQ(offer("p2", "m2", "10.0.0.5", 40).refusal, "source_share") << "the host's charge stays";

    std::erase_if(held, [](const Held& item) { return item.messageId == "m1"; }); // accepted
    EXPECT_EQ(offer("p2", "m2", "10.0.0.5", 40).refusal, "");
    EXPECT_EQ(offer("p3", "m3", "10.0.0.5", 60).refusal, "");
}

} // namespace
} // namespace vantrel
