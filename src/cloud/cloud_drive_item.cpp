/*
 * Classifies, serialises, names and orders the entries of a drive listing. An item's kind is
 * worked out on demand from its name and MIME type, and playability follows from that kind. JSON
 * conversion runs both ways, with the reader filling defaults for a missing id, name or folder
 * flag. For downloads, the path search cleans the remote name first, then probes the directory
 * through the caller's callback and numbers the name when the strategy asks for it. Sorting
 * applies the same order as the pairwise comparison, on keys prepared beforehand. No state is kept
 * between calls.
 */
#include "cloud/cloud_drive_item.h"

#include <algorithm>

#include <QString>

#include <nlohmann/json.hpp>

#include "models/media_format_utils.h"
#include "models/record_json.h"
#include "utils/safe_file_name.h"

namespace vantrel {

namespace {

QString lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

// The comparison is case-sensitive, so callers pass a lower-cased name and list the suffixes in
// lower case.
bool endsWithAny(const QString& name, std::initializer_list<const char*> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&name](const char* suffix) { return name.endsWith(QLatin1String(suffix)); });
}

bool equalsAny(const QString& text, std::initializer_list<const char*> values) {
    return std::any_of(values.begin(), values.end(), [&text](const char* value) { return text == QLatin1String(value); });
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(), [&text](const char* part) { return text.contains(QLatin1String(part)); });
}

} // namespace

// The first match wins, so the order of the tests decides when name and MIME type disagree:
// "report.csv" sent as "application/vnd.ms-excel" is text, because the text test runs before the
// document test.
CloudItemKind CloudDriveItem::kind() const {
    if (isFolder) {
        return CloudItemKind::folder;
    }
    // An absent MIME type becomes an empty string, which matches none of the tests below, so the
    // name alone decides.
    const QString mime = mimeType ? lower(*mimeType) : QString();
    const QString lowerName = lower(name);
    if (isAudioFileName(name) || mime.startsWith(QLatin1String("audio/"))) {
        return CloudItemKind::audio;
    }
    if (isVideoFileName(name) || mime.startsWith(QLatin1String("video/"))) {
        return CloudItemKind::video;
    }
    if (lowerName.endsWith(QLatin1String(".pdf")) || mime == QLatin1String("application/pdf")) {
        return CloudItemKind::pdf;
    }
    if (isImageFileName(name) || mime.startsWith(QLatin1String("image/"))) {
        return CloudItemKind::image;
    }
    if (endsWithAny(lowerName, {".txt", ".md", ".markdown", ".log", ".csv"}) ||
        equalsAny(mime, {"text/plain", "text/markdown", "text/csv"})) {
        return CloudItemKind::text;
    }
    // The office types are matched by a fragment because their full names are long and vary by
    // format, as in "application/vnd.openxmlformats-officedocument.wordprocessingml.document".
    if (endsWithAny(lowerName,
                    {".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".rtf", ".pages", ".numbers", ".key"}) ||
        containsAny(mime, {"officedocument", "msword", "ms-excel", "ms-powerpoint"}) ||
        equalsAny(mime, {"application/rtf", "application/vnd.google-apps.document",
                         "application/vnd.google-apps.spreadsheet", "application/vnd.google-apps.presentation"})) {
        return CloudItemKind::document;
    }
    return CloudItemKind::other;
}

bool CloudDriveItem::isPlayable() const {
    const CloudItemKind itemKind = kind();
    return itemKind == CloudItemKind::audio || itemKind == CloudItemKind::video;
}

Json CloudDriveItem::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["isFolder"] = isFolder;
    object["sizeBytes"] = record_json::orNull(sizeBytes);
    object["mimeType"] = record_json::orNull(mimeType);
    object["modifiedTime"] = record_json::dateOrNull(modifiedTime);
    object["path"] = record_json::orNull(path);
    object["downloadUrl"] = record_json::orNull(downloadUrl);
    object["thumbnailUrl"] = record_json::orNull(thumbnailUrl);
    return object;
}

CloudDriveItem CloudDriveItem::fromJson(const Json& object) {
    CloudDriveItem item;
    item.id = optionalText(object, "id").value_or("");
    item.name = optionalText(object, "name").value_or("");
    item.isFolder = optionalBool(object, "isFolder").value_or(false);
    if (const Json* size = valueOrNull(object, "sizeBytes"); size && !size->is_null()) {
        // A fractional number such as 12.0 is refused too, not rounded; a missing key or null
        // leaves the size unset.
        if (!size->is_number_integer()) {
            throw JsonTypeError("sizeBytes");
        }
        item.sizeBytes = size->get<std::int64_t>();
    }
    item.mimeType = optionalText(object, "mimeType");
    if (const std::optional<std::string> modified = optionalText(object, "modifiedTime")) {
        item.modifiedTime = DateTime::parseIso8601(*modified);
    }
    item.path = optionalText(object, "path");
    item.downloadUrl = optionalText(object, "downloadUrl");
    item.thumbnailUrl = optionalText(object, "thumbnailUrl");
    return item;
}

// The match is exact against lower-case entries without a dot, so it depends on fileExtension()
// giving that form.
bool isImageFileName(std::string_view name) {
    static const std::array<std::string_view, 10> kExtensions{"png",  "jpg", "jpeg", "gif", "webp",
                                                              "heic", "heif", "bmp", "tif", "tiff"};
    const std::optional<std::string> extension = fileExtension(name);
    return extension && std::find(kExtensions.begin(), kExtensions.end(), *extension) != kExtensions.end();
}

// Trimming comes first, so a name of blanks alone also becomes "file". For example, " a/b:c.txt "
// turns into "a_b_c.txt" before the safe-name rule and the byte limit are applied.
std::string sanitizeCloudFileName(std::string_view name, std::size_t maxBytes) {
    QString cleaned = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    if (cleaned.isEmpty()) {
        return "file";
    }
    for (QChar& character : cleaned) {
        if (QStringView(u"\\/:*?\"<>|").contains(character)) {
            character = u'_';
        }
    }
    return safeFileName(cleaned.toStdString(), maxBytes);
}

// The dot stays with the extension, so joining both parts gives the name back: "archive.tar.gz"
// splits into "archive.tar" and ".gz".
std::pair<std::string, std::string> splitCloudFileExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {std::string(name), std::string()};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// This only probes and creates nothing, so the returned path is not reserved: another download may
// take it before the caller opens it.
std::optional<std::string> resolveLocalConflictPath(const std::string& directory,
                                                    const std::function<bool(const std::string&)>& fileExists,
                                                    std::string_view fileName, CloudConflictStrategy strategy) {
    // A name whose part is there is being written by another download (or was left by one).
    const auto exists = [&fileExists](const std::string& path) {
        return fileExists(path) || fileExists(path + ".part");
    };
    const std::string name = sanitizeCloudFileName(fileName, kMaxDownloadNameBytes);
    const std::string target = directory + "/" + name;
    if (!exists(target)) {
        return target;
    }
    switch (strategy) {
    case CloudConflictStrategy::skip:
        return std::nullopt;
    case CloudConflictStrategy::overwrite:
        return target;
    case CloudConflictStrategy::rename:
        break;
    }
    for (int number = 1; number <= kMaxFreeNameAttempts; ++number) {
        // The shortening is redone for each number because the suffix grows. With a 250-byte name,
        // " (1)" takes 4 bytes and leaves 246, while " (10)" takes 5 and leaves 245. The split
        // follows the cut, so the number lands before the extension.
        const std::string numbered = " (" + std::to_string(number) + ")";
        // A long name gives up some of its stem to the number.
        const auto [base, extension] =
            splitCloudFileExtension(name.size() + numbered.size() > kMaxDownloadNameBytes
                                        ? safeFileName(name, kMaxDownloadNameBytes - numbered.size())
                                        : name);
        std::string candidate = directory + "/" + base + numbered + extension;
        if (!exists(candidate)) {
            return candidate;
        }
    }
    // Running out of numbers gives the same empty result as skip, so a caller cannot tell the two
    // apart.
    return std::nullopt;
}

// Names differing only in case compare as equal, neither being less, which keeps this a valid
// ordering for the standard sorts.
bool cloudItemLess(const CloudDriveItem& a, const CloudDriveItem& b) {
    if (a.isFolder != b.isFolder) {
        return a.isFolder;
    }
    return lower(a.name) < lower(b.name);
}

void sortCloudItems(std::vector<CloudDriveItem>& items) {
    struct Keyed {
        bool isFolder;
        QString name;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(Keyed{items[i].isFolder, lower(items[i].name), i});
    }
    // This must stay the same rule as cloudItemLess(), or sorted listings would disagree with
    // pairwise comparisons.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return a.isFolder != b.isFolder ? a.isFolder : a.name < b.name;
    });
    std::vector<CloudDriveItem> sorted;
    sorted.reserve(items.size());
    // Each index occurs in exactly one key, so no item is moved from twice. For b.txt, folder A,
    // a.txt the indexes come out as 1, 2, 0.
    for (const Keyed& key : keys) {
        sorted.push_back(std::move(items[key.index]));
    }
    items = std::move(sorted);
}

} // namespace vantrel
