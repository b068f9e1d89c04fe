/*
 * Checks the rules that decide what a user can do with a media file: which menu actions are
 * offered, which delete choices appear, how a file is opened, and which paths are shared. Each
 * test feeds small in-memory records, made by shared builder helpers, to one rule function and
 * compares the result with an expected value. The first three tests walk a table of cases, while
 * the sharing test passes one mixed list and then a subset of it. Offered actions are flattened
 * into a single string first, so membership, order and enabled state are compared together. The
 * tests share no mutable state and depend on no order between them.
 */
#include "screens/media/file_actions/file_action_rules.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr FileActionContext kFavorites = FileActionContext::favorites;
constexpr FileActionContext kPlaylist = FileActionContext::playlist;
constexpr FileActionContext kChat = FileActionContext::chat;
constexpr FileActionContext kHistory = FileActionContext::history;
constexpr FileActionContext kViewer = FileActionContext::viewer;
constexpr FileActionContext kReceivedFolder = FileActionContext::receivedFolder;

// Chooses which address a built record carries. It is separate from availability so that a case
// can combine the two freely, such as a record marked notLocal that still has a path.
enum class Access { path, contentUriOnly, none };

// With the defaults this builds an available record with a local path, so a test spells out only
// what departs from that. Access::none sets neither address, leaving both as MediaFileRef
// initialises them. Nothing is written to disk; the path is only text.
MediaFileRef file(MediaFileKind kind, const std::string& name,
                  MediaFileAvailability availability = MediaFileAvailability::available,
                  Access access = Access::path) {
    MediaFileRef made;
    made.id = "m1";
    made.displayName = name;
    made.kind = kind;
    made.availability = availability;
    if (access == Access::path) {
        // The sharing test compares against this exact prefix, so changing it means changing the
        // expected paths there as well.
        made.localPath = "/home/user/Downloads/Vantrel/" + name;
    } else if (access == Access::contentUriOnly) {
        made.contentUri = "content://media/1";
    }
    return made;
}

// Builds the transfer a file came from. The folder file list is filled only for folderZip, which
// is what separates the folder cases that expect transferDetails from the single-file cases that
// do not.
TransferMessage message(TransferKind kind, TransferDirection direction, TransferStatus status) {
    TransferMessage made;
    made.id = "m1";
    made.contactId = "ts-windows-peer01";
    made.kind = kind;
    made.direction = direction;
    made.status = status;
    made.fileName = kind == TransferKind::folderZip ? "Holiday" : "clip.bin";
    made.bytes = 10;
    if (kind == TransferKind::folderZip) {
        // The two sizes of 5 add up to the 10 set in bytes. Both entries are completed whatever
        // status was passed in, so the still-receiving case differs from the received one only in
        // the status of the message itself.
        made.folderFiles = {TransferFileRecord{"a.txt", 5, TransferFileStatus::completed},
                            TransferFileRecord{"b.txt", 5, TransferFileStatus::completed}};
    }
    return made;
}

// The offered keys joined by spaces; a listed but disabled row ends in "!".
std::string offeredKeys(const FileActionRequest& request) {
    std::string keys;
    for (const OfferedFileAction& offered : offeredFileActions(request)) {
        // The separator goes in front of every key but the first, so there is no trailing space to
        // allow for in expected strings. An enabled view followed by a disabled uploadDrive gives
        // "view uploadDrive!". The explicit std::string is needed because the separator is a plain
        // character pointer, which can't be joined to another pointer with +.
        keys += (keys.empty() ? "" : " ") + std::string(enumName(offered.action)) + (offered.enabled ? "" : "!");
    }
    return keys;
}

// The request is filled by position: context, file, playlist id, source message, facts. Empty
// braces in the third or fourth place mean that the case has no playlist id or no message.
struct Row {
    const char* name;
    FileActionRequest request;
    const char* expected;
};

// Because whole strings are compared, an extra, missing, misplaced or wrongly enabled action fails
// the case. A new action, or a change in menu order, therefore means updating every expected
// string it touches.
TEST(FileActionRules, OffersExactlyTheRowsTheConditionsAllowInMenuOrder) {
    const MediaFileRef photo = file(MediaFileKind::image, "photo.jpg");
    // Relies on the default facts: no drive service, and a library that holds the file. That is
    // why these cases expect "uploadDrive!" yet still list favorite, addPlaylist and delete.
    const FileActionFacts noDrives{};
    const FileActionFacts drives{.cloudDrivesAvailable = true};
    // Only the named fact changes here and in the diagnostics set, so drives stay unavailable and
    // usable files in those cases show "uploadDrive!".
    const FileActionFacts holds{.currentPlaylistHoldsFile = true};
    const FileActionFacts diagnostics{.transferDiagnosticsEnabled = true};
    // Keeps the drive service on, so it differs from the drives set only in the library fact. For
    // the temporary song.mp3 in the viewer, that one change removes favorite, addPlaylist and
    // delete from the expected string.
    const FileActionFacts notHeld{.cloudDrivesAvailable = true, .libraryHoldsFile = false};
    const auto incoming = TransferDirection::incoming;
    const auto outgoing = TransferDirection::outgoing;
    // Many cases are near copies that differ in one input, which ties a change in the result to
    // one condition. The received and receiving folders, for example, differ only in status, and
    // only exportZip disappears.
    const std::vector<Row> rows = {
        {"usable image, no drive service: upload listed but disabled",
         {kFavorites, photo, {}, {}, noDrives},
         "view share uploadDrive! realPath guidedPath favorite addPlaylist delete"},
        {"usable image with a drive service",
         {kReceivedFolder, photo, {}, {}, drives},
         "view share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"temporary counts as usable",
         {kViewer, file(MediaFileKind::audio, "song.mp3", MediaFileAvailability::temporary), {}, {}, drives},
         "view share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"no local access, available: only favourite, playlist, delete",
         {kFavorites, file(MediaFileKind::video, "a.mp4", MediaFileAvailability::available, Access::none), {}, {},
          drives},
         "favorite addPlaylist delete"},
        {"moved record offers relocate",
         {kFavorites, file(MediaFileKind::video, "a.mp4", MediaFileAvailability::moved, Access::none), {}, {}, drives},
         "relocate favorite addPlaylist delete"},
        {"not local with a path: relocate, nothing that needs the file",
         {kHistory, file(MediaFileKind::image, "p.png", MediaFileAvailability::notLocal), {}, {}, drives},
         "relocate favorite addPlaylist delete"},
        {"content address only: share and paths, no upload",
         {kFavorites, file(MediaFileKind::file, "clip.bin", MediaFileAvailability::available, Access::contentUriOnly),
          {}, {}, drives},
         "share realPath guidedPath favorite addPlaylist delete"},
        {"data.json of kind file can be viewed",
         {kFavorites, file(MediaFileKind::file, "data.json"), {}, {}, drives},
         "view share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"report.pdf of kind document cannot",
         {kFavorites, file(MediaFileKind::document, "report.pdf"), {}, {}, drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"folders are never previewed",
         {kFavorites, file(MediaFileKind::folder, "Holiday"), {}, {}, drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"playlist holding the file: remove instead of add",
         {kPlaylist, photo, "playlist-1", {}, holds},
         "view share uploadDrive! realPath guidedPath favorite removePlaylist delete"},
        {"playlist not holding the file: both",
         {kPlaylist, photo, "playlist-1", {}, noDrives},
         "view share uploadDrive! realPath guidedPath favorite addPlaylist removePlaylist delete"},
        {"playlist context without a playlist id",
         {kPlaylist, photo, {}, {}, noDrives},
         "view share uploadDrive! realPath guidedPath favorite addPlaylist delete"},
        {"a playlist id outside the playlist context changes nothing",
         {kFavorites, photo, "playlist-1", {}, holds},
         "view share uploadDrive! realPath guidedPath favorite addPlaylist delete"},
        {"received folder in a chat: details and ZIP",
         {kChat, file(MediaFileKind::folder, "Holiday"), {},
          message(TransferKind::folderZip, incoming, TransferStatus::received), drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist transferDetails exportZip delete"},
        {"folder still receiving: details but no ZIP",
         {kChat, file(MediaFileKind::folder, "Holiday"), {},
          message(TransferKind::folderZip, incoming, TransferStatus::receiving), drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist transferDetails delete"},
        {"sent folder: ZIP too",
         {kHistory, file(MediaFileKind::folder, "Holiday"), {},
          message(TransferKind::folderZip, outgoing, TransferStatus::sent), drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist transferDetails exportZip delete"},
        {"single received file: no details without folder files, no ZIP",
         {kChat, file(MediaFileKind::file, "clip.bin"), {},
          message(TransferKind::file, incoming, TransferStatus::received), drives},
         "share uploadDrive realPath guidedPath favorite addPlaylist delete"},
        {"failed outgoing file with diagnostics on",
         {kChat, file(MediaFileKind::file, "clip.bin"), {},
          message(TransferKind::file, outgoing, TransferStatus::failed), diagnostics},
         "share uploadDrive! realPath guidedPath favorite addPlaylist diagnostics delete"},
        {"rejected incoming with diagnostics on",
         {kHistory, file(MediaFileKind::file, "clip.bin", MediaFileAvailability::moved, Access::none), {},
          message(TransferKind::file, incoming, TransferStatus::rejected), diagnostics},
         "relocate favorite addPlaylist diagnostics delete"},
        {"failed transfer with diagnostics off",
         {kChat, file(MediaFileKind::file, "clip.bin"), {},
          message(TransferKind::file, outgoing, TransferStatus::failed), noDrives},
         "share uploadDrive! realPath guidedPath favorite addPlaylist delete"},
        {"a drive file the library does not hold: nothing that acts on the library",
         {kViewer, file(MediaFileKind::audio, "song.mp3", MediaFileAvailability::temporary), {}, {}, notHeld},
         "view share uploadDrive realPath guidedPath"},
        {"not held and not usable: no relocate either",
         {kViewer, file(MediaFileKind::audio, "song.mp3", MediaFileAvailability::moved, Access::none), {}, {}, notHeld},
         ""},
        {"not held in a chat: delete keeps the record choice",
         {kChat, file(MediaFileKind::file, "clip.bin"), {},
          message(TransferKind::file, incoming, TransferStatus::received), notHeld},
         "share uploadDrive realPath guidedPath delete"},
        {"a finished transfer never offers diagnostics",
         {kChat, file(MediaFileKind::file, "clip.bin"), {},
          message(TransferKind::file, outgoing, TransferStatus::sent), diagnostics},
         "share uploadDrive! realPath guidedPath favorite addPlaylist delete"},
    };
    for (const Row& row : rows) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing case,
        // identified by its name.
        EXPECT_EQ(offeredKeys(row.request), row.expected) << row.name;
    }
}

// Across the table, removeFromPlaylist needs both the playlist context and a playlist id.
// deleteRecord appears in chat and history, or in other contexts when there is a source message.
// deleteLocalFileAndRecords needs local access and a file the library holds. A history case with a
// local, held file and no message thus expects deleteRecord, then deleteLocalFileAndRecords.
TEST(FileActionRules, DeleteChoicesFollowContextMessageLocalAccessAndTheLibrary) {
    const MediaFileRef local = file(MediaFileKind::image, "p.png");
    // Also marked available, so it differs from the local record only in having no address. Any
    // difference in the choices comes from access, not availability.
    const MediaFileRef remote = file(MediaFileKind::image, "p.png", MediaFileAvailability::available, Access::none);
    using I = FileDeleteIntent;
    struct DeleteRow {
        FileActionContext context;
        bool playlistId;
        MediaFileRef file;
        bool sourceMessage;
        // Compared as a vector, so the order of the choices counts as well as their presence.
        std::vector<I> expected;
        // Must stay last: rows are filled by position, and only a trailing member with a default
        // can be left out. Just the two cases for files the library does not hold set it to false.
        bool held = true;
    };
    const std::vector<DeleteRow> rows = {
        {kFavorites, false, remote, false, {}},
        {kFavorites, false, local, false, {I::deleteLocalFileAndRecords}},
        {kFavorites, false, remote, true, {I::deleteRecord}},
        {kChat, false, remote, false, {I::deleteRecord}},
        {kHistory, false, local, false, {I::deleteRecord, I::deleteLocalFileAndRecords}},
        {kPlaylist, true, local, false, {I::removeFromPlaylist, I::deleteLocalFileAndRecords}},
        {kPlaylist, false, local, false, {I::deleteLocalFileAndRecords}},
        {kViewer, true, local, true, {I::deleteRecord, I::deleteLocalFileAndRecords}},
        // A file the library does not hold (a drive file's temporary record) has no file deletion.
        {kViewer, false, local, false, {}, false},
        {kChat, false, local, true, {I::deleteRecord}, false},
    };
    // These rows have no name, so a failure is reported by its zero-based position: "row 5" is the
    // playlist case with an id. Inserting a row shifts the numbers after it.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const DeleteRow& row = rows[index];
        EXPECT_EQ(fileDeleteChoices(row.context, row.playlistId, row.file, row.sourceMessage, row.held), row.expected)
            << "row " << index;
    }
}

// Only kind file is reclassified by its extension, and letter case is ignored: song.MP3 opens in
// the player as audio. A document keeps its kind, so song.mp3 as a document goes to the system
// application. Audio and video use the player whatever the name, even movie.txt, and a folder
// named notes.txt is not previewed.
TEST(FileActionRules, OpeningRoutesByKindAndName) {
    using R = FileOpenRoute;
    struct OpenRow {
        MediaFileKind kind;
        const char* name;
        R route;
        // The kind carried by the file inside the returned plan. It differs from the input kind
        // only in the first two rows, where a plain file turns out to be audio or video.
        MediaFileKind openedAs;
    };
    const std::vector<OpenRow> rows = {
        {MediaFileKind::file, "song.MP3", R::player, MediaFileKind::audio},
        {MediaFileKind::file, "clip.webm", R::player, MediaFileKind::video},
        {MediaFileKind::file, "notes.LOG", R::documentPreview, MediaFileKind::file},
        {MediaFileKind::file, "report.key", R::systemApplication, MediaFileKind::file},
        {MediaFileKind::file, "data.bin", R::systemApplication, MediaFileKind::file},
        {MediaFileKind::document, "readme.txt", R::documentPreview, MediaFileKind::document},
        {MediaFileKind::document, "paper.rtf", R::systemApplication, MediaFileKind::document},
        {MediaFileKind::document, "song.mp3", R::systemApplication, MediaFileKind::document},
        {MediaFileKind::image, "photo.heic", R::documentPreview, MediaFileKind::image},
        {MediaFileKind::audio, "voice", R::player, MediaFileKind::audio},
        {MediaFileKind::video, "movie.txt", R::player, MediaFileKind::video},
        {MediaFileKind::folder, "notes.txt", R::systemApplication, MediaFileKind::folder},
    };
    for (const OpenRow& row : rows) {
        // Uses the builder's defaults, available and with a path, so kind and name are the only
        // inputs that vary.
        const FileOpenPlan plan = fileOpenPlan(file(row.kind, row.name));
        EXPECT_EQ(plan.route, row.route) << row.name;
        EXPECT_EQ(plan.file.kind, row.openedAs) << row.name;
    }
}

// A path is shared only if the file is usable and has one. The moved file is dropped although it
// has a path, the content-address file is dropped although it is available, and a temporary file
// counts as usable. Four inputs thus give two paths, in input order.
TEST(FileActionRules, SharesOnlyTheLocalPathsOfUsableFilesInOrder) {
    const std::vector<MediaFileRef> files = {
        file(MediaFileKind::image, "gone.png", MediaFileAvailability::moved),
        file(MediaFileKind::image, "here.png"),
        file(MediaFileKind::file, "uri.bin", MediaFileAvailability::available, Access::contentUriOnly),
        file(MediaFileKind::audio, "cached.mp3", MediaFileAvailability::temporary),
    };
    // The parentheses around the expected vector are required: the preprocessor does not treat
    // braces as grouping, so the comma between the paths would otherwise split the macro argument.
    EXPECT_EQ(sharedFilePaths(files), (std::vector<std::string>{"/home/user/Downloads/Vantrel/here.png",
                                                                "/home/user/Downloads/Vantrel/cached.mp3"}));
    // Passes just the two excluded files, one for each reason, to check that a list with nothing
    // to share gives an empty result.
    EXPECT_TRUE(sharedFilePaths({files[0], files[2]}).empty());
}

} // namespace
} // namespace vantrel
