/*
 * Turns session phases and join requests into text for the wire, for logs and for display.
 * webTransferPhaseText() builds on webTransferPhaseName(), so a renamed phase changes both.
 */
#include "web/web_transfer_records.h"

#include <QString>

namespace vantrel {

std::string_view webTransferPhaseName(WebTransferSessionPhase phase) {
    switch (phase) {
    case WebTransferSessionPhase::inactive:
        return "inactive";
    case WebTransferSessionPhase::waiting:
        return "waiting";
    case WebTransferSessionPhase::pendingAuth:
        return "pendingAuth";
    case WebTransferSessionPhase::authorized:
        return "authorized";
    case WebTransferSessionPhase::rejected:
        return "rejected";
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new phase lacks a name.
    return "inactive";
}

std::string webTransferPhaseText(WebTransferSessionPhase phase) {
    return "WebTransferSessionPhase." + std::string(webTransferPhaseName(phase));
}

std::string WebTransferJoinRequest::displayLabel() const {
    // Counted in UTF-16 code units, as the label is measured on screen.
    constexpr qsizetype kMaxLength = 48;
    constexpr qsizetype kKeptLength = 45;
    const QString agent = QString::fromStdString(userAgent).trimmed();
    if (agent.isEmpty()) {
        return remoteAddress;
    }
    // 48 units stay whole; 49 become 45 plus three dots, so the result never exceeds 48.
    if (agent.size() > kMaxLength) {
        return QString(agent.left(kKeptLength) + QStringLiteral("...")).toStdString();
    }
    return agent.toStdString();
}

} // namespace vantrel
