#include "app/app_entry_points.h"

#include <memory>
#include <string>
#include <utility>

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include "discovery/network_interface_lister.h"
#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "platform/device_info_service.h"
#include "utils/clock.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {
namespace {

// Views that are plain objects: the entry points only build and keep what they are handed.
AppEntryViews plainViews() {
    return AppEntryViews{
        .mainWindowRoot = [](engine::Engine&) { return new QObject; },
        .playerWindowRoot = [](engine::Engine&, const std::string&) { return new QObject; },
    };
}

TEST(AppEntryPointsTest, MainGivesEachEngineItsOwnDeviceLabel) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, plainViews());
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

TEST(AppEntryPointsTest, EachEngineOwnsTheRootItsEntryPointBuilt) {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, plainViews());
    QPointer<QObject> mainRoot;
    QPointer<QObject> playerRoot;
    {
        engine::Engine main(registry);
        EXPECT_EQ(mainWindowRootOf(main), nullptr);
        ASSERT_TRUE(main.run("main", {}));
        mainRoot = mainWindowRootOf(main);
        EXPECT_NE(mainRoot, nullptr);
        EXPECT_EQ(playerWindowRootOf(main), nullptr);

        engine::Engine player(registry);
        ASSERT_TRUE(player.run("mediaPlayerWindowMain", {R"({"sessionId":"s1"})"}));
        playerRoot = playerWindowRootOf(player);
        EXPECT_NE(playerRoot, nullptr);
        EXPECT_EQ(playerWindowPayloadOf(player), R"({"sessionId":"s1"})");
        EXPECT_EQ(mainWindowRootOf(player), nullptr);
    }
    EXPECT_TRUE(mainRoot.isNull()) << "the engine's end deletes a root no window adopted";
    EXPECT_TRUE(playerRoot.isNull());
}

// The state the main root holds uses services the root view makes later, on the state's first use
// of them: the root goes before them all the same, so the state is disposed while they still exist.
TEST(AppEntryPointsTest, TheMainRootGoesBeforeTheServicesItsStateUses) {
    bool servicesAliveAtRootEnd = false;
    AppEntryViews views = plainViews();
    views.mainWindowRoot = [&](engine::Engine& engine) {
        auto* root = new QObject;
        QObject::connect(root, &QObject::destroyed, [&servicesAliveAtRootEnd, &context = engine.context()] {
            servicesAliveAtRootEnd = context.find<TransferDebugLog>() != nullptr &&
                                     context.find<SystemNetworkInterfaceLister>() != nullptr;
        });
        return root;
    };
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, std::move(views));
    {
        engine::Engine engine(registry);
        ASSERT_TRUE(engine.run("main", {}));
        // What the root view makes once the first frame was shown.
        engine::EngineContext& context = engine.context();
        context.set(std::make_unique<TransferDebugLog>(context.get<SystemClock>()));
        context.get<SystemNetworkInterfaceLister>();
    }
    EXPECT_TRUE(servicesAliveAtRootEnd);
}

} // namespace
} // namespace vantrel
