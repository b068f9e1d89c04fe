#pragma once

#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The application's calls on "tessary/media_player_window": the main engine opens and closes the
// detached player window, and the window's own engine asks to be closed. A light handle without state;
// the messenger must outlive the calls it started.
class MediaPlayerWindowClient {
public:
    static constexpr std::string_view kChannel = "tessary/media_player_window";
    static constexpr std::string_view kOpenMethod = "open";
    static constexpr std::string_view kCloseMethod = "close";
    static constexpr std::string_view kClosedMethod = "onClosed";

    explicit MediaPlayerWindowClient(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}

    // "open" {"payload"}: asks the host for a window playing `file`, showing the language
    // `languageCode`: true when the host took it; false (logged) when it answered an error or serves no
    // such window.
    QCoro::Task<bool> open(MediaFileRef file, std::vector<MediaFileRef> queue, std::string languageCode) const;
    // "close": asks the host to close the window; a host that does not serve it is ignored (logged).
    QCoro::Task<> close() const;

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
