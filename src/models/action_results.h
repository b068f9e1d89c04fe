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

// Recalling a sent file.
enum class RecallOutcome {
    // The peer was told and the message went here, with the application's own copy of its file.
    recalled,
    // Not allowed (past the window, not a sent file) or the peer could not be told: nothing changed.
    notSent,
    // The application's own copy of the file could not be deleted: the message stays, to try again
    // from. The peer was not told, unless the copy was a folder that could be emptied only in part.
    fileKept,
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
