/*
 * Checks that a receiver stopped under load loses no message, by comparing three sets of ids:
 * those the sender saw accepted, those the receiver held just before the stop, and those in its
 * store file afterwards.
 */
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

#include "app/app_state_test_access.h"
#include "link/peer_link.h"
#include "state/message_store.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

constexpr int kFloodMessages = 400;

TransferMessage outgoingText(const std::string& id, const std::string& to) {
    TransferMessage message;
    message.id = id;
    message.contactId = to;
    message.kind = TransferKind::text;
    message.direction = TransferDirection::outgoing;
    message.status = TransferStatus::sending;
    message.text = "flood " + id;
    return message;
}

// Parses the file itself rather than asking the store, so only what reached the disk counts;
// malformed JSON throws and fails the test.
std::set<std::string> storedIds(const std::string& path) {
    std::set<std::string> ids;
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(readFile(path));
    for (const nlohmann::ordered_json& message : document["messages"]) {
        ids.insert(message["id"].get<std::string>());
    }
    return ids;
}

// A peer sends texts as fast as its link takes them; the receiver stops half way. Every text it
// accepted, and every text it held when it stopped, is in its store afterwards.
TEST_F(TwoPeersTest, EveryTextAcceptedDuringAFloodIsStoredAfterAStop) {
    std::set<std::string> accepted;
    QObject context;
    auto subscription = a.link().events().subscribe(&context, [&](const PeerLinkEvent& event) {
        // A decision without an `accepted` value counts as not accepted.
        if (event.fileTransfer && event.fileTransfer->type == FileTransferEventType::decision &&
            event.fileTransfer->accepted.value_or(false)) {
            accepted.insert(event.fileTransfer->id);
        }
    });
    // The tasks are kept but not awaited, so the loop starts each send without waiting for the one
    // before.
    std::vector<QCoro::Task<bool>> sends;
    for (int i = 0; i < kFloodMessages; ++i) {
        sends.push_back(a.link().send(b.id(), MessagePacket{outgoingText("flood-" + std::to_string(i), b.id())}));
    }
    // With 400 messages the stop comes once at least 200 are accepted.
    ASSERT_TRUE(waitUntil([&] { return accepted.size() >= kFloodMessages / 2; }));

    // Held ids and store path are both read before the stop, as they come from the running peer.
    std::set<std::string> held;
    for (const TransferMessage& message : b.messagesWith(a.id())) {
        held.insert(message.id);
    }
    const std::string storePath = b.state->testAccess().messageStore().path();
    b.stop();
    drainEvents(); // decisions already on their way arrive
    const std::set<std::string> stored = storedIds(storePath);
    for (const std::string& id : accepted) {
        EXPECT_TRUE(stored.contains(id)) << id << " was accepted but is not stored";
    }
    // Equality is stricter than the loop above: a stored text that was not held fails too.
    EXPECT_EQ(stored, held);
    subscription.cancel();
}

} // namespace
} // namespace vantrel::transfer_test
