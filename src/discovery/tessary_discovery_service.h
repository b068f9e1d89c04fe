#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include "discovery/discovery_beacon.h"
#include "discovery/discovery_peer_table.h"
#include "discovery/discovery_probe.h"
#include "discovery/discovery_transport.h"
#include "discovery/source_change_throttle.h"
#include "models/peer_records.h"
#include "utils/broadcast_stream.h"
#include "utils/json_read.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;
class NetworkInterfaceLister;
class TessaryMdnsService;
class TimerHandle;

struct DiscoveryTimings {
    std::chrono::milliseconds beaconInterval{2000};
    std::chrono::milliseconds pruneInterval{3000};
    // A peer no source reported for strictly longer than this leaves the table.
    std::chrono::milliseconds staleAfter{8000};
    // After a "lost" event, a peer not heard again within this leaves the table.
    std::chrono::milliseconds lostGrace{5000};
    // From the end of one probe scan to the start of the next.
    std::chrono::milliseconds scanPause{12000};
    std::chrono::milliseconds probeConnectTimeout{180};
    // From the end of the connect to the first answer line.
    std::chrono::milliseconds probeAnswerTimeout{900};
};

struct DiscoveryConfig {
    int discoveryPort = discovery::kDiscoveryPort; // where beacons are sent and first tried to be received
    int primaryLinkPort = discovery::kDefaultLinkPort; // the two ports the probe tries on every candidate
    int secondaryLinkPort = discovery::kAlternateLinkPort;
    int probeWorkers = 16; // probes open at once
    std::size_t maxPeers = DiscoveryPeerTable::kDefaultMaxPeers;
    std::size_t maxPeersPerSource = DiscoveryPeerTable::kDefaultMaxPeersPerSource;
    DiscoveryTimings timings;
    // Each source can be left out so the namespace tests can show each one alone; the application
    // runs all three.
    bool beacons = true;
    bool mdns = true;
    bool probe = true;
};

// Makes the multicast DNS service at each start; it may give null (no multicast DNS).
using DiscoveryMdnsFactory = std::function<std::unique_ptr<TessaryMdnsService>(
    std::function<Json()> payloadProvider, std::function<void(const Json& event)> onEvent)>;

// The collaborators of the discovery service. Null or empty members get the real implementations.
struct DiscoveryEnvironment {
    Clock& clock;
    const NetworkInterfaceLister& interfaces;
    // The device label (DeviceInfoService::label), read at each use; empty: the platform's name.
    std::function<std::string()> deviceLabel;
    std::unique_ptr<DatagramTransport> datagrams;
    std::unique_ptr<ProbeConnector> probes;
    DiscoveryMdnsFactory mdnsFactory;
};

// Finds the other instances on the local network and keeps the table of the peers heard recently.
// Three sources feed the table: UDP beacons, a TCP probe of the neighbouring hosts while the user
// scans, and multicast DNS. The table is published as a list on `peers()`.
//
// Everything runs on the thread's event loop. Coroutines hold a guard of the service's lifetime and re-check
// after each wait that the service exists and is still in the same started run, so a stop (or a stop and a
// new start) leaves nothing of the old run behind.
class OrvaneDiscoveryService {
public:
    using PortProvider = std::function<int()>;
    using PeerList = std::vector<DiscoveredPeer>;

    // `portProvider` gives the link server's bound port at the moment of use (0 while unbound).
    // Nothing starts here.
    OrvaneDiscoveryService(std::string peerId, std::string stableDeviceId, std::string name,
                           std::string avatarAsset, std::string avatarImageBase64, PortProvider portProvider,
                           DiscoveryEnvironment environment, DiscoveryConfig config = {});
    ~OrvaneDiscoveryService();
    OrvaneDiscoveryService(const OrvaneDiscoveryService&) = delete;
    OrvaneDiscoveryService& operator=(const OrvaneDiscoveryService&) = delete;

    // Each event is a fresh list of every known peer, the most recently seen first; an empty list
    // when the service stops. A source address whose reports change the list more than once a second
    // has its further changes folded into one list at the end of that second.
    BroadcastStream<PeerList>& peers() { return m_peers; }

    // An event each time a discovery source reports that the platform refused access to the network.
    struct PermissionDenied {};
    BroadcastStream<PermissionDenied>& permissionDenied() { return m_permissionDenied; }

    // Binds the beacon socket, starts multicast DNS, the beacon and prune timers and (while active
    // scanning is on) the probe cycle, then sends a beacon. Does nothing while started. Never fails:
    // a source that cannot start stays silent.
    OwnedTask<> start();
    // Stops every source and timer, forgets every peer and emits an empty list.
    void stop();
    // stop(), then closes the peer stream.
    void dispose();

    // Whether the probe may run; it runs while this is on and the service is started.
    void setActiveScanning(bool active);
    bool activeScanning() const { return m_activeScanning; }
    bool isStarted() const { return m_started; }

    // Takes the new profile (`linkId` is not advertised) and sends a beacon at once.
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId, std::string name);

    // The ten keys that beacons, probe hellos and multicast DNS records carry, built afresh.
    Json localPayload() const;
    // The label cut before its first "-".
    std::string deviceName() const;

    // Diagnostics of the beacon path: the UDP port bound (the discovery port while none is) and the
    // back-off after failed passes.
    int boundUdpPort() const { return m_boundUdpPort; }
    const BeaconBackoff& beaconBackoff() const { return m_backoff; }
    bool scanInProgress() const { return m_scanInProgress; }

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    struct Scan;

    bool isCurrentRun(std::uint64_t run) const { return m_started && m_run == run; }
    LocalAdvert localAdvert() const;
    const std::string& avatarHashCached() const;

    void startUdpDiscovery();
    OwnedTask<> startMdnsDiscovery(std::uint64_t run);
    void sendBeacon();
    void noteBeaconSendFailure();
    void handleDatagram(std::string_view bytes, const std::string& source);
    void handleBonjourEvent(const Json& event);
    void handleFoundEvent(const Json& event, const std::string& id);
    void scheduleLostPeer(const std::string& id);

    OwnedTask<> runActiveScanCycle();
    OwnedTask<> activeTcpScan();
    OwnedTask<> scanWorker(std::shared_ptr<Scan> scan);
    OwnedTask<> probeTcpPeer(std::string address, int port);

    // `source`: the address the report came from (not the one it claims), which the peer's entry is
    // charged to.
    void upsertPeer(DiscoveredPeer peer, const std::string& source);
    void pruneStalePeers();
    void emitPeers();

    // Identity and profile, as advertised.
    std::string m_name;
    std::string m_avatarAsset;
    std::string m_avatarImageBase64;
    std::string m_stableDeviceId;
    PortProvider m_portProvider;
    std::string m_peerId;

    Clock& m_clock;
    const NetworkInterfaceLister& m_interfaces;
    std::function<std::string()> m_deviceLabel;
    std::unique_ptr<DatagramTransport> m_datagrams;
    std::unique_ptr<ProbeConnector> m_probes;
    DiscoveryMdnsFactory m_mdnsFactory;
    DiscoveryConfig m_config;

    DiscoveryPeerTable m_table;
    BroadcastStream<PeerList> m_peers;
    SourceChangeThrottle m_changes;
    std::unique_ptr<DatagramSocket> m_socket;
    int m_boundUdpPort;
    std::unique_ptr<TimerHandle> m_beaconTimer;
    std::unique_ptr<TimerHandle> m_pruneTimer;
    std::unique_ptr<TimerHandle> m_scanCycleTimer;
    // Shared with a start that is still waiting for it, so a stop meanwhile cannot free it under that wait.
    std::shared_ptr<TessaryMdnsService> m_mdns;
    // Peers that pruning leaves alone, and pending removals after "lost" events. Both are keyed by
    // ids from the network, so they are bounded like the table.
    std::set<std::string, std::less<>> m_heldIds;
    std::map<std::string, std::unique_ptr<TimerHandle>, std::less<>> m_lostTimers;
    bool m_started = false;
    std::uint64_t m_run = 0; // counts starts: tells a coroutine whether its run is still the current one
    bool m_scanInProgress = false;
    bool m_activeScanning = true;
    mutable std::string m_hashedAvatarText;
    mutable std::string m_avatarHash;
    BeaconBackoff m_backoff;
    BroadcastStream<PermissionDenied> m_permissionDenied;
    // Ended by the destructor: every coroutine of the service stops with it, and the multicast DNS
    // callbacks that may outlive it hold a guard.
    TaskLifetime m_tasks;
};

} // namespace vantrel
