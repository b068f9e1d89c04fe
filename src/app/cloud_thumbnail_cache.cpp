#include "app/cloud_thumbnail_cache.h"

#include "cloud/cloud_drive_item.h"

namespace vantrel {

std::string CloudThumbnailCache::key(const std::string& accountId, const CloudDriveItem& item) {
    return accountId + "|" + item.id + "|" + item.path.value_or(std::string());
}

bool CloudThumbnailCache::wants(const CloudDriveItem& item) {
    const CloudItemKind kind = item.kind();
    return kind == CloudItemKind::image || kind == CloudItemKind::video;
}

const std::optional<QByteArray>* CloudThumbnailCache::find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void CloudThumbnailCache::store(const std::string& key, std::optional<QByteArray> bytes) {
    if (bytes && bytes->isEmpty()) {
        bytes.reset();
    }
    m_entries[key] = std::move(bytes);
    if (m_entries.size() > kMaxEntries) {
        auto newest = m_entries.extract(key);
        m_entries.clear();
        m_entries.insert(std::move(newest));
    }
}

} // namespace vantrel
