#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

#include <QHashFunctions>
#include <QImage>
#include <QString>
#include <QStringView>

namespace vantrel {

// Custom avatar pictures decoded once per distinct base64 text, so avatars in long lists and during
// rebuilds are not decoded again. Keyed by the trimmed text (texts that differ only in surrounding
// white space share an entry). Bounded: beyond the capacity the least recently used picture goes,
// so pictures from many peers over a long session do not accumulate. One per engine.
class AvatarImageCache {
public:
    // Distinct pictures kept: far more than the avatars one screen shows.
    static constexpr std::size_t kDefaultCapacity = 64;
    // Stored pictures are scaled down to fit this side: avatars are drawn far smaller, and a peer's
    // huge picture must not hold tens of megabytes here.
    static constexpr int kMaxStoredSide = 256;

    explicit AvatarImageCache(std::size_t capacity = kDefaultCapacity);

    // The picture of a base64 text. A null image when the trimmed text is empty or not valid base64
    // (nothing is stored then, so the text is tried again next time) or when its bytes are no picture
    // (stored, so they are not decoded again).
    QImage picture(QStringView base64Text);

    std::size_t size() const { return m_entries.size(); }
    std::size_t capacity() const { return m_capacity; }
    bool contains(QStringView base64Text) const;

private:
    struct KeyHash {
        std::size_t operator()(const QString& key) const { return qHash(key); }
    };
    using Entry = std::pair<QString, QImage>;

    std::size_t m_capacity;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator, KeyHash> m_index;
};

} // namespace vantrel
