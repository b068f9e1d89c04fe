/*
 * Sends the player window's open and close calls to the host and reduces the replies to what
 * callers need. Opening packs the file, queue and language into one JSON text and yields a bool,
 * so a caller can fall back to its own player; closing yields nothing. An error reply is logged
 * here and not thrown.
 */
#include "platform/media_player_window_client.h"

#include <string>
#include <utility>

#include <QLoggingCategory>

#include "engine/method_channel.h"
#include "platform/media_player_window_service.h"

Q_LOGGING_CATEGORY(lcPlayerWindow, "vantrel.platform.player_window")

namespace vantrel {

QCoro::Task<bool> MediaPlayerWindowClient::open(MediaFileRef file, std::vector<MediaFileRef> queue,
                                                std::string languageCode) const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    engine::EncodableMap arguments;
    // The map has a single entry, one JSON text that player_window_payload::parse can read back in
    // the window's engine.
    arguments.emplace_back(engine::EncodableValue(std::string("payload")),
                           engine::EncodableValue(player_window_payload::write(file, queue, languageCode)));
    std::string method(kOpenMethod);
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result = co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    if (result.isError()) {
        qCWarning(lcPlayerWindow).noquote() << "DesktopMediaPlayerWindowService.open failed:"
                                            << QString::fromStdString(result.errorCode())
                                            << QString::fromStdString(result.errorMessage());
        co_return false;
    }
    if (result.isNotImplemented()) {
        qCWarning(lcPlayerWindow) << "the host serves no player window; the player opens in the main window";
        co_return false;
    }
    // Any successful answer counts as opened; the value in the reply is not read.
    co_return true;
}

QCoro::Task<> MediaPlayerWindowClient::close() const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    std::string method(kCloseMethod);
    const engine::MethodResult result = co_await channel.invokeMethod(std::move(method));
    // Covers both an error reply and a host without the call.
    if (!result.isSuccess()) {
        qCInfo(lcPlayerWindow) << "closing the player window was not served:"
                               << QString::fromStdString(result.errorCode());
    }
}

} // namespace vantrel
