#include "screens/media/player/media_player_window_app.h"

#include <QLabel>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "media/media_player.h"
#include "platform/appearance_service.h"
#include "platform/media_player_window_client.h"
#include "platform/media_player_window_service.h"
#include "screens/media/player/media_player_screen.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/guarded_step.h"
#include "widgets/app_theme_host.h"

namespace vantrel {

namespace {

// The engine's side of "tessary/appearance": the same source of the desktop's scheme as the main window's.
AppearanceService& appearanceOf(engine::Engine& engine) {
    if (auto* existing = engine.context().find<AppearanceService>()) {
        return *existing;
    }
    return engine.context().set(std::make_unique<AppearanceService>(engine.appMessenger()));
}

} // namespace

MediaPlayerWindowApp::MediaPlayerWindowApp(engine::Engine& engine, const std::string& payload, QWidget* parent)
    : QWidget(parent), m_engine(engine) {
    setObjectName("mediaPlayerWindowRoot");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    AppearanceService& appearance = appearanceOf(engine);
    connect(&appearance, &AppearanceService::platformBrightnessChanged, this,
            [this, &appearance] { applyLook(appearance.platformBrightness()); });
    applyLook(appearance.platformBrightness());
    appearance.followPlatformBrightness();

    const std::optional<PlayerWindowSession> session =
        player_window_payload::parse(payload, engine.context().get<SystemClock>().now());
    if (!session) {
        auto* unable = new QLabel(QString::fromLatin1(kUnableText), this);
        unable->setObjectName("mediaPlayerWindowUnable");
        unable->setAlignment(Qt::AlignCenter);
        layout->addWidget(unable);
        return;
    }
    const MediaPlayerFactory* players = engine.context().find<MediaPlayerFactory>();
    MediaPlayerScreenOptions options{session->file, session->queue, true};
    // The application's chosen language, which the payload carries; never the system locale's.
    m_screen = new MediaPlayerScreen(players ? *players : MediaPlayerFactory{}, session->languageCode,
                                     m_brightness, std::move(options), this);
    connect(m_screen, &MediaPlayerScreen::closeRequested, this,
            [this] { m_tasks.start(MediaPlayerWindowClient(m_engine.appMessenger()).close()); });
    layout->addWidget(m_screen);
}

// The desktop's light or dark setting, on the window, its popups, its title bar and the player.
void MediaPlayerWindowApp::applyLook(Brightness brightness) {
    m_brightness = brightness;
    m_engine.context().get<AppColors>().setBrightness(brightness);
    installAppTheme(*this, buildAppTheme(brightness));
    if (m_screen) {
        m_screen->setBrightness(brightness);
    }
    AppearanceService* appearance = &m_engine.context().get<AppearanceService>();
    m_tasks.start(runGuarded([appearance, brightness] { return appearance->syncWindowBrightness(brightness); }));
}

} // namespace vantrel
