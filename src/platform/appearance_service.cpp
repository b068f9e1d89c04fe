#include "platform/appearance_service.h"

#include <string>
#include <utility>

#include "engine/method_channel.h"

namespace vantrel {

QCoro::Task<> AppearanceService::syncWindowBrightness(Brightness brightness) {
    if (m_lastSent == brightness) {
        co_return;
    }
    m_lastSent = brightness;
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    // Arguments are built before the await: non-trivial temporaries inside an awaited expression are
    // destroyed twice by the compiler in use.
    engine::EncodableMap arguments;
    arguments.emplace_back(
        engine::EncodableValue(std::string("brightness")),
        engine::EncodableValue(std::string(brightness == Brightness::dark ? "dark" : "light")));
    std::string method("setBrightness");
    engine::EncodableValue argumentValue(std::move(arguments));
    // The answer does not matter: the title bar is a courtesy, never a failure for the user.
    co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
}

} // namespace vantrel
