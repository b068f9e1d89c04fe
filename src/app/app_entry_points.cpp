#include "app/app_entry_points.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "platform/device_info_service.h"
#include "utils/clock.h"

namespace vantrel {
namespace {

// Owns a root the host may adopt into its window: when the window has already deleted it, nothing
// is left to delete. Installed as the context's root, so the views and the state they hold go before
// the engine's services they use (made later, on the state's first use of them).
template <class Tag> struct WindowRoot {
    Q_DISABLE_COPY_MOVE(WindowRoot)
    WindowRoot() = default;
    ~WindowRoot() { delete view.data(); }

    QPointer<QObject> view;
    std::string payload;
};
struct MainTag;
struct PlayerTag;
using MainWindowRoot = WindowRoot<MainTag>;
using PlayerWindowRoot = WindowRoot<PlayerTag>;

// The main window's application: a device label exists before any view asks for one, then the root
// view is built.
void runMain(engine::Engine& engine, const AppEntryViews& views) {
    engine::EngineContext& context = engine.context();
    Clock& clock = context.get<SystemClock>();
    auto& deviceInfo = context.set(std::make_unique<DeviceInfoService>(engine.appMessenger(), clock));
    deviceInfo.ensureFallbackLabel();
    auto& root = context.setRoot(std::make_unique<MainWindowRoot>());
    root.view = views.mainWindowRoot(engine);
}

// The detached player window: an engine of its own, whose only input is the payload text the main
// engine wrote (none: "{}", which names no file). Nothing of the main window's state exists here.
void runMediaPlayerWindow(engine::Engine& engine, const std::vector<std::string>& arguments,
                          const AppEntryViews& views) {
    auto& root = engine.context().setRoot(std::make_unique<PlayerWindowRoot>());
    root.payload = arguments.empty() ? std::string("{}") : arguments.front();
    root.view = views.playerWindowRoot(engine, root.payload);
}

} // namespace

void registerAppEntryPoints(engine::EntryPointRegistry& registry, AppEntryViews views) {
    const auto shared = std::make_shared<const AppEntryViews>(std::move(views));
    registry.add("main", [shared](engine::Engine& engine, const std::vector<std::string>&) {
        runMain(engine, *shared);
    });
    registry.add("mediaPlayerWindowMain",
                 [shared](engine::Engine& engine, const std::vector<std::string>& arguments) {
                     runMediaPlayerWindow(engine, arguments, *shared);
                 });
}

QObject* mainWindowRootOf(engine::Engine& engine) {
    const auto* root = engine.context().find<MainWindowRoot>();
    return root ? root->view.data() : nullptr;
}

QObject* playerWindowRootOf(engine::Engine& engine) {
    const auto* root = engine.context().find<PlayerWindowRoot>();
    return root ? root->view.data() : nullptr;
}

std::string_view playerWindowPayloadOf(engine::Engine& engine) {
    const auto* root = engine.context().find<PlayerWindowRoot>();
    return root ? std::string_view(root->payload) : std::string_view();
}

} // namespace vantrel
