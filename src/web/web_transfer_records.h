#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/date_time.h"

namespace vantrel {

// Where a browser-transfer session stands. A started session is authorized at once; the join states
// are kept for clients that ask to join while no session admits them.
enum class WebTransferSessionPhase { inactive, waiting, pendingAuth, authorized, rejected };

// The name sent on the wire as "phase" ("pendingAuth" keeps its inner capital).
std::string_view webTransferPhaseName(WebTransferSessionPhase phase);
// "WebTransferSessionPhase." followed by the name.
std::string webTransferPhaseText(WebTransferSessionPhase phase);

// A file the desktop offers to browsers; read from disk at download time, never copied.
struct WebTransferSharedFile {
    std::string id;
    std::string name; // the download's file name
    std::int64_t bytes = 0;
    std::string file; // path on disk

    friend bool operator==(const WebTransferSharedFile&, const WebTransferSharedFile&) = default;
};

// A file a browser uploaded: first in the session's incoming folder, later wherever the state hub
// moved it (a move replaces the record).
struct WebTransferReceivedFile {
    std::string id;
    std::string name; // the cleaned upload name
    std::int64_t bytes = 0;
    std::string path;
    DateTime receivedAt;

    friend bool operator==(const WebTransferReceivedFile&, const WebTransferReceivedFile&) = default;
};

// A browser's request to join, waiting for the desktop user's decision.
struct WebTransferJoinRequest {
    std::string remoteAddress; // "browser" when the connection named none
    std::string userAgent;     // "" without the header

    // The trimmed user agent, cut to 45 characters and "..." past 48; the address when it is blank.
    std::string displayLabel() const;

    friend bool operator==(const WebTransferJoinRequest&, const WebTransferJoinRequest&) = default;
};

// What the session service publishes to its owner. Every upload and join event is followed at once by
// a session change.
struct WebTransferEvent {
    enum class Kind { fileUploaded, joinRequested, sessionChanged };

    Kind kind = Kind::sessionChanged;
    std::optional<WebTransferReceivedFile> file; // set for fileUploaded
};

} // namespace vantrel
