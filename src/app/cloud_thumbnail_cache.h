#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include <QByteArray>

namespace vantrel {

struct CloudDriveItem;

// The thumbnails of drive items for the whole run, in memory only, so scrolling, reloading and
// reopening a folder ask a provider at most once per item. An entry without bytes remembers that an
// item has none (or its fetch failed), so it is not asked again. Past kMaxEntries the cache is
// emptied whole and keeps only the newest entry.
class CloudThumbnailCache {
public:
    static constexpr std::size_t kMaxEntries = 200;

    // The account id, "|", the item's id, "|" and its path (empty when it has none).
    static std::string key(const std::string& accountId, const CloudDriveItem& item);
    // Whether an item of this kind has a thumbnail to ask for (images and videos).
    static bool wants(const CloudDriveItem& item);

    // Nothing: not cached; a cached value (nothing inside: no thumbnail).
    const std::optional<QByteArray>* find(const std::string& key) const;
    void store(const std::string& key, std::optional<QByteArray> bytes);
    std::size_t size() const { return m_entries.size(); }

private:
    std::unordered_map<std::string, std::optional<QByteArray>> m_entries;
};

} // namespace vantrel
