/*
 * Stands in for the real media player so that tests decide when opening finishes, whether it
 * fails, where the position is and when playback ends. A test fills FakePlayerFactory's failures
 * and held, hands factory() to the code under test, and reaches the players made through last() or
 * made. No clock runs: the position changes through seek, playToEnd or a direct write to `at`.
 */
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include <QCoroSignal>

#include "media/media_player.h"

namespace vantrel::media_test {

// A player that opens at once (or when released) and plays nothing; tests move its position and end it.
class FakeMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    FakeMediaPlayer(MediaSource source, std::optional<std::string> failure, bool held)
        : source(std::move(source)), m_failure(std::move(failure)), m_held(held) {}

    QCoro::Task<std::optional<std::string>> initialize() override {
        if (m_held) {
            // The signal is not remembered: a release() sent before initialize() waits here is
            // lost, and the opening then waits for another one.
            co_await qCoro(this, &FakeMediaPlayer::released);
        }
        // No value means the opening succeeded; a text is its error.
        co_return m_failure;
    }
    void setSpeed(double value) override { speed = value; }
    void play() override {
        playing = true;
        Q_EMIT changed();
    }
    void pause() override { playing = false; }
    void seek(std::chrono::microseconds to) override {
        seeks.push_back(to);
        at = to;
    }
    bool isPlaying() const override { return playing; }
    std::chrono::microseconds position() const override { return at; }
    std::chrono::microseconds duration() const override { return length; }

    // Lets a held initialisation finish.
    void release() { Q_EMIT released(); }
    // Position and state are set before the signal, so a slot on ended() already sees the full
    // length and a stopped player.
    void playToEnd() {
        at = length;
        playing = false;
        Q_EMIT ended();
    }

    const MediaSource source;
    double speed = 0.0;
    bool playing = false;
    std::chrono::microseconds at{0};
    std::chrono::microseconds length{std::chrono::seconds(200)};
    std::vector<std::chrono::microseconds> seeks;

Q_SIGNALS:
    void released();

private:
    std::optional<std::string> m_failure;
    bool m_held;
};

// Makes fake players and keeps an eye on every one it made.
struct FakePlayerFactory {
    std::map<std::string, std::string> failures; // location -> error text
    std::set<std::string> held;                  // locations whose opening waits for release()
    // The caller owns the players; a QPointer turns null once its player is destroyed, so the
    // entry stays but may be empty.
    std::vector<QPointer<FakeMediaPlayer>> made;

    MediaPlayerFactory factory() {
        // The function keeps a pointer to this struct, which must stay in place and outlive it.
        // Both tables are read on each call, so later changes affect only players made afterwards.
        return [this](const MediaSource& source) -> std::unique_ptr<MediaPlayer> {
            const auto failure = failures.find(source.location);
            auto player = std::make_unique<FakeMediaPlayer>(
                source, failure == failures.end() ? std::nullopt : std::optional<std::string>(failure->second),
                held.count(source.location) > 0);
            made.emplace_back(player.get());
            return player;
        };
    }
    // Null when no player was made or when the newest one is already destroyed; it does not fall
    // back to an older one.
    FakeMediaPlayer* last() const { return made.empty() ? nullptr : made.back().data(); }
};

} // namespace vantrel::media_test
