#include "widgets/avatar_image_cache.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>

#include "utils/base64.h"
#include "utils/fnv_hash.h"

namespace vantrel {
namespace {

QImage decodePicture(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > AvatarImageCache::kMaxStoredSide) {
        reader.setScaledSize(full.scaled(AvatarImageCache::kMaxStoredSide, AvatarImageCache::kMaxStoredSide,
                                         Qt::KeepAspectRatio));
    }
    return reader.read();
}

} // namespace

AvatarImageCache::AvatarImageCache(std::size_t capacity) : m_capacity(std::max<std::size_t>(1, capacity)) {}

bool AvatarImageCache::contains(QStringView base64Text) const {
    return m_index.contains(trimmedForHash(base64Text).toString());
}

QImage AvatarImageCache::picture(QStringView base64Text) {
    const QString key = trimmedForHash(base64Text).toString();
    if (key.isEmpty()) {
        return {};
    }
    if (const auto hit = m_index.find(key); hit != m_index.end()) {
        m_entries.splice(m_entries.begin(), m_entries, hit->second);
        return hit->second->second;
    }
    const auto bytes = base64Decode(key.toStdString());
    if (!bytes) {
        return {};
    }
    m_entries.emplace_front(key, decodePicture(*bytes));
    m_index.emplace(key, m_entries.begin());
    if (m_entries.size() > m_capacity) {
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
    return m_entries.front().second;
}

} // namespace vantrel
