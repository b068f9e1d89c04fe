#pragma once

#include <string>

#include <QPointer>
#include <QWidget>

#include "models/appearance.h"
#include "utils/task_lifetime.h"

namespace vantrel {

namespace engine {
class Engine;
}
class MediaPlayerScreen;

// The root of the detached player window's engine: the player for the payload's file and queue, on a
// playback service of its own over the players the host installed in that engine, in the application's
// chosen language (which the payload carries) and the system's look: the desktop's light or dark setting
// as the host reads it for the main window too, followed while the window is open. A payload that names no readable
// file shows "Unable to open media file". Its close button asks the host to close the window on its
// own engine's channel, as the title bar does.
class MediaPlayerWindowApp final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayerWindowApp)

public:
    static constexpr const char* kUnableText = "Unable to open media file";

    MediaPlayerWindowApp(engine::Engine& engine, const std::string& payload, QWidget* parent = nullptr);

private:
    void applyLook(Brightness brightness);

    engine::Engine& m_engine;
    Brightness m_brightness = Brightness::light;
    QPointer<MediaPlayerScreen> m_screen;
    TaskLifetime m_tasks;
};

} // namespace vantrel
