#pragma once

#include <memory>

namespace vantrel::engine {
class Engine;
}

namespace vantrel {

// A new engine for one of the application's windows: the application's entry points ("main",
// "mediaPlayerWindowMain") and, in its own context, the platform's audio and video players. Every
// window gets an engine of its own; two engines share nothing.
std::unique_ptr<engine::Engine> makeApplicationEngine();

} // namespace vantrel
