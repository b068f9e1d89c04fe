#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>
#include <QWidget>

#include "screens/media/player/media_player_palette.h"

namespace vantrel {

class PlaybackFacade;

// The video stage: playback's pictures, fitted into the stage with their aspect kept, on
// the stage colour. While playback loads, a turning spinner; after a failure without a player, the
// fallback hint; wherever no picture has arrived, the video placeholder icon.
class VideoStage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoStage)

public:
    VideoStage(PlaybackFacade& playback, const MediaPlayerPalette& palette, QString fallbackHint,
               QWidget* parent = nullptr);
    ~VideoStage() override;

    // What the stage shows now.
    enum class Content { spinner, fallbackHint, picture, placeholder };
    Content content() const;
    QVideoSink* sink() { return &m_sink; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFrame(const QVideoFrame& frame);
    void followPlayback();

    PlaybackFacade& m_playback;
    MediaPlayerPalette m_palette;
    QString m_fallbackHint;
    QVideoSink m_sink;
    QImage m_picture;
    QTimer m_spinner;
    int m_spinnerStep = 0;
};

} // namespace vantrel
