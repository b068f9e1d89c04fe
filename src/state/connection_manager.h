#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/single_flight.h"
#include "utils/owned_task.h"

namespace vantrel {

class ConversationIdentityMerger;
class Conversations;
class PeerLink;
class OrvaneDiscoveryService;
class PeerDirectory;
class TimerHandle;
struct AppStateServices;

struct ConnectionTimings {
    std::chrono::milliseconds autoConnectInterval{3000};
    std::chrono::milliseconds verifyInterval{10000};
    // A dropped link counts as disconnected only after this long without a new socket or connect.
    std::chrono::milliseconds disconnectGrace{2800};
    // Back-off after failed automatic connects: base * 2^(n-1), at most `maxRetryDelay`.
    std::chrono::milliseconds retryBaseDelay{2000};
    std::chrono::milliseconds maxRetryDelay{30000};
};

// Between the connection service (sockets) and the state (peers and conversations): one link state per
// peer id, manual connects and connects before sends, automatic connects to conversation peers with a
// back-off per peer, a periodic check of open connections, the link events applied to the state with
// a grace period before a disconnect counts, and the avatar fetch by a short connect.
//
// What the link means for transfers is published as signals (the transfer engine listens through
// AppState), never called up into: a peer connected, a packet arrived, a peer is gone for good.
//
// Timers run on the injected clock. dispose() stops them; nothing runs after it.
class ConnectionManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionManager)

public:
    ConnectionManager(AppStateServices& services, PeerDirectory& directory, Conversations& conversations,
                      ConversationIdentityMerger& merger, PeerLink& connection,
                      OrvaneDiscoveryService& discovery, ConnectionTimings timings = {});
    ~ConnectionManager() override;
    // Cancels both periodic timers and every grace timer; later link events and checks do nothing.
    void dispose();

    // Screens.
    PeerLinkState connectionStateFor(std::string_view peerId) const;
    QCoro::Task<bool> connectToPeer(std::string peerId);
    // Transfer engine: true when the peer has a verified or new connection.
    OwnedTask<bool> ensureConnected(std::string peerId, bool forceReconnect = false);
    void markPeerConnected(const std::string& peerId);
    void markPeerUnavailable(const std::string& peerId);
    // State only: the peer's link counts as disconnected and listeners are notified; its socket,
    // directory entry, back-off and transfers are left as they are.
    void markPeerDisconnected(const std::string& peerId);
    OwnedTask<> markDisconnectedIfSocketDead(std::string peerId);
    bool isSlowTransferPeer(std::string_view peerId) const;

    // The listener of the connection service's link events.
    void handlePeerLinkEvent(const PeerLinkEvent& event);

    // Start-up and the scanning switch: creates the two timers (once), then starts the link listener
    // and discovery; a start failure turns scanning off.
    OwnedTask<> startDiscovery();
    // One automatic connect pass (also after every discovery list and every connection check).
    void autoConnectConversationPeers();
    // The 10-second check of open connections.
    OwnedTask<> verifyDesktopConnections();
    // The discovered-peer intake: starts a connect to fetch a changed avatar when needed.
    void syncPeerProfileIfNeeded(const DiscoveredPeer& peer);
    // Recomputes the stored contact's link state and online flag.
    void refreshContactOnlineState(const std::string& peerId);

    // For the discovered-peer intake: a newly listed peer's back-off count starts again.
    void resetAutoConnectBackoff(const std::string& peerId);
    // For the discovered-peer intake: a conversation peer left the list (not while connected).
    void markDroppedFromList(const std::string& peerId);
    // For the identity merger: drops every entry of the id (link state, back-off, pass mark).
    void forgetPeer(const std::string& peerId);

    // The peer's discovery entry, else the entry listed under its recorded stable device id.
    const DiscoveredPeer* discoveredPeerForConnection(std::string_view peerId) const;
    // discoveredPeerForConnection, else the peer's known record.
    std::optional<DiscoveredPeer> peerForConnection(std::string_view peerId) const;

    // State of the back-off, for tests and diagnostics.
    std::optional<DateTime> nextAutoConnectAt(std::string_view peerId) const;
    int autoConnectAttempts(std::string_view peerId) const;
    bool isConnectPending(std::string_view peerId) const { return m_pendingConnects.isInFlight(std::string(peerId)); }

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    // The peer is connected: what waits for it in the outgoing queue can go.
    void peerConnected(const std::string& peerId);
    // The peer's link is gone for good (no new socket within the grace period): its running transfers
    // fail or pause for a later resume.
    void peerLinkLost(const std::string& peerId);
    // A link event merged conversation identities: they are kept in the message store, which should
    // be saved.
    void conversationIdentitiesChanged();

private:
    QCoro::Task<bool> connectToDiscoveredPeer(std::string peerId, std::optional<DiscoveredPeer> peer, bool automatic);
    OwnedTask<bool> runConnect(std::string peerId, std::optional<DiscoveredPeer> peer, bool automatic);
    void scheduleAutoConnectRetry(const std::string& peerId);
    bool applyPeerLinkStateEvent(const PeerLinkEvent& event);
    void onGraceExpired(const std::string& peerId);
    OwnedTask<> fetchAvatar(std::string peerId, DiscoveredPeer peer);
    void setState(const std::string& peerId, PeerLinkState state);
    bool isConversationId(const std::string& peerId) const;
    void notify();

    AppStateServices& m_services;
    PeerDirectory& m_directory;
    Conversations& m_conversations;
    ConversationIdentityMerger& m_merger;
    PeerLink& m_connection;
    OrvaneDiscoveryService& m_discovery;
    ConnectionTimings m_timings;

    std::map<std::string, std::unique_ptr<TimerHandle>, std::less<>> m_disconnectTimers;
    std::set<std::string, std::less<>> m_avatarSyncInFlight;
    SingleFlight<std::string, bool> m_pendingConnects;
    std::map<std::string, DateTime, std::less<>> m_nextAutoConnectAt;
    std::set<std::string, std::less<>> m_autoConnectRound;
    std::map<std::string, int, std::less<>> m_autoConnectAttempts;
    std::unique_ptr<TimerHandle> m_autoConnectTimer;
    std::unique_ptr<TimerHandle> m_verifyTimer;
    bool m_disposed = false;
    // Last, so it ends first: every coroutine of the manager stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
