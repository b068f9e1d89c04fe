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

} // namespace

PartFile::PartFile(std::string target)
    : m_target(std::move(target)), m_part(QString::fromStdString(m_target + ".part")) {}

PartFile::~PartFile() {
    discard();
}

std::optional<CloudError> PartFile::open() {
    // Created, never taken over: a part that is there belongs to another download (or a link).
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return writeFailure();
    }
    m_holding = true;
    return std::nullopt;
}

bool PartFile::write(QByteArrayView bytes) {
    if (!m_writeFailed && m_part.write(bytes.data(), bytes.size()) != bytes.size()) {
        m_writeFailed = true;
    }
    return !m_writeFailed;
}

std::optional<CloudError> PartFile::complete() {
    if (m_writeFailed || !m_part.flush()) {
        const CloudError failure = writeFailure();
        discard();
        return failure;
    }
    m_part.close();
    std::error_code error;
    std::filesystem::rename(m_part.fileName().toStdString(), m_target, error);
    if (error) {
        discard();
        return cloudError("Cannot write " + m_target + ": " + error.message());
    }
    m_holding = false;
    return std::nullopt;
}

void PartFile::discard() {
    if (!m_holding) {
        return;
    }
    m_holding = false;
    m_part.close();
    m_part.remove();
}

CloudError PartFile::writeFailure() const {
    return cloudError("Cannot write " + m_part.fileName().toStdString() + ": " + m_part.errorString().toStdString());
}

QCoro::Task<StreamedDownload> streamToFile(QNetworkReply* reply, std::string target, CloudProgress onProgress) {
    keepTlsErrors(reply);
    StreamedDownload outcome;
    PartFile part(std::move(target));
    if ((outcome.failure = part.open())) {
        reply->abort();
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
        if (!part.write(block)) {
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
    onProgress.endWhenStopped(reply);
    if (!reply->isFinished()) {
        co_await qCoro(reply).waitForFinished();
    }
    QObject::disconnect(reply, &QIODevice::readyRead, reply, nullptr);
    if (!outcome.failure) {
        outcome.failure = onProgress.stopped();
    }
    outcome.status = cloud_http::status(*reply);
    if (outcome.status && !outcome.failure && !writeFailed) {
        consume();
    }
    const bool answered = outcome.status && statusOk.value_or(false);
    if (!outcome.status) {
        outcome.failure = outcome.failure.value_or(networkError(*reply));
    } else if (answered && !outcome.failure && !writeFailed && reply->error() != QNetworkReply::NoError) {
        outcome.failure = cloudError(networkFailure(*reply));
    }
    if (outcome.failure || !answered) {
        part.discard();
        co_return outcome;
    }
    outcome.failure = part.complete();
    co_return outcome;
}

} // namespace vantrel::cloud_http
