/*
 * Carries playback state from the application to the desktop's media controls and the controls'
 * commands back. An "update" is parsed by stateOf() and handed to show(), and a "clear" empties
 * the controls; in the other direction the commanded signal starts sendCommand() as a task on the
 * same channel. The constructor sets up both directions, and the destructor cuts the signal before
 * it clears the controls, which must outlive this object.
 */
#include "host/media_session_channel.h"

#include <optional>

#include <QLoggingCategory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcMediaSessionChannel, "vantrel.host.media_session")

namespace vantrel {
namespace {

// The views point at string literals, so they hold for the program's whole run and their data()
// can be logged as a C string.
constexpr std::string_view commandName(MediaControls::Command command) {
    switch (command) {
    case MediaControls::Command::play:
        return "play";
    case MediaControls::Command::pause:
        return "pause";
    case MediaControls::Command::toggle:
        return "toggle";
    case MediaControls::Command::next:
        return "next";
    case MediaControls::Command::previous:
        return "previous";
    case MediaControls::Command::seek:
        return "seek";
    }
    return "";
}

std::optional<MediaControlsState> stateOf(const engine::EncodableValue& arguments) {
    const auto* title = arguments.find("title");
    const auto* playing = arguments.find("isPlaying");
    const auto* position = arguments.find("positionMs");
    const auto* duration = arguments.find("durationMs");
    const auto* audio = arguments.find("isAudio");
    // Each pointer is tested before its value is asked for, and the second test of each pair asks
    // whether there is a value of that type, not what it is: "isPlaying" false passes, while a
    // missing field rejects the whole update.
    if (!title || !title->asString() || !playing || !playing->asBool() || !position || !position->asInt64() ||
        !duration || !duration->asInt64() || !audio || !audio->asBool()) {
        return std::nullopt;
    }
    // Negative times become 0: a position of -250 is shown as 0, and a negative duration counts as
    // unknown.
    return MediaControlsState{*title->asString(), *playing->asBool(),
                              std::max<std::int64_t>(0, *position->asInt64()),
                              std::max<std::int64_t>(0, *duration->asInt64()), *audio->asBool()};
}

QCoro::Task<> sendCommand(engine::BinaryMessenger& messenger, MediaControls::Command command,
                          std::int64_t positionMs) {
    const engine::MethodChannel channel(messenger, std::string(MediaSessionChannel::kName));
    engine::EncodableValue arguments;
    // Other commands go out with a default-constructed value; their position is ignored.
    if (command == MediaControls::Command::seek) {
        engine::EncodableMap map;
        map.emplace_back("positionMs", positionMs);
        arguments = engine::EncodableValue(std::move(map));
    }
    std::string method(commandName(command));
    const engine::MethodResult answer =
        co_await channel.invokeMethod(std::move(method), std::move(arguments));
    if (!answer.isSuccess()) {
        qCInfo(lcMediaSessionChannel) << "the application did not take" << commandName(command).data();
    }
}

} // namespace

MediaSessionChannel::MediaSessionChannel(engine::BinaryMessenger& messenger, MediaControls& controls)
    : m_messenger(messenger), m_controls(controls), m_registration(messenger, std::string(kName)) {
    engine::MethodChannel(messenger, std::string(kName))
        .setMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                if (call.method == "update") {
                    if (const std::optional<MediaControlsState> state = stateOf(call.arguments)) {
                        m_controls.show(*state);
                    } else {
                        qCWarning(lcMediaSessionChannel) << "a media session update without its fields";
                    }
                } else if (call.method == "clear") {
                    m_controls.clear();
                } else {
                    result->notImplemented();
                    // Leaves before the shared success below, so the call is not answered twice.
                    return;
                }
                result->success();
            });
    // This class is no QObject, so Qt cannot drop the connection when it goes; the handle is kept
    // for the destructor to disconnect.
    m_commands = QObject::connect(&controls, &MediaControls::commanded, &controls,
                                  [this](MediaControls::Command command, std::int64_t positionMs) {
                                      m_tasks.start(sendCommand(m_messenger, command, positionMs));
                                  });
}

MediaSessionChannel::~MediaSessionChannel() {
    QObject::disconnect(m_commands);
    m_controls.clear();
}

} // namespace vantrel
