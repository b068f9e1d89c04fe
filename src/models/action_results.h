#pragma once

#include <cstddef>
#include <string>

namespace vantrel {

// What the file commands did, for the views to tell as it happened.

// Deleting a library file (or a message's file) together with its records.
enum class MediaDeleteOutcome {
    // The file is gone (or it is one the user picked to send, which stays by rule), and so are the
    // related records, favourites, playlist entries and messages.
    deleted,
    // The file could not be deleted: nothing was removed, so the records stay to try again from.
    fileKept,
    // Neither the library nor a conversation holds that id: nothing was done.
    nothingFound,
};

// A ZIP archive that was made: where it lies, and whether an application opened it.
struct ExportedArchive {
    std::string path;
    bool opened = false;
};

// The pictures of a message saved into a folder: how many of them were.
struct SavedPictures {
    std::string folder;
    std::size_t saved = 0;
    std::size_t total = 0;

    bool complete() const { return total > 0 && saved == total; }
};

} // namespace vantrel
