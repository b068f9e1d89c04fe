/*
 * Writes and reads the JSON text that describes a player session, and listens for the host's calls
 * about the window. The writer and the parser must agree on the keys "file", "queue" and
 * "languageCode". The listener is registered under the channel name in the constructor and removed
 * through the same messenger in the destructor, so the messenger has to outlive the service.
 */
#include "platform/media_player_window_service.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/media_player_window_client.h"

namespace vantrel {

namespace player_window_payload {

std::string write(const MediaFileRef& file, const std::vector<MediaFileRef>& queue,
                  std::string_view languageCode) {
    Json payload = Json::object();
    payload["file"] = file.toJson();
    Json items = Json::array();
    for (const MediaFileRef& item : queue) {
        items.push_back(item.toJson());
    }
    payload["queue"] = std::move(items);
    if (!languageCode.empty()) {
        payload["languageCode"] = std::string(languageCode);
    }
    // Indent -1 keeps the text on one line. With the replace handler, invalid UTF-8 in a record
    // becomes U+FFFD; the default handler would throw.
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<PlayerWindowSession> parse(std::string_view text, const DateTime& now) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends as none below.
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
    const auto language = payload.find("languageCode");
    if (language != payload.end() && language->is_string()) {
        session.languageCode = language->get<std::string>();
    }
    return session;
}

} // namespace player_window_payload

MediaPlayerWindowService::MediaPlayerWindowService(engine::BinaryMessenger& messenger, std::function<void()> onClosed)
    : m_messenger(messenger) {
    engine::MethodChannel(m_messenger, std::string(MediaPlayerWindowClient::kChannel))
        .setMethodCallHandler([onClosed = std::move(onClosed)](const engine::MethodCall& call,
                                                               std::unique_ptr<engine::MethodResultSink> result) {
            // Calling an empty std::function would throw, so a missing hook is skipped and the
            // call still gets its answer.
            if (call.method == MediaPlayerWindowClient::kClosedMethod && onClosed) {
                onClosed();
            }
            // "onOpened" and anything else need nothing; every call is answered.
            result->success();
        });
}

MediaPlayerWindowService::~MediaPlayerWindowService() {
    engine::MethodChannel(m_messenger, std::string(MediaPlayerWindowClient::kChannel)).setMethodCallHandler(nullptr);
}

} // namespace vantrel
