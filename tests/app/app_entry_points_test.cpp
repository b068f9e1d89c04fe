#include "screens/app_entry_points.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "platform/device_info_service.h"

namespace vantrel {
namespace {

TEST(AppEntryPointsTest, MainGivesEachEngineItsOwnDeviceLabel) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry);
    engine::Engine first(registry);
    engine::Engine second(registry);
    ASSERT_TRUE(first.run("main", {}));
    ASSERT_TRUE(second.run("main", {}));

    auto* firstInfo = first.context().find<DeviceInfoService>();
    auto* secondInfo = second.context().find<DeviceInfoService>();
    ASSERT_NE(firstInfo, nullptr);
    ASSERT_NE(secondInfo, nullptr);
    EXPECT_NE(firstInfo, secondInfo);
    const std::string label = firstInfo->label();
    EXPECT_TRUE(label.starts_with("Windows-")) << label;
    EXPECT_EQ(firstInfo->label(), label) << "the label is stored, not drawn again";
}

} // namespace
} // namespace vantrel
