#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/media_records.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The file a detached player window plays and its queue (never empty once parsed), in the language the
// application shows (empty when the payload names none).
struct PlayerWindowSession {
    MediaFileRef file;
    std::vector<MediaFileRef> queue;
    std::string languageCode;
};

// The one text that crosses from the main engine to the player window's engine: a compact JSON object
// {"file": <file record>, "queue": [<file record>, ...]}, and "languageCode": the application's chosen
// language, when one is given (the window's engine has no settings of its own to read it from).
namespace player_window_payload {

std::string write(const MediaFileRef& file, const std::vector<MediaFileRef>& queue,
                  std::string_view languageCode = {});
// None when the text is not an object or its "file" is no readable record. Unreadable queue entries are
// dropped, a "queue" that is not an array counts as empty, and an empty queue becomes the file alone. A
// "languageCode" that is not a text counts as none.
std::optional<PlayerWindowSession> parse(std::string_view text, const DateTime& now);

} // namespace player_window_payload

// The main engine's listener on "tessary/media_player_window": it answers the host's calls ("onClosed"
// runs the closed hook); the handler goes with the object. The calls to the host are the client's
// (MediaPlayerWindowClient).
class MediaPlayerWindowService {
public:
    // `onClosed` runs when the host reports that the user closed the window.
    MediaPlayerWindowService(engine::BinaryMessenger& messenger, std::function<void()> onClosed);
    ~MediaPlayerWindowService();
    MediaPlayerWindowService(const MediaPlayerWindowService&) = delete;
    MediaPlayerWindowService& operator=(const MediaPlayerWindowService&) = delete;

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
