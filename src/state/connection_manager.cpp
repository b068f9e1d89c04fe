/*
 * Opens, retries, checks and gives up links to peers, and turns what the sockets report into link
 * states, contact flags and signals. Manual and automatic connects meet in connectToDiscoveredPeer
 * and runConnect; a failed automatic one writes the back-off maps that
 * autoConnectConversationPeers reads on a later pass. Link events enter at handlePeerLinkEvent,
 * which merges identities, then applies the state, then updates the contact, while a disconnect
 * waits out a grace timer first. The link states themselves live in the directory, and setState
 * changes them without announcing anything, so notify() is a separate step.
 */
#include "state/connection_manager.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include <QLoggingCategory>

#include "link/peer_link.h"
#include "discovery/tessary_discovery_service.h"
#include "storage/app_state_services.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "storage/state_changes.h"
#include "utils/avatar_image_hash.h"
#include "utils/clock.h"
#include "utils/text_rules.h"

Q_LOGGING_CATEGORY(lcConnectionManager, "vantrel.state.connections")

namespace vantrel {

namespace {

// Tells whether a repeated `connected` event still has something to store. The stable device id is
// not part of the test, because handlePeerLinkEvent hands it to the merger before this is asked.
bool carriesProfileOrPayload(const PeerLinkEvent& event) {
    return event.message || event.fileTransfer || event.name || event.avatarAsset || event.avatarImageBase64 ||
           event.deviceName || event.platform;
}

} // namespace

ConnectionManager::ConnectionManager(AppStateServices& services, PeerDirectory& directory,
                                     Conversations& conversations, ConversationIdentityMerger& merger,
                                     PeerLink& connection, OrvaneDiscoveryService& discovery,
                                     ConnectionTimings timings)
    : m_services(services), m_directory(directory), m_conversations(conversations), m_merger(merger),
      m_connection(connection), m_discovery(discovery), m_timings(timings) {
    // What a discovery list means for the links, in the order the directory handles it.
    connect(&directory, &PeerDirectory::peerListed, this, [this](const DiscoveredPeer& record) { syncPeerProfileIfNeeded(record); });
    connect(&directory, &PeerDirectory::peerNewlyListed, this, [this](const std::string& id) { resetAutoConnectBackoff(id); });
    connect(&directory, &PeerDirectory::conversationPeerDropped, this, [this](const std::string& id) { markDroppedFromList(id); });
    connect(&directory, &PeerDirectory::peerLeftList, this, [this](const std::string& id) { refreshContactOnlineState(id); });
    connect(&directory, &PeerDirectory::discoveryListHandled, this, [this] { autoConnectConversationPeers(); });
    // startDiscovery is a coroutine and a signal handler cannot await it, so m_lifetime holds the
    // task.
    connect(&directory, &PeerDirectory::scanningTurnedOn, this, [this] { m_lifetime.start(startDiscovery()); });
    connect(&directory, &PeerDirectory::peerIdentityAbsorbed, this, [this](const std::string& id) { forgetPeer(id); });
}

ConnectionManager::~ConnectionManager() {
    // Ended here, before any member is destroyed, so the maps and timers its tasks use still exist
    // at that moment.
    m_lifetime.end();
}

void ConnectionManager::dispose() {
    // Covers what stopping the timers cannot: a link event that arrives later, or a
    // verifyDesktopConnections pass resumed after its await, sees the flag and returns.
    m_disposed = true;
    m_autoConnectTimer.reset();
    m_verifyTimer.reset();
    m_disconnectTimers.clear();
}

void ConnectionManager::notify() {
    m_services.changes.announce();
}

// ---- Link states

PeerLinkState ConnectionManager::connectionStateFor(std::string_view peerId) const {
    return m_directory.linkStates().stateFor(peerId);
}

void ConnectionManager::setState(const std::string& peerId, PeerLinkState state) {
    m_directory.linkStates().set(peerId, state);
}

bool ConnectionManager::isConversationId(const std::string& peerId) const {
    return m_conversations.conversationIds().contains(peerId);
}

// A listed conversation peer counts as online even without a link: `disconnected` and listed gives
// true, `failed` and listed gives false. A peer without a conversation is online only while
// connected.
void ConnectionManager::refreshContactOnlineState(const std::string& peerId) {
    const PeerLinkState state = connectionStateFor(peerId);
    const bool online = state == PeerLinkState::connected ||
                        (isConversationId(peerId) && m_directory.discoveredPeer(peerId) != nullptr &&
                         state != PeerLinkState::failed);
    m_directory.setContactLinkState(peerId, state, online);
}

// Clears the back-off, so the next failed automatic connect waits the base delay again.
// peerConnected is emitted even when the state was already connected, as after a successful check
// of an open link. Announcing is left to the caller.
void ConnectionManager::markPeerConnected(const std::string& peerId) {
    setState(peerId, PeerLinkState::connected);
    m_nextAutoConnectAt.erase(peerId);
    m_autoConnectAttempts.erase(peerId);
    m_directory.markContactConnected(peerId);
    Q_EMIT peerConnected(peerId);
}

// The online flag is recomputed after the state and the directory have changed, because it reads
// both. The attempt count stays, so a later failed automatic connect counts on from it unless
// something clears it first.
void ConnectionManager::markPeerUnavailable(const std::string& peerId) {
    setState(peerId, PeerLinkState::disconnected);
    m_directory.forgetPeer(peerId);
    m_nextAutoConnectAt.erase(peerId);
    m_autoConnectRound.erase(peerId);
    refreshContactOnlineState(peerId);
    notify();
}

void ConnectionManager::markPeerDisconnected(const std::string& peerId) {
    setState(peerId, PeerLinkState::disconnected);
    notify();
}

// The id is taken by value because the coroutine outlives the call while it waits for the check.
// Without a socket there is nothing to verify, and the peer is marked at once; a verified socket
// leaves the state untouched.
OwnedTask<> ConnectionManager::markDisconnectedIfSocketDead(std::string peerId) {
    if (m_connection.hasConnection(peerId)) {
        const bool verified = co_await m_connection.verifyConnection(peerId);
        if (verified) {
            co_return;
        }
    }
    setState(peerId, PeerLinkState::disconnected);
    notify();
}

// Leaves a due time already set in m_nextAutoConnectAt: the peer still waits for it, and only the
// delay after the next failure starts from the base again.
void ConnectionManager::resetAutoConnectBackoff(const std::string& peerId) {
    m_autoConnectAttempts.erase(peerId);
    m_autoConnectRound.erase(peerId);
}

void ConnectionManager::markDroppedFromList(const std::string& peerId) {
    setState(peerId, PeerLinkState::disconnected);
    // The due time is not touched here; the next automatic pass removes it if the peer is still
    // unlisted.
    m_autoConnectRound.erase(peerId);
}

void ConnectionManager::forgetPeer(const std::string& peerId) {
    // The grace timer has to go with the id, or it would fire later and write a link state for an
    // id that was merged away.
    m_disconnectTimers.erase(peerId);
    m_directory.linkStates().forget(peerId);
    m_nextAutoConnectAt.erase(peerId);
    m_autoConnectRound.erase(peerId);
    m_autoConnectAttempts.erase(peerId);
}

std::optional<DateTime> ConnectionManager::nextAutoConnectAt(std::string_view peerId) const {
    const auto found = m_nextAutoConnectAt.find(peerId);
    return found == m_nextAutoConnectAt.end() ? std::nullopt : std::optional<DateTime>(found->second);
}

int ConnectionManager::autoConnectAttempts(std::string_view peerId) const {
    const auto found = m_autoConnectAttempts.find(peerId);
    return found == m_autoConnectAttempts.end() ? 0 : found->second;
}

// ---- Peers to connect to

const DiscoveredPeer* ConnectionManager::discoveredPeerForConnection(std::string_view peerId) const {
    if (const DiscoveredPeer* listed = m_directory.discoveredPeer(peerId)) {
        return listed;
    }
    const std::string stableId = trimmedText(m_merger.stableDeviceIdFor(std::string(peerId)));
    // An empty id must stop here, since it would match the first listed peer that has no stable
    // device id either.
    if (stableId.empty()) {
        return nullptr;
    }
    // The same device listed under a new peer id.
    const auto& peers = m_directory.discoveredPeers();
    const auto found = std::find_if(peers.begin(), peers.end(), [&](const DiscoveredPeer& peer) {
        return trimmedText(peer.stableDeviceId) == stableId;
    });
    return found == peers.end() ? nullptr : &*found;
}

std::optional<DiscoveredPeer> ConnectionManager::peerForConnection(std::string_view peerId) const {
    if (const DiscoveredPeer* listed = discoveredPeerForConnection(peerId)) {
        return *listed;
    }
    // Lets a requested connect try a peer that was seen before but is not listed now. Automatic
    // connects do not come this way; they use discoveredPeerForConnection alone.
    if (const DiscoveredPeer* known = m_directory.knownPeer(peerId)) {
        return *known;
    }
    return std::nullopt;
}

// ---- Connecting

QCoro::Task<bool> ConnectionManager::connectToPeer(std::string peerId) {
    return connectToDiscoveredPeer(peerId, peerForConnection(peerId), false);
}

// Calls are joined by peer id alone, so a manual connect that joins a running automatic one takes
// over its result under the automatic rules: on failure a scheduled retry and `disconnected`, not
// `failed`.
QCoro::Task<bool> ConnectionManager::connectToDiscoveredPeer(std::string peerId, std::optional<DiscoveredPeer> peer,
                                                             bool automatic) {
    // A second request while a connect to the peer runs shares that connect's outcome.
    return m_pendingConnects.run(peerId, [this, peerId, peer = std::move(peer), automatic]() {
        return runConnect(peerId, peer, automatic);
    });
}

OwnedTask<bool> ConnectionManager::runConnect(std::string peerId, std::optional<DiscoveredPeer> peer,
                                              bool automatic) {
    // Either sign is enough to ask for a check, as the state and the socket can disagree for a
    // while. A failed check falls through to a fresh connect.
    if (connectionStateFor(peerId) == PeerLinkState::connected || m_connection.hasConnection(peerId)) {
        const bool verified = co_await m_connection.verifyConnection(peerId);
        if (verified) {
            markPeerConnected(peerId);
            notify();
            co_return true;
        }
    }
    // Tested only after the check above, so a peer with a live socket but no record still
    // succeeds.
    if (!peer) {
        markPeerUnavailable(peerId);
        co_return false;
    }
    // Only a requested connect is shown as connecting. An automatic one leaves the state alone
    // until it fails or a link event arrives.
    if (!automatic) {
        setState(peerId, PeerLinkState::connecting);
        notify();
    }
    co_await m_connection.start();
    const bool connected = co_await m_connection.connectToPeer(*peer);
    // A failed attempt counts only when no other link to the peer exists or is being set up, for
    // example one the peer opened at the same time.
    if (!connected && !m_connection.hasConnection(peerId) && !m_connection.isConnecting(peerId)) {
        if (automatic) {
            scheduleAutoConnectRetry(peerId);
            // `disconnected` rather than `failed` keeps a listed conversation peer online in
            // refreshContactOnlineState.
            setState(peerId, PeerLinkState::disconnected);
        } else {
            // Without a due time the next automatic pass may try the peer at once if it is listed,
            // since `failed` is not among the states that pass skips.
            m_nextAutoConnectAt.erase(peerId);
            setState(peerId, PeerLinkState::failed);
        }
        refreshContactOnlineState(peerId);
        notify();
    }
    // Success itself arrives as the connection service's `connected` event.
    co_return connected || m_connection.hasConnection(peerId);
}

// A forced reconnect drops the socket unchecked; otherwise an open link is verified first and
// reused if it answers. Both failing paths then need a record of the peer to connect again, and
// without one the peer becomes unavailable.
OwnedTask<bool> ConnectionManager::ensureConnected(std::string peerId, bool forceReconnect) {
    if (forceReconnect) {
        m_connection.dropConnection(peerId);
        setState(peerId, PeerLinkState::disconnected);
        notify();
    } else if (connectionStateFor(peerId) == PeerLinkState::connected || m_connection.hasConnection(peerId)) {
        const bool verified = co_await m_connection.verifyConnection(peerId);
        if (verified) {
            markPeerConnected(peerId);
            co_return true;
        }
        // Cleared before connecting again, so runConnect repeats the check only if a socket is
        // still there.
        setState(peerId, PeerLinkState::disconnected);
        notify();
    }
    if (peerForConnection(peerId)) {
        co_return co_await connectToPeer(peerId);
    }
    markPeerUnavailable(peerId);
    co_return false;
}

// ---- Automatic connects and checks

OwnedTask<> ConnectionManager::startDiscovery() {
    // Runs again whenever scanning is turned on, so the guards keep one timer of each kind. Both
    // are created before the awaits and therefore keep ticking after a failed start.
    if (!m_autoConnectTimer) {
        m_autoConnectTimer = m_services.clock.startTimer(m_timings.autoConnectInterval, true,
                                                         [this]() { autoConnectConversationPeers(); });
    }
    if (!m_verifyTimer) {
        m_verifyTimer =
            m_services.clock.startTimer(m_timings.verifyInterval, true, [this]() { m_lifetime.start(verifyDesktopConnections()); });
    }
    try {
        // If the link does not start, the exception skips discovery as well.
        co_await m_connection.start();
        co_await m_discovery.start();
    } catch (const std::exception& error) {
        qCWarning(lcConnectionManager) << "peer link or discovery did not start:" << error.what();
        m_directory.stopScanningAfterStartFailure();
        notify();
    }
}

void ConnectionManager::autoConnectConversationPeers() {
    const DateTime now = m_services.clock.now();
    // The marks last for one pass. A try from an earlier pass that is still running is not marked
    // or shown as connecting; starting it again below just joins it through m_pendingConnects.
    m_autoConnectRound.clear();
    for (const std::string& peerId : m_conversations.conversationIds().values()) {
        const PeerLinkState state = connectionStateFor(peerId);
        if (state == PeerLinkState::connected || state == PeerLinkState::connecting) {
            continue;
        }
        // Only listed peers count here, not peers that were merely seen before.
        const DiscoveredPeer* listed = discoveredPeerForConnection(peerId);
        if (listed == nullptr) {
            // With the peer off the list, an old failure no longer says anything, so it is turned
            // back into a plain disconnect.
            if (state == PeerLinkState::failed) {
                setState(peerId, PeerLinkState::disconnected);
                refreshContactOnlineState(peerId);
            }
            // Dropping the due time lets the peer be tried at once when it is listed again.
            m_nextAutoConnectAt.erase(peerId);
            m_autoConnectRound.erase(peerId);
            continue;
        }
        const auto next = m_nextAutoConnectAt.find(peerId);
        // A due time equal to now already counts as reached.
        if (m_autoConnectRound.contains(peerId) || (next != m_nextAutoConnectAt.end() && next->second > now)) {
            continue;
        }
        m_autoConnectRound.insert(peerId);
        // The record is copied into the task, which therefore does not depend on the directory's
        // entry while it waits.
        m_lifetime.start(connectToDiscoveredPeer(peerId, *listed, true));
    }
}

// With the default timings the delays are 2, 4, 8 and 16 seconds, then 32 cut to 30. The exponent
// stops at 4, so the shift cannot overflow however long a peer keeps failing. The due time is only
// looked at during a pass, so the try comes with the first pass at or after it.
void ConnectionManager::scheduleAutoConnectRetry(const std::string& peerId) {
    const int attempts = ++m_autoConnectAttempts[peerId];
    const std::chrono::milliseconds delay =
        std::min<std::chrono::milliseconds>(m_timings.retryBaseDelay * (1 << std::min(attempts - 1, 4)),
                                            m_timings.maxRetryDelay);
    m_nextAutoConnectAt.insert_or_assign(peerId, m_services.clock.now().addMilliseconds(delay.count()));
}

OwnedTask<> ConnectionManager::verifyDesktopConnections() {
    // A running file transfer puts the check off until a later tick, together with the connect
    // pass at its end; the separate auto-connect timer still makes its own.
    if (m_disposed || !m_connection.hasConnections() || m_conversations.hasActiveFileTransfer()) {
        co_return;
    }
    // A dead socket is dropped by the connection service and reported as `disconnected`.
    co_await m_connection.verifyAllConnections();
    // Asked again because dispose() may have run during the await.
    if (m_disposed) {
        co_return;
    }
    autoConnectConversationPeers();
}

// ---- Link events

void ConnectionManager::handlePeerLinkEvent(const PeerLinkEvent& event) {
    if (m_disposed) {
        return;
    }
    // What the peer makes us hold is charged to the host its connection comes from, which it cannot
    // choose as it chooses its ids.
    const std::string heardFrom = m_connection.remoteAddress(event.peerId);
    // Comes before the state is applied, so conversations held under other ids with the same
    // stable device id are already folded into event.peerId when its state and contact are
    // written.
    if (m_merger.mergeConversationIdentityFromEvent(m_directory.identityBook(), event, heardFrom)) {
        Q_EMIT conversationIdentitiesChanged();
    }
    // False for a disconnect, which onGraceExpired finishes later, and for a bare repeat of
    // `connected`; neither touches the contact or announces anything.
    if (!applyPeerLinkStateEvent(event)) {
        return;
    }
    const std::string& peerId = event.peerId;
    m_directory.mergeContactFromEvent(event, heardFrom);
    refreshContactOnlineState(peerId);
    // Also fires for each payload that arrives as a `connected` event on a link already up, so
    // listeners must accept repeats.
    if (event.state == PeerLinkState::connected) {
        Q_EMIT peerConnected(peerId);
    }
    // Chunks and their acknowledgements arrive thousands of times a second; the transfer engine
    // throttles the progress notices itself.
    const bool chunkTraffic = event.fileTransfer && (event.fileTransfer->type == FileTransferEventType::chunk ||
                                                     event.fileTransfer->type == FileTransferEventType::chunkAck);
    if (!chunkTraffic) {
        notify();
    }
}

// Returns whether the event should go on to the contact and the listeners. During the grace period
// the state stays as it was: a link lost at 0 ms and back at 1000 ms has its 2800 ms timer erased,
// finds the state still `connected`, and passes only if the event carries data. A second
// disconnect replaces the timer and starts the wait anew.
bool ConnectionManager::applyPeerLinkStateEvent(const PeerLinkEvent& event) {
    const std::string& peerId = event.peerId;
    if (event.state == PeerLinkState::disconnected) {
        // A dropped link often comes back at once (a crossing connection, a quick reconnect): it counts
        // only when nothing replaced it within the grace period.
        m_disconnectTimers.insert_or_assign(
            peerId, m_services.clock.startTimer(m_timings.disconnectGrace, false,
                                                [this, peerId]() { onGraceExpired(peerId); }));
        return false;
    }
    m_disconnectTimers.erase(peerId);
    if (event.state == PeerLinkState::connected && connectionStateFor(peerId) == PeerLinkState::connected) {
        return carriesProfileOrPayload(event);
    }
    setState(peerId, event.state);
    return true;
}

// The parameter refers to the string captured by the timer's callback, so the handle is moved into
// a local and not erased up front.
void ConnectionManager::onGraceExpired(const std::string& peerId) {
    // Destroyed when this returns; Qt keeps the running callback alive until then.
    const auto timer = m_disconnectTimers.extract(peerId);
    if (m_disposed || m_connection.hasConnection(peerId) || m_connection.isConnecting(peerId)) {
        return;
    }
    setState(peerId, PeerLinkState::disconnected);
    // Emitted after the state change, so listeners that ask for the state already read
    // `disconnected`.
    Q_EMIT peerLinkLost(peerId);
    refreshContactOnlineState(peerId);
    notify();
}

// ---- Avatar fetch

void ConnectionManager::syncPeerProfileIfNeeded(const DiscoveredPeer& peer) {
    const std::string& peerId = peer.id;
    if (!m_directory.scanning() || !isConversationId(peerId)) {
        return;
    }
    const PeerLinkState state = connectionStateFor(peerId);
    // A link that is open or on its way brings the profile itself, so no extra connect is needed.
    if (m_connection.hasConnection(peerId) || m_connection.isConnecting(peerId) ||
        state == PeerLinkState::connected || state == PeerLinkState::connecting) {
        return;
    }
    if (!peer.hasAvatarImageBase64) {
        m_avatarSyncInFlight.erase(peerId);
        return;
    }
    const Contact* contact = m_directory.storedContact(peerId);
    const std::string stored = contact != nullptr ? trimmedText(contact->avatarImageBase64) : std::string();
    // An empty stored picture skips the comparison and is always fetched; an equal hash means the
    // listed picture is already here.
    if (!stored.empty() && avatarImageHash(stored) == peer.avatarImageHash) {
        m_avatarSyncInFlight.erase(peerId);
        return;
    }
    // The insert succeeds only for the first listing, so lists that arrive during the fetch do not
    // start another.
    if (m_avatarSyncInFlight.insert(peerId).second) {
        m_lifetime.start(fetchAvatar(peerId, peer));
    }
}

// Goes to the link directly, not through runConnect, so a failed fetch neither marks the peer as
// failed nor adds to its back-off. The mark is removed whatever the result, and the next listing
// compares the hashes again.
OwnedTask<> ConnectionManager::fetchAvatar(std::string peerId, DiscoveredPeer peer) {
    // The peer's hello brings its profile with the full picture; the link events store it.
    co_await m_connection.connectToPeer(std::move(peer));
    m_avatarSyncInFlight.erase(peerId);
}

// ---- Questions of the transfer engine

bool ConnectionManager::isSlowTransferPeer(std::string_view peerId) const {
    // Asks the stored contact first, then the known record, then the listing, and reads the
    // platform from the id only when none of them exists. Every platform except web counts as
    // slow.
    DevicePlatform platform;
    if (const Contact* contact = m_directory.storedContact(peerId)) {
        platform = contact->platform;
    } else if (const DiscoveredPeer* known = m_directory.knownPeer(peerId)) {
        platform = known->platform;
    } else if (const auto peer = peerForConnection(peerId)) {
        platform = peer->platform;
    } else {
        platform = platformFromPeerId(peerId);
    }
    return platform != DevicePlatform::web;
}

} // namespace vantrel
