// Reading the lyrics file from disk, apart from the pure parser (which the fuzz target builds alone).

#include "media/lrc_parser.h"

#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QStringDecoder>

namespace vantrel::lrc_parser {

namespace {

Q_LOGGING_CATEGORY(lcLyrics, "vantrel.media.lyrics")

} // namespace

QCoro::Task<std::vector<LrcLine>> loadForAudioPath(std::optional<std::string> audioPath) {
    if (!audioPath || audioPath->empty()) {
        co_return std::vector<LrcLine>{};
    }
    QFile file(QString::fromStdString(lrcPathFor(*audioPath)));
    if (!file.exists()) {
        co_return std::vector<LrcLine>{};
    }
    if (file.size() > kMaxLyricsFileBytes) {
        qCWarning(lcLyrics) << "lyrics file too large, not read:" << file.fileName();
        co_return std::vector<LrcLine>{};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLyrics) << "cannot open" << file.fileName() << file.errorString();
        co_return std::vector<LrcLine>{};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcLyrics) << "cannot read" << file.fileName() << file.errorString();
        co_return std::vector<LrcLine>{};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (utf8.hasError()) {
        qCWarning(lcLyrics) << "lyrics file is not UTF-8:" << file.fileName();
        co_return std::vector<LrcLine>{};
    }
    co_return parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace vantrel::lrc_parser
