/*
 * Registers the native channels on a window with fake platform services, then calls them by name
 * to see that requests reach the right fake. The returned object owns the registration: while it
 * lives the window accepts drops and the channels answer, and after its reset both must have
 * ended. The file drop channel is an event channel, so it is tested by listening, once before the
 * reset and once after.
 */
#include "host/native_channels.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/event_channel.h"
#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::MethodResult;

TEST(NativeChannelsTest, ServesTheChannelsForTheirLifetimeOnly) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    QWidget window;
    auto dialogs = std::make_unique<FakeFileDialogs>();
    auto actions = std::make_unique<FakeDesktopFileActions>();
    auto theme = std::make_unique<FakeTitleBarTheme>();
    // The references are taken before the fakes are moved into the platform, which owns them from
    // then on and keeps them at the same address.
    FakeFileDialogs& shownDialogs = *dialogs;
    FakeTitleBarTheme& appliedTheme = *theme;
    auto links = std::make_unique<FakeLinkOpener>();
    FakeLinkOpener& openedLinks = *links;
    NativePlatform platform{std::move(dialogs), std::move(actions), std::move(theme),
                            std::make_unique<FakeColorScheme>(), std::move(links)};

    // Created last, so the engine, the window and the platform are all still there when the
    // channels go.
    auto channels = registerNativeChannels(window, engine.hostMessenger(), platform);
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_EQ(callHost(engine, "tessary/appearance", "setBrightness", mapOf({{"brightness", "dark"}})),
              MethodResult::success());
    EXPECT_EQ(appliedTheme.applied.size(), 1u);
    EXPECT_EQ(callHost(engine, "tessary/file_selection", "pick", mapOf({{"kind", "file"}})),
              MethodResult::success());
    ASSERT_EQ(shownDialogs.shown.size(), 1u);
    // The dialog must belong to the window the channels were registered for.
    EXPECT_EQ(shownDialogs.shown.front().owner, &window);
    EXPECT_EQ(callHost(engine, "tessary/file_actions", "share", mapOf({{"path", "/x"}})),
              MethodResult::success(true));
    EXPECT_EQ(callHost(engine, "tessary/external_links", "open", mapOf({{"url", "https://example.org/"}})),
              MethodResult::success(true));
    EXPECT_EQ(openedLinks.opened.size(), 1u);
    EXPECT_NE(callHost(engine, "tessary/qr_code", "generatePng", mapOf({{"data", "x"}})).value().asBytes(), nullptr);
    EXPECT_EQ(callHost(engine, "tessary/media_player_window", "close", mapOf({})), MethodResult::success());

    engine::EventChannel drops(engine.appMessenger(), "tessary/file_drop");
    std::optional<engine::MethodError> refused;
    engine::EventSubscription listening = drops.listen(
        {}, [](const engine::EncodableValue&) {}, [&](const engine::MethodError& error) { refused = error; });
    // Listening reaches the host through the event loop. Without this wait the cancel could come
    // before the host has seen the listener at all.
    ASSERT_TRUE(engine::processEventsUntil([&] { return channels->fileDrop().hasListener(); }));
    listening.cancel();
    engine::drainEvents();
    // Must still be empty here, or the wait for the refusal further down would end at once on an
    // old error.
    EXPECT_FALSE(refused);

    channels.reset();
    EXPECT_FALSE(window.acceptDrops());
    for (const char* channel : {"tessary/appearance", "tessary/file_selection", "tessary/file_actions",
                                "tessary/external_links", "tessary/media_player_window"}) {
        EXPECT_TRUE(callHost(engine, channel, "pick", mapOf({})).isNotImplemented()) << channel;
    }
    const engine::EventSubscription late = drops.listen(
        {}, [](const engine::EncodableValue&) {}, [&](const engine::MethodError& error) { refused = error; });
    // With nobody serving the channel, a new listener is told through its error callback rather
    // than left waiting.
    ASSERT_TRUE(engine::processEventsUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->code, "not_implemented");
}

} // namespace
} // namespace vantrel
