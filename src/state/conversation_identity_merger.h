#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/peer_records.h"
#include "state/conversations.h"

namespace vantrel {

class MediaPreviews;

// The peer bookkeeping that identity merges read and prune: known and discovered peers, contacts,
// trust, connection-named marks and link states. PeerDirectory holds it; tests give a fake. Each merge
// is handed the book it works on, so the merger sits below the directory that calls it.
class PeerIdentityBook {
public:
    virtual ~PeerIdentityBook() = default;

    // The stored link state; missing means disconnected.
    virtual PeerLinkState linkStateOf(const std::string& peerId) const = 0;
    // The current discovered-peer list (after de-duplication).
    virtual const std::vector<DiscoveredPeer>& discoveredPeers() const = 0;
    // The last discovery record of a peer (the known-peer table).
    virtual std::optional<DiscoveredPeer> knownPeer(const std::string& peerId) const = 0;
    // The stored contact of a peer, if any.
    virtual std::optional<Contact> storedContact(const std::string& peerId) const = 0;
    // The peer side of merging `source` into `target`, in this order: trust (the target stays trusted;
    // otherwise it takes the source's flag, which is removed); drop the source's connection-named mark,
    // link state and everything the links keep about it (automatic connect round, next attempt time,
    // attempt count, pending connect); move the source's contact into the target's (contact merge with
    // default flags, the source copied with the target's id); drop the source's known peer record.
    // True only when a contact was moved.
    virtual bool movePeerIdentity(const std::string& source, const std::string& target) = 0;
};

// Peer ids come from whoever says hello: a flood of made-up ids must not grow the stable device ids
// (held and stored for ever) without end.
struct StableDeviceIdLimits {
    // Like the discovery table: a few hundred is far more than the devices one person talks to.
    std::size_t maxStableDeviceIds = 512;
    // Each id is charged to the address that made us hold it, and one address holds a share: a host's
    // instances and the ids they had before a reinstall. A flood from one host replaces only its own.
    std::size_t maxPerSource = 16;
};

// Recognises conversations that belong to one device (a new peer id with the same stable device id,
// the two id forms of one iOS-family phone at one address, older conversations of a listed peer) and
// folds them into one canonical id. Owns the stable device ids learnt per peer (persisted with the
// message store). Nothing here notifies or saves: each merge reports whether it changed something, and
// the caller saves the message store and notifies once.
class ConversationIdentityMerger {
public:
    // The source of the ids read back from the message store: no address made them, and they give way
    // only to a full table while they are what holds most.
    static constexpr std::string_view kStoredSource = "stored";

    explicit ConversationIdentityMerger(Conversations& conversations, StableDeviceIdLimits limits = {});
    // `previews`: the preview files of the messages a merge moves go with them (they are named after
    // the conversation's id).
    ConversationIdentityMerger(Conversations& conversations, MediaPreviews& previews,
                               StableDeviceIdLimits limits = {});
    ConversationIdentityMerger(const ConversationIdentityMerger&) = delete;
    ConversationIdentityMerger& operator=(const ConversationIdentityMerger&) = delete;

    // ---- Stable device ids (peer id to stable device id, insertion ordered, bounded)
    const OrderedMap<std::string>& stableDeviceIds() const { return m_stableDeviceIds; }
    // The recorded id, or "" when none.
    std::string stableDeviceIdFor(const std::string& peerId) const;
    // Records the trimmed id under the peer (blank ids are ignored) and counts the peer as seen now.
    // `source`: the address the peer was heard from (charged to its host, sourceOfAddress), "" when
    // unknown, kStoredSource for the message store; an entry moves to the source that reports it last. True when the entry changed.
    //
    // Room: when the source holds its share, one of its own entries goes; else, in a full map, one of
    // the source holding most. Of those, the peer seen longest ago without a conversation goes first,
    // else the peer seen longest ago: its id is what joins a conversation again after an id change.
    bool recordStableDeviceId(const std::string& peerId, const std::string& stableDeviceId,
                              const std::string& source);
    bool forgetStableDeviceId(const std::string& peerId);

    // ---- Id forms (compared lower-case)
    static bool isLegacyIosPeerId(const std::string& id);
    bool isBonjourStyleIosPeerId(const std::string& id) const;
    // The contact's address, else the known peer's, else the part before ":" of the contact's signature.
    std::optional<std::string> contactIpAddress(const PeerIdentityBook& book, const std::string& id) const;

    // ---- Merges (true when something changed; the caller saves and notifies)
    // The id that survives a merge of `ids` (two or more, in the caller's order).
    std::string pickCanonicalContactId(const PeerIdentityBook& book, const std::vector<std::string>& ids) const;
    // Moves everything of `source` to `target`, the messages' preview files too.
    bool mergeConversationIdentity(PeerIdentityBook& book, const std::string& source, const std::string& target);
    // Merges ids that share a stable device id, then iOS aliases at one address.
    bool mergeDuplicateConversationIdentities(PeerIdentityBook& book);
    // Merges `id` with every conversation of the other iOS id form at the same address.
    bool mergeLegacyIosAliasByIp(PeerIdentityBook& book, const std::string& id);
    // An older conversation that belongs to the listed peer `peer`; `listedIds` are the ids of the
    // current list. The caller merges it into the peer's id.
    std::optional<std::string> legacyConversationIdForDiscoveredPeer(
        const PeerIdentityBook& book, const DiscoveredPeer& peer, const std::unordered_set<std::string>& listedIds) const;
    // Records the event's stable device id, charged to `heardFrom` (the remote address of the peer's
    // connection, "" when it is gone), and merges the peer's other ids into the event's peer. The link
    // listener starts a message store save (not awaited) when this returns true.
    bool mergeConversationIdentityFromEvent(PeerIdentityBook& book, const PeerLinkEvent& event,
                                            const std::string& heardFrom);
    // One entry per device (merging the conversations of the duplicates), newest lastSeen first.
    std::vector<DiscoveredPeer> dedupePeersByStableIdentity(PeerIdentityBook& book,
                                                            const std::vector<DiscoveredPeer>& peers);

private:
    bool isIosAliasForm(const std::string& id) const;
    bool areOtherIosForms(const std::string& a, const std::string& b) const;
    // The known peer's platform, else the stored contact's.
    std::optional<DevicePlatform> platformOfConversation(const PeerIdentityBook& book, const std::string& id) const;
    std::size_t messageCount(const std::string& id) const;
    // Merges the non-canonical one of two ids into the canonical one; returns the canonical id.
    std::string mergePair(PeerIdentityBook& book, const std::string& first, const std::string& second, bool& changed);
    struct StableIdEntry {
        std::string source;
        std::uint64_t lastSeen = 0; // a count of sightings
    };

    // Sets the peer's stable device id, charged to `source`, and counts the peer as seen now, within
    // the bounds.
    void storeStableDeviceId(const std::string& peerId, std::string stableDeviceId, const std::string& source);
    std::optional<std::string> takeStableDeviceId(const std::string& peerId);
    // Makes room for one more entry of `source`; `newPeer`: one more entry in all.
    void makeRoomFor(const std::string& source, bool newPeer);
    void evictLeastKeptOf(const std::string& source);
    std::size_t countFrom(const std::string& source) const;

    Conversations& m_conversations;
    MediaPreviews* m_previews = nullptr;
    StableDeviceIdLimits m_limits;
    OrderedMap<std::string> m_stableDeviceIds;
    // Who each peer of m_stableDeviceIds is charged to and when it was last seen.
    std::unordered_map<std::string, StableIdEntry> m_entries;
    std::uint64_t m_sightings = 0;
};

} // namespace vantrel
