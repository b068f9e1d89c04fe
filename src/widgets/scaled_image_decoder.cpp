/*
 * Turns a file or a block of bytes into a QImage, shrunk during reading where the picture's size
 * is known beforehand. Both kinds of input end in one helper that works out the scale. The
 * background variant runs the same synchronous path on a worker and looks at its flag once, before
 * decoding starts.
 */
#include "widgets/scaled_image_decoder.h"

#include <algorithm>
#include <utility>

#include <QBuffer>
#include <QImageReader>

#include "utils/worker_thread.h"

namespace vantrel {
namespace {

QImage decode(QImageReader& reader, QSize box, bool cover) {
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    QSize limit = box;
    // A missing box becomes a square limit, and fitting caps the longer side: 4096x1024 gives
    // 2048x512, whereas covering would give a scale of 2 and leave it unshrunk.
    if (limit.isEmpty() && size.isValid() &&
        std::max(size.width(), size.height()) > ScaledImageRequest::kMaxFullSide) {
        limit = QSize(ScaledImageRequest::kMaxFullSide, ScaledImageRequest::kMaxFullSide);
        cover = false;
    }
    if (size.isValid() && !limit.isEmpty()) {
        const qreal sx = qreal(limit.width()) / size.width();
        const qreal sy = qreal(limit.height()) / size.height();
        // For 4000x3000 in a 400x400 box the ratios are 0.1 and 0.133: covering gives 533x400,
        // fitting 400x300.
        const qreal scale = cover ? std::max(sx, sy) : std::min(sx, sy);
        if (scale < 1) {
            // A very thin picture could round to zero on one side, so each side stays at least 1.
            reader.setScaledSize(
                QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))));
        }
    }
    return reader.read();
}

} // namespace

QImage decodeScaledImage(const ScaledImageRequest& request) {
    if (!request.path.isEmpty()) {
        QImageReader reader(request.path);
        return decode(reader, request.box, request.cover);
    }
    // QBuffer needs a non-const array; this copy shares its data with the request and must outlive
    // the reader.
    QByteArray bytes = request.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, request.box, request.cover);
}

QCoro::Task<QImage> decodeScaledImageInBackground(ScaledImageRequest request,
                                                  std::shared_ptr<const std::atomic_bool> wanted) {
    // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    auto work = [request = std::move(request), wanted = std::move(wanted)] {
        // No flag means always decode; clearing the flag after this check does not stop a running
        // decode.
        return !wanted || wanted->load() ? decodeScaledImage(request) : QImage();
    };
    co_return co_await onWorkerThread<QImage>(std::move(work));
}

} // namespace vantrel
