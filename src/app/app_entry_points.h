#pragma once

#include <functional>
#include <string>
#include <string_view>

class QObject;

namespace vantrel::engine {
class Engine;
class EntryPointRegistry;
} // namespace vantrel::engine

namespace vantrel {

// The views the entry points start with. The views sit above the application logic, so whoever
// registers the entry points hands their factories in.
struct AppEntryViews {
    // The main window's root view on `engine` (it creates the state hub itself after its first frame).
    std::function<QObject*(engine::Engine& engine)> mainWindowRoot;
    // The detached player window's root on `engine`, for the payload the window was opened with.
    std::function<QObject*(engine::Engine& engine, const std::string& payload)> playerWindowRoot;
};

// Adds the application's entry points to the registry the host hands to every engine it starts:
// "main" (the main window) and "mediaPlayerWindowMain" (a detached player window).
void registerAppEntryPoints(engine::EntryPointRegistry& registry, AppEntryViews views);

// The root that "main" made for the host to put in its window, else nullptr.
QObject* mainWindowRootOf(engine::Engine& engine);
// The root that "mediaPlayerWindowMain" made, and the payload it was started with (null/empty before).
QObject* playerWindowRootOf(engine::Engine& engine);
std::string_view playerWindowPayloadOf(engine::Engine& engine);

} // namespace vantrel
