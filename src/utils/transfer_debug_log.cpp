#include "utils/transfer_debug_log.h"

#include <algorithm>
#include <cstdio>

#include <QLoggingCategory>

#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcTransferLog, "vantrel.xfer")

namespace vantrel {
namespace {

constexpr std::string_view kLinePrefix = "[OrvaneXfer]";
constexpr std::string_view kProgressMarker = " event=progress ";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string withTransferSuffix(std::string_view transferId) {
    std::string suffix;
    suffix.reserve(transferId.size() + 1);
    suffix += ':';
    suffix += transferId;
    return suffix;
}

} // namespace

std::string LogValue::formatted() const {
    if (const auto* text = std::get_if<std::string>(&m_value)) {
        if (text->find(' ') != std::string::npos || text->find('=') != std::string::npos) {
            return "\"" + *text + "\"";
        }
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&m_value)) {
        return std::to_string(*number);
    }
    if (const auto* flag = std::get_if<bool>(&m_value)) {
        return *flag ? "true" : "false";
    }
    return {};
}

TransferDebugLog::TransferDebugLog(Clock& clock) : m_clock(clock) {}

void TransferDebugLog::conn(std::string_view event, std::optional<std::string_view> peerId, const LogFields& fields) {
    emitLine("CONN", event, fields, peerId, std::nullopt);
}

void TransferDebugLog::tx(std::string_view event, std::string_view peerId, std::string_view transferId,
                          const LogFields& fields) {
    emitLine("TX", event, fields, peerId, transferId);
}

void TransferDebugLog::rx(std::string_view event, const LogFields& fields, std::string_view peerId,
                          std::string_view transferId) {
    emitLine("RX", event, fields, peerId, transferId);
}

void TransferDebugLog::progress(std::int64_t chunk, std::int64_t done, std::string_view peerId, std::string_view role,
                                std::int64_t total, std::string_view transferId,
                                std::optional<std::string_view> file) {
    if (!m_diagnosticsEnabled) {
        return;
    }
    const int bucket = total < 1 ? -1 : static_cast<int>(std::clamp<std::int64_t>(done * 10 / total, 0, 10));
    const std::string key = std::string(role) + ":" + std::string(transferId);
    const auto found = m_progressBucketByTransfer.find(key);
    if (found != m_progressBucketByTransfer.end() && found->second == bucket) {
        return;
    }
    m_progressBucketByTransfer[key] = bucket;

    std::string pct = "?";
    if (total >= 1) {
        const double percent = std::clamp(static_cast<double>(done) * 100.0 / static_cast<double>(total), 0.0, 100.0);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", percent);
        pct = buffer;
    }
    LogFields fields{{"done", done}, {"total", total}, {"pct", pct}, {"chunk", chunk}};
    if (file && !file->empty()) {
        fields.push_back({"file", *file});
    }
    emitLine(role, "progress", fields, peerId, transferId);
}

void TransferDebugLog::ackSupportedOnce(std::int64_t chunk, std::string_view peerId, std::string_view transferId) {
    if (!m_firstAckLogged.insert("TX:" + std::string(transferId)).second) {
        return;
    }
    tx("ack_supported", peerId, transferId, {{"chunk", chunk}});
}

void TransferDebugLog::clear(std::string_view transferId) {
    const std::string suffix = withTransferSuffix(transferId);
    std::erase_if(m_progressBucketByTransfer, [&](const auto& entry) { return endsWith(entry.first, suffix); });
    std::erase_if(m_firstAckLogged, [&](const std::string& entry) { return endsWith(entry, suffix); });
}

void TransferDebugLog::setDiagnosticsEnabled(bool enabled) {
    if (enabled == m_diagnosticsEnabled) {
        return;
    }
    m_diagnosticsEnabled = enabled;
    if (!enabled) {
        m_progressBucketByTransfer.clear();
        m_firstAckLogged.clear();
    }
    trimRing();
}

std::string TransferDebugLog::exportText(std::optional<std::string_view> fileName, std::string_view localPeerId,
                                         std::string_view peerId, std::string_view transferId) const {
    const std::vector<std::string> related = relatedLines(peerId, transferId);
    std::string text;
    const auto line = [&text](std::string_view content) {
        text += content;
        text += '\n';
    };
    line("=== Vantrel Transfer Diagnostics ===");
    line("app=Vantrel");
    line("version=1.0.9");
    line("platform=windows");
    line("localPeer=" + std::string(localPeerId));
    line("peer=" + std::string(peerId));
    line("transferId=" + std::string(transferId));
    line("file=" + std::string(fileName.value_or("")));
    line("exportedAt=" + m_clock.now().toIso8601());
    line("lineCount=" + std::to_string(related.size()));
    line("---");
    line("请把【发送端】和【接收端】各自复制的两份日志一起发送，用 transferId 对齐。");
    line("Please paste BOTH sender and receiver copies together.");
    line("---");
    if (related.empty()) {
        line("(no diagnostics in memory — reopen app after update, then reproduce once)");
    }
    for (const std::string& related_line : related) {
        line(related_line);
    }
    return text;
}

void TransferDebugLog::emitLine(std::string_view role, std::string_view event, const LogFields& fields,
                                std::optional<std::string_view> peerId, std::optional<std::string_view> transferId) {
    std::string formatted = formatLine(role, event, fields, peerId, transferId);
    if (m_diagnosticsEnabled) {
        printToConsole(formatted);
    }
    m_ring.push_back(std::move(formatted));
    trimRing();
}

std::string TransferDebugLog::formatLine(std::string_view role, std::string_view event, const LogFields& fields,
                                         std::optional<std::string_view> peerId,
                                         std::optional<std::string_view> transferId) const {
    std::string line(kLinePrefix);
    line += " t=" + m_clock.now().toLocal().toIso8601();
    line += " role=";
    line += role;
    line += " event=";
    line += event;
    if (transferId && !transferId->empty()) {
        line += " id=";
        line += *transferId;
    }
    if (peerId && !peerId->empty()) {
        line += " peer=";
        line += *peerId;
    }
    for (const LogField& field : fields) {
        if (field.value.isNull()) {
            continue;
        }
        line += ' ' + field.key + '=' + field.value.formatted();
    }
    return line;
}

void TransferDebugLog::trimRing() {
    // Without diagnostics progress lines go first, so switching off keeps the newest lines that matter.
    if (!m_diagnosticsEnabled) {
        std::erase_if(m_ring, [](const std::string& line) { return line.find(kProgressMarker) != std::string::npos; });
    }
    const std::size_t limit = m_diagnosticsEnabled ? kRingLimitDiagnostics : kRingLimitNormal;
    while (m_ring.size() > limit) {
        m_ring.pop_front();
    }
}

void TransferDebugLog::printToConsole(const std::string& line) {
    const std::int64_t nowMs = m_clock.monotonicMilliseconds();
    if (nowMs - m_consoleWindowStartMs >= 1000) {
        if (m_consoleLinesSuppressed > 0) {
            qCDebug(lcTransferLog, "%d diagnostics lines not printed", m_consoleLinesSuppressed);
        }
        m_consoleWindowStartMs = nowMs;
        m_consoleLinesInWindow = 0;
        m_consoleLinesSuppressed = 0;
    }
    if (m_consoleLinesInWindow >= kConsoleLinesPerSecond) {
        ++m_consoleLinesSuppressed;
        return;
    }
    ++m_consoleLinesInWindow;
    qCDebug(lcTransferLog, "%s", line.c_str());
}

std::vector<std::string> TransferDebugLog::relatedLines(std::string_view peerId, std::string_view transferId) const {
    std::vector<std::string> result;
    if (peerId.empty() && transferId.empty()) {
        result.assign(m_ring.begin(), m_ring.end());
        return result;
    }
    const std::string idToken = "id=" + std::string(transferId);
    const std::string peerToken = "peer=" + std::string(peerId);
    for (const std::string& line : m_ring) {
        const bool sameTransfer = !transferId.empty() && line.find(idToken) != std::string::npos;
        const bool sameConnection = !peerId.empty() && line.find("role=CONN") != std::string::npos &&
                                    line.find(peerToken) != std::string::npos;
        if (sameTransfer || sameConnection) {
            result.push_back(line);
        }
    }
    return result;
}

} // namespace vantrel
