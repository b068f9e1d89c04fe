/*
 * Sorts files into kinds by comparing their lower-cased names with four fixed tables. Audio and
 * video are matched on the extension that lowerExtension cuts from the trimmed name, images and
 * documents on the ending of the untrimmed name. Tests run audio, video, image, then document, the
 * first match decides, and a name that matches none is a plain file. The message and reference
 * functions at the end choose which name to test and when a kind already set outranks it. Nothing
 * here opens a file or keeps state between calls.
 */
#include "models/media_format_utils.h"

#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <array>

namespace vantrel {
namespace {

// Extensions, lower case without the dot.
constexpr std::array<std::string_view, 16> kAudioExtensions{"mp3",  "m4a",  "aac", "wav",  "flac", "ogg",
                                                            "oga",  "opus", "wma", "aiff", "aif",  "caf",
                                                            "alac", "ape",  "mid", "midi"};
// Shares no entry with the audio table; an extension added to both would count as audio, because
// that test runs first.
constexpr std::array<std::string_view, 9> kVideoExtensions{"mp4",  "mov", "m4v", "avi", "mkv",
                                                           "webm", "wmv", "flv", "3gp"};

// Endings of the lower-cased name, dot included.
constexpr std::array<std::string_view, 8> kImageSuffixes{".png",  ".jpg",  ".jpeg", ".gif",
                                                         ".webp", ".heic", ".heif", ".bmp"};
// Entries must be lower case, as the names they meet are. The array size must equal the number of
// entries: a spare element would be an empty view, and every name ends with an empty suffix.
constexpr std::array<std::string_view, 11> kDocumentSuffixes{
    ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".rtf", ".md", ".csv"};

QString lowerCased(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
}

std::optional<QString> lowerExtension(std::optional<std::string_view> name) {
    if (!name || name->empty()) {
        return std::nullopt;
    }
    const QString trimmed = lowerCased(*name).trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // A dot at the end leaves no extension ("track." has its dot at 4, and 4 + 1 reaches the size
    // 5), while a leading dot counts, so ".mp3" gives "mp3".
    if (dot < 0 || dot + 1 >= trimmed.size()) {
        return std::nullopt;
    }
    return trimmed.mid(dot + 1);
}

template <std::size_t N>
bool extensionIn(std::optional<std::string_view> name, const std::array<std::string_view, N>& table) {
    const auto extension = lowerExtension(name);
    // The whole extension must be equal: "a.mp3x" is not audio, and "a.mp3.zip" is judged by "zip"
    // alone.
    return extension && std::ranges::any_of(table, [&](std::string_view entry) {
               return *extension == QLatin1String(entry.data(), static_cast<qsizetype>(entry.size()));
           });
}

template <std::size_t N>
bool endsWithAny(const QString& lowerName, const std::array<std::string_view, N>& suffixes) {
    return std::ranges::any_of(suffixes, [&](std::string_view suffix) {
        return lowerName.endsWith(QLatin1String(suffix.data(), static_cast<qsizetype>(suffix.size())));
    });
}

// The name that tells a file message's real kind: its file name, else the last segment of its
// local path (either separator), else its first attachment's name.
std::optional<std::string> transferKindProbeName(const TransferMessage& message) {
    if (message.fileName && !message.fileName->empty()) {
        return message.fileName;
    }
    if (message.localPath && !message.localPath->empty()) {
        const std::string& path = *message.localPath;
        const auto lastSeparator = path.find_last_of("/\\");
        // A path that ends in a separator, such as "/music/", leaves an empty segment, and the
        // search moves on to the attachments.
        const std::string segment =
            lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
        if (!segment.empty()) {
            return segment;
        }
    }
    if (!message.attachments.empty()) {
        return message.attachments.front().name;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> fileExtension(std::optional<std::string_view> name) {
    const auto extension = lowerExtension(name);
    return extension ? std::optional<std::string>(extension->toStdString()) : std::nullopt;
}

bool isAudioFileName(std::optional<std::string_view> name) {
    return extensionIn(name, kAudioExtensions);
}

bool isVideoFileName(std::optional<std::string_view> name) {
    return extensionIn(name, kVideoExtensions);
}

TransferKind transferKindFromFileName(std::string_view name) {
    if (isAudioFileName(name)) {
        return TransferKind::audio;
    }
    if (isVideoFileName(name)) {
        return TransferKind::video;
    }
    if (endsWithAny(lowerCased(name), kImageSuffixes)) {
        return TransferKind::image;
    }
    return TransferKind::file;
}

MediaFileKind mediaKindFromFileName(std::string_view name) {
    if (isAudioFileName(name)) {
        return MediaFileKind::audio;
    }
    if (isVideoFileName(name)) {
        return MediaFileKind::video;
    }
    const QString lowerName = lowerCased(name);
    if (endsWithAny(lowerName, kImageSuffixes)) {
        return MediaFileKind::image;
    }
    if (endsWithAny(lowerName, kDocumentSuffixes)) {
        return MediaFileKind::document;
    }
    return MediaFileKind::file;
}

TransferKind resolveOutgoingTransferKind(TransferKind kind, std::string_view fileName, bool isDirectory) {
    // Tested before the name, so a directory called "mix.mp3" still travels as folderZip.
    if (isDirectory || kind == TransferKind::folderZip) {
        return TransferKind::folderZip;
    }
    return kind == TransferKind::file ? transferKindFromFileName(fileName) : kind;
}

TransferKind effectiveTransferKind(const TransferMessage& message) {
    if (message.kind != TransferKind::file) {
        return message.kind;
    }
    // The first non-empty source wins even if it says little: with file name "voice" and local
    // path "/a/voice.mp3" the result is file, as the path is never looked at.
    const auto probeName = transferKindProbeName(message);
    return probeName ? transferKindFromFileName(*probeName) : TransferKind::file;
}

bool isPlayableChatMedia(const TransferMessage& message) {
    const TransferKind kind = effectiveTransferKind(message);
    return kind == TransferKind::audio || kind == TransferKind::video;
}

MediaFileRef normalizedPlayableRef(const MediaFileRef& ref) {
    const MediaFileKind nameKind = mediaKindFromFileName(ref.displayName);
    // Only an audio or video name may overrule the stored kind. "clip.mp4" held as audio becomes
    // video, but "scan.pdf" or "clip" held as video stays video.
    if ((nameKind == MediaFileKind::audio || nameKind == MediaFileKind::video) && nameKind != ref.kind) {
        return ref.copyWith({.kind = nameKind});
    }
    return ref;
}

} // namespace vantrel
