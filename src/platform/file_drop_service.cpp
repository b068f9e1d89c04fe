/*
 * Turns loosely typed drag-and-drop events from a host stream into typed Qt signals. start()
 * subscribes, and each event then goes through handleEvent(), which checks its shape and, for a
 * drop, has fileFromValue() build a record from each entry. The subscription and the disposed flag
 * are the only state: start() can follow stop(), but nothing revives the service after dispose().
 * Apart from the stream, a free function chooses the transfer kind from a path.
 */
#include "platform/file_drop_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <QString>

namespace vantrel {

namespace {

// The cap for sizes that arrive as floating point. As a power of two it converts to double
// exactly, and it fits a 64-bit integer, so both the comparison and the result are exact.
constexpr std::int64_t kMaxDropBytes = std::int64_t{1} << 62;

// Names in these tables are lower case and without the dot, since the lookup is exact. The array
// size has to match the entries: a spare slot would hold an empty name, which equals the extension
// of a file that has none.
constexpr std::array<std::string_view, 10> kImageExtensions{"jpg",  "jpeg", "png", "gif", "webp",
                                                            "heic", "heif", "bmp", "tif", "tiff"};
constexpr std::array<std::string_view, 8> kVideoExtensions{"mp4", "mov",  "m4v", "avi",
                                                           "mkv", "webm", "wmv", "flv"};
constexpr std::array<std::string_view, 8> kAudioExtensions{"mp3",  "m4a", "aac", "wav",
                                                           "flac", "ogg", "wma", "aiff"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::int64_t droppedBytes(const engine::EncodableValue* value) {
    if (value == nullptr) {
        return 0;
    }
    if (const std::optional<std::int64_t> whole = value->asInt64()) {
        return std::max<std::int64_t>(*whole, 0);
    }
    // Integers were handled above. NaN and infinity are kept out because converting them to an
    // integer is undefined.
    if (const std::optional<double> real = value->asDouble(); real && std::isfinite(*real)) {
        const double rounded = std::round(*real);
        if (rounded <= 0) {
            return 0;
        }
        // Compared before the cast, which is undefined for values beyond the integer's range: 1e19
        // gives the cap, 1536.5 gives 1537.
        return rounded >= static_cast<double>(kMaxDropBytes) ? kMaxDropBytes
                                                             : static_cast<std::int64_t>(rounded);
    }
    return 0;
}

} // namespace

FileDropService::FileDropService(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), m_messenger(messenger) {}

void FileDropService::start() {
    if (m_disposed || m_subscription) {
        return;
    }
    engine::EventChannel channel(m_messenger, std::string(kChannel));
    m_subscription = channel.listen(
        engine::EncodableValue(), [this](const engine::EncodableValue& event) { handleEvent(event); },
        [](const engine::MethodError&) {});
}

void FileDropService::stop() {
    if (m_subscription) {
        m_subscription->cancel();
        // Emptying the optional is what lets start() subscribe again and makes isListening()
        // false; cancelling alone would do neither.
        m_subscription.reset();
    }
}

void FileDropService::dispose() {
    stop();
    m_disposed = true;
}

void FileDropService::handleEvent(const engine::EncodableValue& value) {
    // The flag is tested here too, because handleEvent() is public and can be called without a
    // subscription.
    if (m_disposed || value.asMap() == nullptr) {
        return;
    }
    const engine::EncodableValue* kind = value.find("event");
    const std::string* name = kind != nullptr ? kind->asString() : nullptr;
    if (name == nullptr) {
        return;
    }
    if (*name == "enter") {
        Q_EMIT dropEvent(FileDropEvent::enter());
    } else if (*name == "exit") {
        Q_EMIT dropEvent(FileDropEvent::exit());
    } else if (*name == "drop") {
        const engine::EncodableValue* entries = value.find("files");
        if (entries == nullptr || entries->asList() == nullptr) {
            return;
        }
        std::vector<SelectedTransferFile> files;
        for (const engine::EncodableValue& entry : *entries->asList()) {
            // An entry that does not parse is left out without losing the rest: three entries, one
            // of them without a path, emit two files.
            if (auto file = fileFromValue(entry)) {
                files.push_back(std::move(*file));
            }
        }
        if (!files.empty()) {
            Q_EMIT dropEvent(FileDropEvent::drop(std::move(files)));
        }
    }
}

std::optional<SelectedTransferFile> FileDropService::fileFromValue(const engine::EncodableValue& value) {
    if (value.asMap() == nullptr) {
        return std::nullopt;
    }
    const engine::EncodableValue* path = value.find("path");
    const engine::EncodableValue* name = value.find("name");
    // The null tests come before the dereferences. An empty name is accepted, an empty path is
    // not.
    if (path == nullptr || path->asString() == nullptr || path->asString()->empty() || name == nullptr ||
        name->asString() == nullptr) {
        return std::nullopt;
    }
    SelectedTransferFile file;
    file.path = *path->asString();
    file.name = *name->asString();
    file.bytes = droppedBytes(value.find("bytes"));
    const engine::EncodableValue* isDirectory = value.find("isDirectory");
    file.isDirectory = isDirectory != nullptr && isDirectory->asBool().value_or(false);
    if (const engine::EncodableValue* original = value.find("originalPath");
        original != nullptr && original->asString() != nullptr && !original->asString()->empty()) {
        file.originalPath = *original->asString();
    }
    return file;
}

TransferKind transferKindForPath(std::string_view path, bool isDirectory) {
    // Tested before the extension, so a folder called "trip.png" is still sent as a zipped folder.
    if (isDirectory) {
        return TransferKind::folderZip;
    }
    // Both separators count here: stored and dropped paths may carry either.
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched in the last part only, so the dot in "a.jpg/readme" does not count and that file
    // has no extension.
    const std::size_t dot = last.rfind('.');
    // For "Trip.JPG" the dot is at 4, the remaining 8 - 4 - 1 = 3 characters become "jpg", and the
    // kind is image. "a.tar.gz" gives "gz", which is in no table, so it is a plain file. A name
    // that ends in a dot gives an empty extension, as one without a dot does.
    const std::string extension =
        dot == std::string_view::npos
            ? std::string()
            : QString::fromUtf8(last.substr(dot + 1).data(), static_cast<qsizetype>(last.size() - dot - 1))
                  .toLower()
                  .toStdString();
    if (contains(kImageExtensions, extension)) {
        return TransferKind::image;
    }
    if (contains(kVideoExtensions, extension)) {
        return TransferKind::video;
    }
    if (contains(kAudioExtensions, extension)) {
        return TransferKind::audio;
    }
    return TransferKind::file;
}

} // namespace vantrel
