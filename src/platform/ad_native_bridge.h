#pragma once

#include <string_view>

#include <qcoro/qcorotask.h>

namespace vantrel::engine {
class BinaryMessenger;
}

namespace vantrel {

// The host side of the ads: takes whatever full-screen ad is up off the screen. Every error is ignored,
// a host that serves no "tessary/ads" channel included.
class AdNativeBridge {
public:
    static constexpr std::string_view kChannel = "tessary/ads";

    explicit AdNativeBridge(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}
    virtual ~AdNativeBridge() = default;

    virtual QCoro::Task<> forceDismissFullscreen();

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
