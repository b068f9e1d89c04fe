/*
 * Decides from a file's kind, name and availability, and from facts handed in, which menu actions
 * and deletions to offer, how a file opens and which paths can be shared. The functions keep
 * nothing between calls, and the facade serves only through static checks on a message.
 * offeredFileActions() builds on the usability, preview and deletion rules here, so a change to
 * one of those changes the menu too.
 */
#include "screens/media/file_actions/file_action_rules.h"

#include <algorithm>
#include <initializer_list>

#include <QString>

#include "app/facades/media_facade.h"
#include "models/media_format_utils.h"

namespace vantrel {

namespace {

// Only the name is lower-cased, so the suffixes must be written in lower case: "Notes.TXT" becomes
// "notes.txt" and matches ".txt".
bool endsWithAny(std::string_view name, std::initializer_list<const char*> suffixes) {
    const QString lower = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&lower](const char* suffix) { return lower.endsWith(QLatin1String(suffix)); });
}

bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

bool isFailedTransfer(TransferStatus status) {
    return status == TransferStatus::failed || status == TransferStatus::rejected ||
           status == TransferStatus::cancelled;
}

} // namespace

bool looksLikeText(std::string_view name) {
    return endsWithAny(name, {".txt", ".md", ".json", ".csv", ".log"});
}

bool isSystemOpenDocument(std::string_view name) {
    return endsWithAny(name, {".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".pages", ".numbers",
                              ".key", ".rtf"});
}

// Both halves must hold: a file marked available but without local access is not usable.
bool isUsableFile(const MediaFileRef& file) {
    return file.hasLocalAccess() && (file.availability == MediaFileAvailability::available ||
                                     file.availability == MediaFileAvailability::temporary);
}

bool canPreviewFile(const MediaFileRef& file) {
    switch (file.kind) {
    case MediaFileKind::image:
    case MediaFileKind::video:
    case MediaFileKind::audio:
        return true;
    // For these kinds the name decides: "notes.md" can be previewed, "report.pdf" cannot.
    case MediaFileKind::document:
    case MediaFileKind::file:
        return looksLikeText(file.displayName);
    case MediaFileKind::folder:
        return false;
    }
    return false;
}

std::vector<OfferedFileAction> offeredFileActions(const FileActionRequest& request) {
    const MediaFileRef& file = request.file;
    const FileActionFacts& facts = request.facts;
    const bool usable = isUsableFile(file);
    const bool inPlaylist = request.context == FileActionContext::playlist && request.currentPlaylistId.has_value();
    const std::optional<TransferMessage>& message = request.sourceMessage;

    std::vector<OfferedFileAction> offered;
    // The first flag decides whether the row exists, the second only whether it is enabled.
    // Arguments are evaluated on every call, so the conditions below test that there is a message
    // before they dereference it.
    const auto offer = [&offered](FileAction action, bool when, bool enabled = true) {
        if (when) {
            offered.push_back({action, enabled});
        }
    };
    // The order of these calls is the order of the rows in the menu.
    offer(FileAction::view, usable && canPreviewFile(file));
    offer(FileAction::share, usable);
    offer(FileAction::uploadDrive, usable && isNonEmpty(file.localPath), facts.cloudDrivesAvailable);
    offer(FileAction::realPath, usable);
    offer(FileAction::guidedPath, usable);
    const bool held = facts.libraryHoldsFile;
    // Needs the library's record and an availability that isUsableFile() would turn down.
    offer(FileAction::relocate, held && file.availability != MediaFileAvailability::available &&
                                    file.availability != MediaFileAvailability::temporary);
    offer(FileAction::favorite, held);
    offer(FileAction::addPlaylist,
          held && !(request.context == FileActionContext::playlist && facts.currentPlaylistHoldsFile));
    // Does not ask whether the library holds the file. FileActionMenu::show() dereferences the
    // playlist id on the strength of this condition.
    offer(FileAction::removePlaylist, inPlaylist);
    offer(FileAction::transferDetails,
          message && MediaFacade::canShowTransferDetails(*message) && !message->folderFiles.empty());
    offer(FileAction::exportZip, message && MediaFacade::canExportMessageAsZip(*message));
    offer(FileAction::diagnostics, message && facts.transferDiagnosticsEnabled && isFailedTransfer(message->status));
    // A file the library does not hold has the chooser's other choices only, when there are any.
    offer(FileAction::remove, held || !fileDeleteChoices(request.context, request.currentPlaylistId.has_value(), file,
                                                         message.has_value(), held)
                                           .empty());
    return offered;
}

// The tests are independent, so choices add up in this order. A held file with local access, shown
// in a playlist with an id and without a message, gets removeFromPlaylist and then
// deleteLocalFileAndRecords; the result is empty when no test holds.
std::vector<FileDeleteIntent> fileDeleteChoices(FileActionContext context, bool hasPlaylistId,
                                                const MediaFileRef& file, bool hasSourceMessage,
                                                bool libraryHoldsFile) {
    std::vector<FileDeleteIntent> choices;
    if (hasSourceMessage || context == FileActionContext::history || context == FileActionContext::chat) {
        choices.push_back(FileDeleteIntent::deleteRecord);
    }
    if (context == FileActionContext::playlist && hasPlaylistId) {
        choices.push_back(FileDeleteIntent::removeFromPlaylist);
    }
    // Availability is not tested here, unlike in isUsableFile().
    if (file.hasLocalAccess() && libraryHoldsFile) {
        choices.push_back(FileDeleteIntent::deleteLocalFileAndRecords);
    }
    return choices;
}

FileOpenPlan fileOpenPlan(const MediaFileRef& file) {
    switch (file.kind) {
    case MediaFileKind::image:
        return {FileOpenRoute::documentPreview, file};
    case MediaFileKind::video:
    case MediaFileKind::audio:
        return {FileOpenRoute::player, file};
    case MediaFileKind::folder:
        return {FileOpenRoute::systemApplication, file};
    case MediaFileKind::document:
    case MediaFileKind::file:
        break;
    }
    // Only the general file kind is tried as audio or video by its name; a document goes straight
    // to the text test.
    if (file.kind == MediaFileKind::file) {
        // The audio test comes first: a name cannot be both, but the order is the rule.
        if (isAudioFileName(file.displayName)) {
            // The plan carries a copy with the kind changed, so whoever follows it must use the
            // plan's file and not the one passed in.
            return {FileOpenRoute::player, file.copyWith({.kind = MediaFileKind::audio})};
        }
        if (isVideoFileName(file.displayName)) {
            return {FileOpenRoute::player, file.copyWith({.kind = MediaFileKind::video})};
        }
    }
    // "report.pdf" and a name without a known suffix go to the system application; "notes.md"
    // reaches the preview.
    if (isSystemOpenDocument(file.displayName) || !looksLikeText(file.displayName)) {
        return {FileOpenRoute::systemApplication, file};
    }
    return {FileOpenRoute::documentPreview, file};
}

// Files that are not usable or have no path are skipped silently, so the result can be shorter
// than the input or empty, and positions need not match.
std::vector<std::string> sharedFilePaths(const std::vector<MediaFileRef>& files) {
    std::vector<std::string> paths;
    for (const MediaFileRef& file : files) {
        if (isUsableFile(file) && isNonEmpty(file.localPath)) {
            paths.push_back(*file.localPath);
        }
    }
    return paths;
}

} // namespace vantrel
