/*
 * Keeps the desktop's media controls in step with a playback service and carries their commands
 * back to it. The service's change signal reaches playbackChanged, which decides whether the
 * controls need word at once and starts or stops a timer. The timer and those decisions both end
 * in push, which sends either the full state or a clear. What was last sent is remembered, so a
 * signal that changes nothing visible is left to the timer. Commands come in through a handler
 * that the constructor sets and the destructor takes away.
 */
#include "media/media_session_service.h"

#include <cmath>
#include <utility>

#include <QLoggingCategory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "media/media_playback_service.h"

Q_LOGGING_CATEGORY(lcMediaSession, "vantrel.media.session")

namespace vantrel {
namespace {

// Rounds down, also below zero: 1999 µs gives 1 and -1 µs gives -1, where a plain cast would give
// 0.
std::int64_t wholeMilliseconds(std::chrono::microseconds time) {
    return std::chrono::floor<std::chrono::milliseconds>(time).count();
}

// The name and the arguments come by value, so the coroutine holds them itself while it waits for
// the answer.
QCoro::Task<> send(engine::BinaryMessenger& messenger, std::string method, engine::EncodableValue arguments) {
    const engine::MethodChannel channel(messenger, std::string(MediaSessionService::kChannel));
    const engine::MethodResult answer =
        co_await channel.invokeMethod(std::move(method), std::move(arguments));
    if (answer.isError()) {
        qCDebug(lcMediaSession) << "the media controls did not take an update:"
                                << QString::fromStdString(answer.errorCode());
    }
}

} // namespace

MediaSessionService::MediaSessionService(engine::BinaryMessenger& messenger, MediaPlaybackService& playback,
                                         QObject* parent)
    : QObject(parent), m_messenger(&messenger), m_playback(playback) {
    m_sync.setInterval(kSyncInterval);
    connect(&m_sync, &QTimer::timeout, this, &MediaSessionService::push);
    connect(&m_playback, &MediaPlaybackService::changed, this, &MediaSessionService::playbackChanged);
    engine::MethodChannel(messenger, std::string(kChannel))
        .setMethodCallHandler([this](const engine::MethodCall& call,
                                     std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method == "play") {
                m_playback.resume();
            } else if (call.method == "pause") {
                m_playback.pause();
            } else if (call.method == "toggle") {
                m_playback.togglePlayPause();
            } else if (call.method == "next") {
                m_playback.playNext();
            } else if (call.method == "previous") {
                m_playback.playPrevious();
            } else if (call.method == "seek") {
                const engine::EncodableValue* position = call.arguments.find("positionMs");
                const std::optional<double> milliseconds = position ? position->asDouble() : std::nullopt;
                const std::optional<std::int64_t> whole = position ? position->asInt64() : std::nullopt;
                // An integer is used as it stands; another number is rounded, 1500.6 to 1501. NaN
                // and infinity are left out, since llround has no defined result for them, and the
                // call is still answered as a success.
                if (whole || (milliseconds && std::isfinite(*milliseconds))) {
                    const auto ms = whole ? *whole : static_cast<std::int64_t>(std::llround(*milliseconds));
                    m_playback.seek(std::chrono::milliseconds(ms));
                }
            } else {
                result->notImplemented();
                return;
            }
            result->success();
        });
}

MediaSessionService::~MediaSessionService() {
    if (m_messenger) {
        // The handler captured this object, so it must be gone before the object is.
        engine::MethodChannel(*m_messenger, std::string(kChannel)).setMethodCallHandler(nullptr);
        if (m_pushed) {
            // The controls should not show a file nobody plays any more.
            m_tasks.start(send(*m_messenger, "clear", {}));
        }
    }
}

void MediaSessionService::playbackChanged() {
    const std::optional<MediaFileRef>& current = m_playback.current();
    if (!current || m_playback.playbackError()) {
        m_sync.stop();
        // Only when something was shown: push then sends the clear and empties m_pushed, so
        // further signals send nothing.
        if (m_pushed) {
            push();
        }
        return;
    }
    if (m_playback.isLoading()) {
        // Shown once the start ends.
        return;
    }
    // Starting a running QTimer begins its interval anew, so signals closer together than 500 ms
    // would keep it from firing.
    if (!m_sync.isActive()) {
        m_sync.start();
    }
    // A start, a pause or another file shows at once; the position follows with the timer.
    if (!m_pushed || m_pushed->first != current->id || m_pushed->second != m_playback.isPlaying()) {
        push();
    }
}

void MediaSessionService::push() {
    if (!m_messenger) {
        return;
    }
    const std::optional<MediaFileRef>& current = m_playback.current();
    if (!current || m_playback.playbackError()) {
        m_pushed.reset();
        m_tasks.start(send(*m_messenger, "clear", {}));
        return;
    }
    // Records what was sent, whatever the controls answer; playbackChanged compares against it.
    m_pushed = std::make_pair(current->id, m_playback.isPlaying());
    engine::EncodableMap update;
    update.emplace_back("title", current->displayName);
    update.emplace_back("artist", "");
    update.emplace_back("isPlaying", m_playback.isPlaying());
    update.emplace_back("positionMs", wholeMilliseconds(m_playback.position()));
    update.emplace_back("durationMs", wholeMilliseconds(m_playback.duration()));
    update.emplace_back("isAudio", current->kind == MediaFileKind::audio);
    m_tasks.start(send(*m_messenger, "update", engine::EncodableValue(std::move(update))));
}

} // namespace vantrel
