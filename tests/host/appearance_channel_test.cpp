#include "host/appearance_channel.h"

#include <string>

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
    const AppearanceChannel channel(engine.hostMessenger(), window, theme);

    struct Case {
        EncodableValue arguments;
        bool dark;
    };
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
        theme.applied.clear();
        EXPECT_EQ(callHost(engine, AppearanceChannel::kName, "setBrightness", row.arguments),
                  MethodResult::success());
        ASSERT_EQ(theme.applied.size(), 1u);
        EXPECT_EQ(theme.applied.front(), std::make_pair(&window, row.dark));
    }

    theme.applied.clear();
    EXPECT_TRUE(callHost(engine, AppearanceChannel::kName, "setTheme", mapOf({{"brightness", "dark"}}))
                    .isNotImplemented());
    EXPECT_TRUE(theme.applied.empty());
}

} // namespace
} // namespace vantrel
