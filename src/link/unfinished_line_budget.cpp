/*
 * Keeps a running total equal to the sum of the recorded entries, so the search for the connection
 * that gives way runs only once that total passes the limit.
 */
#include "link/unfinished_line_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "link/address_share.h"

namespace vantrel {

void UnfinishedLineBudget::update(PeerSocket* socket, const QString& source, std::size_t pendingBytes) {
    // The old entry goes first: a socket at 30 of a total of 100 that now holds 50 leaves 70, then
    // 120.
    remove(socket);
    if (pendingBytes == 0) {
        return;
    }
    m_pending.emplace(socket, Held{source, pendingBytes});
    m_total += pendingBytes;
}

PeerSocket* UnfinishedLineBudget::givingWay() const {
    if (m_total <= m_limit) {
        return nullptr;
    }
    const std::vector<std::pair<PeerSocket*, Held>> held(m_pending.begin(), m_pending.end());
    const auto biggestSource = itemsOfAddressHoldingMost(
        held, [](const auto& entry) { return entry.second.source; },
        [](const auto& entry) { return entry.second.bytes; });
    // With a limit of 100, source A holding 40 and 30 and source B holding 50, the 40 is picked,
    // because A's sum of 70 is the largest.
    return std::max_element(biggestSource.begin(), biggestSource.end(),
                            [](const auto& a, const auto& b) { return a.second.bytes < b.second.bytes; })
        ->first;
}

void UnfinishedLineBudget::remove(PeerSocket* socket) {
    if (const auto found = m_pending.find(socket); found != m_pending.end()) {
        m_total -= found->second.bytes;
        m_pending.erase(found);
    }
}

} // namespace vantrel
