#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrel {

// A picture to decode: a file (when `path` is set) or bytes, scaled down (never up) so that it still
// covers (`cover`) or fits inside `box` (device pixels). Without a box the picture keeps its size up to
// kMaxFullSide on its longer side.
struct ScaledImageRequest {
    static constexpr int kMaxFullSide = 2048;

    QString path;
    QByteArray bytes;
    QSize box;
    bool cover = true;
};

// Decodes on the calling thread (any thread: it touches nothing shared); a null image when the data
// is no picture.
QImage decodeScaledImage(const ScaledImageRequest& request);

// decodeScaledImage on a worker thread, so a large picture never holds up the window. A request whose
// `wanted` flag is false when a worker takes it up is skipped (a null image): a row scrolled away
// costs no decode.
QCoro::Task<QImage> decodeScaledImageInBackground(ScaledImageRequest request,
                                                  std::shared_ptr<const std::atomic_bool> wanted = nullptr);

} // namespace vantrel
