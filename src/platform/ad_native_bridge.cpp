#include "platform/ad_native_bridge.h"

#include <string>

#include "engine/method_channel.h"

namespace vantrel {

QCoro::Task<> AdNativeBridge::forceDismissFullscreen() {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    std::string method("forceDismissFullscreen");
    engine::EncodableValue noArguments;
    // The answer, an error or "not implemented" alike, changes nothing.
    co_await channel.invokeMethod(std::move(method), std::move(noArguments));
}

} // namespace vantrel
