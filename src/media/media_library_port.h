#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"

namespace vantrel {

// What the state hub's start-up and the previews ask of the media library ("media_library.json" in
// the application-support folder). MediaLibraryService is the implementation.
class MediaLibraryPort {
public:
    // The library storage folder of a media kind (not created by the caller).
    using StorageDirectory = std::function<std::string(MediaFileKind kind)>;

    virtual ~MediaLibraryPort() = default;

    // Reads the index; a missing or malformed index leaves the library as it is. Never fails.
    virtual QCoro::Task<> load() = 0;

    // Repairs stored paths whose files are gone (searching the documents path and the storage folders)
    // and saves once when something changed. The number of records changed.
    virtual QCoro::Task<int> healPersistedPaths(std::optional<std::string> documentsPath,
                                                StorageDirectory storageDirectory) = 0;

    // The record with that id; none when the library has no such record.
    virtual std::optional<MediaFileRef> fileById(const std::string& id) const = 0;

    // Puts the record under its id (adding or replacing it) and saves the library. Never fails.
    virtual QCoro::Task<> updateFile(MediaFileRef file) = 0;

    // For a job that waited: applies `change` to the record stored under `id` now and saves. False, with
    // nothing stored, when there is no such record (deleted meanwhile, or one never stored): a job never
    // brings back a deleted record, never reverts a change made meanwhile, and never stores a record
    // that is not in the library (a cloud file played from its temporary copy).
    virtual QCoro::Task<bool> updateExistingFile(std::string id,
                                                 std::function<MediaFileRef(const MediaFileRef&)> change) = 0;
};

} // namespace vantrel
