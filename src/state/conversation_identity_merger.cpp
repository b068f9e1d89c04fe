/*
 * Folds conversations that one device gathered under several peer ids into a single id. Devices
 * are recognised by the stable device id they report or, for iOS, by two different id forms at one
 * address; a newly found peer can also be matched to an older conversation by address or names.
 * Link events, peer lists and the full pass over all conversations all end in
 * mergeConversationIdentity, which moves messages, previews, the stable id and the book's record
 * together. m_stableDeviceIds and m_entries hold the same keys and change only through
 * storeStableDeviceId and takeStableDeviceId, which also keep the limits on how many ids are held.
 */
#include "state/conversation_identity_merger.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "storage/media_previews.h"
#include "utils/source_address.h"
#include "utils/source_holding_most.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

// Trimmed and lower-cased, for comparing names people typed.
std::string foldedName(const std::string& text) {
    return lowerCaseText(trimmedText(text));
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

ConversationIdentityMerger::ConversationIdentityMerger(Conversations& conversations, StableDeviceIdLimits limits)
    : m_conversations(conversations), m_limits(limits) {
    // The total is fixed first because it is the upper bound of the clamp below, which must not be
    // under 1. Limits of 0 in total and 5 per source become 1 and 1.
    m_limits.maxStableDeviceIds = std::max<std::size_t>(m_limits.maxStableDeviceIds, 1);
    m_limits.maxPerSource = std::clamp<std::size_t>(m_limits.maxPerSource, 1, m_limits.maxStableDeviceIds);
}

ConversationIdentityMerger::ConversationIdentityMerger(Conversations& conversations, MediaPreviews& previews,
                                                       StableDeviceIdLimits limits)
    : ConversationIdentityMerger(conversations, limits) {
    // Held as a pointer because previews are optional: without them a merge moves the messages
    // alone. The object must outlive the merger.
    m_previews = &previews;
}

// An empty string stands for no record. Callers must test for it before comparing, or peers
// without a stable id would look like one device.
std::string ConversationIdentityMerger::stableDeviceIdFor(const std::string& peerId) const {
    const std::string* value = m_stableDeviceIds.find(peerId);
    return value ? *value : std::string();
}

bool ConversationIdentityMerger::recordStableDeviceId(const std::string& peerId, const std::string& stableDeviceId,
                                                      const std::string& source) {
    const std::string value = trimmedText(stableDeviceId);
    if (value.empty()) {
        return false;
    }
    const std::string* stored = m_stableDeviceIds.find(peerId);
    const bool changed = !stored || *stored != value;
    // Stored even when the value is the same: this renews lastSeen, which protects a peer heard
    // from often against eviction, and can charge the entry to a new address.
    storeStableDeviceId(peerId, value, sourceOfAddress(source));
    return changed;
}

bool ConversationIdentityMerger::forgetStableDeviceId(const std::string& peerId) {
    return takeStableDeviceId(peerId).has_value();
}

void ConversationIdentityMerger::storeStableDeviceId(const std::string& peerId, std::string stableDeviceId,
                                                     const std::string& source) {
    const auto entry = m_entries.find(peerId);
    const bool newPeer = entry == m_entries.end();
    // Only an address moves an entry: an unknown sender or the store says nothing about who holds it.
    const bool moves = !newPeer && entry->second.source != source && !source.empty() && source != kStoredSource;
    // Room is made before the entry is written, so the limits still hold afterwards. An entry
    // about to move is still filed under its old source here and cannot be the one evicted.
    if (newPeer || moves) {
        makeRoomFor(source, newPeer);
    }
    m_stableDeviceIds.set(peerId, std::move(stableDeviceId));
    StableIdEntry& stored = m_entries[peerId];
    if (newPeer || moves) {
        stored.source = source;
    }
    // A running count serves as the clock: the higher number was seen more recently.
    stored.lastSeen = ++m_sightings;
}

// Removes the id from both maps, which must keep the same keys. Returns nothing when the peer had
// no stable id.
std::optional<std::string> ConversationIdentityMerger::takeStableDeviceId(const std::string& peerId) {
    m_entries.erase(peerId);
    return m_stableDeviceIds.take(peerId);
}

// A source at its own limit pays with one of its own entries: with a limit of 3, its fourth id
// pushes out one of its three and leaves other sources alone. Stored entries have no such limit,
// while an empty source is counted like any other. Only a new peer can meet the total limit, as a
// move does not add an entry, and then the source named by sourceHoldingMost loses one.
void ConversationIdentityMerger::makeRoomFor(const std::string& source, bool newPeer) {
    if (source != kStoredSource && countFrom(source) >= m_limits.maxPerSource) {
        evictLeastKeptOf(source);
    } else if (newPeer && m_stableDeviceIds.size() >= m_limits.maxStableDeviceIds) {
        evictLeastKeptOf(sourceHoldingMost(
            m_entries, [](const auto& entry) -> std::string_view { return entry.second.source; }));
    }
}

// Evicts the source's longest unseen entry, but prefers one without a conversation or messages.
// With lastSeen 3 for a peer with messages and 5 and 9 for peers without, 5 goes; only if all had
// conversations would 3 go. A source without entries loses nothing.
void ConversationIdentityMerger::evictLeastKeptOf(const std::string& source) {
    const auto hasConversation = [this](const std::string& peerId) {
        return m_conversations.conversationIds().contains(peerId) || messageCount(peerId) > 0;
    };
    std::optional<std::string> withoutConversation;
    std::optional<std::string> any;
    // An empty candidate counts as later than anything, so the first entry looked at is taken.
    const auto seenBefore = [this](const std::string& a, const std::optional<std::string>& b) {
        return !b || m_entries.at(a).lastSeen < m_entries.at(*b).lastSeen;
    };
    for (const auto& [peerId, entry] : m_entries) {
        if (entry.source != source) {
            continue;
        }
        if (seenBefore(peerId, any)) {
            any = peerId;
        }
        if (!hasConversation(peerId) && seenBefore(peerId, withoutConversation)) {
            withoutConversation = peerId;
        }
    }
    if (const std::optional<std::string>& evicted = withoutConversation ? withoutConversation : any) {
        // The id is a copy and not the map's key, so it stays valid while the entry is erased.
        takeStableDeviceId(*evicted);
    }
}

std::size_t ConversationIdentityMerger::countFrom(const std::string& source) const {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [&source](const auto& entry) { return entry.second.source == source; }));
}

// Compared in lower case, so "TS-iOS-ab12" counts as well.
bool ConversationIdentityMerger::isLegacyIosPeerId(const std::string& id) {
    const std::string lower = lowerCaseText(id);
    return lower == "ts-ios-simulator" || lower.starts_with("ts-ios-");
}

// Any other non-blank id that reads as iOS. Excluding the first form keeps the two apart, which
// areOtherIosForms relies on.
bool ConversationIdentityMerger::isBonjourStyleIosPeerId(const std::string& id) const {
    return !trimmedText(id).empty() && !isLegacyIosPeerId(id) &&
           platformFromPeerId(id) == DevicePlatform::ios;
}

bool ConversationIdentityMerger::isIosAliasForm(const std::string& id) const {
    return isLegacyIosPeerId(id) || isBonjourStyleIosPeerId(id);
}

// True only for one id of each form, so two ids of the same form at one address are never joined
// on the address alone.
bool ConversationIdentityMerger::areOtherIosForms(const std::string& a, const std::string& b) const {
    return (isLegacyIosPeerId(a) && isBonjourStyleIosPeerId(b)) ||
           (isBonjourStyleIosPeerId(a) && isLegacyIosPeerId(b));
}

// Takes the contact's address, or the known record's if the contact has none, and last the
// contact's signature. A contact address that is present but blank does not lead to the known
// record; it goes straight on to the signature.
std::optional<std::string> ConversationIdentityMerger::contactIpAddress(const PeerIdentityBook& book,
                                                                        const std::string& id) const {
    const std::optional<Contact> contact = book.storedContact(id);
    std::optional<std::string> address = contact ? contact->ipAddress : std::nullopt;
    if (!address) {
        if (const std::optional<DiscoveredPeer> known = book.knownPeer(id)) {
            address = known->address;
        }
    }
    if (address && !trimmedText(*address).empty()) {
        return trimmedText(*address);
    }
    if (contact) {
        // Uses the part before the first colon: "host:rest" gives "host", while a signature
        // without a colon, or with nothing before it, gives no address.
        if (const std::size_t colon = contact->signature.find(':'); colon != std::string::npos) {
            std::string beforeColon = trimmedText(contact->signature.substr(0, colon));
            if (!beforeColon.empty()) {
                return beforeColon;
            }
        }
    }
    return std::nullopt;
}

// An id without either record yields nullopt, which equals no peer's platform, so such a
// conversation is never a candidate in legacyConversationIdForDiscoveredPeer.
std::optional<DevicePlatform> ConversationIdentityMerger::platformOfConversation(const PeerIdentityBook& book,
                                                                                const std::string& id) const {
    if (const std::optional<DiscoveredPeer> known = book.knownPeer(id)) {
        return known->platform;
    }
    if (const std::optional<Contact> contact = book.storedContact(id)) {
        return contact->platform;
    }
    return std::nullopt;
}

std::size_t ConversationIdentityMerger::messageCount(const std::string& id) const {
    const auto* list = m_conversations.messagesByContact().find(id);
    return list ? list->size() : 0;
}

// Chooses the id that survives a merge: the first connected one, else the first listed one, else
// the one with most messages, then the latest activity. Of two offline, unlisted ids with 4 and 9
// messages the second wins; at 9 each the later activity decides.
std::string ConversationIdentityMerger::pickCanonicalContactId(const PeerIdentityBook& book,
                                                               const std::vector<std::string>& ids) const {
    // The list must not be empty, because front() below has no element to return then.
    Q_ASSERT(!ids.empty());
    for (const std::string& id : ids) {
        if (book.linkStateOf(id) == PeerLinkState::connected) {
            return id;
        }
    }
    const std::vector<DiscoveredPeer>& listed = book.discoveredPeers();
    for (const std::string& id : ids) {
        if (std::any_of(listed.begin(), listed.end(), [&id](const DiscoveredPeer& peer) { return peer.id == id; })) {
            return id;
        }
    }
    const auto activityTime = [this, &book](const std::string& id) {
        if (const std::optional<DiscoveredPeer> known = book.knownPeer(id)) {
            return known->lastSeen;
        }
        if (const DateTime* createdAt = m_conversations.conversationCreatedAt().find(id)) {
            return *createdAt;
        }
        // An id with no recorded time sorts behind every dated one.
        return DateTime::fromMicrosecondsSinceEpoch(0);
    };
    std::vector<std::string> ranked = ids;
    // The sort is stable, so ids equal in both respects keep the caller's order and the first one
    // given wins.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const std::string& a, const std::string& b) {
        const std::size_t countA = messageCount(a);
        const std::size_t countB = messageCount(b);
        if (countA != countB) {
            return countA > countB;
        }
        return activityTime(a) > activityTime(b);
    });
    return ranked.front();
}

// Absorbs `source` into `target` and returns whether anything moved. The direction matters: the
// source id gives up its messages, stable id and book record, so callers choose the survivor
// beforehand.
bool ConversationIdentityMerger::mergeConversationIdentity(PeerIdentityBook& book, const std::string& source,
                                                           const std::string& target) {
    if (source == target) {
        return false;
    }
    // Copied before the move, because afterwards the messages are no longer found under the source
    // id. Without previews the copy is spared.
    const std::vector<TransferMessage> moving =
        m_previews ? m_conversations.messagesFor(source) : std::vector<TransferMessage>{};
    bool changed = m_conversations.moveConversation(source, target);
    for (const TransferMessage& message : moving) {
        m_previews->movePreviews(message, target);
    }
    // Read before takeStableDeviceId erases the entry, so that the id stays charged to the address
    // it came from.
    const auto charged = m_entries.find(source);
    const std::string chargedTo = charged != m_entries.end() ? charged->second.source : std::string();
    if (std::optional<std::string> stableId = takeStableDeviceId(source); stableId && !stableId->empty()) {
        // Replaces a stable id the target may already have. As the source's entry is gone by now,
        // storing this one does not raise the total or push another peer out.
        storeStableDeviceId(target, std::move(*stableId), chargedTo);
        changed = true;
    }
    if (book.movePeerIdentity(source, target)) {
        changed = true;
    }
    return changed;
}

// Merges two ids in whichever direction pickCanonicalContactId decides and returns the survivor.
// `changed` is only ever set to true, so one flag can collect the result of many pairs. Two equal
// ids change nothing.
std::string ConversationIdentityMerger::mergePair(PeerIdentityBook& book, const std::string& first,
                                                  const std::string& second, bool& changed) {
    const std::string canonical = pickCanonicalContactId(book, {first, second});
    const std::string& other = canonical == first ? second : first;
    if (other != canonical && mergeConversationIdentity(book, other, canonical)) {
        changed = true;
    }
    return canonical;
}

bool ConversationIdentityMerger::mergeDuplicateConversationIdentities(PeerIdentityBook& book) {
    OrderedMap<std::vector<std::string>> groups;
    // Ids without a stable id stay out, or they would all land in one group and be merged as a
    // single device.
    const auto addToGroup = [&](const std::string& stableId, const std::string& id) {
        if (stableId.empty() || !m_conversations.isValidConversationId(id)) {
            return;
        }
        std::vector<std::string>& group = groups[stableId];
        if (!contains(group, id)) {
            group.push_back(id);
        }
    };
    // Conversation ids are added first, then ids with messages, then listed peers. This order
    // settles ties in pickCanonicalContactId in favour of existing conversations.
    for (const std::string& id : m_conversations.conversationIds().values()) {
        addToGroup(trimmedText(stableDeviceIdFor(id)), id);
    }
    for (const auto& entry : m_conversations.messagesByContact()) {
        addToGroup(trimmedText(stableDeviceIdFor(entry.first)), entry.first);
    }
    for (const DiscoveredPeer& peer : book.discoveredPeers()) {
        addToGroup(trimmedText(peer.stableDeviceId), peer.id);
    }

    bool changed = false;
    // Merging starts only when the groups are complete, since it changes the very collections they
    // are gathered from.
    for (const auto& [stableId, ids] : groups) {
        if (ids.size() < 2) {
            continue;
        }
        const std::string canonical = pickCanonicalContactId(book, ids);
        for (const std::string& id : ids) {
            if (id != canonical && mergeConversationIdentity(book, id, canonical)) {
                changed = true;
            }
        }
    }
    // Catches iOS pairs that share an address but no stable id, after the groups have been merged.
    for (const std::string& id : m_conversations.conversationIds().values()) {
        if (mergeLegacyIosAliasByIp(book, id)) {
            changed = true;
        }
    }
    return changed;
}

// Does nothing unless the id is an iOS one with a known address. The survivor is picked by
// mergePair, so the id passed in may itself be the one absorbed.
bool ConversationIdentityMerger::mergeLegacyIosAliasByIp(PeerIdentityBook& book, const std::string& id) {
    const std::optional<std::string> address = contactIpAddress(book, id);
    if (!address || address->empty() || platformFromPeerId(id) != DevicePlatform::ios ||
        !isIosAliasForm(id)) {
        return false;
    }
    bool changed = false;
    for (const std::string& other : m_conversations.conversationIds().values()) {
        if (other != id && areOtherIosForms(id, other) && contactIpAddress(book, other) == address) {
            mergePair(book, other, id, changed);
        }
    }
    return changed;
}

// Looks for an older conversation of a newly found peer, from the strongest evidence to the
// weakest: same stable id, the other iOS form at the same address, an unlisted conversation at
// that address, and last the same names. The first step that matches decides. Nothing is merged
// here.
std::optional<std::string> ConversationIdentityMerger::legacyConversationIdForDiscoveredPeer(
    const PeerIdentityBook& book, const DiscoveredPeer& peer, const std::unordered_set<std::string>& listedIds) const {
    for (const auto& [id, stableId] : m_stableDeviceIds) {
        if (id != peer.id && !stableId.empty() && stableId == peer.stableDeviceId) {
            return id;
        }
    }
    const std::string address = trimmedText(peer.address);
    const std::vector<std::string> conversationIds = m_conversations.conversationIds().values();
    if (!address.empty() && peer.platform == DevicePlatform::ios && isIosAliasForm(peer.id)) {
        for (const std::string& id : conversationIds) {
            if (id != peer.id && areOtherIosForms(peer.id, id) && contactIpAddress(book, id) == address) {
                return id;
            }
        }
    }
    // An id that is listed right now belongs to a peer present under that id, so only unlisted
    // ones of the same platform may be taken over by the weaker tests.
    const auto isUnlistedCandidate = [&](const std::string& id) {
        return id != peer.id && !listedIds.contains(id) && platformOfConversation(book, id) == peer.platform;
    };
    if (!address.empty()) {
        std::optional<std::string> best;
        std::size_t bestCount = 0;
        for (const std::string& id : conversationIds) {
            if (!isUnlistedCandidate(id) || contactIpAddress(book, id) != address) {
                continue;
            }
            const std::size_t count = messageCount(id);
            // The conversation with most messages wins, and an equal count keeps the earlier one:
            // of 2, 7 and 7 the first 7 is returned.
            if (!best || count > bestCount) {
                best = id;
                bestCount = count;
            }
        }
        if (best) {
            return best;
        }
    }
    const std::string name = foldedName(peer.name);
    const std::string deviceName = foldedName(peer.deviceName);
    for (const std::string& id : conversationIds) {
        if (!isUnlistedCandidate(id)) {
            continue;
        }
        const std::optional<Contact> contact = book.storedContact(id);
        if (!contact || contact->name.empty()) {
            continue;
        }
        const std::optional<DiscoveredPeer> known = book.knownPeer(id);
        const std::string storedName = foldedName(contact->name);
        // Once a known record exists its device name is used even if blank, and a blank name never
        // matches.
        const std::string storedDevice = foldedName(known ? known->deviceName : contact->deviceName);
        if (!storedName.empty() && storedName == name && !storedDevice.empty() && storedDevice == deviceName) {
            return id;
        }
    }
    return std::nullopt;
}

// Ties the peer's id to the stable id its event reports and pulls in every other id recorded with
// the same one. Returns true if a record or a conversation changed.
bool ConversationIdentityMerger::mergeConversationIdentityFromEvent(PeerIdentityBook& book, const PeerLinkEvent& event,
                                                                    const std::string& heardFrom) {
    const std::string& peerId = event.peerId;
    bool changed = false;
    const std::string stableId = trimmedText(event.stableDeviceId.value_or(std::string()));
    // A stable id equal to the peer id adds nothing that could link it to another id.
    if (!stableId.empty() && stableId != peerId) {
        // Not the contact's address: a peer that only said hello has none, and a listed one may claim anyone's.
        changed = recordStableDeviceId(peerId, stableId, heardFrom);
        // Collected first, because each merge removes entries from the map being walked.
        std::vector<std::string> aliases;
        for (const auto& [id, value] : m_stableDeviceIds) {
            if (id != peerId && value == stableId) {
                aliases.push_back(id);
            }
        }
        for (const std::string& alias : aliases) {
            // The target is always the event's own id, not a pick by pickCanonicalContactId: it is
            // the id the device uses now.
            if (mergeConversationIdentity(book, alias, peerId)) {
                changed = true;
            }
        }
    }
    // Runs for events without a stable id too, as this match needs only the address and the form
    // of the id.
    if (mergeLegacyIosAliasByIp(book, peerId)) {
        changed = true;
    }
    return changed;
}

// Returns each device once, newest first, and merges the conversations of the duplicates it finds
// on the way. Peers are compared by address for iOS and by stable id otherwise; those without a
// usable key are passed on as they are.
std::vector<DiscoveredPeer> ConversationIdentityMerger::dedupePeersByStableIdentity(
    PeerIdentityBook& book, const std::vector<DiscoveredPeer>& peers) {
    OrderedMap<DiscoveredPeer> byAddress;
    OrderedMap<DiscoveredPeer> byStableId;
    std::vector<DiscoveredPeer> keyless;
    // The lists that ask for this are queries and do not save: the next write of the store carries
    // these merges.
    bool merged = false;

    for (const DiscoveredPeer& peer : peers) {
        std::string key = trimmedText(peer.stableDeviceId);
        // A stable id that repeats the peer id cannot reveal a duplicate, so the peer is treated
        // as having none.
        if (key == peer.id) {
            key.clear();
        }
        const std::string address = trimmedText(peer.address);
        if (peer.platform == DevicePlatform::ios && !address.empty() && isIosAliasForm(peer.id)) {
            if (DiscoveredPeer* held = byAddress.find(address)) {
                if (areOtherIosForms(held->id, peer.id)) {
                    const std::string heldId = held->id;
                    // If the newcomer survives, it takes over the slot; otherwise the peer already
                    // held stays.
                    if (mergePair(book, heldId, peer.id, merged) != heldId) {
                        byAddress.set(address, peer);
                    }
                    // The pair is settled, so the newcomer must not enter the other lists as well.
                    // Two ids of the same form do not get here and go on to the stable id test.
                    continue;
                }
            } else {
                // The peer also goes on to the stable id test or the keyless list, so it can be
                // stored twice; `seen` drops the repeat when the result is built.
                byAddress.set(address, peer);
            }
        }
        if (key.empty()) {
            keyless.push_back(peer);
            continue;
        }
        if (DiscoveredPeer* held = byStableId.find(key)) {
            const std::string heldId = held->id;
            if (mergePair(book, heldId, peer.id, merged) != heldId) {
                byStableId.set(key, peer);
            }
        } else {
            byStableId.set(key, peer);
        }
    }

    std::vector<DiscoveredPeer> result;
    std::unordered_set<std::string> seen;
    // Takes the first occurrence of an id, so an iOS peer held by address and also as keyless
    // appears once.
    const auto add = [&](const DiscoveredPeer& peer) {
        if (seen.insert(peer.id).second) {
            result.push_back(peer);
        }
    };
    for (const auto& entry : byAddress) {
        add(entry.second);
    }
    for (const auto& entry : byStableId) {
        add(entry.second);
    }
    for (const DiscoveredPeer& peer : keyless) {
        add(peer);
    }
    // Stable, so peers last seen at the same moment keep the order in which they were added: by
    // address, by stable id, then keyless.
    std::stable_sort(result.begin(), result.end(),
                     [](const DiscoveredPeer& a, const DiscoveredPeer& b) { return a.lastSeen > b.lastSeen; });
    return result;
}

} // namespace vantrel
