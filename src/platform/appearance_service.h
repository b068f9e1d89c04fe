#pragma once

#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// Tells the host whether the window's title bar is dark or light ("setBrightness" on
// "tessary/appearance"). One instance per engine (kept in its EngineContext): it remembers the
// brightness it last sent, so the root view may sync on every build and the host hears of changes only.
// (The phone-style system bars have no counterpart on the desktop.)
class AppearanceService {
public:
    static constexpr std::string_view kChannel = "tessary/appearance";

    explicit AppearanceService(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}

    // Sends the brightness unless it was the last one sent. It counts as sent before the call, so a
    // failed call is not retried for the same brightness; every error (a missing handler too) is ignored.
    QCoro::Task<> syncWindowBrightness(Brightness brightness);

private:
    engine::BinaryMessenger& m_messenger;
    std::optional<Brightness> m_lastSent;
};

} // namespace vantrel
