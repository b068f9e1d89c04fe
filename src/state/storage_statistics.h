#pragma once

#include <cstdint>

#include <qcoro/qcorotask.h>

#include "storage/storage_meter.h"
#include "utils/task_lifetime.h"

namespace vantrel {

struct AppStateServices;
class Conversations;
class MessageStore;

// The storage figures of the settings page and the top bar: the meter's folder and disk figures plus
// the inline payloads held in the message store; and the cache clear. Refreshes are not serialised: the
// last one to finish wins.
class StorageStatistics {
public:
    StorageStatistics(AppStateServices& services, const StorageMeter& meter, Conversations& conversations,
                      MessageStore& store);
    StorageStatistics(const StorageStatistics&) = delete;
    StorageStatistics& operator=(const StorageStatistics&) = delete;

    const StorageSnapshot& snapshot() const { return m_snapshot; }

    // Measures again, replaces the snapshot and notifies. Never fails: an error keeps the old figures
    // and notifies nothing.
    QCoro::Task<> refreshStorageStats();
    // Deletes the application's temporary entries, drops inline payloads that a file on disk (or a
    // failure) makes useless, saves the store when something changed, refreshes and notifies.
    QCoro::Task<> clearCache();

    // The decoded bytes of every inline payload of every message.
    std::int64_t payloadCacheBytes() const;

private:
    AppStateServices& m_services;
    const StorageMeter& m_meter;
    Conversations& m_conversations;
    MessageStore& m_store;
    StorageSnapshot m_snapshot;
    TaskLifetime m_tasks;
};

} // namespace vantrel
