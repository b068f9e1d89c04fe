#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"

namespace vantrel {

// What the state hub's start-up asks of the media library ("media_library.json" in the
// application-support folder). The library itself is another subsystem; until it is plugged in, this
// inert form holds no records and changes nothing.
class MediaLibraryPort {
public:
    // The library storage folder of a media kind (not created by the caller).
    using StorageDirectory = std::function<std::string(MediaFileKind kind)>;

    virtual ~MediaLibraryPort() = default;

    // Reads the index; a missing or malformed index leaves the library as it is. Never fails.
    virtual QCoro::Task<> load() { co_return; }

    // Repairs stored paths whose files are gone (searching the documents path and the storage folders)
    // and saves once when something changed. The number of records changed.
    virtual QCoro::Task<int> healPersistedPaths(std::optional<std::string> documentsPath,
                                                StorageDirectory storageDirectory) {
        static_cast<void>(documentsPath);
        static_cast<void>(storageDirectory);
        co_return 0;
    }

    // The record with that id; none when the library has no such record.
    virtual std::optional<MediaFileRef> fileById(const std::string& id) const {
        static_cast<void>(id);
        return std::nullopt;
    }

    // Replaces the record with the same id and saves the library. Never fails.
    virtual QCoro::Task<> updateFile(MediaFileRef file) {
        static_cast<void>(file);
        co_return;
    }
};

// Makes the library on its first use, with a function that gives the application-support folder at
// each call (it resolves its index through it).
using MediaLibraryFactory =
    std::function<std::unique_ptr<MediaLibraryPort>(std::function<std::string()> appSupportDirectory)>;

} // namespace vantrel
