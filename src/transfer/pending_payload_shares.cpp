#include "transfer/pending_payload_shares.h"

#include <algorithm>
#include <set>

namespace vantrel {

namespace {

// An item whose host is not known (held from before a restart, or its peer's connection gone) is a
// source of its own peer id: one pool for all of them would make every such item the biggest holder.
std::string sourceOrOwnPeer(const std::string& source, const std::string& peerId) {
    return source.empty() ? "peer:" + peerId : source;
}

} // namespace

PendingPayloadShares::Decision PendingPayloadShares::admit(const std::vector<Held>& held, const std::string& peerId,
                                                           const std::string& knownSource, std::size_t bytes) {
    const std::string source = sourceOrOwnPeer(knownSource, peerId);
    std::set<Item> stillHeld;
    std::map<std::string, std::vector<const Held*>> bySource;
    std::map<std::string, std::size_t> sourceBytes;
    std::size_t peerBytes = 0;
    std::size_t total = 0;
    for (const Held& item : held) {
        const Item key{item.peerId, item.messageId};
        stillHeld.insert(key);
        const auto charged = m_sources.find(key);
        const std::string from = charged != m_sources.end() ? charged->second : sourceOrOwnPeer({}, item.peerId);
        bySource[from].push_back(&item);
        sourceBytes[from] += item.bytes;
        peerBytes += item.peerId == peerId ? item.bytes : 0;
        total += item.bytes;
    }
    std::erase_if(m_sources, [&stillHeld](const auto& entry) { return !stillHeld.contains(entry.first); });

    if (peerBytes + bytes > m_limits.perPeer) {
        return {.refusal = "peer_share"};
    }
    if (sourceBytes[source] + bytes > m_limits.perSource) {
        return {.refusal = "source_share"};
    }
    Decision decision;
    sourceBytes[source] += bytes;
    total += bytes;
    for (auto& [from, items] : bySource) {
        std::stable_sort(items.begin(), items.end(), [](const Held* a, const Held* b) { return a->bytes > b->bytes; });
    }
    while (total > m_limits.inAll) {
        const auto most = std::max_element(sourceBytes.begin(), sourceBytes.end(), [&source](const auto& a, const auto& b) {
            // On a tie the newcomer's source counts as the larger.
            return a.second < b.second || (a.second == b.second && b.first == source && a.first != source);
        });
        if (most->first == source) {
            return {.refusal = "total"};
        }
        std::vector<const Held*>& items = bySource[most->first];
        const Held* gone = items.front();
        items.erase(items.begin());
        decision.givingWay.push_back(*gone);
        most->second -= gone->bytes;
        total -= gone->bytes;
    }
    return decision;
}

void PendingPayloadShares::charge(const std::string& peerId, const std::string& messageId, const std::string& source) {
    m_sources[{peerId, messageId}] = sourceOrOwnPeer(source, peerId);
}

} // namespace vantrel
