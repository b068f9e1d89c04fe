/*
 * Drives the conversations facade over a real AppState and checks what it then reports about
 * scanning, the selected contact and the link state. Link changes never come from a network:
 * setLinkState hands a PeerLinkEvent straight to the connection manager, and the facade is asked
 * afterwards. The facade's coroutines are run to their end with QCoro::waitFor, so each check sees
 * a finished call.
 */
#include "app/facades/conversations_facade.h"

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "state/connection_manager.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-windows-peer01";

// The facade over an application with a loopback link and no discovery sources; no peer is reachable.
struct ConversationsFacadeTest : ::testing::Test {
    // The body runs before the members are destroyed, so the state is disposed while everything it
    // was built from still exists.
    ~ConversationsFacadeTest() override { state->dispose(); }

    ConversationsFacade& conversations() { return state->facades().conversations; }
    void setLinkState(PeerLinkState linkState) {
        PeerLinkEvent event;
        event.peerId = kPeer;
        event.state = linkState;
        event.name = "Laptop";
        state->testAccess().connections().handlePeerLinkEvent(event);
    }

    StateServicesFixture fixture;
    // Must stay below fixture: it is built from it, and reverse destruction order then takes the
    // state down first.
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(fixture));
};

TEST_F(ConversationsFacadeTest, ToggleScanningTurnsTheScanTheOtherWay) {
    // Sets both start values itself, so the facade's initial value does not matter.
    for (const bool scanning : {false, true}) {
        conversations().setScanning(scanning);
        conversations().toggleScanning();
        EXPECT_EQ(conversations().scanning(), !scanning) << "from " << scanning;
    }
}

TEST_F(ConversationsFacadeTest, ADeviceOpensOnlyOnceItIsConnected) {
    EXPECT_FALSE(QCoro::waitFor(conversations().openDevice(kPeer))) << "nothing knows how to reach the peer";
    EXPECT_EQ(conversations().selectedContactId(), std::nullopt);

    setLinkState(PeerLinkState::connected);
    EXPECT_TRUE(QCoro::waitFor(conversations().openDevice(kPeer)));
    EXPECT_EQ(conversations().selectedContactId(), std::optional<std::string>(kPeer));
}

TEST_F(ConversationsFacadeTest, AConversationIsSelectedAtOnceAndConnectsOnlyWithoutALink) {
    // Not linked: selected even though the connect fails.
    EXPECT_FALSE(QCoro::waitFor(conversations().openConversation(kPeer)));
    EXPECT_EQ(conversations().selectedContactId(), std::optional<std::string>(kPeer));

    // The connect has just failed for this peer, so true here means that no new attempt was
    // needed.
    for (const PeerLinkState linked : {PeerLinkState::connected, PeerLinkState::connecting}) {
        setLinkState(linked);
        EXPECT_TRUE(QCoro::waitFor(conversations().openConversation(kPeer)))
            << "a linked or linking peer is not connected again";
        EXPECT_EQ(conversations().connectionStateFor(kPeer), linked);
    }
}

} // namespace
} // namespace vantrel
