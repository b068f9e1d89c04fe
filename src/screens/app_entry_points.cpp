#include "screens/app_entry_points.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "screens/root_view.h"
#include "platform/device_info_service.h"
#include "theme/app_theme.h"
#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcAppStartUp, "vantrel.app")

namespace vantrel {
namespace {

// Owns a root the host may adopt into its window: when the window has already deleted it, nothing
// is left to delete.
template <class Tag> struct WindowRoot {
    Q_DISABLE_COPY_MOVE(WindowRoot)
    WindowRoot() = default;
    ~WindowRoot() { delete view.data(); }

    QPointer<QWidget> view;
    std::string payload;
};
struct MainTag;
struct PlayerTag;
using MainWindowRoot = WindowRoot<MainTag>;
using PlayerWindowRoot = WindowRoot<PlayerTag>;

// The main window's application: a device label exists before any view asks for one, then the root
// view is built (it creates the state hub itself after its first frame).
void runMain(engine::Engine& engine, const std::vector<std::string>&) {
    engine::EngineContext& context = engine.context();
    Clock& clock = context.get<SystemClock>();
    auto& deviceInfo = context.set(std::make_unique<DeviceInfoService>(engine.appMessenger(), clock));
    deviceInfo.ensureFallbackLabel();
    context.get<MainWindowRoot>().view = new RootView(engine);
}

// The detached player window: it only receives its payload. The player itself is not part of this
// build yet, so the window shows an empty page in the light look.
void runMediaPlayerWindow(engine::Engine& engine, const std::vector<std::string>& arguments) {
    auto& root = engine.context().get<PlayerWindowRoot>();
    root.payload = arguments.empty() ? std::string("{}") : arguments.front();
    auto* view = new QWidget;
    view->setObjectName("mediaPlayerWindowRoot");
    const AppTheme theme = buildAppTheme(Brightness::light);
    view->setPalette(theme.palette);
    view->setAutoFillBackground(true);
    root.view = view;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

void registerAppEntryPoints(engine::EntryPointRegistry& registry) {
    registry.add("main", runMain);
    registry.add("mediaPlayerWindowMain", runMediaPlayerWindow);
}

RootView* rootViewOf(engine::Engine& engine) {
    const auto* root = engine.context().find<MainWindowRoot>();
    return root ? static_cast<RootView*>(root->view.data()) : nullptr;
}

QWidget* playerWindowRootOf(engine::Engine& engine) {
    const auto* root = engine.context().find<PlayerWindowRoot>();
    return root ? root->view.data() : nullptr;
}

std::string_view playerWindowPayloadOf(engine::Engine& engine) {
    const auto* root = engine.context().find<PlayerWindowRoot>();
    return root ? std::string_view(root->payload) : std::string_view();
}

bool isIgnorableNetworkError(std::string_view message) {
    static constexpr std::array kNetworkFailures = {
        "connection reset by peer", "connection refused", "connection closed", "connection aborted",
        "broken pipe", "network is unreachable", "host is unreachable", "no route to host",
        "timed out", "socketexception", "software caused connection abort",
    };
    const std::string lower = lowerCase(message);
    return std::ranges::any_of(kNetworkFailures,
                               [&lower](std::string_view failure) { return lower.find(failure) != std::string::npos; });
}

StartUpErrorOutcome handleStartUpError(std::string_view message) {
    if (isIgnorableNetworkError(message)) {
        return StartUpErrorOutcome::dropped;
    }
    // Crash reporting never becomes ready in this build, so the report goes to the log only.
    qCWarning(lcAppStartUp).noquote() << "start-up error (crash report):" << QString::fromUtf8(message);
    return StartUpErrorOutcome::reported;
}

QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step) {
    try {
        co_await step();
    } catch (const std::exception& error) {
        handleStartUpError(error.what());
    } catch (...) {
        handleStartUpError("unknown error");
    }
}

} // namespace vantrel
