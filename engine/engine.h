#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "engine/binary_messenger.h"
#include "engine/engine_context.h"
#include "engine/entry_point_registry.h"

namespace vantrel::engine {

// One engine instance: the application logic of one window. It owns the two connected messenger ends
// (the application's and the host's) and the context that holds this engine's single instances.
// Destroying it with messages in flight is safe: undelivered messages and replies are dropped.
class Engine final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Engine)

public:
    explicit Engine(EntryPointRegistry entryPoints, QObject* parent = nullptr);
    ~Engine() override;

    // What the application logic sends and listens on.
    BinaryMessenger& appMessenger() { return *m_appMessenger; }
    // What the host registers its channels on.
    BinaryMessenger& hostMessenger() { return *m_hostMessenger; }
    EngineContext& context() { return *m_context; }

    // Calls the named entry point with the arguments. False (logged) for an unknown name, and for a
    // second run: an engine runs one entry point in its life.
    bool run(const std::string& entryPoint, std::vector<std::string> arguments);

private:
    EntryPointRegistry m_entryPoints;
    std::unique_ptr<BinaryMessenger> m_appMessenger;
    std::unique_ptr<BinaryMessenger> m_hostMessenger;
    // Declared last so it goes first: the application's objects may still send while they are destroyed.
    std::unique_ptr<EngineContext> m_context;
    bool m_started = false;
};

} // namespace vantrel::engine
