/*
 * Runs the whole discovery service on virtual time with its sockets, probes, interface list and
 * multicast DNS replaced by fakes. Tests put beacons, probe answers or multicast DNS events in,
 * advance the clock so that timers fire, and read the peer lists that come out. The fakes keep
 * their records in structs owned by the fixture, so what happened can still be read after the
 * service has dropped its sockets. List deliveries are queued, so the Qt event queue must be
 * drained before they are inspected. The last test links two services through an in-memory
 * multicast DNS transport.
 */
#include "discovery/tessary_discovery_service.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/record_printers.h"
#include "discovery/network_interface_lister.h"
#include "discovery/tessary_mdns_service.h"
#include "support/fake_clock.h"
#include "utils/avatar_image_hash.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using PeerList = OrvaneDiscoveryService::PeerList;

constexpr std::string_view kOwnId = "ts-windows-self";

class FakeInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return addresses; }
    std::vector<InterfaceAddress> addresses{{"eth0", "192.168.1.17", 24}};
};

// What the beacon sockets did and what they are told to do; outlives the service that uses it.
struct FakeUdp {
    struct Datagram {
        std::string bytes;
        std::string address;
        int port = 0;
    };

    // Ports for which bind fails. Putting 0 in the set makes the fallback to a system port fail as
    // well.
    std::set<int> refusedPorts;
    // The port a socket reports when it was bound with 0.
    int systemPort = 50123;
    std::vector<int> bindRequests;
    int openSockets = 0;
    bool broadcastEnabled = false;
    std::vector<std::string> joinedGroups;
    std::vector<Datagram> sent;
    // Asked for every send, so a test can let one target succeed while the others fail, or swap
    // the function between two passes.
    std::function<DatagramSocket::SendResult(const std::string& address)> sendResult = [](const std::string&) {
        return DatagramSocket::SendResult::Sent;
    };
    // Set by the service through the open socket and cleared when that socket is destroyed. A test
    // calls them to play an incoming datagram or a socket error.
    DatagramSocket::DatagramHandler onDatagram;
    std::function<void()> onError;

    std::vector<std::string> sentAddresses() const {
        std::vector<std::string> addresses;
        for (const auto& datagram : sent) {
            addresses.push_back(datagram.address);
        }
        return addresses;
    }
    // Needs at least one recorded send, and bytes that parse as JSON, since both are used without
    // a check.
    Json lastBeacon() const { return *parseJson(sent.back().bytes); }
};

class FakeDatagramSocket final : public DatagramSocket {
public:
    FakeDatagramSocket(FakeUdp& udp, int port) : m_udp(udp), m_port(port) { ++m_udp.openSockets; }
    // Clearing the handlers makes a delivery after the socket is gone fail in deliver() instead of
    // calling into a service that no longer listens.
    ~FakeDatagramSocket() override {
        --m_udp.openSockets;
        m_udp.onDatagram = nullptr;
        m_udp.onError = nullptr;
    }
    int localPort() const override { return m_port; }
    void enableBroadcast() override { m_udp.broadcastEnabled = true; }
    bool joinMulticastGroup(const std::string& group) override {
        m_udp.joinedGroups.push_back(group);
        return true;
    }
    SendResult send(std::string_view bytes, const std::string& address, int port) override {
        // Recorded before the result is looked up, so a send that fails still counts as an
        // attempt. The back-off test relies on this.
        m_udp.sent.push_back({std::string(bytes), address, port});
        return m_udp.sendResult(address);
    }
    void setHandlers(DatagramHandler onDatagram, std::function<void()> onError) override {
        m_udp.onDatagram = std::move(onDatagram);
        m_udp.onError = std::move(onError);
    }

private:
    FakeUdp& m_udp;
    int m_port;
};

// Notes each requested port, refused or not, so tests can see the order of the attempts. A null
// result means the port could not be bound.
class FakeDatagramTransport final : public DatagramTransport {
public:
    explicit FakeDatagramTransport(FakeUdp& udp) : m_udp(udp) {}
    std::unique_ptr<DatagramSocket> bind(int port) override {
        m_udp.bindRequests.push_back(port);
        if (m_udp.refusedPorts.contains(port)) {
            return nullptr;
        }
        return std::make_unique<FakeDatagramSocket>(m_udp, port == 0 ? m_udp.systemPort : port);
    }

private:
    FakeUdp& m_udp;
};

// Probes that take `latency` of virtual time and answer from a table keyed "address:port".
struct FakeProbes {
    explicit FakeProbes(FakeClock& clock) : clock(clock) {}

    FakeClock& clock;
    std::chrono::milliseconds latency = 100ms;
    std::map<std::string, std::string> answers;
    std::vector<std::string> probed; // in start order
    std::vector<std::string> requests;
    int open = 0;
    int maxOpen = 0;
};

class FakeProbeConnector final : public ProbeConnector {
public:
    explicit FakeProbeConnector(FakeProbes& probes) : m_probes(probes) {}

    // Ignores both time limits and always takes `latency`, even for an address without an answer.
    // The answer is looked up after the delay, and a missing key gives nullopt like a silent host.
    QCoro::Task<std::optional<std::string>> firstAnswerLine(std::string address, int port, std::string request,
                                                            std::chrono::milliseconds,
                                                            std::chrono::milliseconds) override {
        // Bound before the suspension so that nothing after it goes through `this`: the service
        // may have destroyed the connector by the time the delay ends, while the struct is still
        // there.
        FakeProbes& probes = m_probes;
        const std::string key = address + ":" + std::to_string(port);
        probes.probed.push_back(key);
        probes.requests.push_back(std::move(request));
        // The count is raised before it is compared, so maxOpen includes the probe that starts
        // here.
        probes.maxOpen = std::max(probes.maxOpen, ++probes.open);
        co_await probes.clock.delay(probes.latency);
        --probes.open;
        const auto answer = probes.answers.find(key);
        co_return answer == probes.answers.end() ? std::nullopt : std::optional<std::string>(answer->second);
    }

private:
    FakeProbes& m_probes;
};

std::vector<std::string> idsOf(const PeerList& peers) {
    std::vector<std::string> ids;
    for (const auto& peer : peers) {
        ids.push_back(peer.id);
    }
    return ids;
}

// The stable id differs from the id, so a test can tell a transmitted stableDeviceId from one
// filled in from the id. The timestamp is 0, and lastSeen is still expected to be the local
// clock's time.
std::string beaconFrom(const std::string& id, const std::string& name = "Peer") {
    return encodeBeacon(LocalAdvert{.peerId = id, .stableDeviceId = "sd-" + id, .name = name, .avatarAsset = "",
                                    .hasAvatarImage = false, .avatarImageHash = "", .deviceName = "Windows",
                                    .port = 45322},
                        0);
}

// The port is taken as Json so that a test can pass one of the wrong type. The picture flag is
// false although a hash is given, and there is no stableDeviceId; the multicast DNS test checks
// how both are resolved.
Json foundEvent(const std::string& id, const std::string& address = "192.168.1.30", Json port = 45322) {
    return Json{{"event", "found"},          {"source", "mdns"},         {"id", id},
                {"name", "Mo"},              {"avatarAsset", "a.owl"},   {"hasAvatarImageBase64", false},
                {"avatarImageHash", "0a1b2c3d"}, {"deviceName", "Windows"}, {"platform", "android"},
                {"address", address},        {"port", std::move(port)}};
}

class DiscoveryServiceTest : public ::testing::Test {
protected:
    // Probes still waiting on virtual time end once the service is gone, so no coroutine is left
    // suspended for ever.
    void TearDown() override {
        m_service.reset();
        m_clock.advance(10s);
    }

    // The factory keeps the two callbacks and returns no service, so the tests take the part of
    // multicast DNS themselves: they call m_mdnsPayload to see what would be announced and
    // m_mdnsEvent to report a peer.
    std::unique_ptr<OrvaneDiscoveryService> makeService(DiscoveryConfig config) {
        DiscoveryEnvironment environment{
            .clock = m_clock,
            .interfaces = m_interfaces,
            .deviceLabel = [] { return std::string("Windows-00000042"); },
            .datagrams = std::make_unique<FakeDatagramTransport>(m_udp),
            .probes = std::make_unique<FakeProbeConnector>(m_probes),
            .mdnsFactory =
                [this](std::function<Json()> payload, std::function<void(const Json&)> onEvent) {
                    ++m_mdnsCreated;
                    m_mdnsPayload = std::move(payload);
                    m_mdnsEvent = std::move(onEvent);
                    return std::unique_ptr<TessaryMdnsService>();
                },
        };
        return std::make_unique<OrvaneDiscoveryService>(std::string(kOwnId), "sd-self", "Ana", "avatar.fox", "",
                                                        [this] { return m_linkPort; }, std::move(environment),
                                                        config);
    }

    // A started service; the probe runs only where a test asks for it.
    void start(DiscoveryConfig config = {}, bool scanning = false) {
        // The order matters: subscribing first means no list is missed, and scanning is set before
        // the start so that the first scan begins within start() itself.
        m_service = makeService(config);
        m_subscription = m_service->peers().subscribe(&m_context, [this](const PeerList& peers) {
            m_lists.push_back(peers);
        });
        m_service->setActiveScanning(scanning);
        QCoro::waitFor(m_service->start());
    }

    // The lists emitted since the last call.
    std::vector<PeerList> takeLists() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(m_lists, {});
    }

    // Needs an open beacon socket, because its handler exists only while the socket does.
    void deliver(const std::string& bytes, const std::string& source) {
        ASSERT_TRUE(m_udp.onDatagram);
        m_udp.onDatagram(bytes, source);
    }

    // The service works on the clock, interfaces, sockets and probes declared here, so it is
    // declared last and is destroyed before them.
    FakeClock m_clock;
    FakeInterfaces m_interfaces;
    FakeUdp m_udp;
    FakeProbes m_probes{m_clock};
    int m_linkPort = 45322;
    int m_mdnsCreated = 0;
    std::function<Json()> m_mdnsPayload;
    std::function<void(const Json&)> m_mdnsEvent;
    QObject m_context;
    std::vector<PeerList> m_lists;
    BroadcastStream<PeerList>::Subscription m_subscription;
    std::unique_ptr<OrvaneDiscoveryService> m_service;
};

// Keeps tests about beacons and multicast DNS free of probe traffic; the other settings keep their
// defaults.
DiscoveryConfig withoutProbe() {
    DiscoveryConfig config;
    config.probe = false;
    return config;
}

TEST_F(DiscoveryServiceTest, StartBindsTheDiscoveryPortAndBeaconsEveryTwoSeconds) {
    start(withoutProbe());
    EXPECT_EQ(m_udp.bindRequests, std::vector<int>{45321});
    EXPECT_EQ(m_service->boundUdpPort(), 45321);
    EXPECT_TRUE(m_udp.broadcastEnabled);
    EXPECT_EQ(m_udp.joinedGroups, std::vector<std::string>{"239.45.32.21"});

    const std::vector<std::string> pass{"127.0.0.1", "239.45.32.21", "255.255.255.255", "192.168.1.255"};
    EXPECT_EQ(m_udp.sentAddresses(), pass);
    for (const auto& datagram : m_udp.sent) {
        EXPECT_EQ(datagram.port, 45321);
        EXPECT_EQ(datagram.bytes, m_udp.sent.front().bytes); // encoded once per pass
    }
    const Json beacon = m_udp.lastBeacon();
    EXPECT_EQ(beacon["id"], kOwnId);
    // The device label given to the service is Windows-00000042; the beacon carries it without the
    // number.
    EXPECT_EQ(beacon["deviceName"], "Windows");
    EXPECT_EQ(beacon["port"], 45322);
    EXPECT_EQ(beacon["timestamp"], m_clock.nowUtc().millisecondsSinceEpoch());

    m_udp.sent.clear();
    m_linkPort = 45399;
    m_clock.advance(1999ms);
    EXPECT_TRUE(m_udp.sent.empty());
    m_clock.advance(1ms);
    EXPECT_EQ(m_udp.sentAddresses(), pass);
    EXPECT_EQ(m_udp.lastBeacon()["port"], 45399); // read at sending time
}

TEST_F(DiscoveryServiceTest, APortInUseFallsBackToASystemPort) {
    m_udp.refusedPorts = {45321};
    start(withoutProbe());
    // Port 45321 is tried first, and only its failure leads to the request for any port.
    EXPECT_EQ(m_udp.bindRequests, (std::vector<int>{45321, 0}));
    EXPECT_EQ(m_service->boundUdpPort(), 50123);
    ASSERT_FALSE(m_udp.sent.empty());
    EXPECT_EQ(m_udp.sent.front().port, 45321); // others still hear it on the discovery port
}

TEST_F(DiscoveryServiceTest, WithoutAnyBeaconSocketTheOtherSourcesStillStart) {
    m_udp.refusedPorts = {45321, 0};
    start(withoutProbe());
    // Long enough for the beacon ticks at 2 s and 4 s, which must cope with having no socket.
    // boundUdpPort() then names the configured port, not a bound one.
    m_clock.advance(4s);
    EXPECT_TRUE(m_udp.sent.empty());
    EXPECT_EQ(m_service->boundUdpPort(), 45321);
    EXPECT_EQ(m_mdnsCreated, 1);
}

TEST_F(DiscoveryServiceTest, FailedPassesBackOffAndOneSuccessResets) {
    m_udp.sendResult = [](const std::string&) { return DatagramSocket::SendResult::Failed; };
    start(withoutProbe()); // pass at 0 s fails: the next may go at 2 s
    // Counts attempts, failed ones included, so a pass that runs gives 4 and a suppressed one
    // gives 0.
    const auto sendsDuring = [this](std::chrono::milliseconds span) {
        const auto before = m_udp.sent.size();
        m_clock.advance(span);
        return m_udp.sent.size() - before;
    };
    EXPECT_EQ(m_service->beaconBackoff().failureCount(), 1);
    EXPECT_EQ(sendsDuring(2s), 4u); // 2 s: fails again, wait 2 s
    EXPECT_EQ(sendsDuring(2s), 4u); // 4 s: third failure, wait 4 s
    EXPECT_EQ(m_service->beaconBackoff().failureCount(), 3);
    EXPECT_EQ(sendsDuring(2s), 0u); // 6 s: suppressed
    // One target that takes the beacon is enough.
    m_udp.sendResult = [](const std::string& address) {
        return address == "127.0.0.1" ? DatagramSocket::SendResult::Sent : DatagramSocket::SendResult::Failed;
    };
    EXPECT_EQ(sendsDuring(2s), 4u); // 8 s
    EXPECT_EQ(m_service->beaconBackoff().failureCount(), 0);
    EXPECT_FALSE(m_service->beaconBackoff().resumeAt());

    // Nothing written anywhere is neither success nor failure.
    m_udp.sendResult = [](const std::string&) { return DatagramSocket::SendResult::NothingWritten; };
    // This pass at 10 s runs because the success at 8 s cleared the wait. Its result leaves the
    // count at 0, so the socket error below moves it to exactly 1.
    EXPECT_EQ(sendsDuring(2s), 4u);
    EXPECT_EQ(m_service->beaconBackoff().failureCount(), 0);
    // An error of the socket counts as a failed pass.
    m_udp.onError();
    EXPECT_EQ(m_service->beaconBackoff().failureCount(), 1);
}

TEST_F(DiscoveryServiceTest, BeaconsOfOthersBecomePeersAndEchoesAreIgnored) {
    start(withoutProbe());
    deliver(m_udp.sent.front().bytes, "127.0.0.1"); // our own beacon, looped back
    EXPECT_TRUE(takeLists().empty());

    deliver(beaconFrom("ts-windows-a"), "192.168.1.20");
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].address, "192.168.1.20");
    EXPECT_EQ(lists[0][0].stableDeviceId, "sd-ts-windows-a");
    EXPECT_EQ(lists[0][0].lastSeen, m_clock.now());

    // Heard again unchanged, here through loopback: no list, and the LAN address stays.
    m_clock.advance(500ms);
    deliver(beaconFrom("ts-windows-a"), "127.0.0.1");
    EXPECT_TRUE(takeLists().empty());
    m_clock.advance(500ms);
    // Only the name is taken over. Loopback ranks below the LAN address already recorded, so that
    // address stays even though this beacon is the newer one.
    deliver(beaconFrom("ts-windows-a", "Renamed"), "127.0.0.1");
    lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][0].name, "Renamed");
    EXPECT_EQ(lists[0][0].address, "192.168.1.20");

    // The newest sighting comes first.
    m_clock.advance(500ms);
    deliver(beaconFrom("ts-windows-b"), "192.168.1.21");
    lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(idsOf(lists[0]), (std::vector<std::string>{"ts-windows-b", "ts-windows-a"}));
}

TEST_F(DiscoveryServiceTest, UpdateProfileIsInTheVeryNextBeaconSentAtOnce) {
    start(withoutProbe());
    m_udp.sent.clear();
    // The clock is not advanced, so these sends come from the call itself and not from the 2 s
    // tick. The link id passed here must not show up in the beacon.
    m_service->updateProfile("avatar.cat", "iVBORw0KGgo=", "link-1", "Bea");
    ASSERT_EQ(m_udp.sent.size(), 4u);
    const Json beacon = m_udp.lastBeacon();
    EXPECT_EQ(beacon["name"], "Bea");
    EXPECT_EQ(beacon["avatarAsset"], "avatar.cat");
    EXPECT_EQ(beacon["hasAvatarImageBase64"], true);
    EXPECT_EQ(beacon["avatarImageHash"], avatarImageHash("iVBORw0KGgo="));
    EXPECT_FALSE(beacon.contains("linkId"));
}

TEST_F(DiscoveryServiceTest, PruneRemovesPeersNotHeardForMoreThanEightSecondsInOneList) {
    start(withoutProbe());
    m_clock.advance(500ms);
    deliver(beaconFrom("ts-windows-a"), "192.168.1.20");
    deliver(beaconFrom("ts-windows-b"), "192.168.1.21");
    m_clock.advance(1000ms);
    deliver(beaconFrom("ts-windows-c"), "192.168.1.22");
    takeLists();

    m_clock.advance(6000ms); // prunes at 3 s and 6 s remove nothing
    EXPECT_TRUE(takeLists().empty());
    // Pruning runs every 3 s, so a peer can outlive the 8 s by up to one interval: a and b, heard
    // at 0.5 s, pass the limit at 8.5 s and go at 9 s. Both leave in a single list.
    m_clock.advance(1500ms); // 9 s: a and b are 8.5 s old, c 7.5 s
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(idsOf(lists[0]), std::vector<std::string>{"ts-windows-c"});
    // At 12 s c was last heard 10.5 s ago, so the final list is empty.
    m_clock.advance(3000ms);
    lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());
}

TEST_F(DiscoveryServiceTest, StopEmitsAnEmptyListAndALaterStartBuildsEverythingAnew) {
    // Built without start(), which the helper would call, because the first stop() has to meet a
    // service that never ran.
    m_service = makeService(withoutProbe());
    m_subscription = m_service->peers().subscribe(&m_context, [this](const PeerList& peers) { m_lists.push_back(peers); });
    m_service->stop(); // never started, table empty: still one empty list
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());

    QCoro::waitFor(m_service->start());
    deliver(beaconFrom("ts-windows-a"), "192.168.1.20");
    // Affects only the next bind, since the current socket is already open. The second start
    // therefore gets the system port, which shows that it binds anew.
    m_udp.refusedPorts = {45321};
    m_service->stop();
    lists = takeLists();
    // The first list is the one from the beacon, the second is the empty one from stop().
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[1].empty());
    EXPECT_EQ(m_udp.openSockets, 0);
    EXPECT_FALSE(m_service->isStarted());

    m_udp.sent.clear();
    // Five beacon intervals without a send show that the timer ended with the stop.
    m_clock.advance(10s);
    EXPECT_TRUE(m_udp.sent.empty());

    QCoro::waitFor(m_service->start());
    EXPECT_EQ(m_service->boundUdpPort(), 50123);
    m_service->stop();
    // Stopping also forgets the system port, so the configured one is reported again.
    EXPECT_EQ(m_service->boundUdpPort(), 45321);

    m_service->dispose();
    EXPECT_TRUE(m_service->peers().isClosed());
}

TEST_F(DiscoveryServiceTest, MdnsGetsTheLocalPayloadAndItsFoundEventsBecomePeers) {
    start(withoutProbe());
    ASSERT_TRUE(m_mdnsPayload);
    const Json payload = m_mdnsPayload();
    EXPECT_EQ(payload, m_service->localPayload());
    // Ten fields, without the timestamp that a beacon carries in addition.
    EXPECT_EQ(payload.size(), 10u);
    EXPECT_EQ(payload["id"], kOwnId);
    EXPECT_EQ(payload["port"], 45322);

    m_mdnsEvent(foundEvent("ts-windows-m"));
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    const DiscoveredPeer& peer = lists[0][0];
    // The event has no stableDeviceId, so the id stands in for it.
    EXPECT_EQ(peer.stableDeviceId, "ts-windows-m");
    EXPECT_EQ(peer.name, "Mo");
    EXPECT_EQ(peer.avatarAsset, "a.owl");
    EXPECT_TRUE(peer.hasAvatarImageBase64); // the hash is not empty
    EXPECT_EQ(peer.platform, DevicePlatform::android);
    EXPECT_EQ(peer.address, "192.168.1.30");
    EXPECT_EQ(peer.port, 45322);

    Json wrongName = foundEvent("ts-windows-x");
    wrongName["name"] = 5;
    Json noAddress = foundEvent("ts-windows-x");
    noAddress.erase("address");
    Json noEventName = foundEvent("ts-windows-x");
    noEventName.erase("event");
    // Except for the own id, the rows use an id not yet in the table, so accepting any of them
    // would produce a list. A port given as text rejects the event here, whereas a probe answer
    // with such a port falls back to the probed one.
    const std::vector<std::pair<const char*, Json>> ignored{
        {"port as text", foundEvent("ts-windows-x", "192.168.1.31", "45322")},
        {"port 0", foundEvent("ts-windows-x", "192.168.1.31", 0)},
        {"no address", noAddress},
        {"empty address", foundEvent("ts-windows-x", "")},
        {"loopback address", foundEvent("ts-windows-x", "127.0.0.1")},
        {"link-local address", foundEvent("ts-windows-x", "169.254.3.4")},
        {"own id", foundEvent(std::string(kOwnId))},
        {"name of another type", wrongName},
        {"no event name", noEventName},
        {"not an object", Json::array({foundEvent("ts-windows-x")})},
    };
    for (const auto& [what, event] : ignored) {
        m_mdnsEvent(event);
        EXPECT_TRUE(takeLists().empty()) << what;
    }

    int denied = 0;
    QObject listener;
    const auto subscription = m_service->permissionDenied().subscribe(
        &listener, [&denied](const OrvaneDiscoveryService::PermissionDenied&) { ++denied; });
    m_mdnsEvent(Json{{"event", "permission_denied"}});
    QCoreApplication::processEvents(); // deliveries are queued
    EXPECT_EQ(denied, 1);
}

TEST_F(DiscoveryServiceTest, HeldPeersSurvivePruningUntilLostAndLostTimersWaitFiveSeconds) {
    start(withoutProbe());
    // An event from this source holds its peer: 20 s without another sighting, far beyond the 8 s
    // limit, must not remove it.
    Json native = foundEvent("ts-ios-held");
    native["source"] = "native";
    m_mdnsEvent(native);
    m_clock.advance(20s);
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u); // found; no prune removed it

    // Once lost, it is no longer held: a stale one would go with the next prune, a fresh one 5 s later.
    m_mdnsEvent(native);
    m_mdnsEvent(Json{{"event", "lost"}, {"id", "ts-ios-held"}});
    m_clock.advance(4999ms);
    EXPECT_TRUE(takeLists().empty());
    m_clock.advance(1ms);
    lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());

    // Heard again within the five seconds (here by a beacon): it stays until pruning takes it.
    m_mdnsEvent(native);
    m_mdnsEvent(Json{{"event", "lost"}, {"id", "ts-ios-held"}});
    m_clock.advance(2s);
    // This beacon arrives at 27 s, after the loss was reported. The timer due at 30 s therefore
    // leaves the peer alone, but a beacon does not hold it again, so the prune at 36 s takes it at
    // an age of 9 s.
    deliver(beaconFrom("ts-ios-held"), "192.168.1.30");
    takeLists();
    m_clock.advance(3s);
    EXPECT_TRUE(takeLists().empty());
    m_clock.advance(8s);
    lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());

    // A "found" cancels a pending removal.
    m_mdnsEvent(native);
    m_mdnsEvent(Json{{"event", "lost"}, {"id", "ts-ios-held"}});
    m_mdnsEvent(native);
    takeLists();
    // Covers the 5 s timer and many prunes: the repeated event has cancelled the first and holds
    // the peer against the second.
    m_clock.advance(30s);
    EXPECT_TRUE(takeLists().empty());
}

TEST_F(DiscoveryServiceTest, ProbeScansEveryCandidateOnBothPortsWithSixteenWorkers) {
    // 127.0.0.1 and 44 neighbours of 192.168.1.17: 90 probes, 16 at once, 100 ms each, so the scan
    // takes 6 rounds.
    m_probes.answers["192.168.1.20:45323"] = R"({"type":"hello","peerId":"ts-windows-p","name":"Pia"})";
    m_probes.answers["127.0.0.1:45322"] = R"({"type":"hello","peerId":"ts-windows-self"})"; // ourselves
    start(DiscoveryConfig{}, true);
    // The workers start inside start(), and virtual time stands still, so exactly one probe per
    // worker is under way.
    EXPECT_EQ(m_probes.probed.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(m_probes.probed.begin(), m_probes.probed.begin() + 4),
              (std::vector<std::string>{"127.0.0.1:45322", "127.0.0.1:45323", "192.168.1.1:45322",
                                        "192.168.1.1:45323"}));
    EXPECT_EQ(m_probes.requests.front(), probeHelloLine(m_service->localPayload(), kOwnId));
    EXPECT_TRUE(m_service->scanInProgress());

    // 90 probes over 16 workers make five full rounds and one of 10, so the last answer arrives at
    // 6 x 100 ms.
    m_clock.advance(600ms);
    EXPECT_EQ(m_probes.probed.size(), 90u);
    EXPECT_EQ(std::set<std::string>(m_probes.probed.begin(), m_probes.probed.end()).size(), 90u);
    EXPECT_EQ(m_probes.maxOpen, 16);
    EXPECT_FALSE(m_service->scanInProgress());
    auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].name, "Pia");
    EXPECT_EQ(lists[0][0].address, "192.168.1.20");
    EXPECT_EQ(lists[0][0].port, 45323); // found on 45323 without a "port"

    // The next scan begins 12 s after this one ended.
    m_clock.advance(11999ms);
    EXPECT_EQ(m_probes.probed.size(), 90u);
    m_clock.advance(1ms);
    // The 90 of the first scan plus the first 16 of the second, which starts at 600 ms + 12 s.
    EXPECT_EQ(m_probes.probed.size(), 106u);
}

TEST_F(DiscoveryServiceTest, SwitchingScanningOffStopsWithinOneProbePerWorker) {
    start(DiscoveryConfig{}, true);
    m_clock.advance(50ms);
    m_service->setActiveScanning(false);
    // The 16 probes under way finish at 100 ms, and no worker takes another address afterwards.
    m_clock.advance(50ms);
    EXPECT_EQ(m_probes.probed.size(), 16u);
    EXPECT_FALSE(m_service->scanInProgress());
    m_clock.advance(30s);
    EXPECT_EQ(m_probes.probed.size(), 16u);
}

TEST_F(DiscoveryServiceTest, SwitchingScanningOnWhileAScanWindsDownStartsNoSecondScan) {
    start(DiscoveryConfig{}, true);
    m_clock.advance(50ms);
    m_service->setActiveScanning(false);
    // The workers are still waiting for their first probes, so they find scanning on again and
    // carry on. The second call to switch it on must not add a cycle either.
    m_service->setActiveScanning(true);
    m_service->setActiveScanning(true);
    m_clock.advance(12'000ms);
    // The first scan went on to its end; no candidate was probed twice and never more than 16 at once.
    EXPECT_EQ(m_probes.probed.size(), 90u);
    EXPECT_EQ(std::set<std::string>(m_probes.probed.begin(), m_probes.probed.end()).size(), 90u);
    EXPECT_EQ(m_probes.maxOpen, 16);
    // One scan cycle goes on: the next scan begins 12 s after the first one ended (at 600 ms).
    m_clock.advance(600ms);
    EXPECT_EQ(m_probes.probed.size(), 106u);
}

TEST_F(DiscoveryServiceTest, ScanningSwitchedOnBeforeStartWaitsForStart) {
    m_service = makeService(DiscoveryConfig{});
    // Switching off and on again before the start must leave nothing behind that begins to probe
    // in the following second.
    m_service->setActiveScanning(false);
    m_service->setActiveScanning(true);
    m_clock.advance(1s);
    EXPECT_TRUE(m_probes.probed.empty());
    QCoro::waitFor(m_service->start());
    EXPECT_EQ(m_probes.probed.size(), 16u);
}

TEST_F(DiscoveryServiceTest, AProbeAnswerArrivingAfterStopDoesNotBringThePeerBack) {
    m_probes.answers["127.0.0.1:45322"] = R"({"type":"hello","peerId":"ts-windows-other"})";
    start(DiscoveryConfig{}, true);
    m_clock.advance(50ms);
    m_service->stop();
    // The probe begun at 0 ms ends at 100 ms with a valid answer, after the stop at 50 ms. The
    // only list is the empty one from stop().
    m_clock.advance(200ms);
    const auto lists = takeLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());
}

TEST_F(DiscoveryServiceTest, EachSourceCanBeLeftOut) {
    DiscoveryConfig config;
    config.beacons = false;
    config.mdns = false;
    config.probe = false;
    // Scanning is requested here, but the configuration takes precedence and no probe starts.
    start(config, true);
    m_clock.advance(20s);
    EXPECT_TRUE(m_udp.bindRequests.empty());
    EXPECT_EQ(m_mdnsCreated, 0);
    EXPECT_TRUE(m_probes.probed.empty());
}

TEST_F(DiscoveryServiceTest, TheTableHoldsAtMostTheConfiguredNumberOfPeers) {
    DiscoveryConfig config = withoutProbe();
    config.maxPeers = 3;
    start(config);
    for (int index = 0; index < 5; ++index) {
        // Spaces the sightings so that the oldest entry and the newest-first order are well
        // defined.
        m_clock.advance(10ms);
        deliver(beaconFrom("ts-windows-" + std::to_string(index)), "192.168.1." + std::to_string(20 + index));
    }
    const auto lists = takeLists();
    // Each address holds a single entry, so none has more than another and the oldest makes room.
    // A newcomer and the removal it causes share one list, hence five lists for five beacons.
    ASSERT_EQ(lists.size(), 5u);
    EXPECT_EQ(idsOf(lists.back()), (std::vector<std::string>{"ts-windows-4", "ts-windows-3", "ts-windows-2"}));
}

TEST_F(DiscoveryServiceTest, AListedPeerCarriesTheAddressOfWhoReportedIt) {
    start(withoutProbe());
    deliver(beaconFrom("ts-windows-beacon"), "192.168.1.20");
    m_clock.advance(1s);
    // A multicast DNS answer claims an address; its sender is another host.
    Json event = foundEvent("ts-windows-answer", "192.168.1.20");
    // The claimed address stays the one to connect to, while the sender is kept beside it as the
    // source. Which of the two counts against an address's share depends on the sender.
    event["senderAddress"] = "192.168.1.66";
    m_mdnsEvent(event);
    m_clock.advance(1s);
    const auto lists = takeLists();
    ASSERT_FALSE(lists.empty());
    std::map<std::string, std::pair<std::string, std::string>> listed;
    for (const DiscoveredPeer& peer : lists.back()) {
        listed[peer.id] = {peer.address, peer.sourceAddress};
    }
    EXPECT_EQ(listed["ts-windows-beacon"], std::make_pair(std::string("192.168.1.20"), std::string("192.168.1.20")));
    EXPECT_EQ(listed["ts-windows-answer"], std::make_pair(std::string("192.168.1.20"), std::string("192.168.1.66")));
}

TEST_F(DiscoveryServiceTest, AFloodOfMadeUpIdsFromOneAddressReplacesOnlyItsOwnEntriesInFewLists) {
    constexpr int kFloodIds = 3000; // one every millisecond: three seconds
    const std::string flooder = "192.168.1.66";
    const std::vector<std::pair<const char*, std::function<void(const std::string& id)>>> floods{
        {"beacons", [&](const std::string& id) { deliver(beaconFrom(id), flooder); }},
        // Multicast DNS answers that claim the real host's address: the sender is charged.
        {"multicast DNS answers claiming another address",
         [&](const std::string& id) {
             Json event = foundEvent(id, "192.168.1.20");
             event["senderAddress"] = flooder;
             m_mdnsEvent(event);
         }},
    };
    // Each kind of flood gets a service of its own. The real peers are heard at 0 s and 1 s and
    // the last check comes at 6 s, so pruning cannot be what removes them; only eviction by the
    // flood could.
    for (const auto& [what, send] : floods) {
        start(withoutProbe());
        // Two instances on one host, each heard by its beacons.
        for (const char* id : {"ts-windows-real", "ts-windows-twin"}) {
            deliver(beaconFrom(id), "192.168.1.20");
            m_clock.advance(1s);
        }
        ASSERT_EQ(takeLists().back().size(), 2u) << what;

        for (int index = 0; index < kFloodIds; ++index) {
            m_clock.advance(1ms);
            send("ts-windows-fake" + std::to_string(index));
        }
        m_clock.advance(1s); // the last folded list
        const auto lists = takeLists();
        // At most two lists a second from the flooding address (one at once, one folded).
        EXPECT_LE(lists.size(), 2u * (kFloodIds / 1000 + 1)) << what;
        ASSERT_FALSE(lists.empty()) << what;
        // A folded list shows the table as it is when the list goes out, so the newest id is not
        // lost by the folding.
        EXPECT_EQ(lists.back().front().id, "ts-windows-fake" + std::to_string(kFloodIds - 1)) << what;
        for (const PeerList& list : lists) {
            const std::vector<std::string> ids = idsOf(list);
            EXPECT_NE(std::find(ids.begin(), ids.end(), "ts-windows-real"), ids.end()) << what;
            EXPECT_NE(std::find(ids.begin(), ids.end(), "ts-windows-twin"), ids.end()) << what;
            // The two real peers plus the most entries that one source address may hold.
            EXPECT_LE(list.size(), 2u + DiscoveryPeerTable::kDefaultMaxPeersPerSource) << what;
        }
        // A stop drops a folded list still waiting.
        send("ts-windows-last");
        send("ts-windows-folded");
        EXPECT_EQ(takeLists().size(), 1u) << what;
        m_service->stop();
        m_clock.advance(2s);
        const auto afterStop = takeLists();
        ASSERT_EQ(afterStop.size(), 1u) << what;
        EXPECT_TRUE(afterStop[0].empty()) << what;
        // Gives up this service, so the next kind of flood starts with an empty table.
        m_service.reset();
    }
}

// Two services whose multicast DNS datagrams travel through memory: the real multicast DNS service
// builds the records of one from its payload and reports it to the other as a "found" event.
struct MemoryMdnsEndpoint;

// Registers itself with its endpoint on construction and takes itself out on destruction, so the
// other side reaches whichever transport currently exists and a null pointer shows that there is
// none.
class MemoryMdnsTransport final : public MdnsTransport {
public:
    explicit MemoryMdnsTransport(MemoryMdnsEndpoint& endpoint);
    ~MemoryMdnsTransport() override;
    bool open() override;
    void close() override { m_open = false; }
    bool send(const QByteArray& datagram) override;
    bool isOpen() const { return m_open; }

private:
    MemoryMdnsEndpoint& m_endpoint;
    bool m_open = false;
};

// One side of the memory link; outlives the transports that the services make and drop.
struct MemoryMdnsEndpoint {
    QHostAddress address;
    MemoryMdnsEndpoint* other = nullptr;
    MemoryMdnsTransport* transport = nullptr;
    int opened = 0;
    int sent = 0;
};

MemoryMdnsTransport::MemoryMdnsTransport(MemoryMdnsEndpoint& endpoint) : m_endpoint(endpoint) {
    m_endpoint.transport = this;
}

MemoryMdnsTransport::~MemoryMdnsTransport() {
    m_endpoint.transport = nullptr;
}

bool MemoryMdnsTransport::open() {
    ++m_endpoint.opened;
    m_open = true;
    return true;
}

// Calls the receiver's handler directly, so a reply can be sent before this call returns. The
// handler is given the sender's endpoint address. A datagram for a missing or closed receiver is
// dropped and still reported as sent, as a multicast sender would not learn of it.
bool MemoryMdnsTransport::send(const QByteArray& datagram) {
    // Counts every call, even on a closed transport, so an unchanged count after stop proves that
    // send() was not called at all.
    ++m_endpoint.sent;
    MemoryMdnsTransport* receiver = m_endpoint.other->transport;
    if (m_open && receiver != nullptr && receiver->isOpen() && receiver->onDatagram) {
        receiver->onDatagram(datagram, m_endpoint.address);
    }
    return true;
}

TEST(DiscoveryServiceMdns, TwoServicesFindEachOtherThroughTheMulticastDnsService) {
    FakeClock clock;
    FakeInterfaces interfacesA;
    FakeInterfaces interfacesB;
    interfacesB.addresses = {{"eth0", "192.168.1.18", 24}};
    FakeUdp udpA;
    FakeUdp udpB;
    FakeProbes probes(clock);
    MemoryMdnsEndpoint endpointA{QHostAddress(QStringLiteral("192.168.1.17"))};
    MemoryMdnsEndpoint endpointB{QHostAddress(QStringLiteral("192.168.1.18"))};
    endpointA.other = &endpointB;
    endpointB.other = &endpointA;

    // The factory captures by reference and may run after makeNode has returned. That holds
    // because the clock, interfaces and endpoint it refers to are locals of the test body,
    // declared before the nodes.
    const auto makeNode = [&](const std::string& id, FakeInterfaces& interfaces, FakeUdp& udp,
                              MemoryMdnsEndpoint& endpoint) {
        DiscoveryEnvironment environment{
            .clock = clock,
            .interfaces = interfaces,
            .deviceLabel = [] { return std::string("Windows-1"); },
            .datagrams = std::make_unique<FakeDatagramTransport>(udp),
            .probes = std::make_unique<FakeProbeConnector>(probes),
            .mdnsFactory =
                [&](std::function<Json()> payload, std::function<void(const Json&)> onEvent) {
                    auto transport = std::make_unique<MemoryMdnsTransport>(endpoint);
                    return std::make_unique<TessaryMdnsService>(std::move(payload), std::move(onEvent), clock,
                                                                interfaces, std::move(transport));
                },
        };
        DiscoveryConfig config;
        // With beacons and probing off, multicast DNS is the only way the nodes can find each
        // other.
        config.beacons = false;
        config.probe = false;
        return std::make_unique<OrvaneDiscoveryService>(id, "sd-" + id, "Node " + id, "", "", [] { return 45322; },
                                                        std::move(environment), config);
    };
    auto nodeA = makeNode("ts-windows-aaa", interfacesA, udpA, endpointA);
    auto nodeB = makeNode("ts-windows-bbb", interfacesB, udpB, endpointB);

    QObject context;
    PeerList seenByA;
    PeerList seenByB;
    const auto subscriptionA = nodeA->peers().subscribe(&context, [&](const PeerList& peers) { seenByA = peers; });
    const auto subscriptionB = nodeB->peers().subscribe(&context, [&](const PeerList& peers) { seenByB = peers; });
    QCoro::waitFor(nodeA->start());
    // A started first, while B had no open transport, so A's opening datagrams reached nobody. B's
    // start is the first one that the other side can hear.
    QCoro::waitFor(nodeB->start());
    EXPECT_EQ(endpointA.opened, 1);
    EXPECT_EQ(endpointB.opened, 1);

    // B's start announced to A; A hears B's answer to its next query or its next beacon tick.
    clock.advance(2s);
    // The lists reach the context object through the event queue, so they are delivered before the
    // checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(seenByA.size(), 1u);
    EXPECT_EQ(seenByA[0].id, "ts-windows-bbb");
    EXPECT_EQ(seenByA[0].stableDeviceId, "ts-windows-bbb"); // multicast DNS carries none
    EXPECT_EQ(seenByA[0].name, "Node ts-windows-bbb");
    EXPECT_EQ(seenByA[0].address, "192.168.1.18");
    EXPECT_EQ(seenByA[0].port, 45322);
    ASSERT_EQ(seenByB.size(), 1u);
    EXPECT_EQ(seenByB[0].id, "ts-windows-aaa");
    EXPECT_EQ(seenByB[0].address, "192.168.1.17");

    // Every beacon tick announces.
    const int sentBefore = endpointA.sent;
    clock.advance(2s);
    EXPECT_GT(endpointA.sent, sentBefore);

    // Stop stops and drops the multicast DNS service: nothing more goes out.
    nodeA->stop();
    // A null transport means the destructor has run, so stop() has destroyed the multicast DNS
    // service and not merely closed it.
    EXPECT_EQ(endpointA.transport, nullptr);
    const int sentAtStop = endpointA.sent;
    clock.advance(20s);
    EXPECT_EQ(endpointA.sent, sentAtStop);
}

} // namespace
} // namespace vantrel
