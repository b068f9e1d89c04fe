#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace vantrel {

class Clock;

// The six-character session code is the only key to a session, so guessing it is slowed down: an
// address (its host, sourceOfAddress) that sent too many wrong or missing codes within a window is
// refused for a while, whatever it sends. Requests while refused neither count nor extend the refusal.
class WrongCodeLimiter {
public:
    struct Limits {
        int maxWrongCodes = 20;
        std::chrono::milliseconds window{60'000};
        std::chrono::milliseconds refusal{60'000};
        std::size_t maxAddresses = 4096; // a table keyed by addresses a client picks stays bounded
    };

    explicit WrongCodeLimiter(const Clock& clock) : WrongCodeLimiter(clock, Limits{}) {}
    WrongCodeLimiter(const Clock& clock, Limits limits);

    bool isRefused(const std::string& address);
    void recordWrongCode(const std::string& address);
    void clear() { m_addresses.clear(); }

private:
    struct Attempts {
        std::deque<std::int64_t> wrongCodesAt; // monotonic milliseconds, oldest first
        std::int64_t refusedUntil = 0;
        std::int64_t lastSeen = 0;
    };

    void dropExpired(Attempts& attempts, std::int64_t now) const;
    void makeRoom(std::int64_t now);

    const Clock& m_clock;
    Limits m_limits;
    std::unordered_map<std::string, Attempts> m_addresses;
};

} // namespace vantrel
