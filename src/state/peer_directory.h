#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "models/peer_records.h"
#include "localization/text_lookup.h"
#include "state/conversation_identity_merger.h"
#include "state/peer_link_states.h"

namespace vantrel {

class ConversationIdentityMerger;
class Conversations;
class OrvaneDiscoveryService;
struct AppStateServices;

// Idle contacts belong to peers in no conversation, neither connected nor connecting, and not in the
// discovery list: nothing shows them, yet anyone on the network can say hello under ever new ids
// with a picture of megabytes. Past either bound the idle contacts seen longest ago of the address
// holding most go, and with them what else is kept under their ids (known record, link state,
// connection-named mark).
struct IdleContactLimits {
    // Far more devices than one network shows; more is a flood.
    std::size_t maxContacts = 256;
    // A few dozen ordinary profile pictures (as the base64 text they are kept in).
    std::size_t maxPictureBytes = 32 * 1024 * 1024;
};

// The picture of the other devices: the current discovery list, the last record of every peer seen
// since start, one contact per known device, trust flags, the scanning switch and the permission flag.
// Discovery lists and link events are merged by fixed rules: a name a peer chose is never replaced by
// a placeholder, a name that came over the link is not replaced by discovery, and a picture is cleared
// only when its source says it has none.
//
// Collaborators: the conversations (which ids have conversations, last-message previews), the message
// store's save (when identities change), the discovery service and the identity merger (which owns the
// stable device ids). What a list means for the links (profiles to pass on, backoffs to reset, peers
// that left) is announced by signals in the order the list is handled; the connection manager listens
// and writes the link states the contacts show into linkStates().
class PeerDirectory final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerDirectory)

public:
    PeerDirectory(AppStateServices& services, Conversations& conversations, OrvaneDiscoveryService& discovery,
                  ConversationIdentityMerger& merger, TextLookup text = {},
                  IdleContactLimits idleLimits = {});

    // The link state of every peer; a peer never written is disconnected.
    PeerLinkStates& linkStates() { return m_linkStates; }
    const PeerLinkStates& linkStates() const { return m_linkStates; }

    bool scanning() const { return m_scanning; }
    bool localNetworkPermissionDenied() const { return m_localNetworkPermissionDenied; }
    const std::vector<DiscoveredPeer>& discoveredPeers() const { return m_discoveredPeers; }
    const DiscoveredPeer* discoveredPeer(std::string_view id) const;
    const DiscoveredPeer* knownPeer(std::string_view id) const;
    const Contact* storedContact(std::string_view id) const;
    // The stored contacts in insertion order.
    const std::vector<Contact>& storedContacts() const { return m_contacts; }
    // The id's trust flag; nothing when it was never set.
    std::optional<bool> trustFlag(std::string_view id) const;
    bool isTrusted(std::string_view id) const { return trustFlag(id).value_or(false); }
    bool isConnectionNamed(std::string_view id) const { return m_connectionNamedPeers.contains(std::string(id)); }

    // Screens.
    void setScanning(bool value);
    void toggleTrust(const std::string& id);
    // Every stored contact merged with one contact per listed peer, newest lastSeen first.
    std::vector<Contact> sortedContacts();
    // The contact to show for a conversation id; a placeholder when nothing knows the id.
    Contact contactFor(const std::string& id);
    // One contact per listed conversation (Conversations::listedContactIds), latest activity first.
    std::vector<Contact> conversationContacts();
    // Empty unless scanning; else those of sortedContacts that belong to a listed peer.
    std::vector<Contact> discoverableContacts();

    // Listener of the discovery service's peer lists: merges records, contacts and conversation
    // identities, then runs the automatic connect pass.
    void handleDiscoveredPeers(const std::vector<DiscoveredPeer>& peers);
    // The discovery service's permission-refusal callback.
    void handlePermissionDenied();

    // For the link-event listener: updates the contact of the event's peer from what it carries.
    // `heardFrom`: the remote address of the peer's connection ("" when unknown), which what the
    // contact holds is charged to.
    void mergeContactFromEvent(const PeerLinkEvent& event, const std::string& heardFrom = {});
    // For the connection manager.
    // Copies the stored contact (if any) with the given link state and online flag; lastSeen becomes
    // now when online.
    void setContactLinkState(const std::string& id, PeerLinkState state, bool isOnline);
    // The stored contact (if any) becomes connected, online, seen now.
    void markContactConnected(const std::string& id);
    // Drops the id's known record and its entry of the discovery list.
    void forgetPeer(const std::string& id);
    // When the link and discovery cannot start.
    void stopScanningAfterStartFailure();

    // The peer bookkeeping the identity merges of this directory's peers work on.
    PeerIdentityBook& identityBook() { return m_identityBook; }

    // For the identity merger: moves the trust flag and contact of `source` to `target`, drops the
    // source's known record, connection-named mark and link state, and announces peerIdentityAbsorbed.
    // True when a contact moved.
    bool absorbPeerIdentity(const std::string& source, const std::string& target);
    // For a deleted conversation: forgets the id's contact, known record and discovery entry.
    void removePeer(const std::string& id);

    // The merge rules (the placeholder test reads the localised default user name), public for tests.
    DiscoveredPeer mergePeerProfile(bool allowNameUpdate, const DiscoveredPeer* previous,
                                    const DiscoveredPeer& incoming) const;
    Contact mergeContact(const Contact* existing, const Contact& incoming, bool allowEmptyAvatarImage = false,
                         bool allowNameUpdate = true) const;
    // False for an empty incoming name; true when the current one is empty or a placeholder; else true
    // exactly when the incoming one is no placeholder.
    bool shouldUseIncomingProfileName(std::string_view incoming, std::string_view current) const;
    bool isPlaceholderProfileName(std::string_view name) const;
    static std::string discoveryPeersSignature(const std::vector<DiscoveredPeer>& peers);
    static DevicePlatform platformForUnknownContact(std::string_view id);

Q_SIGNALS:
    // A discovery list, in the order it is handled: each listed peer's merged record, each peer new to
    // the list, each conversation peer that left it while not connected, each peer that left it (after
    // the list was replaced), then the end of the list.
    void peerListed(const vantrel::DiscoveredPeer& record);
    void peerNewlyListed(const std::string& id);
    void conversationPeerDropped(const std::string& id);
    void peerLeftList(const std::string& id);
    void discoveryListHandled();
    // Scanning was turned on: discovery (and the link) should start.
    void scanningTurnedOn();
    // `source` was merged into another peer's identity: what the links keep about it goes.
    void peerIdentityAbsorbed(const std::string& source);
    // A discovery list merged conversation identities or taught stable device ids: they are kept in
    // the message store, which should be saved.
    void conversationIdentitiesChanged();

private:
    // The directory's tables as the identity merges read and change them.
    class IdentityBook final : public PeerIdentityBook {
    public:
        explicit IdentityBook(PeerDirectory& directory) : m_directory(directory) {}
        PeerLinkState linkStateOf(const std::string& peerId) const override;
        const std::vector<DiscoveredPeer>& discoveredPeers() const override;
        std::optional<DiscoveredPeer> knownPeer(const std::string& peerId) const override;
        std::optional<Contact> storedContact(const std::string& peerId) const override;
        bool movePeerIdentity(const std::string& source, const std::string& target) override;

    private:
        PeerDirectory& m_directory;
    };

    Contact peerToContact(const DiscoveredPeer& peer) const;
    // The contact shown for a listed peer: its stored contact (if any) merged with the listing.
    Contact withListing(const Contact* stored, const DiscoveredPeer& peer) const;
    // The id's entry of sortedContacts, made from its stored contact and listings alone.
    std::optional<Contact> shownContact(const std::string& id);
    std::vector<DiscoveredPeer> availablePeers();
    void storeContact(Contact contact);
    // Evicts idle contacts until they are within m_idleLimits: each time the oldest seen of the
    // source address holding most, so a host that floods made-up ids replaces its own contacts first.
    void pruneIdleContacts();
    Contact* findContact(std::string_view id);
    std::string textFor(std::string_view key) const;
    // The incoming name when updates are allowed and it should replace the current one, else the current.
    std::string mergedProfileName(bool allowNameUpdate, const std::string& incoming,
                                  const std::string& current) const;

    AppStateServices& m_services;
    Conversations& m_conversations;
    OrvaneDiscoveryService& m_discovery;
    TextLookup m_text;
    ConversationIdentityMerger& m_merger;
    IdleContactLimits m_idleLimits;
    PeerLinkStates m_linkStates;
    IdentityBook m_identityBook{*this};

    bool m_scanning = false;
    bool m_localNetworkPermissionDenied = false;
    std::vector<DiscoveredPeer> m_discoveredPeers;
    std::map<std::string, DiscoveredPeer, std::less<>> m_knownPeers;
    std::map<std::string, bool, std::less<>> m_trustedPeers;
    std::set<std::string, std::less<>> m_connectionNamedPeers;
    // Insertion order: the order contacts were first learnt.
    std::vector<Contact> m_contacts;
};

} // namespace vantrel
