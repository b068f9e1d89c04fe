/*
 * Links the two messenger ends when an engine is built, then starts one entry point by name,
 * directly inside run().
 */
#include "engine/engine.h"

#include "engine/engine_log.h"

namespace vantrel::engine {

Engine::Engine(EntryPointRegistry entryPoints, QObject* parent)
    : QObject(parent), m_entryPoints(std::move(entryPoints)),
      m_appMessenger(std::make_unique<BinaryMessenger>()),
      m_hostMessenger(std::make_unique<BinaryMessenger>()), m_context(std::make_unique<EngineContext>()) {
    BinaryMessenger::connectEnds(*m_appMessenger, *m_hostMessenger);
}

Engine::~Engine() = default;

bool Engine::run(const std::string& entryPoint, std::vector<std::string> arguments) {
    // The name is looked up first, so an unknown one does not use up the single run.
    const EntryPoint* function = m_entryPoints.find(entryPoint);
    if (!function) {
        qCWarning(lcEngine) << "unknown entry point" << entryPoint.c_str();
        return false;
    }
    if (m_started) {
        qCWarning(lcEngine) << "entry point" << entryPoint.c_str() << "not run: the engine already runs one";
        return false;
    }
    // Set before the call, so an entry point that calls run() again is refused.
    m_started = true;
    (*function)(*this, arguments);
    return true;
}

} // namespace vantrel::engine
