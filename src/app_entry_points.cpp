#include "app_entry_points.h"

#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "services/device_info_service.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

// The main window's application: a device label exists before any view is built.
void runMain(engine::Engine& engine, const std::vector<std::string>&) {
    engine::EngineContext& context = engine.context();
    Clock& clock = context.get<SystemClock>();
    auto& deviceInfo =
        context.set(std::make_unique<DeviceInfoService>(engine.appMessenger(), clock));
    deviceInfo.ensureFallbackLabel();
}

} // namespace

void registerAppEntryPoints(engine::EntryPointRegistry& registry) {
    registry.add("main", runMain);
}

} // namespace vantrel
