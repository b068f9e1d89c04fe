#include "cloud/cloud_download.h"

#include <filesystem>

#include <QFile>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "cloud/cloud_http.h"

namespace vantrel::cloud_http {

namespace {

// A download's data is written as it arrives; Qt buffers at most this much when the disk is slower.
constexpr qint64 kDownloadReadBuffer = 4 * 1024 * 1024;
// A refused answer's body is read for the message only.
constexpr qsizetype kMaxRefusedBody = 16 * 1024;

} // namespace

QCoro::Task<StreamedDownload> streamToFile(QNetworkReply* reply, std::string target, CloudProgress onProgress) {
    StreamedDownload outcome;
    const QString partPath = QString::fromStdString(target + ".part");
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reply->abort();
        outcome.failure = cloudError("Cannot write " + partPath.toStdString() + ": " + part.errorString().toStdString());
        co_return outcome;
    }
    reply->setReadBufferSize(kDownloadReadBuffer);
    std::int64_t received = 0;
    bool writeFailed = false;
    std::optional<bool> statusOk;
    const auto consume = [&] {
        if (!statusOk) {
            const std::optional<int> status = cloud_http::status(*reply);
            statusOk = status && isSuccess(*status);
        }
        const QByteArray block = reply->readAll();
        if (!*statusOk) {
            outcome.refusedBody += block.left(kMaxRefusedBody - outcome.refusedBody.size());
            return;
        }
        if (writeFailed || outcome.failure || block.isEmpty()) {
            return;
        }
        if (part.write(block) != block.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        received += block.size();
        if (onProgress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const std::optional<std::int64_t> total =
                length.isValid() && length.toLongLong() >= 0 ? std::optional<std::int64_t>(length.toLongLong())
                                                             : std::nullopt;
            if ((outcome.failure = onProgress(received, total))) {
                reply->abort();
            }
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, consume);
    if (!reply->isFinished()) {
        co_await qCoro(reply).waitForFinished();
    }
    QObject::disconnect(reply, &QIODevice::readyRead, reply, nullptr);
    outcome.status = cloud_http::status(*reply);
    if (outcome.status && !outcome.failure && !writeFailed) {
        consume();
    }
    const auto discard = [&part] {
        part.close();
        part.remove();
    };
    const bool answered = outcome.status && statusOk.value_or(false);
    if (!outcome.status) {
        outcome.failure = outcome.failure.value_or(cloudError(networkFailure(*reply)));
    } else if (answered && !outcome.failure) {
        if (writeFailed || !part.flush()) {
            outcome.failure = cloudError("Cannot write " + partPath.toStdString() + ": " + part.errorString().toStdString());
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome.failure = cloudError(networkFailure(*reply));
        }
    }
    if (outcome.failure || !answered) {
        discard();
        co_return outcome;
    }
    part.close();
    std::error_code error;
    std::filesystem::rename(partPath.toStdString(), target, error);
    if (error) {
        part.remove();
        outcome.failure = cloudError("Cannot write " + target + ": " + error.message());
    }
    co_return outcome;
}

} // namespace vantrel::cloud_http
