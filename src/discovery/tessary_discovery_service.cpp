#include "discovery/tessary_discovery_service.h"

#include <exception>
#include <utility>

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include "discovery/discovery_address.h"
#include "discovery/network_interface_lister.h"
#include "discovery/tessary_mdns_service.h"
#include "models/local_platform.h"
#include "models/wire_keys.h"
#include "utils/avatar_image_hash.h"
#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcDiscovery, "vantrel.discovery")

namespace vantrel {
namespace {

// Event names that only this reader knows; "found" is shared with the multicast DNS browser.
constexpr std::string_view kLostEvent = "lost";
constexpr std::string_view kPermissionDeniedEvent = "permission_denied";

} // namespace

// One probe scan: the candidates and the next index that the workers share.
struct OrvaneDiscoveryService::Scan {
    std::vector<std::string> candidates;
    std::size_t next = 0;
    std::uint64_t run = 0;
};

OrvaneDiscoveryService::OrvaneDiscoveryService(std::string peerId, std::string stableDeviceId, std::string name,
                                               std::string avatarAsset, std::string avatarImageBase64,
                                               PortProvider portProvider, DiscoveryEnvironment environment,
                                               DiscoveryConfig config)
    : m_name(std::move(name)),
      m_avatarAsset(std::move(avatarAsset)),
      m_avatarImageBase64(std::move(avatarImageBase64)),
      m_stableDeviceId(std::move(stableDeviceId)),
      m_portProvider(std::move(portProvider)),
      m_peerId(std::move(peerId)),
      m_clock(environment.clock),
      m_interfaces(environment.interfaces),
      m_deviceLabel(std::move(environment.deviceLabel)),
      m_datagrams(std::move(environment.datagrams)),
      m_probes(std::move(environment.probes)),
      m_mdnsFactory(std::move(environment.mdnsFactory)),
      m_config(config),
      m_table(config.maxPeers, config.maxPeersPerSource),
      m_changes(m_clock, [this] { emitPeers(); }),
      m_boundUdpPort(config.discoveryPort) {
    if (!m_deviceLabel) {
        m_deviceLabel = [] { return std::string(local_platform::kPlatformType); };
    }
    if (!m_datagrams) {
        m_datagrams = std::make_unique<UdpDatagramTransport>();
    }
    if (!m_probes) {
        m_probes = std::make_unique<TcpProbeConnector>(m_clock);
    }
    if (!m_mdnsFactory) {
        m_mdnsFactory = [&clock = m_clock, &interfaces = m_interfaces](std::function<Json()> payload,
                                                                        std::function<void(const Json&)> onEvent) {
            return std::make_unique<TessaryMdnsService>(std::move(payload), std::move(onEvent), clock, interfaces);
        };
    }
}

OrvaneDiscoveryService::~OrvaneDiscoveryService() {
    m_tasks.end();
    if (m_mdns) {
        m_mdns->stop();
    }
}

OwnedTask<> OrvaneDiscoveryService::start() {
    if (m_started) {
        co_return;
    }
    m_started = true;
    const std::uint64_t run = ++m_run;

    // Each source starts on its own: one that fails stays silent and the others go on.
    if (m_config.beacons) {
        try {
            startUdpDiscovery();
        } catch (const std::exception& error) {
            qCInfo(lcDiscovery, "beacons not started: %s", error.what());
        }
    }
    if (m_config.mdns && isCurrentRun(run)) {
        try {
            co_await startMdnsDiscovery(run);
        } catch (const std::exception& error) {
            qCInfo(lcDiscovery, "multicast DNS not started: %s", error.what());
        }
    }
    // A stop (or a stop and a new start) during the wait owns the timers now.
    if (!isCurrentRun(run)) {
        co_return;
    }

    m_beaconTimer = m_clock.startTimer(m_config.timings.beaconInterval, true, [this] {
        sendBeacon();
        if (m_mdns) {
            try {
                m_mdns->announce();
            } catch (const std::exception&) {
                // Announcing again on the next tick is all there is to do.
            }
        }
    });
    m_pruneTimer = m_clock.startTimer(m_config.timings.pruneInterval, true, [this] { pruneStalePeers(); });
    if (m_activeScanning) {
        m_tasks.start(runActiveScanCycle());
    }
    sendBeacon();
}

void OrvaneDiscoveryService::stop() {
    m_started = false;
    m_beaconTimer.reset();
    m_pruneTimer.reset();
    m_scanCycleTimer.reset();
    if (m_mdns) {
        m_mdns->stop();
        m_mdns.reset();
    }
    m_socket.reset();
    m_boundUdpPort = m_config.discoveryPort;
    m_scanInProgress = false;
    m_backoff.reset();
    m_heldIds.clear();
    m_lostTimers.clear();
    m_table.clear();
    m_changes.reset();
    emitPeers();
}

void OrvaneDiscoveryService::dispose() {
    stop();
    m_peers.close();
}

void OrvaneDiscoveryService::setActiveScanning(bool active) {
    if (active == m_activeScanning) {
        return;
    }
    m_activeScanning = active;
    // Switching off leaves a running scan to wind down: its workers stop before their next probe.
    m_scanCycleTimer.reset();
    if (active && m_started) {
        m_tasks.start(runActiveScanCycle());
    }
}

void OrvaneDiscoveryService::updateProfile(std::string avatarAsset, std::string avatarImageBase64,
                                           std::string /*linkId*/, std::string name) {
    m_name = std::move(name);
    m_avatarAsset = std::move(avatarAsset);
    m_avatarImageBase64 = std::move(avatarImageBase64);
    sendBeacon();
}

Json OrvaneDiscoveryService::localPayload() const {
    return discoveryPayload(localAdvert());
}

std::string OrvaneDiscoveryService::deviceName() const {
    return deviceNameFromLabel(m_deviceLabel());
}

LocalAdvert OrvaneDiscoveryService::localAdvert() const {
    const std::string& hash = avatarHashCached();
    return LocalAdvert{.peerId = m_peerId,
                       .stableDeviceId = m_stableDeviceId,
                       .name = m_name,
                       .avatarAsset = m_avatarAsset,
                       .hasAvatarImage = !hash.empty(),
                       .avatarImageHash = hash,
                       .deviceName = deviceName(),
                       .port = m_portProvider()};
}

const std::string& OrvaneDiscoveryService::avatarHashCached() const {
    // The payload is built for every beacon, probe and multicast DNS answer; a picture is hashed once.
    if (m_avatarImageBase64 != m_hashedAvatarText) {
        m_avatarHash = avatarImageHash(m_avatarImageBase64);
        m_hashedAvatarText = m_avatarImageBase64;
    }
    return m_avatarHash;
}

// ---- beacons

void OrvaneDiscoveryService::startUdpDiscovery() {
    auto socket = m_datagrams->bind(m_config.discoveryPort);
    if (!socket) {
        // Another program holds the port without sharing it: beacons still go to the discovery port
        // everywhere, but only datagrams sent to our own port are heard.
        socket = m_datagrams->bind(0);
    }
    if (!socket) {
        qCInfo(lcDiscovery, "no beacon socket; discovery goes on by multicast DNS and probe");
        return;
    }
    m_boundUdpPort = socket->localPort();
    socket->enableBroadcast();
    socket->joinMulticastGroup(std::string(discovery::kMulticastAddress));
    socket->setHandlers([this](std::string_view bytes, const std::string& source) { handleDatagram(bytes, source); },
                        [this] { noteBeaconSendFailure(); });
    m_socket = std::move(socket);
}

void OrvaneDiscoveryService::sendBeacon() {
    if (!m_socket || !m_started || !m_backoff.allowsSendAt(m_clock.monotonicMilliseconds())) {
        return;
    }
    std::string beacon;
    std::vector<std::string> targets;
    try {
        beacon = encodeBeacon(localAdvert(), m_clock.nowUtc().millisecondsSinceEpoch());
        targets = beaconTargets(m_interfaces.list());
    } catch (const std::exception&) {
        noteBeaconSendFailure();
        return;
    }
    bool anySent = false;
    bool anyFailed = false;
    for (const std::string& target : targets) {
        switch (m_socket->send(beacon, target, m_config.discoveryPort)) {
        case DatagramSocket::SendResult::Sent:
            anySent = true;
            break;
        case DatagramSocket::SendResult::Failed:
            anyFailed = true;
            break;
        case DatagramSocket::SendResult::NothingWritten:
            break;
        }
    }
    if (anySent) {
        m_backoff.reset();
    } else if (anyFailed) {
        noteBeaconSendFailure();
    }
}

void OrvaneDiscoveryService::noteBeaconSendFailure() {
    m_backoff.noteFailure(m_clock.monotonicMilliseconds());
}

void OrvaneDiscoveryService::handleDatagram(std::string_view bytes, const std::string& source) {
    if (auto peer = readBeacon(bytes, m_peerId, source, m_clock.now())) {
        upsertPeer(std::move(*peer), source);
    }
}

// ---- multicast DNS

OwnedTask<> OrvaneDiscoveryService::startMdnsDiscovery(std::uint64_t run) {
    const TaskLifetime::Guard alive = m_tasks.guard();
    // The service may call back after this one is gone (its start may still be running): the
    // callbacks check the guard first.
    std::unique_ptr<TessaryMdnsService> created =
        m_mdnsFactory([this, alive]() -> Json { return alive ? localPayload() : Json::object(); },
                      [this, alive](const Json& event) {
                          if (alive) {
                              handleBonjourEvent(event);
                          }
                      });
    if (!created) {
        co_return;
    }
    const std::shared_ptr<TessaryMdnsService> mdns = std::move(created);
    m_mdns = mdns;
    co_await mdns->start();
    // A stop during the wait dropped it (`mdns` kept it alive until here); what its start opened
    // after that stop is closed again. (When the service itself went, the frame's end lets the last
    // reference go, which stops it too.)
    if (!isCurrentRun(run)) {
        mdns->stop();
    }
}

void OrvaneDiscoveryService::handleBonjourEvent(const Json& event) {
    if (!event.is_object()) {
        return;
    }
    // Every text field must hold text or be absent: any other type drops the whole event.
    try {
        const auto name = optionalText(event, wire_keys::kEvent);
        if (name == kPermissionDeniedEvent) {
            m_permissionDenied.add({});
            return;
        }
        const auto id = optionalText(event, wire_keys::kId);
        if (!id || *id == m_peerId) {
            return;
        }
        if (name == kLostEvent) {
            scheduleLostPeer(*id);
        } else if (name == wire_keys::kFoundEvent) {
            handleFoundEvent(event, *id);
        }
    } catch (const JsonTypeError&) {
    }
}

void OrvaneDiscoveryService::handleFoundEvent(const Json& event, const std::string& id) {
    const auto source = optionalText(event, wire_keys::kSource);
    const auto address = optionalText(event, wire_keys::kAddress);
    const auto stableDeviceId = optionalText(event, wire_keys::kStableDeviceId);
    const auto name = optionalText(event, wire_keys::kName);
    const auto avatarAsset = optionalText(event, wire_keys::kAvatarAsset);
    const auto avatarImageHash = optionalText(event, wire_keys::kAvatarImageHash);
    const auto deviceName = optionalText(event, wire_keys::kDeviceName);
    const auto platform = optionalText(event, wire_keys::kPlatform);
    const auto port = integerOrNull(event, wire_keys::kPort);
    const auto sender = optionalText(event, TessaryMdnsService::kSenderAddressKey);

    m_lostTimers.erase(id);
    // Only the service browsers of other platforms hold peers; multicast DNS reports keep coming instead.
    if (source != wire_keys::kMdnsSource && m_heldIds.size() < m_config.maxPeers) {
        m_heldIds.insert(id);
    }
    if (!address || address->empty() || !port || *port < 1 || *port > 65535 || isUnusablePeerAddress(*address)) {
        return;
    }
    DiscoveredPeer peer;
    peer.id = id;
    peer.stableDeviceId = stableDeviceId.value_or(id);
    peer.name = name.value_or(std::string(discovery::kDefaultPeerName));
    peer.avatarAsset = avatarAsset.value_or("");
    peer.hasAvatarImageBase64 =
        isTrue(event, wire_keys::kHasAvatarImageBase64) || (avatarImageHash && !avatarImageHash->empty());
    peer.avatarImageHash = avatarImageHash.value_or("");
    peer.deviceName = deviceName.value_or(std::string(discovery::kUnknownDeviceName));
    peer.platform = parseDiscoveryPlatform(platform, id);
    peer.address = *address;
    peer.port = static_cast<int>(*port);
    peer.lastSeen = m_clock.now();
    // The address an instance claims may be anyone's; its entry is charged to the packet's sender.
    const std::string charged = sender && !sender->empty() ? *sender : *address;
    upsertPeer(std::move(peer), charged);
}

void OrvaneDiscoveryService::scheduleLostPeer(const std::string& id) {
    m_heldIds.erase(id);
    if (!m_lostTimers.contains(id) && m_lostTimers.size() >= m_config.maxPeers) {
        return;
    }
    const DateTime lostAt = m_clock.now();
    m_lostTimers[id] = m_clock.startTimer(m_config.timings.lostGrace, false, [this, id, lostAt] {
        const std::string lostId = id; // the erase below frees this callback's captures
        const DateTime since = lostAt;
        m_lostTimers.erase(lostId);
        if (m_heldIds.contains(lostId)) {
            return;
        }
        const DiscoveredPeer* peer = m_table.find(lostId);
        if (peer != nullptr && peer->lastSeen <= since && m_table.remove(lostId)) {
            emitPeers();
        }
    });
}

// ---- subnet probe

OwnedTask<> OrvaneDiscoveryService::runActiveScanCycle() {
    if (!m_config.probe || !m_started || !m_activeScanning) {
        co_return;
    }
    m_scanCycleTimer.reset();
    const std::uint64_t run = m_run;
    co_await activeTcpScan();
    if (isCurrentRun(run) && m_activeScanning) {
        m_scanCycleTimer = m_clock.startTimer(m_config.timings.scanPause, false,
                                              [this] { m_tasks.start(runActiveScanCycle()); });
    }
}

OwnedTask<> OrvaneDiscoveryService::activeTcpScan() {
    if (!m_started || !m_activeScanning || m_scanInProgress) {
        co_return;
    }
    m_scanInProgress = true;
    const auto scan = std::make_shared<Scan>(Scan{probeCandidateAddresses(m_interfaces.list()), 0, m_run});
    std::vector<OwnedTask<>> workers;
    for (int worker = 0; worker < m_config.probeWorkers; ++worker) {
        workers.push_back(scanWorker(scan));
    }
    for (const auto& worker : workers) {
        co_await worker;
    }
    // After a stop the mark was cleared already, and a newer run may have set it for its own scan.
    if (m_run == scan->run) {
        m_scanInProgress = false;
    }
}

OwnedTask<> OrvaneDiscoveryService::scanWorker(std::shared_ptr<Scan> scan) {
    // Every candidate is probed on both ports, in candidate order.
    while (isCurrentRun(scan->run) && m_activeScanning && scan->next < 2 * scan->candidates.size()) {
        const std::size_t index = scan->next++;
        co_await probeTcpPeer(scan->candidates[index / 2],
                              index % 2 == 0 ? m_config.primaryLinkPort : m_config.secondaryLinkPort);
    }
}

OwnedTask<> OrvaneDiscoveryService::probeTcpPeer(std::string address, int port) {
    const std::uint64_t run = m_run;
    std::optional<std::string> line;
    try {
        line = co_await m_probes->firstAnswerLine(address, port, probeHelloLine(localPayload(), m_peerId),
                                                  m_config.timings.probeConnectTimeout,
                                                  m_config.timings.probeAnswerTimeout);
    } catch (const std::exception&) {
        // Refusals and time-outs are the normal outcome for addresses without a peer.
    }
    // An answer that arrives after a stop must not bring a peer back into the emptied table.
    if (!line || !isCurrentRun(run)) {
        co_return;
    }
    if (auto peer = readProbeAnswer(*line, m_peerId, address, port, m_clock.now())) {
        upsertPeer(std::move(*peer), address);
    }
}

// ---- peer table

void OrvaneDiscoveryService::upsertPeer(DiscoveredPeer peer, const std::string& source) {
    peer.sourceAddress = source;
    if (m_table.upsert(std::move(peer), source)) {
        m_changes.changed(source);
    }
}

void OrvaneDiscoveryService::pruneStalePeers() {
    const auto removed =
        m_table.pruneStale(m_clock.now(), m_config.timings.staleAfter, [this](const std::string& id) {
            return m_heldIds.contains(id);
        });
    if (removed > 0) {
        emitPeers();
    }
}

void OrvaneDiscoveryService::emitPeers() {
    m_peers.add(m_table.newestFirst());
}

} // namespace vantrel
