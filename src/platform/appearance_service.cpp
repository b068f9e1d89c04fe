/*
 * Carries the light or dark setting both ways between the application and its host over one method
 * channel. Going out, a brightness is compared with the last one sent before it is passed on.
 * Coming in, a host call and the answer to a query both end in takePlatformBrightness(), which
 * signals real changes only. The constructor installs a handler that captures the object, so the
 * destructor has to remove it.
 */
#include "platform/appearance_service.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/method_channel.h"

namespace vantrel {
namespace {

constexpr std::string_view kPlatformBrightnessChangedMethod = "platformBrightnessChanged";

// "dark" is dark; anything else the host might send is light.
Brightness brightnessNamed(const engine::EncodableValue* value) {
    const std::string* name = value != nullptr ? value->asString() : nullptr;
    return name != nullptr && *name == "dark" ? Brightness::dark : Brightness::light;
}

} // namespace

AppearanceService::AppearanceService(engine::BinaryMessenger& messenger) : m_messenger(&messenger) {
    engine::MethodChannel(messenger, std::string(kChannel))
        .setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method != kPlatformBrightnessChangedMethod) {
                result->notImplemented();
                return;
            }
            takePlatformBrightness(brightnessNamed(call.arguments.find("brightness")));
            result->success();
        });
}

AppearanceService::~AppearanceService() {
    if (m_messenger) {
        engine::MethodChannel(*m_messenger, std::string(kChannel)).setMethodCallHandler(nullptr);
    }
}

QCoro::Task<> AppearanceService::syncWindowBrightness(Brightness brightness) {
    // The optional starts empty and so equals no brightness, which lets the first call through;
    // dark, dark, light then sends two calls.
    if (m_lastSent == brightness || !m_messenger) {
        co_return;
    }
    // Stored before the await, so a second sync with the same value is stopped while the first is
    // still under way.
    m_lastSent = brightness;
    const engine::MethodChannel channel(*m_messenger, std::string(kChannel));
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

void AppearanceService::followPlatformBrightness() {
    m_tasks.start(readPlatformBrightness());
}

OwnedTask<> AppearanceService::readPlatformBrightness() {
    if (!m_messenger) {
        co_return;
    }
    const engine::MethodChannel channel(*m_messenger, std::string(kChannel));
    std::string method("getPlatformBrightness");
    const engine::MethodResult answer = co_await channel.invokeMethod(std::move(method));
    if (answer.isSuccess()) {
        // Here the answer itself is the text, not a map with a "brightness" key as in the host's
        // own call. An unsuccessful answer keeps the stored value.
        takePlatformBrightness(brightnessNamed(&answer.value()));
    }
}

void AppearanceService::takePlatformBrightness(Brightness brightness) {
    if (brightness != m_platformBrightness) {
        // Stored before the signal, so a slot that reads platformBrightness() sees the new value.
        m_platformBrightness = brightness;
        Q_EMIT platformBrightnessChanged();
    }
}

} // namespace vantrel
