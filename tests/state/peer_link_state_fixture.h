#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include "link/orvane_connection_service.h"
#include "discovery/tessary_discovery_service.h"
#include "state/connection_manager.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "state_services_fixture.h"
#include "transfer/forwarding_peer_link.h"

namespace vantrel {

// PeerDirectory and ConnectionManager wired as AppState wires them, over a real connection service on
// 127.0.0.1 (any free port) and a discovery service with every source off (it never sends anything).
struct PeerLinkStateFixture : StateServicesFixture {
    static constexpr const char* kLocalPeerId = "ts-windows-local1";

    static OrvaneConnectionConfig loopbackConfig() {
        OrvaneConnectionConfig config;
        config.listenPort = 0;
        config.bindAddresses = {"127.0.0.1"};
        return config;
    }
    static DiscoveryConfig silentDiscovery() {
        DiscoveryConfig config;
        config.beacons = false;
        config.mdns = false;
        config.probe = false;
        return config;
    }

    Conversations conversations{services, kLocalPeerId};
    ConversationIdentityMerger merger{conversations};
    OrvaneConnectionService connection{
        OrvaneConnectionIdentity{kLocalPeerId, "sd-windows-local1", "Local", "avatar.desktop", ""}, transferLog, clock,
        loopbackConfig()};
    OrvaneDiscoveryService discovery{kLocalPeerId,
                                     "sd-windows-local1",
                                     "Local",
                                     "avatar.desktop",
                                     "",
                                     [this] { return connection.port(); },
                                     DiscoveryEnvironment{clock, interfaces, {}, nullptr, nullptr, {}},
                                     silentDiscovery()};
    // The connection service, except that a peer named in `remoteAddresses` has a connection from that
    // address, as if it had connected from another host.
    class AddressedLink final : public transfer_test::ForwardingPeerLink {
    public:
        AddressedLink(PeerLink& inner, const std::map<std::string, std::string>& addresses)
            : ForwardingPeerLink(inner), m_addresses(addresses) {}
        std::string remoteAddress(std::string_view peerId) const override {
            const auto found = m_addresses.find(std::string(peerId));
            return found != m_addresses.end() ? found->second : ForwardingPeerLink::remoteAddress(peerId);
        }

    private:
        const std::map<std::string, std::string>& m_addresses;
    };
    std::map<std::string, std::string> remoteAddresses;
    AddressedLink link{connection, remoteAddresses};
    IdleContactLimits idleLimits;
    PeerDirectory directory{services, conversations, discovery, merger, {}, idleLimits};
    ConnectionManager connections{services, directory, conversations, merger, link, discovery};
    // The saves of the message store asked for by merged conversation identities.
    int saves = 0;

    explicit PeerLinkStateFixture(IdleContactLimits limits = {}) : idleLimits(limits) {
        const auto countSave = [this] { ++saves; };
        QObject::connect(&directory, &PeerDirectory::conversationIdentitiesChanged, countSave);
        QObject::connect(&connections, &ConnectionManager::conversationIdentitiesChanged, countSave);
    }
    ~PeerLinkStateFixture() { connections.dispose(); }

    // A loopback port nothing listens on: connects to it are refused at once.
    static int closedPort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const int port = server.serverPort();
        server.close();
        return port;
    }

    DiscoveredPeer peer(const std::string& id, const std::string& name = "Ann", int port = 1) const {
        DiscoveredPeer peer;
        peer.id = id;
        peer.stableDeviceId = "sd-" + id;
        peer.name = name;
        peer.deviceName = "Desk";
        peer.platform = DevicePlatform::windows;
        peer.address = "127.0.0.1";
        peer.port = port;
        peer.lastSeen = clock.now();
        return peer;
    }

    // Runs the event loop until `done` holds (or 5 s of real time pass).
    template <class Predicate>
    static bool processEventsUntil(Predicate done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }
};

} // namespace vantrel
