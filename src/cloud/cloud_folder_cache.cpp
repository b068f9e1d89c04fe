/*
 * Keeps folder listings in memory and mirrors them to one JSON file. get() and put() both start
 * with loadIfNeeded(), so the file is read at the first use and not at construction. put() changes
 * m_entries at once and leaves the disk to persistWhileChanged(), which alternates between
 * serialiseInPieces() and saving. m_changedSince and m_writing tie the two together, so that at
 * most one write loop runs and later puts reach it through the flag.
 */
#include "cloud/cloud_folder_cache.h"

#include <algorithm>

#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/persisted_json_file.h"

namespace vantrel {

CloudFolderCache::CloudFolderCache(std::string folder, Clock& clock)
    : m_clock(clock), m_file(std::make_unique<PersistedJsonFile>(folder + "/cloud_folder_cache.json", clock)) {}

// Defined here because the header merely forward-declares PersistedJsonFile, and unique_ptr needs
// the complete type to delete it.
CloudFolderCache::~CloudFolderCache() = default;

// No folder and the id "root" share one entry: account "a1" gives "a1|root" for both.
std::string CloudFolderCache::key(const std::string& accountId, const std::optional<std::string>& folderId) {
    return accountId + "|" + folderId.value_or("root");
}

// The pointer leads into m_entries, so it is valid until the next insertion or removal there.
CloudFolderCache::Entry* CloudFolderCache::find(const std::string& entryKey) {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&entryKey](const Entry& entry) { return entry.key == entryKey; });
    return found == m_entries.end() ? nullptr : &*found;
}

// An empty vector is a folder stored as empty; nullopt means that no listing is stored.
OwnedTask<std::optional<std::vector<CloudDriveItem>>> CloudFolderCache::get(std::string accountId,
                                                                            std::optional<std::string> folderId) {
    loadIfNeeded();
    if (const Entry* entry = find(key(accountId, folderId))) {
        co_return *entry->items;
    }
    co_return std::nullopt;
}

OwnedTask<> CloudFolderCache::put(std::string accountId, std::optional<std::string> folderId,
                                  std::vector<CloudDriveItem> items) {
    // Loading must come before the insertion: a later load would append the file's entries behind
    // the new one, possibly with the same key.
    loadIfNeeded();
    const std::string entryKey = key(accountId, folderId);
    auto listing = std::make_shared<const std::vector<CloudDriveItem>>(std::move(items));
    if (Entry* entry = find(entryKey)) {
        entry->items = std::move(listing);
        entry->savedAt = m_clock.now();
    } else {
        m_entries.push_back(Entry{entryKey, std::move(listing), m_clock.now()});
    }
    // A loop, because loading does not trim: 85 entries from the file and one new folder make 86,
    // and six go.
    while (m_entries.size() > kMaxFolders) {
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.savedAt < b.savedAt;
        });
        m_entries.erase(oldest);
    }
    // Set even while a write runs, since that is how the running loop learns of this put.
    m_changedSince = true;
    if (!m_writing) {
        m_writing = true;
        m_writes.start(persistWhileChanged());
    }
    co_return;
}

OwnedTask<> CloudFolderCache::persistWhileChanged() {
    while (m_changedSince) {
        // Cleared before the entries are taken: a put during either await sets it again and brings
        // another round. Clearing it after the save would lose that put.
        m_changedSince = false;
        std::string text = co_await serialiseInPieces();
        // A failed write is logged by the file and leaves the entries in memory as they are.
        co_await m_file->saveText(std::move(text));
    }
    m_writing = false;
}

OwnedTask<std::string> CloudFolderCache::serialiseInPieces() {
    const std::vector<Entry> entries = m_entries; // the listings themselves are shared, not copied
    std::size_t sinceLastTurn = 0;
    std::string text = "{";
    for (const Entry& entry : entries) {
        // Longer than the opening brace means that an entry precedes this one.
        if (text.size() > 1) {
            text += ',';
        }
        appendJsonString(text, entry.key);
        text += ":{\"savedAt\":";
        appendJsonString(text, entry.savedAt.toIso8601());
        text += ",\"items\":[";
        bool firstItem = true;
        for (const CloudDriveItem& item : *entry.items) {
            // The count runs on across folders, so many small ones pause too; the first pause
            // comes before the 501st item.
            if (sinceLastTurn++ == kItemsPerTurn) {
                sinceLastTurn = 0;
                QTimer nextTurn;
                nextTurn.setSingleShot(true);
                nextTurn.start(0);
                co_await nextTurn;
            }
            Json stored = item.toJson();
            // Pre-authenticated addresses carry access: they stay out of the file.
            stored["downloadUrl"] = nullptr;
            if (!firstItem) {
                text += ',';
            }
            firstItem = false;
            appendCompactJson(text, stored);
        }
        text += "]}";
    }
    text += '}';
    co_return text;
}

void CloudFolderCache::loadIfNeeded() {
    if (m_loaded) {
        return;
    }
    // Set before reading, so a missing or bad file is not tried again.
    m_loaded = true;
    const std::optional<Json> document = m_file->load();
    if (!document) {
        return;
    }
    if (!document->is_object()) {
        m_file->markUnreadable("not a JSON object");
        return;
    }
    const DateTime now = m_clock.now();
    bool droppedAny = false;
    for (const auto& [entryKey, value] : document->items()) {
        const Json* items = value.is_object() ? listOrNull(value, "items") : nullptr;
        if (!items) {
            droppedAny = true;
            continue;
        }
        std::vector<CloudDriveItem> listing;
        try {
            for (const Json& item : *items) {
                if (item.is_object()) {
                    listing.push_back(CloudDriveItem::fromJson(item));
                } else {
                    droppedAny = true;
                }
            }
        } catch (const JsonTypeError& error) {
            // The entries read before a damaged one stay; nothing after it is read.
            m_file->markUnreadable("entry " + entryKey + " holds a " + error.key() +
                                   " of the wrong type; the rest is not read");
            return;
        }
        // An entry without a readable time counts as saved now, which puts it among the last to be
        // evicted.
        DateTime savedAt = now;
        if (const std::optional<std::string> saved = textIfString(value, "savedAt")) {
            savedAt = DateTime::parseIso8601(*saved).value_or(now);
        }
        m_entries.push_back(
            Entry{entryKey, std::make_shared<const std::vector<CloudDriveItem>>(std::move(listing)), savedAt});
    }
    if (droppedAny) {
        m_file->markUnreadable("unreadable entries skipped");
    }
}

} // namespace vantrel
