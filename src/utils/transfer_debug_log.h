#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vantrel {

class Clock;

// One value of a log field. Built implicitly from text, integers, booleans and optionals of them; a
// null value (std::nullopt or an empty optional) leaves the field out of the line.
class LogValue {
public:
    LogValue() = default;
    LogValue(std::nullopt_t) {}
    LogValue(const char* text) : m_value(std::string(text)) {}
    LogValue(std::string text) : m_value(std::move(text)) {}
    LogValue(std::string_view text) : m_value(std::string(text)) {}
    LogValue(bool value) : m_value(value) {}
    template <class Integer>
        requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>)
    LogValue(Integer value) : m_value(static_cast<std::int64_t>(value)) {}
    template <class T>
    LogValue(const std::optional<T>& value) {
        if (value) {
            *this = LogValue(*value);
        }
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // The value as it stands in a line: quoted when text holds a space or "=".
    std::string formatted() const;

private:
    std::variant<std::monostate, std::string, std::int64_t, bool> m_value;
};

struct LogField {
    std::string key;
    LogValue value;
};
using LogFields = std::vector<LogField>;

// The in-memory diagnostics log of the peer link and the transfer engine: a bounded ring of
// formatted lines that a user can copy for one transfer. One instance per engine (EngineContext).
class TransferDebugLog {
public:
    static constexpr std::size_t kRingLimitDiagnostics = 400;
    static constexpr std::size_t kRingLimitNormal = 80;

    explicit TransferDebugLog(Clock& clock);

    void conn(std::string_view event, std::optional<std::string_view> peerId, const LogFields& fields = {});
    void tx(std::string_view event, std::string_view peerId, std::string_view transferId,
            const LogFields& fields = {});
    void rx(std::string_view event, const LogFields& fields, std::string_view peerId, std::string_view transferId);
    // Logs a "progress" line when the 10 % bucket of the transfer changes; only with diagnostics on.
    void progress(std::int64_t chunk, std::int64_t done, std::string_view peerId, std::string_view role,
                  std::int64_t total, std::string_view transferId, std::optional<std::string_view> file = {});
    void ackSupportedOnce(std::int64_t chunk, std::string_view peerId, std::string_view transferId);
    void clear(std::string_view transferId);
    void setDiagnosticsEnabled(bool enabled);
    bool diagnosticsEnabled() const { return m_diagnosticsEnabled; }

    std::string exportText(std::optional<std::string_view> fileName, std::string_view localPeerId,
                           std::string_view peerId, std::string_view transferId) const;

    const std::deque<std::string>& lines() const { return m_ring; }

private:
    void emitLine(std::string_view role, std::string_view event, const LogFields& fields,
              std::optional<std::string_view> peerId, std::optional<std::string_view> transferId);
    std::string formatLine(std::string_view role, std::string_view event, const LogFields& fields,
                           std::optional<std::string_view> peerId, std::optional<std::string_view> transferId) const;
    void trimRing();
    void printToConsole(const std::string& line);
    std::vector<std::string> relatedLines(std::string_view peerId, std::string_view transferId) const;

    Clock& m_clock;
    std::deque<std::string> m_ring;
    bool m_diagnosticsEnabled = false;
    std::unordered_map<std::string, int> m_progressBucketByTransfer;
    std::set<std::string> m_firstAckLogged;

    // Console output is limited to a burst per second so a fast transfer cannot flood it.
    static constexpr int kConsoleLinesPerSecond = 50;
    std::int64_t m_consoleWindowStartMs = 0;
    int m_consoleLinesInWindow = 0;
    int m_consoleLinesSuppressed = 0;
};

} // namespace vantrel
