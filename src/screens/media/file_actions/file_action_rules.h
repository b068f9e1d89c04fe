#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/enum_names.h"
#include "models/media_records.h"
#include "models/transfer_records.h"

namespace vantrel {

// Where the file action menu was opened. Only playlist, chat and history change what it offers.
enum class FileActionContext { receivedFolder, viewer, favorites, playlist, chat, history };

// The rows of the file action menu, in the order it lists them; the names are the keys it closes with.
enum class FileAction {
    view,
    share,
    uploadDrive,
    realPath,
    guidedPath,
    relocate,
    favorite,
    addPlaylist,
    removePlaylist,
    transferDetails,
    exportZip,
    diagnostics,
    remove,
};

template <> struct EnumNames<FileAction> {
    static constexpr std::array<std::string_view, 13> kNames{
        "view",           "share",           "uploadDrive", "realPath",    "guidedPath",
        "relocate",       "favorite",        "addPlaylist", "removePlaylist", "transferDetails",
        "exportZip",      "diagnostics",     "delete"};
};
static_assert(enumName(FileAction::remove) == "delete");

// What the menu reads from the state hub once when it opens; it does not change while it is open.
struct FileActionFacts {
    bool isFavorite = false;
    // The current playlist exists and holds the file.
    bool currentPlaylistHoldsFile = false;
    bool transferDiagnosticsEnabled = false;
    // A cloud drive service to upload to exists in this application.
    bool cloudDrivesAvailable = false;
    // The library holds a record of the file or can make one (from its message). A drive file opened
    // from the drive browser is a temporary record it never holds: favouriting, playlists, relocating
    // and deleting the file would change nothing, so they are not offered for it.
    bool libraryHoldsFile = true;
};

// Everything the offered rows depend on.
struct FileActionRequest {
    FileActionContext context = FileActionContext::favorites;
    MediaFileRef file;
    std::optional<std::string> currentPlaylistId;
    std::optional<TransferMessage> sourceMessage;
    FileActionFacts facts;
};

struct OfferedFileAction {
    FileAction action;
    // False: listed, but it cannot be chosen here (an upload without any cloud drive service).
    bool enabled = true;

    bool operator==(const OfferedFileAction&) const = default;
};

// The rows the menu lists for a request, in menu order.
std::vector<OfferedFileAction> offeredFileActions(const FileActionRequest& request);

// The kinds of deletion, in the order the delete chooser lists them.
enum class FileDeleteIntent { deleteRecord, removeFromPlaylist, deleteLocalFileAndRecords };

// The choices of the delete chooser: the record when a source message is given or the menu belongs to
// a conversation or the history; the playlist entry in a playlist; the file itself when it has local
// access and the library holds it. May be empty.
std::vector<FileDeleteIntent> fileDeleteChoices(FileActionContext context, bool hasPlaylistId,
                                                const MediaFileRef& file, bool hasSourceMessage,
                                                bool libraryHoldsFile);

// Name rules, on the lower-cased display name.
bool looksLikeText(std::string_view name);
bool isSystemOpenDocument(std::string_view name);

// Local access and an availability of available or temporary.
bool isUsableFile(const MediaFileRef& file);
// Images, videos and audio; documents and plain files whose name looks like text; never folders.
bool canPreviewFile(const MediaFileRef& file);

// Where opening a file leads.
enum class FileOpenRoute { documentPreview, player, systemApplication };

struct FileOpenPlan {
    FileOpenRoute route;
    // The file to open: for the player a plain file whose name is audio or video gets that kind.
    MediaFileRef file;
};

// Images and plain text go to the in-app preview, audio and video (also plain files named so) to the
// player, office documents, folders and everything else to the system's application.
FileOpenPlan fileOpenPlan(const MediaFileRef& file);

// The paths a share hands to the host, in list order: the local paths of the usable files (a file
// known only by a content address adds nothing).
std::vector<std::string> sharedFilePaths(const std::vector<MediaFileRef>& files);

} // namespace vantrel
