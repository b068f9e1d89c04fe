#include "screens/media/player/media_player_window_app.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "media/media_player.h"
#include "platform/media_player_window_client.h"
#include "platform/media_player_window_service.h"
#include "screens/media/player/media_player_screen.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/app_theme_host.h"

namespace vantrel {

namespace {

// Dark when the desktop's window colour is dark.
Brightness systemBrightness() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

} // namespace

MediaPlayerWindowApp::MediaPlayerWindowApp(engine::Engine& engine, const std::string& payload, QWidget* parent)
    : QWidget(parent), m_engine(engine) {
    setObjectName("mediaPlayerWindowRoot");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const Brightness brightness = systemBrightness();
    installAppTheme(*this, buildAppTheme(brightness));
    setAutoFillBackground(true);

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
    auto* screen = new MediaPlayerScreen(players ? *players : MediaPlayerFactory{}, session->languageCode,
                                         brightness, std::move(options), this);
    connect(screen, &MediaPlayerScreen::closeRequested, this,
            [this] { m_tasks.start(MediaPlayerWindowClient(m_engine.appMessenger()).close()); });
    layout->addWidget(screen);
}

} // namespace vantrel
