#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The file a detached player window plays and its queue (never empty once parsed).
struct PlayerWindowSession {
    MediaFileRef file;
    std::vector<MediaFileRef> queue;
};

// The one text that crosses from the main engine to the player window's engine: a compact JSON object
// {"file": <file record>, "queue": [<file record>, ...]}.
namespace player_window_payload {

std::string write(const MediaFileRef& file, const std::vector<MediaFileRef>& queue);
// None when the text is not an object or its "file" is no readable record. Unreadable queue entries are
// dropped, a "queue" that is not an array counts as empty, and an empty queue becomes the file alone.
std::optional<PlayerWindowSession> parse(std::string_view text, const DateTime& now);

} // namespace player_window_payload

// The main engine's client of the host's detached player window on "tessary/media_player_window".
// It answers the host's calls ("onClosed" runs the closed hook); the handler goes with the object.
class MediaPlayerWindowService {
public:
    static constexpr std::string_view kChannel = "tessary/media_player_window";
    static constexpr std::string_view kOpenMethod = "open";
    static constexpr std::string_view kCloseMethod = "close";
    static constexpr std::string_view kClosedMethod = "onClosed";

    // `onClosed` runs when the host reports that the user closed the window.
    MediaPlayerWindowService(engine::BinaryMessenger& messenger, std::function<void()> onClosed);
    ~MediaPlayerWindowService();
    MediaPlayerWindowService(const MediaPlayerWindowService&) = delete;
    MediaPlayerWindowService& operator=(const MediaPlayerWindowService&) = delete;

    // Asks the host for a window playing `file`: true when the host took it; false (logged) when it
    // answered an error or serves no such window.
    QCoro::Task<bool> open(MediaFileRef file, std::vector<MediaFileRef> queue) const;
    // Asks the host to close the window; a host that serves none is ignored (logged).
    QCoro::Task<> close() const;

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
