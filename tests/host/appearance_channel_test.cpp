/*
 * Runs the appearance channel between an engine and fakes for the title bar and the desktop's
 * colour scheme. Calls from the application set the title bar or ask for the desktop's brightness.
 * Changes of the scheme travel the other way, as method calls on the application's end of the same
 * channel. The two directions are independent: a scheme change leaves the title bar alone.
 */
#include "host/appearance_channel.h"

#include <string>

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

TEST(AppearanceChannelTest, OnlyTheExactTextDarkGivesADarkTitleBar) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    QWidget window;
    FakeTitleBarTheme theme;
    FakeColorScheme scheme;
    const AppearanceChannel channel(engine.hostMessenger(), window, theme, scheme);

    struct Case {
        EncodableValue arguments;
        bool dark;
    };
    // Anything but the exact string "dark" under the key, including a missing key or arguments
    // that are no map, means light and still succeeds.
    const std::vector<Case> cases = {
        {mapOf({{"brightness", "dark"}}), true},
        {mapOf({{"other", 1}, {"brightness", "dark"}}), true},
        {mapOf({{"brightness", "light"}}), false},
        {mapOf({{"brightness", "Dark"}}), false},
        {mapOf({{"brightness", "dark "}}), false},
        {mapOf({{"brightness", true}}), false},
        {mapOf({}), false},
        {EncodableValue("dark"), false},
        {EncodableValue(), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        // The fake adds to this list with each call, so it is emptied per row to make the count of
        // one below meaningful.
        theme.applied.clear();
        EXPECT_EQ(callHost(engine, AppearanceChannel::kName, "setBrightness", row.arguments),
                  MethodResult::success());
        ASSERT_EQ(theme.applied.size(), 1u);
        EXPECT_EQ(theme.applied.front(), std::make_pair(&window, row.dark));
    }

    theme.applied.clear();
    // The same arguments would darken the title bar under setBrightness, so the empty list shows
    // that the unknown name had no effect.
    EXPECT_TRUE(callHost(engine, AppearanceChannel::kName, "setTheme", mapOf({{"brightness", "dark"}}))
                    .isNotImplemented());
    EXPECT_TRUE(theme.applied.empty());
}

TEST(AppearanceChannelTest, TheDesktopSchemeIsAnsweredAndEveryChangeIsCalledOnTheApplication) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    QWidget window;
    FakeTitleBarTheme theme;
    FakeColorScheme scheme;
    std::vector<EncodableValue> announced;
    // The MethodChannel object is a temporary; the handler stays registered with the messenger and
    // is still called after this statement.
    engine::MethodChannel(engine.appMessenger(), std::string(AppearanceChannel::kName))
        .setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            EXPECT_EQ(call.method, "platformBrightnessChanged");
            announced.push_back(call.arguments);
            result->success();
        });
    {
        const AppearanceChannel channel(engine.hostMessenger(), window, theme, scheme);
        EXPECT_EQ(callHost(engine, AppearanceChannel::kName, "getPlatformBrightness"),
                  MethodResult::success(EncodableValue("light")));
        scheme.set(true);
        EXPECT_EQ(callHost(engine, AppearanceChannel::kName, "getPlatformBrightness"),
                  MethodResult::success(EncodableValue("dark")));
        scheme.set(false);
        // Announcements arrive through the event loop, so the test runs it for up to two seconds.
        // Two are expected, one per change: the queries above announce nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, 2000));
        EXPECT_EQ(announced[0], mapOf({{"brightness", "dark"}}));
        EXPECT_EQ(announced[1], mapOf({{"brightness", "light"}}));
        EXPECT_TRUE(theme.applied.empty()) << "the application decides the window's look";
    }
    scheme.set(true); // the channel is gone: nothing more is announced
    // Gives a late announcement the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 2u);
}

} // namespace
} // namespace vantrel
