/*
 * Keeps one entry per open connection and works out from them whose request head is overdue and
 * who must go when there are too many. An entry starts with opened, passes through headArrived,
 * answering and exchangeEnded for each request it carries, and ends with closed. Choosing a
 * connection only marks its entry as closing; the caller shuts it down, and the entry stays until
 * closed.
 */
#include "web/web_connection_table.h"

#include <tuple>

#include "utils/source_address.h"

namespace vantrel {

void WebConnectionTable::opened(Key key, std::string address, TimePoint now) {
    // Assignment replaces an entry left under the same key, so a reused key starts without old
    // flags.
    m_entries[key] = Entry{sourceOfAddress(address), now, now + m_headTimeout};
}

void WebConnectionTable::headArrived(Key key) {
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        found->second.headDue.reset();
    }
}

void WebConnectionTable::answering(Key key) {
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        found->second.answering = true;
    }
}

void WebConnectionTable::exchangeEnded(Key key, TimePoint now) {
    // An unknown key is ignored rather than added. The closing mark is left alone, so a connection
    // already chosen to go stays chosen.
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        found->second.headDue = now + m_headTimeout;
        found->second.answering = false;
    }
}

void WebConnectionTable::closed(Key key) {
    m_entries.erase(key);
}

std::vector<WebConnectionTable::Key> WebConnectionTable::takeOverdueHeads(TimePoint now) {
    std::vector<Key> overdue;
    for (auto& [key, entry] : m_entries) {
        if (!entry.closing && entry.headDue && *entry.headDue <= now) {
            entry.closing = true;
            overdue.push_back(key);
        }
    }
    return overdue;
}

std::optional<WebConnectionTable::TimePoint> WebConnectionTable::nextHeadDue() const {
    std::optional<TimePoint> next;
    for (const auto& [key, entry] : m_entries) {
        // A closing connection must not count: its passed deadline would be reported again and
        // again until it is gone.
        if (!entry.closing && entry.headDue && (!next || *entry.headDue < *next)) {
            next = entry.headDue;
        }
    }
    return next;
}

std::size_t WebConnectionTable::liveCount() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : m_entries) {
        count += entry.closing ? 0 : 1;
    }
    return count;
}

std::optional<WebConnectionTable::Key> WebConnectionTable::takeOneToGiveWay(std::size_t maxConnections) {
    if (liveCount() <= maxConnections) {
        return std::nullopt;
    }
    std::map<std::string, std::size_t> perAddress;
    for (const auto& [key, entry] : m_entries) {
        perAddress[entry.address] += entry.closing ? 0 : 1;
    }
    auto biggest = perAddress.begin();
    for (auto it = perAddress.begin(); it != perAddress.end(); ++it) {
        // The strict comparison keeps the first address in text order when two hold equally many.
        biggest = it->second > biggest->second ? it : biggest;
    }
    // Of that address: a connection that still owes its head holds nothing of value, so it goes
    // first; then one whose request waits on its client (a body still coming); one the server is
    // answering (a download under way, an archive being built) goes last. Among equals the oldest.
    const auto givingWayOrder = [](const Entry& entry) {
        // Compared from left to right, lowest goes first: owing a head gives (0, 0, t), a body
        // still coming (1, 0, t), being answered (1, 1, t).
        return std::make_tuple(!entry.headDue ? 1 : 0, entry.answering ? 1 : 0, entry.openedAt);
    };
    Entry* chosen = nullptr;
    Key chosenKey = nullptr;
    for (auto& [key, entry] : m_entries) {
        if (entry.closing || entry.address != biggest->first) {
            continue;
        }
        if (chosen == nullptr || givingWayOrder(entry) < givingWayOrder(*chosen)) {
            chosen = &entry;
            chosenKey = key;
        }
    }
    // Never null here: more live connections than the bound means at least one is live, so the
    // biggest address has one too.
    chosen->closing = true;
    return chosenKey;
}

} // namespace vantrel
