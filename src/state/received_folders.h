#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "localization/text_lookup.h"
#include "models/transfer_records.h"
#include "storage/tar_gz_extractor.h"
#include "utils/owned_task.h"

namespace vantrel {

class Conversations;
class LocalFileResolver;
class MessageStore;
class ReceiveLocations;
class StorageStatistics;
struct AppStateServices;

// The folders of received folder transfers (kind folderZip): the stored folder, or the archive
// unpacked into one on first use.
class ReceivedFolders {
public:
    ReceivedFolders(AppStateServices& services, Conversations& conversations, MessageStore& store,
                    const ReceiveLocations& locations, LocalFileResolver& resolver, StorageStatistics& statistics,
                    TextLookup texts, TarGzLimits limits = {});
    ReceivedFolders(const ReceivedFolders&) = delete;
    ReceivedFolders& operator=(const ReceivedFolders&) = delete;

    // The folder a received folder transfer lives in: its stored folder, else the folder its archive is
    // unpacked into now.
    OwnedTask<std::optional<std::string>> folderDirectoryFor(TransferMessage message);
    // Unpacks the message's ".tar.gz" archive into a new unique folder of the common receive folder
    // (on the worker). On success the message points at the folder, its payload is dropped, the archive
    // is deleted, the figures are refreshed and the views notified. On failure the unique folder is
    // removed, the archive kept, and the answer is none.
    OwnedTask<std::optional<std::string>> extractFolderArchive(TransferMessage message);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    AppStateServices& m_services;
    Conversations& m_conversations;
    MessageStore& m_store;
    const ReceiveLocations& m_locations;
    LocalFileResolver& m_resolver;
    StorageStatistics& m_statistics;
    TextLookup m_texts;
    TarGzLimits m_limits;
    // Last, so it ends first: every coroutine of the folders stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
