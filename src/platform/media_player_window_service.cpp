#include "platform/media_player_window_service.h"

#include <utility>

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcPlayerWindow, "vantrel.platform.player_window")

namespace vantrel {

namespace player_window_payload {

std::string write(const MediaFileRef& file, const std::vector<MediaFileRef>& queue) {
    Json payload = Json::object();
    payload["file"] = file.toJson();
    Json items = Json::array();
    for (const MediaFileRef& item : queue) {
        items.push_back(item.toJson());
    }
    payload["queue"] = std::move(items);
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<PlayerWindowSession> parse(std::string_view text, const DateTime& now) {
    const Json payload = Json::parse(text, nullptr, false);
    if (!payload.is_object() || !payload.contains("file")) {
        return std::nullopt;
    }
    std::optional<MediaFileRef> file = MediaFileRef::fromJson(payload["file"], now);
    if (!file) {
        return std::nullopt;
    }
    PlayerWindowSession session{*file, {}};
    if (const auto queue = payload.find("queue"); queue != payload.end() && queue->is_array()) {
        for (const Json& item : *queue) {
            if (std::optional<MediaFileRef> entry = MediaFileRef::fromJson(item, now)) {
                session.queue.push_back(std::move(*entry));
            }
        }
    }
    if (session.queue.empty()) {
        session.queue.push_back(session.file);
    }
    return session;
}

} // namespace player_window_payload

MediaPlayerWindowService::MediaPlayerWindowService(engine::BinaryMessenger& messenger, std::function<void()> onClosed)
    : m_messenger(messenger) {
    engine::MethodChannel(m_messenger, std::string(kChannel))
        .setMethodCallHandler([onClosed = std::move(onClosed)](const engine::MethodCall& call,
                                                               std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method == kClosedMethod && onClosed) {
                onClosed();
            }
            // "onOpened" and anything else need nothing; every call is answered.
            result->success();
        });
}

MediaPlayerWindowService::~MediaPlayerWindowService() {
    engine::MethodChannel(m_messenger, std::string(kChannel)).setMethodCallHandler(nullptr);
}

QCoro::Task<bool> MediaPlayerWindowService::open(MediaFileRef file, std::vector<MediaFileRef> queue) const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("payload")),
                           engine::EncodableValue(player_window_payload::write(file, queue)));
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
    co_return true;
}

QCoro::Task<> MediaPlayerWindowService::close() const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    std::string method(kCloseMethod);
    const engine::MethodResult result = co_await channel.invokeMethod(std::move(method));
    if (!result.isSuccess()) {
        qCInfo(lcPlayerWindow) << "closing the player window was not served:" << QString::fromStdString(result.errorCode());
    }
}

} // namespace vantrel
