#include "link/unfinished_line_budget.h"

#include <algorithm>

namespace vantrel {

PeerSocket* UnfinishedLineBudget::update(PeerSocket* socket, std::size_t pendingBytes) {
    remove(socket);
    if (pendingBytes == 0) {
        return nullptr;
    }
    m_pending.emplace(socket, pendingBytes);
    m_total += pendingBytes;
    if (m_total <= m_limit) {
        return nullptr;
    }
    const auto longest = std::max_element(m_pending.begin(), m_pending.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    return longest->first;
}

void UnfinishedLineBudget::remove(PeerSocket* socket) {
    if (const auto found = m_pending.find(socket); found != m_pending.end()) {
        m_total -= found->second;
        m_pending.erase(found);
    }
}

} // namespace vantrel
