#pragma once

#include <chrono>

#include <QString>

#include <QCoroTask>

class QImage;

namespace vantrel {

// How long a frame grab may take before it gives up: opening a large video over a slow disk takes a
// few seconds; no answer after this means no frame will come.
inline constexpr std::chrono::milliseconds kVideoFrameWait{8000};

// Writes `frame` as a JPEG (quality 82, whatever the output's extension) fitted into a square of
// max(maxWidth, 64) pixels (never enlarged), creating the output's folders. The file appears complete
// or not at all.
bool writeThumbnailImage(const QImage& frame, const QString& outputPath, int maxWidth);

// Plays the video silently until its first decodable frame and writes that frame with
// writeThumbnailImage. False when the video is not a readable file, no player can be built, no frame
// arrives within `wait`, or the file cannot be written.
QCoro::Task<bool> writeVideoThumbnailFile(QString videoPath, QString outputPath, int maxWidth,
                                          std::chrono::milliseconds wait = kVideoFrameWait);

} // namespace vantrel
