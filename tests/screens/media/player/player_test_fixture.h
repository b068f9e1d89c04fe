#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "app/facades/media_facade.h"
#include "cloud/secret_store.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "media/media_player.h"
#include "media/media_state_fixture.h"
#include "utils/clock.h"

namespace vantrel::player_test {

// Runs the event loop until `done` holds or `limit` (five seconds) has passed; true when it holds.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Lets the event loop run for `ms` milliseconds of real time.
inline void runFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The text of the notice now shown in `widget`'s window, "" when none.
inline QString noticeText(const QWidget* widget) {
    for (const QLabel* label : widget->window()->findChildren<QLabel*>(QStringLiteral("notice"))) {
        if (label->isVisible()) {
            return label->text();
        }
    }
    return {};
}

// A player that opens after `opening` of `clock`'s time (at once without a clock), or fails with the
// text given for its location; tests set its position, duration and playing state.
class ScriptedPlayer final : public MediaPlayer {
public:
    ScriptedPlayer(std::optional<std::string> failure, Clock* clock, std::chrono::milliseconds opening)
        : m_failure(std::move(failure)), m_clock(clock), m_opening(opening) {}
    QCoro::Task<std::optional<std::string>> initialize() override {
        if (m_clock != nullptr) {
            co_await m_clock->delay(m_opening);
        }
        co_return m_failure;
    }
    void setSpeed(double) override {}
    void play() override {
        playing = true;
        Q_EMIT changed();
    }
    void pause() override {
        playing = false;
        Q_EMIT changed();
    }
    void seek(std::chrono::microseconds to) override {
        at = to;
        Q_EMIT changed();
    }
    bool isPlaying() const override { return playing; }
    std::chrono::microseconds position() const override { return at; }
    std::chrono::microseconds duration() const override { return length; }
    void moveTo(std::chrono::microseconds to) {
        at = to;
        Q_EMIT changed();
    }

    bool playing = false;
    std::chrono::microseconds at{0};
    std::chrono::microseconds length{std::chrono::seconds(200)};

private:
    std::optional<std::string> m_failure;
    Clock* m_clock;
    std::chrono::milliseconds m_opening;
};

struct ScriptedPlayers {
    std::map<std::string, std::string> failures; // location -> error text
    bool none = false;                           // no player can be made at all
    // Players take this long of `clock`'s time to open (a stream over the network takes seconds).
    Clock* clock = nullptr;
    std::chrono::milliseconds opening{0};
    std::vector<QPointer<ScriptedPlayer>> made;

    MediaPlayerFactory factory() {
        return [this](const MediaSource& source) -> std::unique_ptr<MediaPlayer> {
            if (none) {
                return nullptr;
            }
            const auto failure = failures.find(source.location);
            auto player = std::make_unique<ScriptedPlayer>(
                failure == failures.end() ? std::nullopt : std::optional<std::string>(failure->second),
                opening.count() > 0 ? clock : nullptr, opening);
            made.emplace_back(player.get());
            return player;
        };
    }
    ScriptedPlayer* last() const { return made.empty() ? nullptr : made.back().data(); }
};

// An AppState in English over durable folders with scripted players and drive secrets in memory, the
// host end of its messenger for fake host handlers, and audio and video files written on disk.
struct PlayerStateFixture {
    PlayerStateFixture() {
        engine::BinaryMessenger::connectEnds(messenger, host);
        AppStateDependencies dependencies{clock, folders, messenger, transferLog, deviceInfo, interfaces};
        dependencies.connection.listenPort = 0;
        dependencies.connection.bindAddresses = {"127.0.0.1"};
        dependencies.discovery.beacons = false;
        dependencies.discovery.mdns = false;
        dependencies.discovery.probe = false;
        players.clock = &clock;
        dependencies.mediaPlayers = players.factory();
        // Drive accounts keep their secrets in memory: no test touches the user's keyring.
        dependencies.cloud.secrets = std::make_unique<MemorySecretStore>();
        state = std::make_unique<AppState>(std::move(dependencies));
        state->testAccess().settings().setLanguage("en");
    }

    // A file of that name in the durable folder and its record (not in the library).
    MediaFileRef writeFile(const std::string& name, MediaFileKind kind, std::int64_t createdMicros = 1) {
        const std::filesystem::path path = std::filesystem::path(folders.root()) / name;
        media_test::writeBytes(path, "media bytes");
        MediaFileRef file;
        file.id = "import-" + name;
        file.displayName = name;
        file.kind = kind;
        file.bytes = 11;
        file.localPath = path.string();
        file.createdAt = DateTime::fromMicrosecondsSinceEpoch(createdMicros);
        return file;
    }
    void writeLyrics(const MediaFileRef& audio, const std::string& text) {
        std::filesystem::path path(*audio.localPath);
        path.replace_extension(".lrc");
        media_test::writeBytes(path, text);
    }
    void addToLibrary(const MediaFileRef& file) { QCoro::waitFor(state->testAccess().mediaLibrary().updateFile(file)); }

    // Serves `channel` on the host end: records each method and answers through `handler`.
    void serve(const std::string& channel,
               std::function<void(const engine::MethodCall&, engine::MethodResultSink&)> handler) {
        engine::MethodChannel(host, channel)
            .setMethodCallHandler([this, handler](const engine::MethodCall& call,
                                                  std::unique_ptr<engine::MethodResultSink> result) {
                hostCalls.push_back(call.method);
                handler(call, *result);
            });
    }

    media_test::DurablePlatformFolders folders;
    FakeClock clock;
    engine::BinaryMessenger messenger;
    engine::BinaryMessenger host;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoNetworkInterfaces interfaces;
    ScriptedPlayers players;
    std::unique_ptr<AppState> state;
    std::vector<std::string> hostCalls;
};

} // namespace vantrel::player_test
