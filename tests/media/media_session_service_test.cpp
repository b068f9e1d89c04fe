/*
 * Checks both directions of the method channel between a media session and the host. Changes in
 * playback reach the host as "update" and "clear" calls, which the fixture's handler records.
 * Commands go the other way: the test invokes them from the host's end, the session passes them to
 * the playback service, and the test reads the result there. Recorded calls arrive through the
 * event loop, so events have to be processed before they are read.
 */
#include "media/media_session_service.h"

#include <chrono>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "engine/engine.h"
#include "engine/engine_test_support.h"
#include "engine/method_channel.h"
#include "media/fake_media_player.h"
#include "media/media_playback_service.h"
#include "media/media_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;
using std::chrono::microseconds;

// Entries are appended in the order given, so a map can be written inline as an expected value or
// as the arguments of a command.
EncodableValue mapOf(std::initializer_list<std::pair<std::string, EncodableValue>> entries) {
    engine::EncodableMap map;
    for (const auto& [key, value] : entries) {
        map.emplace_back(key, value);
    }
    return map;
}

// A playback service with its session on an engine whose host end records what reaches it.
class MediaSessionServiceTest : public ::testing::Test {
protected:
    MediaSessionServiceTest() {
        // The channel object is a temporary, but the handler stays with the messenger under the
        // channel's name, so later calls still reach it. The body runs after all members are
        // built, so received already exists.
        engine::MethodChannel(engine.hostMessenger(), std::string(MediaSessionService::kChannel))
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    received.push_back({call.method, call.arguments});
                    result->success();
                });
    }

    MediaFileRef file(const std::string& name) {
        const std::string path = folder.path().toStdString() + "/" + name + ".mp3";
        media_test::writeBytes(path, "x");
        MediaFileRef ref;
        ref.id = name;
        ref.displayName = name + ".mp3";
        ref.kind = MediaFileKind::audio;
        ref.localPath = path;
        return ref;
    }
    // Plays the host's part: it sends a command on the session's channel and runs the event loop
    // until the answer is there.
    MethodResult command(std::string method, EncodableValue arguments = {}) {
        const engine::MethodChannel caller(engine.hostMessenger(),
                                           std::string(MediaSessionService::kChannel));
        return QCoro::waitFor(caller.invokeMethod(std::move(method), std::move(arguments)));
    }
    // The calls that reached the host since the last look.
    std::vector<engine::MethodCall> take() {
        // Delivers calls that are still queued; without it a change made just before would be
        // missed here and turn up in the next look.
        engine::drainEvents();
        return std::exchange(received, {});
    }

    QTemporaryDir folder;
    engine::Engine engine{engine::EntryPointRegistry{}};
    media_test::FakePlayerFactory players;
    MediaPlaybackService playback{players.factory(), 7u};
    // Declared after the engine and the playback service it is built from, and so destroyed before
    // both.
    MediaSessionService session{engine.appMessenger(), playback};
    std::vector<engine::MethodCall> received;
};

TEST_F(MediaSessionServiceTest, StartsAndPausesShowAtOnceThePositionFollowsAndAStopClears) {
    ASSERT_TRUE(QCoro::waitFor(playback.play(file("a"), {})));
    std::vector<engine::MethodCall> calls = take();
    // Starting a file must give a single update that already says it is playing, not a series for
    // the steps in between.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "update");
    EXPECT_EQ(calls[0].arguments, mapOf({{"title", "a.mp3"},
                                         {"artist", ""},
                                         {"isPlaying", true},
                                         {"positionMs", std::int64_t(0)},
                                         {"durationMs", std::int64_t(200'000)},
                                         {"isAudio", true}}));

    // Positions are cut to whole milliseconds, not rounded: 1'234'999 us is sent as 1234, where
    // rounding would give 1235.
    players.last()->at = microseconds(1'234'999);
    // Only the fake's position changed, which signals nothing, so this update has to come from the
    // session's timer.
    ASSERT_TRUE(engine::processEventsUntil([this] { return !received.empty(); }));
    calls = take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(*calls[0].arguments.find("positionMs"), EncodableValue(std::int64_t(1234)));

    playback.pause();
    calls = take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(*calls[0].arguments.find("isPlaying"), EncodableValue(false));

    playback.stop();
    calls = take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "clear");
    // Nothing plays: the timer has stopped.
    engine::processEventsUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_TRUE(take().empty());
}

TEST_F(MediaSessionServiceTest, TheDesktopsCommandsDriveThePlayback) {
    const std::vector<MediaFileRef> queue{file("a"), file("b"), file("c")};
    // Starts in the middle of the queue, so that both next and previous have a file to go to.
    ASSERT_TRUE(QCoro::waitFor(playback.play(queue[1], queue)));

    EXPECT_EQ(command("pause"), MethodResult::success());
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_EQ(command("toggle"), MethodResult::success());
    EXPECT_TRUE(playback.isPlaying());
    EXPECT_EQ(command("next"), MethodResult::success());
    // The command's answer does not say that the new file is playing yet, so events are processed
    // until it is.
    ASSERT_TRUE(
        engine::processEventsUntil([this] { return playback.current()->id == "c" && playback.isPlaying(); }));
    // "c" has only just started, so previous goes back to "b" instead of restarting "c".
    EXPECT_EQ(command("previous"), MethodResult::success());
    ASSERT_TRUE(
        engine::processEventsUntil([this] { return playback.current()->id == "b" && playback.isPlaying(); }));
    EXPECT_EQ(command("pause"), MethodResult::success());
    EXPECT_EQ(command("play"), MethodResult::success());
    EXPECT_TRUE(playback.isPlaying());

    struct Seek {
        EncodableValue arguments;
        std::vector<microseconds> seeks;
    };
    // Whole numbers of either width and fractions are accepted, with fractions rounded to whole
    // milliseconds: 12.6 becomes 13 ms, or 13'000 us. A string, a missing key or arguments that
    // are not a map cause no seek, yet the command is still answered with success.
    const std::vector<Seek> seeks = {
        {mapOf({{"positionMs", 1500}}), {microseconds(1'500'000)}},
        {mapOf({{"positionMs", std::int64_t(90'000)}}), {microseconds(90'000'000)}},
        {mapOf({{"positionMs", 12.6}}), {microseconds(13'000)}},
        {mapOf({{"positionMs", "12"}}), {}},
        {mapOf({}), {}},
        {EncodableValue(12), {}},
    };
    for (const Seek& row : seeks) {
        SCOPED_TRACE(engine::describe(row.arguments));
        // Clears the seeks of the row before, so that an empty expected list really means that
        // this command caused none.
        players.last()->seeks.clear();
        EXPECT_EQ(command("seek", row.arguments), MethodResult::success());
        EXPECT_EQ(players.last()->seeks, row.seeks);
    }
    // The session does not serve "stop" as a command, although the playback service itself can be
    // stopped.
    EXPECT_TRUE(command("stop").isNotImplemented());

    // The newest session of the engine takes the commands; with it gone, none are served.
    MediaPlaybackService other{players.factory(), 7u};
    {
        // Takes over the commands as soon as it is built, so the pause goes to the other service
        // and the first one plays on.
        const MediaSessionService newer{engine.appMessenger(), other};
        EXPECT_EQ(command("pause"), MethodResult::success());
        EXPECT_TRUE(playback.isPlaying());
    }
    // The newer session is gone at the end of its block, and the older one does not get the
    // commands back although it still exists.
    EXPECT_TRUE(command("pause").isNotImplemented());
}

} // namespace
} // namespace vantrel
