#pragma once

#include <optional>
#include <string_view>

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "utils/owned_task.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The window's side of "tessary/appearance", one instance per engine (kept in its EngineContext).
// - Tells the host whether the title bar is dark or light ("setBrightness"). It remembers the
//   brightness it last sent, so the root view may sync on every build and the host hears of changes
//   only. (The phone-style system bars have no counterpart on the desktop.)
// - Knows the desktop's colour scheme: asked of the host once ("getPlatformBrightness") and followed
//   through the host's "platformBrightnessChanged" calls; light until the host says otherwise.
class AppearanceService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kChannel = "tessary/appearance";

    explicit AppearanceService(engine::BinaryMessenger& messenger);
    ~AppearanceService() override;

    // Sends the brightness unless it was the last one sent. It counts as sent before the call, so a
    // failed call is not retried for the same brightness; every error (a missing handler too) is ignored.
    QCoro::Task<> syncWindowBrightness(Brightness brightness);

    Brightness platformBrightness() const { return m_platformBrightness; }
    // Asks the host for the desktop's scheme now (a host without an answer leaves it light).
    void followPlatformBrightness();

    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    void platformBrightnessChanged();

private:
    OwnedTask<> readPlatformBrightness();
    void takePlatformBrightness(Brightness brightness);

    QPointer<engine::BinaryMessenger> m_messenger;
    std::optional<Brightness> m_lastSent;
    Brightness m_platformBrightness = Brightness::light;
    TaskLifetime m_tasks;
};

} // namespace vantrel
