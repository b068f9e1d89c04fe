/*
 * Drives a MediaSessionChannel from both ends. Method calls sent through the engine's host
 * messenger must come out as states on a fake set of controls, and signals emitted by that fake
 * must arrive as method calls on the application's messenger. The channel is held by a pointer so
 * the test can destroy it midway and check that both directions stop. One engine, one fake and one
 * command list serve the whole test, so later counts build on the steps before them.
 */
#include "host/media_session_channel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

class FakeMediaControls final : public MediaControls {
public:
    void show(const MediaControlsState& state) override { shown.push_back(state); }
    void clear() override { ++clears; }

    std::vector<MediaControlsState> shown;
    int clears = 0;
};

EncodableValue update(EncodableValue title, EncodableValue playing, EncodableValue position) {
    return mapOf({{"title", std::move(title)},
                  {"artist", ""},
                  {"isPlaying", std::move(playing)},
                  {"positionMs", std::move(position)},
                  {"durationMs", std::int64_t(200'000)},
                  {"isAudio", true}});
}

TEST(MediaSessionChannelTest, UpdatesShowInTheControlsAndTheirCommandsReachTheApplication) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    FakeMediaControls controls;
    auto channel = std::make_unique<MediaSessionChannel>(engine.hostMessenger(), controls);

    struct Case {
        EncodableValue arguments;
        std::optional<MediaControlsState> shown;
    };
    // Bad arguments are still answered with success; they just show nothing. A negative position
    // is raised to zero, so -5 is shown as 0, while a fractional position, a title that is no
    // string or a missing map drops the whole update.
    const std::vector<Case> cases = {
        {update("a.mp3", true, std::int64_t(1234)), MediaControlsState{"a.mp3", true, 1234, 200'000, true}},
        {update("b.mp3", false, 7), MediaControlsState{"b.mp3", false, 7, 200'000, true}},
        {update("c.mp3", true, -5), MediaControlsState{"c.mp3", true, 0, 200'000, true}},
        {update(7, true, 1), std::nullopt},
        {update("d.mp3", "yes", 1), std::nullopt},
        {update("d.mp3", true, 1.5), std::nullopt},
        {mapOf({}), std::nullopt},
        {EncodableValue(), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        // Emptied for each row, so that front() below is the state this row produced.
        controls.shown.clear();
        EXPECT_EQ(callHost(engine, MediaSessionChannel::kName, "update", row.arguments),
                  MethodResult::success());
        EXPECT_EQ(controls.shown.size(), row.shown ? 1u : 0u);
        if (row.shown && !controls.shown.empty()) {
            EXPECT_EQ(controls.shown.front(), *row.shown);
        }
    }
    EXPECT_EQ(callHost(engine, MediaSessionChannel::kName, "clear"), MethodResult::success());
    EXPECT_EQ(controls.clears, 1);
    EXPECT_TRUE(callHost(engine, MediaSessionChannel::kName, "play").isNotImplemented());

    std::vector<std::pair<std::string, EncodableValue>> commands;
    // The channel object is a temporary that ends with this statement; the handler has to stay
    // registered without it for the commands below to arrive.
    engine::MethodChannel(engine.appMessenger(), std::string(MediaSessionChannel::kName))
        .setMethodCallHandler(
            [&commands](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                commands.emplace_back(call.method, call.arguments);
                result->success();
            });
    Q_EMIT controls.commanded(MediaControls::Command::toggle, 0);
    Q_EMIT controls.commanded(MediaControls::Command::next, 0);
    Q_EMIT controls.commanded(MediaControls::Command::seek, 61'000);
    // Commands travel through the event loop, so they are waited for; the assertion also guards
    // the indexing below.
    ASSERT_TRUE(engine::processEventsUntil([&commands] { return commands.size() == 3; }));
    EXPECT_EQ(commands[0], std::make_pair(std::string("toggle"), EncodableValue()));
    EXPECT_EQ(commands[1], std::make_pair(std::string("next"), EncodableValue()));
    EXPECT_EQ(commands[2],
              std::make_pair(std::string("seek"), mapOf({{"positionMs", std::int64_t(61'000)}})));

    // Gone: the controls are emptied and their commands go nowhere.
    channel.reset();
    // One clear came from the "clear" call, the second from the channel's destruction.
    EXPECT_EQ(controls.clears, 2);
    Q_EMIT controls.commanded(MediaControls::Command::play, 0);
    // Gives a command that was still forwarded the chance to arrive before the count is checked.
    engine::drainEvents();
    EXPECT_EQ(commands.size(), 3u);
    EXPECT_TRUE(callHost(engine, MediaSessionChannel::kName, "clear").isNotImplemented());
}

} // namespace
} // namespace vantrel
