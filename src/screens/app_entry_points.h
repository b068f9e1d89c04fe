#pragma once

#include <exception>
#include <functional>
#include <string_view>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel::engine {
class Engine;
class EntryPointRegistry;
}

namespace vantrel {

class RootView;

// Adds the application's entry points to the registry the host hands to every engine it starts:
// "main" (the main window) and "mediaPlayerWindowMain" (a detached player window).
void registerAppEntryPoints(engine::EntryPointRegistry& registry);

// The root view that "main" made for the host to put in its window, else nullptr.
RootView* rootViewOf(engine::Engine& engine);
// The root that "mediaPlayerWindowMain" made, and the payload it was started with (null/empty before).
QWidget* playerWindowRootOf(engine::Engine& engine);
std::string_view playerWindowPayloadOf(engine::Engine& engine);

// Whether an error reads like an ordinary network failure (a reset or refused connection, a broken
// pipe, an unreachable network, a time-out): such errors are dropped without a trace.
bool isIgnorableNetworkError(std::string_view message);

// What becomes of an error that escapes a start-up step: network failures are dropped, others are
// logged as crash reports. Errors never stop the application.
enum class StartUpErrorOutcome { dropped, reported };
StartUpErrorOutcome handleStartUpError(std::string_view message);

// Runs an asynchronous start-up step so that whatever it throws is handled as above.
QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> step);

} // namespace vantrel
