/*
 * Builds the map that describes a picked or dropped item, and reads text and path arguments out of
 * channel calls. A path argument passes through stringArgument and then pathFromUtf8, so a missing
 * text and a malformed one both end as an empty path.
 */
#include "host/host_file_entry.h"

#include <cstdint>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace vantrel {

namespace {

QString lastComponent(const QString& path) {
    // Cleaning drops a trailing "/", so "/home/ann/" names "ann"; the root has no name.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

std::int64_t fileSize(const QString& path, bool isDirectory) {
    if (isDirectory) {
        return 0;
    }
    const QFileInfo info(path); // size() follows links, and is 0 for what cannot be read
    return info.exists() ? static_cast<std::int64_t>(info.size()) : 0;
}

} // namespace

engine::EncodableValue hostFileEntry(const QString& path, bool isDirectory) {
    using namespace host_file_entry_keys;
    const std::string utf8 = path.toStdString();
    engine::EncodableMap entry;
    entry.emplace_back(kPath, utf8);
    // Only the name is cleaned: "/home/ann/" is named "ann" while both path entries keep the
    // trailing "/".
    entry.emplace_back(kName, lastComponent(path).toStdString());
    entry.emplace_back(kBytes, fileSize(path, isDirectory));
    entry.emplace_back(kIsDirectory, isDirectory);
    entry.emplace_back(kOriginalPath, utf8);
    return entry;
}

std::string stringArgument(const engine::EncodableValue& arguments, std::string_view key) {
    const engine::EncodableValue* value = arguments.find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return {};
    }
    return *value->asString();
}

QString pathFromUtf8(std::string_view text) {
    // Stateless makes a sequence cut off at the end of the text count as an error; otherwise the
    // decoder would hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so this type must stay spelled out
    // for hasError() to see the outcome.
    QString path = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) {
        return {};
    }
    return path;
}

QString pathArgument(const engine::EncodableValue& arguments, std::string_view key) {
    return pathFromUtf8(stringArgument(arguments, key));
}

bool pathExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace vantrel
