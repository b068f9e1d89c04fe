#include "host/video_thumbnail.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <QCoroTimer>

#include "host/multimedia_backend.h"

namespace vantrel {

namespace {

constexpr int kMinimumSide = 64;
constexpr int kJpegQuality = 82;

} // namespace

bool writeThumbnailImage(const QImage& frame, const QString& outputPath, int maxWidth) {
    const int side = std::max(maxWidth, kMinimumSide);
    const QImage fitted = frame.width() > side || frame.height() > side
                              ? frame.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : frame;
    QDir().mkpath(QFileInfo(outputPath).absolutePath());
    QSaveFile file(outputPath);
    return !fitted.isNull() && file.open(QIODevice::WriteOnly) && fitted.save(&file, "JPEG", kJpegQuality) &&
           file.commit();
}

QCoro::Task<bool> writeVideoThumbnailFile(QString videoPath, QString outputPath, int maxWidth,
                                          std::chrono::milliseconds wait) {
    if (!QFileInfo(videoPath).isFile() || !multimediaBackendInstalled()) {
        co_return false;
    }
    QVideoSink sink;     // declared first: it must outlive the player that draws into it
    QMediaPlayer player; // no audio output: the grab is silent
    if (!player.isAvailable()) {
        co_return false;
    }
    player.setVideoSink(&sink);

    // Ends on the first usable frame, on a playback error, or when the wait is over.
    QTimer end;
    end.setSingleShot(true);
    QImage frame;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &end, [&frame, &end](const QVideoFrame& video) {
        if (!frame.isNull()) {
            return;
        }
        frame = video.toImage();
        if (!frame.isNull()) {
            end.start(0);
        }
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &end, [&end] { end.start(0); });
    end.start(wait);
    player.setSource(QUrl::fromLocalFile(videoPath));
    player.play();
    co_await end; // not the timeout signal: Qt hands its private tag to a coroutine as a null reference
    player.stop();
    co_return !frame.isNull() && writeThumbnailImage(frame, outputPath, maxWidth);
}

} // namespace vantrel
