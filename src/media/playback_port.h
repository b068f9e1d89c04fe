#pragma once

#include <array>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "models/enum_names.h"

namespace vantrel {

// The application's lifecycle as the window reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

template <> struct EnumNames<AppLifecycleState> {
    static constexpr std::array<std::string_view, 5> kNames{"resumed", "inactive", "hidden", "paused", "detached"};
};

// What the state hub asks of the playback service it owns. The player is another subsystem; until it
// is plugged in, this inert form plays nothing.
class PlaybackPort {
public:
    virtual ~PlaybackPort() = default;

    // The player's own reaction to a lifecycle change (background playback). Never fails.
    virtual QCoro::Task<> handleAppLifecycle(AppLifecycleState state) {
        static_cast<void>(state);
        co_return;
    }
    // Stops playback and clears the current file, queue and error.
    virtual void stop() {}
    // Cancels timers and releases the player; the object is not used afterwards.
    virtual void dispose() {}
    // A full-screen ad is about to cover the application / has gone: playing media pauses for it and
    // goes on afterwards.
    virtual void noteAdWillShow() {}
    virtual void noteAdDismissed() {}
};

} // namespace vantrel
