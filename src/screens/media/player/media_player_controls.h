#pragma once

#include <array>
#include <chrono>

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

#include "localization/app_localizations.h"
#include "screens/media/player/media_player_palette.h"

class QPushButton;

namespace vantrel {

class PlaybackFacade;
class PlayerButton;

// "mm:ss": whole minutes, at least two digits (75 minutes stay "75"), then the seconds.
QString formatPlayerTime(std::chrono::microseconds time);
// The speed as the selector writes it: at least one digit after the point ("1.0x", "1.25x").
QString formatPlayerSpeed(double speed);

// The player's transport: the speed selector, the position slider between the position and the
// duration, and the row of play mode, previous, play or pause, next and the queue. It shows what
// playback reports when refreshed and asks for actions through its signals.
class MediaPlayerControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayerControls)

public:
    static constexpr std::array<double, 5> kSpeeds{0.75, 1.0, 1.25, 1.5, 2.0};

    MediaPlayerControls(const MediaPlayerPalette& palette, const AppLocalizations& texts, QWidget* parent = nullptr);

    void refresh(const PlaybackFacade& playback);

    QSlider* slider() const { return m_slider; }

Q_SIGNALS:
    void playModeClicked();
    void previousClicked();
    void playPauseClicked();
    void nextClicked();
    void queueClicked();
    void speedChosen(double speed);
    void seekRequested(std::chrono::milliseconds position);

private:
    void showSpeedMenu();

    MediaPlayerPalette m_palette;
    AppLocalizations m_texts;
    double m_speed = 1.0;
    QPushButton* m_speedButton;
    QLabel* m_position;
    QLabel* m_duration;
    QSlider* m_slider;
    PlayerButton* m_mode;
    PlayerButton* m_previous;
    PlayerButton* m_playPause;
    PlayerButton* m_next;
    PlayerButton* m_queue;
};

} // namespace vantrel
