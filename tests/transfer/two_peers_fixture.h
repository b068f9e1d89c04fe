#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "link/loopback_peer_link.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "state/state_services_fixture.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_engine.h"

namespace vantrel::transfer_test {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or ten seconds pass (sockets and file writes run on the real
// loop; timers on the fake clocks).
inline bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

inline void drainEvents() {
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

// The bytes of a string, as a chunk packet takes them.
inline std::span<const std::uint8_t> bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

inline std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// One application instance: its folders, clock and identity outlive restarts of its AppState. It
// talks over an in-process link end when it has one, else over TCP on 127.0.0.1.
struct PeerApp {
    // The random part of the identity, fixed so the in-process link can name the peer before its
    // AppState exists.
    explicit PeerApp(std::string idSuffix = "") : suffix(std::move(idSuffix)) {}

    StateServicesFixture fixture;
    std::string suffix;
    std::unique_ptr<LoopbackPeerLink> loopback; // none: TCP
    // A link that stands in front of `loopback` (a test's fault), used in its place when set.
    PeerLink* linkInFront = nullptr;
    IncomingBounds incomingBounds;
    std::unique_ptr<AppState> state;

    LoopbackPeerLink::Identity loopbackIdentity() const {
        return {"ts-windows-" + suffix, ProfileBlock{.stableDeviceId = "sd-windows-" + suffix, .name = "Peer " + suffix,
                                           .deviceName = "test", .platform = "windows"}};
    }

    void start() {
        AppStateDependencies dependencies = loopbackDependencies(fixture);
        if (!suffix.empty()) {
            dependencies.identity.randomSuffix = [id = suffix] { return id; };
        }
        dependencies.link = linkInFront != nullptr ? linkInFront : loopback.get();
        dependencies.incomingBounds = incomingBounds;
        state = std::make_unique<AppState>(std::move(dependencies));
        fixture.clock.advance(0ms);
        // The link is started only after the message store was loaded.
        EXPECT_TRUE(waitUntil([this] {
            return loopback != nullptr ? loopback->isAccepting() : state->testAccess().connectionService().port() != 0;
        }));
    }
    void stop() {
        state->dispose();
        state.reset();
        if (loopback != nullptr) {
            loopback->stop();
        }
    }

    PeerLink& link() { return state->testAccess().link(); }

    std::string id() const { return state->testAccess().identity().localPeerId(); }
    SendOperations& send() { return state->testAccess().transfers().sending(); }
    std::vector<TransferMessage> messagesWith(const std::string& peerId) const {
        return state->testAccess().conversations().messagesFor(peerId);
    }
    DiscoveredPeer asDiscoveredPeer() const {
        DiscoveredPeer peer;
        peer.id = id();
        peer.stableDeviceId = state->testAccess().identity().localStableDeviceId();
        peer.name = "Peer";
        peer.address = "127.0.0.1";
        peer.port = loopback != nullptr ? 0 : state->testAccess().connectionService().port();
        peer.lastSeen = fixture.clock.now();
        return peer;
    }
    // Whether the transfer log holds a line with every one of these texts.
    bool logHas(const std::vector<std::string>& parts) const {
        for (const std::string& line : fixture.transferLog.lines()) {
            if (std::all_of(parts.begin(), parts.end(), [&line](const std::string& part) {
                    return line.find(part) != std::string::npos;
                })) {
                return true;
            }
        }
        return false;
    }
};

// Lets `from` find `to` as a discovered peer and connects them.
inline void connectPeers(PeerApp& from, PeerApp& to) {
    from.state->testAccess().peers().handleDiscoveredPeers({to.asDiscoveredPeer()});
    EXPECT_TRUE(QCoro::waitFor(from.state->testAccess().connections().connectToPeer(to.id())));
    EXPECT_TRUE(waitUntil([&] {
        return from.state->testAccess().connections().connectionStateFor(to.id()) == PeerLinkState::connected &&
               to.state->testAccess().connections().connectionStateFor(from.id()) == PeerLinkState::connected;
    }));
}

// Joins two applications (not started yet) by an in-process link pair; each end is offline until its
// application starts it.
inline void linkPeers(PeerApp& first, PeerApp& second) {
    std::tie(first.loopback, second.loopback) =
        LoopbackPeerLink::createPair(first.loopbackIdentity(), second.loopbackIdentity(), first.fixture.clock);
    first.loopback->stop();
    second.loopback->stop();
}

// `a` and `b` connected over the in-process link; tests that need sockets (a proxy between the two,
// raw connections of their own) ask for TCP.
class TwoPeersTest : public ::testing::Test {
protected:
    explicit TwoPeersTest(bool overTcp = false) {
        if (!overTcp) {
            linkPeers(a, b);
        }
        // Two devices' clocks never agree to the microsecond, and outgoing ids are made from them: a
        // peer's id equal to one of ours would be refused as a reused id.
        b.fixture.clock.advance(1s);
    }
    void SetUp() override {
        a.start();
        b.start();
        connectPeers(a, b);
    }
    void TearDown() override {
        for (PeerApp* app : {&a, &b}) {
            if (app->state) {
                app->stop();
            }
        }
        drainEvents();
    }

    // A file in a's documents folder.
    std::string sourceFile(const std::string& name, const std::string& content) {
        return writeFile(a.fixture.folders.documents() + "/" + name, content);
    }
    SelectedTransferFile selection(const std::string& path, const std::string& name) {
        return SelectedTransferFile{path,  name, static_cast<std::int64_t>(readFile(path).size()),
                                    false, {},   {}};
    }
    // Waits until b's conversation with a holds `count` messages, none of them still moving.
    std::vector<TransferMessage> receivedByB(std::size_t count) {
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<TransferMessage> messages = b.messagesWith(a.id());
            return messages.size() == count &&
                   std::none_of(messages.begin(), messages.end(), [](const TransferMessage& message) {
                       return message.status == TransferStatus::receiving;
                   });
        }));
        return b.messagesWith(a.id());
    }

    PeerApp a{"aaaaaa"};
    PeerApp b{"bbbbbb"};
};

} // namespace vantrel::transfer_test
