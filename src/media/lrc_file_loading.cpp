// Reading the lyrics file from disk, apart from the pure parser (which the fuzz target builds alone).

#include "media/lrc_parser.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

namespace vantrel::lrc_parser {

namespace {

Q_LOGGING_CATEGORY(lcLyrics, "vantrel.media.lyrics")

} // namespace

QCoro::Task<LrcLyrics> loadForAudioPath(std::optional<std::string> audioPath) {
    if (!audioPath || audioPath->empty()) {
        co_return LrcLyrics{};
    }
    QFile file(QString::fromStdString(lrcPathFor(*audioPath)));
    if (!file.exists()) {
        co_return LrcLyrics{};
    }
    if (file.size() > kMaxLyricsFileBytes) {
        qCWarning(lcLyrics) << "lyrics file too large, not read:" << file.fileName();
        co_return LrcLyrics{};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLyrics) << "cannot open" << file.fileName() << file.errorString();
        co_return LrcLyrics{};
    }
    // One byte more than the limit tells a file that grew past it since it was measured.
    const QByteArray bytes = file.read(kMaxLyricsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcLyrics) << "cannot read" << file.fileName() << file.errorString();
        co_return LrcLyrics{};
    }
    if (bytes.size() > kMaxLyricsFileBytes) {
        qCWarning(lcLyrics) << "lyrics file too large, not read:" << file.fileName();
        co_return LrcLyrics{};
    }
    if (!bytes.isValidUtf8()) {
        qCWarning(lcLyrics) << "lyrics file is not UTF-8:" << file.fileName();
        co_return LrcLyrics{};
    }
    co_return parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace vantrel::lrc_parser
