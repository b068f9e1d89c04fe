#pragma once

#include <cstdint>

#include <qcoro/qcorotask.h>

#include "storage/storage_meter.h"
#include "utils/owned_task.h"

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
    OwnedTask<> refreshStorageStats();
    // Deletes the application's temporary entries, drops inline payloads that a file on disk (or a
    // failure) makes useless, saves the store when something changed, refreshes and notifies.
    OwnedTask<> clearCache();

    // The decoded bytes of the inline payloads clearCache drops: after a clear, 0.
    std::int64_t payloadCacheBytes() const;

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    AppStateServices& m_services;
    const StorageMeter& m_meter;
    Conversations& m_conversations;
    MessageStore& m_store;
    StorageSnapshot m_snapshot;
    // Last, so it ends first: every coroutine of the figures stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
