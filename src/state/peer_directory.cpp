/*
 * Keeps the contact records shown on screen in step with two inputs: lists of discovered peers and
 * events of a peer's link. Both paths build a contact, merge it over the stored one so that blank
 * fields don't erase known ones, store it and then evict idle contacts beyond the limits. The
 * conversation identity merger calls back through the nested identity book when two ids prove to
 * be one peer. Screen queries overlay the current listing on copies and store nothing. Signals
 * fire in the middle of updates, so the order of the steps decides what their receivers find.
 */
#include "state/peer_directory.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <QString>

#include "branding/avatar_assets.h"
#include "discovery/tessary_discovery_service.h"
#include "storage/app_state_services.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "storage/state_changes.h"
#include "utils/clock.h"
#include "utils/source_address.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

// Reserved id with its own treatment: contactFor names it with the "history" text instead of the
// raw id, and platformForUnknownContact gives it a fixed platform instead of reading one from the
// id.
constexpr std::string_view kUnknownContactId = "unknown";

// Default names that earlier and current versions gave a user who never chose one (lower-case).
constexpr std::array<std::string_view, 13> kPlaceholderNames{
    "ferrow user",        "orvane user",   "pellix user",      "pellix 用户",
    "pellix 用戶",        "pellix-benutzer", "usuario de pellix", "utilisateur pellix",
    "pellix उपयोगकर्ता", "pellix ユーザー", "pellix 사용자",   "usuário pellix",
    "пользователь pellix"};

// The incoming text unless it is blank, else the existing one.
std::string unlessBlank(const std::string& incoming, const std::string& existing) {
    return isBlankText(incoming) ? existing : incoming;
}

// Newest lastSeen first.
void sortBySeen(std::vector<Contact>& contacts) {
    // The stable sort leaves contacts with equal lastSeen in the order they had, so a screen's
    // rows don't swap places between two refreshes.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const Contact& a, const Contact& b) { return a.lastSeen > b.lastSeen; });
}

// The listed peers' contacts merged into `contacts`, one per id.
template <class MakeContact>
void mergeListings(std::vector<Contact>& contacts, const std::vector<DiscoveredPeer>& peers,
                   MakeContact make) {
    // The search covers contacts added by this same loop, so a second listing of an id is merged
    // over the first one's result instead of adding a row.
    for (const DiscoveredPeer& peer : peers) {
        const auto existing = std::find_if(contacts.begin(), contacts.end(),
                                           [&](const Contact& contact) { return contact.id == peer.id; });
        if (existing != contacts.end()) {
            *existing = make(&*existing, peer);
        } else {
            // Null tells `make` that `contacts` has no entry for this id; discoverableContacts
            // then falls back to the stored contact.
            contacts.push_back(make(nullptr, peer));
        }
    }
}

} // namespace

PeerDirectory::PeerDirectory(AppStateServices& services, Conversations& conversations,
                             OrvaneDiscoveryService& discovery, ConversationIdentityMerger& merger,
                             TextLookup text, IdleContactLimits idleLimits)
    : m_services(services), m_conversations(conversations), m_discovery(discovery),
      m_text(orEnglishTexts(std::move(text))), m_merger(merger), m_idleLimits(idleLimits) {}

std::string PeerDirectory::textFor(std::string_view key) const {
    return m_text(key);
}

// ---- Lookups

const DiscoveredPeer* PeerDirectory::discoveredPeer(std::string_view id) const {
    // The pointer goes into m_discoveredPeers and is good only until that list is replaced,
    // filtered or cleared.
    const auto found = std::find_if(m_discoveredPeers.begin(), m_discoveredPeers.end(),
                                    [&](const DiscoveredPeer& peer) { return peer.id == id; });
    return found == m_discoveredPeers.end() ? nullptr : &*found;
}

// Looks among the records remembered from all listings, so a peer that has left the current list
// is still found here until it is forgotten, absorbed into another id or evicted.
const DiscoveredPeer* PeerDirectory::knownPeer(std::string_view id) const {
    const auto found = m_knownPeers.find(id);
    return found == m_knownPeers.end() ? nullptr : &found->second;
}

const Contact* PeerDirectory::storedContact(std::string_view id) const {
    const auto found =
        std::find_if(m_contacts.begin(), m_contacts.end(), [&](const Contact& contact) { return contact.id == id; });
    return found == m_contacts.end() ? nullptr : &*found;
}

// Reuses the const lookup; the cast is sound because this overload is only reachable on a
// non-const directory, whose contacts are themselves not const.
Contact* PeerDirectory::findContact(std::string_view id) {
    return const_cast<Contact*>(std::as_const(*this).storedContact(id));
}

// Replaces the whole record, without merging, and keeps one contact per id. Appending can
// reallocate m_contacts, so pointers from storedContact must not be used after this call.
void PeerDirectory::storeContact(Contact contact) {
    if (Contact* existing = findContact(contact.id)) {
        *existing = std::move(contact);
    } else {
        m_contacts.push_back(std::move(contact));
    }
}

// Bounds what is held for peers nobody is using: contacts that are neither linked, listed nor part
// of a conversation. Eviction runs until both the number of idle contacts and the total size of
// their pictures are within m_idleLimits. It announces nothing, and any Contact pointer held by
// the caller may dangle afterwards.
void PeerDirectory::pruneIdleContacts() {
    // Views into m_discoveredPeers avoid copying ids; they hold because that list doesn't change
    // during this function.
    std::unordered_set<std::string_view> listed;
    for (const DiscoveredPeer& peer : m_discoveredPeers) {
        listed.insert(peer.id);
    }
    // The idle contacts by the source they were heard from (sourceOfAddress; "" when none is known),
    // each group's oldest seen first. Not the address a contact claims: a listing may name anyone's.
    struct SourceGroup {
        std::vector<const Contact*> contacts;
        std::size_t next = 0; // contacts before it were evicted
        std::size_t pictureBytes = 0;
        std::size_t held() const { return contacts.size() - next; }
    };
    // An ordered map, so that groups of equal weight are visited in a fixed order and the first of
    // them gives way. The groups point into m_contacts, which therefore stays untouched until the
    // eviction loop has ended.
    std::map<std::string, SourceGroup, std::less<>> groups;
    std::size_t idleCount = 0;
    std::size_t pictureBytes = 0;
    for (const Contact& contact : m_contacts) {
        // The state comes from m_linkStates, not from the contact's own linkState, which may lag
        // behind it.
        const PeerLinkState state = m_linkStates.stateFor(contact.id);
        if (state == PeerLinkState::connected || state == PeerLinkState::connecting ||
            listed.contains(contact.id) || m_conversations.conversationIds().contains(contact.id)) {
            continue;
        }
        SourceGroup& group = groups[sourceOfAddress(contact.sourceAddress)];
        group.contacts.push_back(&contact);
        group.pictureBytes += contact.avatarImageBase64.size();
        ++idleCount;
        pictureBytes += contact.avatarImageBase64.size();
    }
    const auto overCount = [&] { return idleCount > m_idleLimits.maxContacts; };
    const auto overBytes = [&] { return pictureBytes > m_idleLimits.maxPictureBytes; };
    // The usual case ends here, before any sorting.
    if (!overCount() && !overBytes()) {
        return;
    }
    for (auto& [source, group] : groups) {
        // Oldest first lets `next` serve as the eviction cursor: advancing it drops the contact
        // seen longest ago without erasing from the vector.
        std::stable_sort(group.contacts.begin(), group.contacts.end(),
                         [](const Contact* a, const Contact* b) { return a->lastSeen < b->lastSeen; });
    }
    // What one address made us hold gives way first: the address holding most (in number, or in
    // picture bytes when those are past their bound) loses its contact seen longest ago.
    std::unordered_set<std::string> evicted;
    // With maxContacts 3, source A holding 3 idle contacts and B holding 2, the total is 5. A has
    // most and loses one (2 and 2, total 4); the tie goes to A as first in the map, which loses
    // another (1 and 2, total 3), and the loop stops unless the pictures are still past their
    // bound.
    while (overCount() || overBytes()) {
        // The count is brought within its bound first; weights switch to picture bytes only once
        // it is.
        const bool byBytes = !overCount();
        SourceGroup* most = nullptr;
        for (auto& [source, group] : groups) {
            const auto weight = [byBytes](const SourceGroup& g) { return byBytes ? g.pictureBytes : g.held(); };
            // Groups already emptied are passed over. While either bound is exceeded some idle
            // contact is still held, so `most` is set when the loop over the groups ends.
            if (group.held() > 0 && (most == nullptr || weight(group) > weight(*most))) {
                most = &group;
            }
        }
        // In the byte phase the oldest contact goes even if it has no picture; the totals then
        // stay as they are and the next round moves on to the next one.
        const Contact* contact = most->contacts[most->next++];
        // Copies the id, since the contact that owns it is erased before the loop below uses it.
        evicted.insert(contact->id);
        most->pictureBytes -= contact->avatarImageBase64.size();
        pictureBytes -= contact->avatarImageBase64.size();
        --idleCount;
    }
    std::erase_if(m_contacts, [&](const Contact& contact) { return evicted.contains(contact.id); });
    for (const std::string& id : evicted) {
        // The peer's other records go with its contact, so these tables don't grow past the limits
        // either. The trust flag stays, and applies again if the peer returns.
        m_knownPeers.erase(id);
        m_connectionNamedPeers.erase(id);
        m_linkStates.forget(id);
    }
}

// Tells "no decision stored" (nothing) apart from a stored false, so that callers can fall back to
// the flag of a contact record only in the first case.
std::optional<bool> PeerDirectory::trustFlag(std::string_view id) const {
    const auto found = m_trustedPeers.find(id);
    return found == m_trustedPeers.end() ? std::nullopt : std::optional<bool>(found->second);
}

// ---- Merge rules

bool PeerDirectory::isPlaceholderProfileName(std::string_view name) const {
    // A blank name counts as a placeholder too. The comparison ignores case and outer spaces, so "
    // Ferrow User " matches; the last check covers the default name in the language now in use.
    const QString lower = toQString(name).trimmed().toLower();
    if (lower.isEmpty()) {
        return true;
    }
    const std::string text = lower.toStdString();
    if (std::find(kPlaceholderNames.begin(), kPlaceholderNames.end(), text) != kPlaceholderNames.end()) {
        return true;
    }
    return lower == toQString(textFor("defaultUserName")).toLower();
}

bool PeerDirectory::shouldUseIncomingProfileName(std::string_view incoming, std::string_view current) const {
    // A default name may fill a blank or replace another default name, but it doesn't replace a
    // chosen one: "Ann" stays when "ferrow user" arrives, while "ferrow user" gives way to "Ann".
    if (incoming.empty()) {
        return false;
    }
    if (current.empty() || isPlaceholderProfileName(current)) {
        return true;
    }
    return !isPlaceholderProfileName(incoming);
}

std::string PeerDirectory::mergedProfileName(bool allowNameUpdate, const std::string& incoming,
                                             const std::string& current) const {
    // Trimming serves the decision only; the name returned keeps its spaces as received.
    return allowNameUpdate && shouldUseIncomingProfileName(trimmedText(incoming), trimmedText(current)) ? incoming
                                                                                               : current;
}

DiscoveredPeer PeerDirectory::mergePeerProfile(bool allowNameUpdate, const DiscoveredPeer* previous,
                                               const DiscoveredPeer& incoming) const {
    // Nothing is known yet, so the listing is taken as it stands, without the clearing of picture
    // data done below.
    if (previous == nullptr) {
        return incoming;
    }
    // Starting from the incoming record means that whatever has no rule below, such as address,
    // port and lastSeen, follows the newest listing.
    DiscoveredPeer merged = incoming;
    merged.name = mergedProfileName(allowNameUpdate, incoming.name, previous->name);
    merged.avatarAsset = unlessBlank(incoming.avatarAsset, previous->avatarAsset);
    merged.avatarImageHash = unlessBlank(incoming.avatarImageHash, previous->avatarImageHash);
    merged.deviceName = unlessBlank(incoming.deviceName, previous->deviceName);
    // Once a listing has said that the peer has a picture, the record goes on saying so.
    // handleDiscoveredPeers relies on this to keep a stored picture when a later listing doesn't
    // mention one.
    merged.hasAvatarImageBase64 = incoming.hasAvatarImageBase64 || previous->hasAvatarImageBase64;
    merged.avatarImageBase64.clear();
    return merged;
}

Contact PeerDirectory::mergeContact(const Contact* existing, const Contact& incoming, bool allowEmptyAvatarImage,
                                    bool allowNameUpdate) const {
    if (existing == nullptr) {
        return incoming;
    }
    // Link state, online and trust flags, platform and lastSeen have no rule below and come from
    // the incoming contact, so callers must fill them in properly.
    Contact merged = incoming;
    merged.name = mergedProfileName(allowNameUpdate, incoming.name, existing->name);
    merged.avatarAsset = unlessBlank(incoming.avatarAsset, existing->avatarAsset);
    merged.deviceName = unlessBlank(incoming.deviceName, existing->deviceName);
    merged.signature = unlessBlank(incoming.signature, existing->signature);
    // A blank picture can mean "removed" or "not told"; `allowEmptyAvatarImage` says which. Only
    // when it is true does a blank one erase the stored picture.
    if (isBlankText(incoming.avatarImageBase64) && !allowEmptyAvatarImage) {
        merged.avatarImageBase64 = existing->avatarImageBase64;
    }
    if (!incoming.ipAddress) {
        merged.ipAddress = existing->ipAddress;
    }
    if (incoming.sourceAddress.empty()) {
        merged.sourceAddress = existing->sourceAddress;
    }
    return merged;
}

std::string PeerDirectory::discoveryPeersSignature(const std::vector<DiscoveredPeer>& peers) {
    // Holds just the fields whose change is worth an announcement. A new lastSeen or device name
    // alone leaves the signature equal, so repeated listings of unchanged peers don't refresh the
    // screens.
    std::vector<std::string> parts;
    parts.reserve(peers.size());
    for (const DiscoveredPeer& peer : peers) {
        parts.push_back(peer.id + "|" + peer.stableDeviceId + "|" + peer.name + "|" + peer.address + "|" +
                        std::to_string(peer.port) + "|" + peer.avatarImageHash + "|" +
                        (peer.hasAvatarImageBase64 ? "true" : "false"));
    }
    // Code-unit order of UTF-16 and byte order of UTF-8 differ only beyond the basic plane; either
    // order serves a signature, which is only compared for equality.
    std::sort(parts.begin(), parts.end());
    std::string signature;
    for (const std::string& part : parts) {
        if (!signature.empty()) {
            signature += ";";
        }
        signature += part;
    }
    return signature;
}

DevicePlatform PeerDirectory::platformForUnknownContact(std::string_view id) {
    return id == kUnknownContactId ? DevicePlatform::macos : platformFromPeerId(id);
}

Contact PeerDirectory::peerToContact(const DiscoveredPeer& peer) const {
    // The picture is left empty, which is why merges of a listing have to say whether an empty one
    // may clear the stored picture.
    Contact contact;
    contact.id = peer.id;
    contact.name = peer.name;
    contact.deviceName = peer.deviceName;
    contact.platform = peer.platform;
    contact.avatarAsset = AvatarAssets::normalize(peer.avatarAsset, peer.platform);
    contact.signature = peer.address + ":" + std::to_string(peer.port);
    contact.linkState = m_linkStates.stateFor(peer.id);
    // Being listed is enough to count as online: a listed peer with no link is shown online, and
    // only a failed link says otherwise. mergeContactFromEvent is stricter and treats a
    // disconnected peer as offline.
    contact.isOnline = contact.linkState != PeerLinkState::failed;
    contact.isTrusted = isTrusted(peer.id);
    contact.lastSeen = peer.lastSeen;
    contact.ipAddress = peer.address;
    contact.sourceAddress = peer.sourceAddress;
    return contact;
}

// ---- Discovery intake

void PeerDirectory::handleDiscoveredPeers(const std::vector<DiscoveredPeer>& peers) {
    // The old ids and signature are taken first, because m_discoveredPeers is replaced further
    // down and the differences are worked out against them.
    std::vector<std::string> previousIds;
    for (const DiscoveredPeer& peer : m_discoveredPeers) {
        previousIds.push_back(peer.id);
    }
    const std::string previousSignature = discoveryPeersSignature(m_discoveredPeers);
    // Collected before the loop, so the merger sees every id of the new list, including those of
    // peers not yet processed, when it looks for an older id of the same peer.
    std::unordered_set<std::string> listedIds;
    for (const DiscoveredPeer& peer : peers) {
        listedIds.insert(peer.id);
    }

    bool identitiesChanged = false;
    bool stableIdsChanged = false;
    std::vector<DiscoveredPeer> merged;
    merged.reserve(peers.size());
    for (const DiscoveredPeer& peer : peers) {
        // An older identity is folded in before this peer's records are looked up, so that the
        // merges below start from what was known under the older id.
        if (const auto older = m_merger.legacyConversationIdForDiscoveredPeer(m_identityBook, peer, listedIds)) {
            // The call stands left of `||` on purpose: the other way round, a flag already true
            // would skip the merge.
            identitiesChanged = m_merger.mergeConversationIdentity(m_identityBook, *older, peer.id) || identitiesChanged;
        }
        // A name the peer gave over its own connection outranks the one in a listing, so listings
        // may not rename such a peer.
        const bool connectionNamed = isConnectionNamed(peer.id);
        DiscoveredPeer record = mergePeerProfile(!connectionNamed, knownPeer(peer.id), peer);
        const std::string stableId = trimmedText(record.stableDeviceId);
        // Recording only a changed id keeps conversationIdentitiesChanged and the announcement
        // from firing on every listing.
        if (!stableId.empty() && m_merger.stableDeviceIdFor(peer.id) != stableId) {
            m_merger.recordStableDeviceId(peer.id, stableId, peer.sourceAddress);
            stableIdsChanged = true;
        }
        merged.push_back(record);
        // Stored before peerListed is emitted, so a receiver that asks for the known peer gets the
        // merged record. The contact follows only after the signal.
        m_knownPeers.insert_or_assign(peer.id, record);
        Q_EMIT peerListed(record);
        // A listing carries no picture, so the third argument decides its fate: the stored one is
        // cleared only when the merged record has never been said to have one.
        storeContact(mergeContact(storedContact(peer.id), peerToContact(record), !record.hasAvatarImageBase64,
                                  !connectionNamed));
    }

    const std::unordered_set<std::string> previous(previousIds.begin(), previousIds.end());
    std::unordered_set<std::string> seen;
    for (const DiscoveredPeer& peer : peers) {
        // `seen` limits the signal to one per id when the list repeats an id. Receivers still find
        // the previous list in discoveredPeer, but knownPeer already has the new record.
        if (!previous.contains(peer.id) && seen.insert(peer.id).second) {
            Q_EMIT peerNewlyListed(peer.id);
        }
    }
    std::vector<std::string> dropped;
    for (const std::string& id : previousIds) {
        if (listedIds.contains(id)) {
            continue;
        }
        dropped.push_back(id);
        // A peer can drop out of discovery while its link is still up; such a conversation is not
        // reported as dropped.
        if (m_conversations.conversationIds().contains(id) &&
            m_linkStates.stateFor(id) != PeerLinkState::connected) {
            Q_EMIT conversationPeerDropped(id);
        }
    }

    identitiesChanged = m_merger.mergeDuplicateConversationIdentities(m_identityBook) || identitiesChanged;
    // The contacts were stored from the full list; only the list of peers is reduced to one per
    // stable identity.
    m_discoveredPeers = m_merger.dedupePeersByStableIdentity(m_identityBook, merged);
    // After the list is replaced, so a peer that left it no longer counts as listed (online).
    for (const std::string& id : dropped) {
        Q_EMIT peerLeftList(id);
    }
    // One signal for the whole list, however many identities or stable ids changed.
    if (identitiesChanged || stableIdsChanged) {
        Q_EMIT conversationIdentitiesChanged();
    }
    Q_EMIT discoveryListHandled();
    // Only now: a peer of this list counts as listed (kept) once the list has replaced the previous one.
    pruneIdleContacts();
    // Compares the deduplicated new list with the previous one, so a list that only arrives in
    // another order stays silent.
    if (identitiesChanged || stableIdsChanged || discoveryPeersSignature(m_discoveredPeers) != previousSignature) {
        m_services.changes.announce();
    }
}

void PeerDirectory::handlePermissionDenied() {
    // Only the first denial is announced; turning scanning on resets the flag, so a denial after
    // that is reported again.
    if (m_localNetworkPermissionDenied) {
        return;
    }
    m_localNetworkPermissionDenied = true;
    m_services.changes.announce();
}

// ---- Link events

void PeerDirectory::mergeContactFromEvent(const PeerLinkEvent& event, const std::string& heardFrom) {
    // Events that say nothing about the profile, such as a plain change of link state, leave the
    // contact as it is; setContactLinkState is the way to record those.
    if (!event.name && !event.avatarAsset && !event.avatarImageBase64 && !event.deviceName && !event.platform &&
        !event.port) {
        return;
    }
    const std::string& id = event.peerId;
    if (event.name && !isBlankText(*event.name)) {
        // From now on listings can't rename this peer, because handleDiscoveredPeers and
        // withListing check this set.
        m_connectionNamedPeers.insert(id);
    }
    if (event.stableDeviceId && !isBlankText(*event.stableDeviceId)) {
        m_merger.recordStableDeviceId(id, trimmedText(*event.stableDeviceId), heardFrom);
    }
    // Both pointers go into containers of this object and are read down to the storeContact call,
    // so nothing in between may change m_contacts or m_discoveredPeers.
    const Contact* existing = storedContact(id);
    const DiscoveredPeer* listed = discoveredPeer(id);

    Contact contact;
    contact.id = id;
    contact.platform = event.platform       ? *event.platform
                       : existing != nullptr ? existing->platform
                                             : platformFromPeerId(id);
    contact.avatarAsset = AvatarAssets::normalize(
        event.avatarAsset ? *event.avatarAsset : (existing != nullptr ? existing->avatarAsset : std::string()),
        contact.platform);
    // The address comes from the stored contact or the listing, not from `heardFrom`, which is
    // kept apart in sourceAddress.
    if (existing != nullptr && existing->ipAddress) {
        contact.ipAddress = existing->ipAddress;
    } else if (listed != nullptr) {
        contact.ipAddress = listed->address;
    }
    // With a known address "host" and port 4000 this gives "host:4000"; with no address it gives
    // ":4000".
    if (event.port) {
        contact.signature = contact.ipAddress.value_or("") + ":" + std::to_string(*event.port);
    } else if (existing != nullptr) {
        contact.signature = existing->signature;
    }
    if (event.name && !isBlankText(*event.name)) {
        contact.name = trimmedText(*event.name);
    } else {
        // A new peer that gave no name is shown by its id until a name arrives.
        contact.name = existing != nullptr ? existing->name : id;
    }
    // avatarImageProvided separates "the picture is now empty" from "no picture in this event".
    // The same flag goes to mergeContact below, which would otherwise put the old picture back.
    if (event.avatarImageProvided) {
        contact.avatarImageBase64 = trimmedText(event.avatarImageBase64.value_or(""));
    } else if (existing != nullptr) {
        contact.avatarImageBase64 = existing->avatarImageBase64;
    }
    if (event.deviceName && !isBlankText(*event.deviceName)) {
        contact.deviceName = trimmedText(*event.deviceName);
    } else {
        contact.deviceName = existing != nullptr ? existing->deviceName : std::string("Vantrel Device");
    }
    contact.isOnline = event.state != PeerLinkState::disconnected && event.state != PeerLinkState::failed;
    contact.linkState = event.state;
    // A stored decision, even a false one, wins over the flag in the contact record.
    contact.isTrusted = trustFlag(id).value_or(existing != nullptr && existing->isTrusted);
    contact.lastSeen = m_services.clock.now();
    contact.sourceAddress = heardFrom;
    // `true` allows the rename, yet mergeContact still keeps a chosen name when the event brings
    // only a placeholder.
    storeContact(mergeContact(existing, contact, event.avatarImageProvided, true));
    pruneIdleContacts();
}

// ---- Changes from the connection manager and the identity merger

void PeerDirectory::setContactLinkState(const std::string& id, PeerLinkState state, bool isOnline) {
    Contact* contact = findContact(id);
    if (contact == nullptr) {
        return;
    }
    // Compared before the record is overwritten on the next line. The pruning after it may erase
    // this very contact, so `contact` must not be used past that point.
    const bool stateChanged = contact->linkState != state;
    *contact = contact->copyWith(state, isOnline, isOnline ? m_services.clock.now() : contact->lastSeen);
    // A peer whose link ended may have left the last group that keeps its contact.
    if (stateChanged) {
        pruneIdleContacts();
    }
}

void PeerDirectory::markContactConnected(const std::string& id) {
    setContactLinkState(id, PeerLinkState::connected, true);
}

void PeerDirectory::forgetPeer(const std::string& id) {
    // Contact, trust flag and link state stay. `id` is read again after the first erase, so it
    // must not refer to a string inside the records being erased; the same holds for removePeer.
    m_knownPeers.erase(id);
    std::erase_if(m_discoveredPeers, [&](const DiscoveredPeer& peer) { return peer.id == id; });
}

void PeerDirectory::stopScanningAfterStartFailure() {
    // Only resets the flag: unlike setScanning(false) it neither calls the discovery service,
    // clears the list nor announces the change.
    m_scanning = false;
}

bool PeerDirectory::absorbPeerIdentity(const std::string& source, const std::string& target) {
    // A trusted target stays trusted. Otherwise it takes over the source's flag, or false when the
    // source has none, so trust given under the old id carries over.
    if (!isTrusted(target)) {
        const auto sourceFlag = m_trustedPeers.find(source);
        // Read before the entry is erased, since erasing invalidates the iterator.
        const bool flag = sourceFlag != m_trustedPeers.end() && sourceFlag->second;
        if (sourceFlag != m_trustedPeers.end()) {
            m_trustedPeers.erase(sourceFlag);
        }
        m_trustedPeers.insert_or_assign(target, flag);
    }
    m_connectionNamedPeers.erase(source);
    bool moved = false;
    const auto sourceContact =
        std::find_if(m_contacts.begin(), m_contacts.end(), [&](const Contact& contact) { return contact.id == source; });
    if (sourceContact != m_contacts.end()) {
        // Moved out and erased before the target is looked up, because erasing shifts the elements
        // of m_contacts and would leave a pointer to the target's contact on the wrong one.
        Contact incoming = std::move(*sourceContact);
        m_contacts.erase(sourceContact);
        incoming.id = target;
        // The source counts as the incoming side, so its non-blank fields win over the target's,
        // within the name rule.
        storeContact(mergeContact(storedContact(target), incoming));
        moved = true;
    }
    m_knownPeers.erase(source);
    m_linkStates.forget(source);
    // Emitted once the source's contact, peer record and link state are gone, so receivers see the
    // finished move.
    Q_EMIT peerIdentityAbsorbed(source);
    // Tells only whether a contact moved; a move of the trust flag alone gives false.
    return moved;
}

PeerLinkState PeerDirectory::IdentityBook::linkStateOf(const std::string& peerId) const {
    return m_directory.linkStates().stateFor(peerId);
}

const std::vector<DiscoveredPeer>& PeerDirectory::IdentityBook::discoveredPeers() const {
    return m_directory.discoveredPeers();
}

std::optional<DiscoveredPeer> PeerDirectory::IdentityBook::knownPeer(const std::string& peerId) const {
    // Returns a copy, so the merger can go on using it after movePeerIdentity has erased the
    // original; storedContact below does the same.
    const DiscoveredPeer* peer = m_directory.knownPeer(peerId);
    return peer ? std::optional<DiscoveredPeer>(*peer) : std::nullopt;
}

std::optional<Contact> PeerDirectory::IdentityBook::storedContact(const std::string& peerId) const {
    const Contact* contact = m_directory.storedContact(peerId);
    return contact ? std::optional<Contact>(*contact) : std::nullopt;
}

bool PeerDirectory::IdentityBook::movePeerIdentity(const std::string& source, const std::string& target) {
    return m_directory.absorbPeerIdentity(source, target);
}

void PeerDirectory::removePeer(const std::string& id) {
    std::erase_if(m_contacts, [&](const Contact& contact) { return contact.id == id; });
    m_connectionNamedPeers.erase(id);
    m_trustedPeers.erase(id);
    forgetPeer(id);
}

// ---- Screens

void PeerDirectory::setScanning(bool value) {
    // Setting the same value again does nothing, so the discovery service and the signal see real
    // changes only.
    if (value == m_scanning) {
        return;
    }
    m_scanning = value;
    m_discovery.setActiveScanning(value);
    if (value) {
        m_localNetworkPermissionDenied = false;
        Q_EMIT scanningTurnedOn();
    } else {
        // Contacts and known peers stay, and no peerLeftList is sent. As the list is now empty,
        // the next one reports each of its peers as newly listed.
        m_discoveredPeers.clear();
    }
    m_services.changes.announce();
}

void PeerDirectory::toggleTrust(const std::string& id) {
    // Works for ids without a contact too, as the decision is kept apart from the contact records.
    m_trustedPeers.insert_or_assign(id, !isTrusted(id));
    m_services.changes.announce();
}

std::vector<DiscoveredPeer> PeerDirectory::availablePeers() {
    // Deduplicated again on each read, because link events can record stable ids after the list
    // was stored and so reveal two entries as one peer.
    return m_merger.dedupePeersByStableIdentity(m_identityBook, m_discoveredPeers);
}

Contact PeerDirectory::withListing(const Contact* stored, const DiscoveredPeer& peer) const {
    // Pictures are never cleared here: a listing carries none.
    return stored != nullptr ? mergeContact(stored, peerToContact(peer), false, !isConnectionNamed(peer.id))
                             : peerToContact(peer);
}

std::vector<Contact> PeerDirectory::sortedContacts() {
    // Works on a copy: the listings are laid over it for display and m_contacts stays as it was.
    std::vector<Contact> contacts = m_contacts;
    mergeListings(contacts, availablePeers(), [this](const Contact* existing, const DiscoveredPeer& peer) {
        return withListing(existing, peer);
    });
    sortBySeen(contacts);
    return contacts;
}

std::optional<Contact> PeerDirectory::shownContact(const std::string& id) {
    std::optional<Contact> contact;
    if (const Contact* stored = storedContact(id)) {
        contact = *stored;
    }
    // Uses the deduplicated list, so an id folded into another entry there gets no overlay and
    // shows its stored contact, if it has one.
    for (const DiscoveredPeer& peer : availablePeers()) {
        if (peer.id == id) {
            contact = withListing(contact ? &*contact : nullptr, peer);
        }
    }
    return contact;
}

Contact PeerDirectory::contactFor(const std::string& id) {
    // Only ids that neither a stored contact nor a listing knows reach the placeholder.
    if (std::optional<Contact> contact = shownContact(id)) {
        // A stored record keeps the flag it was merged with; the trust map holds the current one.
        contact->isTrusted = trustFlag(id).value_or(contact->isTrusted);
        // The conversation header shows what was said last, not where the peer was last heard.
        if (const auto lastMessage = m_conversations.lastMessageFor(id)) {
            contact->signature = m_conversations.lastMessagePreview(lastMessage);
            contact->lastSeen = lastMessage->timestamp;
        }
        return std::move(*contact);
    }
    // No message is a valid case here: the preview is made from the empty result and lastSeen
    // falls back to the current time.
    const auto lastMessage = m_conversations.lastMessageFor(id);
    Contact placeholder;
    placeholder.id = id;
    placeholder.name = id == kUnknownContactId ? textFor("history") : id;
    placeholder.platform = platformForUnknownContact(id);
    placeholder.avatarAsset = AvatarAssets::fallbackForPlatform(placeholder.platform);
    placeholder.deviceName = textFor("history");
    placeholder.signature = m_conversations.lastMessagePreview(lastMessage);
    placeholder.isOnline = false;
    placeholder.linkState = PeerLinkState::disconnected;
    placeholder.isTrusted = isTrusted(id);
    placeholder.lastSeen = lastMessage ? lastMessage->timestamp : m_services.clock.now();
    return placeholder;
}

std::vector<Contact> PeerDirectory::conversationContacts() {
    std::vector<Contact> contacts;
    // Keeps the order in which the conversations are listed instead of sorting by lastSeen. Each
    // id deduplicates the listing again through contactFor, so the cost grows with ids times
    // listed peers.
    for (const std::string& id : m_conversations.listedContactIds()) {
        contacts.push_back(contactFor(id));
    }
    return contacts;
}

std::vector<Contact> PeerDirectory::discoverableContacts() {
    // The flag is checked instead of relying on an empty list, since stopScanningAfterStartFailure
    // turns it off without clearing the peers.
    if (!m_scanning) {
        return {};
    }
    // Only the listed peers' contacts are made: the stored ones of everyone else are not copied.
    std::vector<Contact> contacts;
    mergeListings(contacts, availablePeers(), [this](const Contact* existing, const DiscoveredPeer& peer) {
        // The result starts out empty, so the first listing of an id is merged over the stored
        // contact and a repeated one over the row already made.
        return withListing(existing != nullptr ? existing : storedContact(peer.id), peer);
    });
    sortBySeen(contacts);
    return contacts;
}

} // namespace vantrel
