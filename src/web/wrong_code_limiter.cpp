/*
 * Counts wrong codes per source in a sliding window and refuses a source for a while once it
 * reaches the limit. Recording does the work: it expires old entries, adds the new one and starts
 * the refusal, while isRefused only compares times. Both reduce the address with sourceOfAddress
 * first, so they must agree on that key.
 */
#include "web/wrong_code_limiter.h"

#include <QLoggingCategory>

#include "utils/clock.h"
#include "utils/source_address.h"

Q_LOGGING_CATEGORY(lcWrongCodes, "vantrel.web.codes")

namespace vantrel {

WrongCodeLimiter::WrongCodeLimiter(const Clock& clock, Limits limits) : m_clock(clock), m_limits(limits) {}

void WrongCodeLimiter::dropExpired(Attempts& attempts, std::int64_t now) const {
    // Times are stored oldest first, so the loop can stop at the first one still inside. With a
    // 60000 ms window, a code at 1000 counts until 60999 and goes at 61000.
    while (!attempts.wrongCodesAt.empty() && now - attempts.wrongCodesAt.front() >= m_limits.window.count()) {
        attempts.wrongCodesAt.pop_front();
    }
}

bool WrongCodeLimiter::isRefused(const std::string& address) {
    const auto found = m_addresses.find(sourceOfAddress(address));
    return found != m_addresses.end() && m_clock.monotonicMilliseconds() < found->second.refusedUntil;
}

void WrongCodeLimiter::recordWrongCode(const std::string& sender) {
    const std::string address = sourceOfAddress(sender);
    const std::int64_t now = m_clock.monotonicMilliseconds();
    // Room is made before the insertion: a fresh entry holds no codes and no refusal, so makeRoom
    // would erase it.
    if (!m_addresses.contains(address) && m_addresses.size() >= m_limits.maxAddresses) {
        makeRoom(now);
    }
    Attempts& attempts = m_addresses[address];
    if (now < attempts.refusedUntil) {
        return;
    }
    attempts.lastSeen = now;
    dropExpired(attempts, now);
    attempts.wrongCodesAt.push_back(now);
    if (static_cast<int>(attempts.wrongCodesAt.size()) >= m_limits.maxWrongCodes) {
        // Counting restarts from nothing after the refusal. By default, a 20th code at 5000
        // refuses until 65000.
        attempts.wrongCodesAt.clear();
        attempts.refusedUntil = now + m_limits.refusal.count();
        qCWarning(lcWrongCodes) << "too many wrong session codes from" << address.c_str() << "- refused for"
                                << m_limits.refusal.count() << "ms";
    }
}

// Forgets addresses with nothing left to remember; when all still matter, the one seen longest ago.
void WrongCodeLimiter::makeRoom(std::int64_t now) {
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        dropExpired(it->second, now);
        const bool forgotten = it->second.wrongCodesAt.empty() && now >= it->second.refusedUntil;
        it = forgotten ? m_addresses.erase(it) : std::next(it);
    }
    if (m_addresses.size() < m_limits.maxAddresses) {
        return;
    }
    auto oldest = m_addresses.begin();
    for (auto it = m_addresses.begin(); it != m_addresses.end(); ++it) {
        if (it->second.lastSeen < oldest->second.lastSeen) {
            oldest = it;
        }
    }
    m_addresses.erase(oldest);
}

} // namespace vantrel
