/*
 * Packs a finished folder or multi-file message into one ZIP archive, and separately copies the
 * pictures of an image message into the Pictures folder. exportMessageAsZip checks the message,
 * holds the temporary folder and awaits writeAndPlace, which gathers the entries, writes the
 * archive, reserves a name in the receive folder, moves the archive there and hands it to
 * openArchive. Up to that move a failing step ends the export without a result; afterwards the
 * opening only sets a flag in the result. saveImageToPhotos needs no archive and goes on past a
 * picture that fails, counting what it saved.
 */
#include "app/message_zip_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>

#include "media/zip_export_service.h"
#include "platform/file_actions_client.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "state/incoming_files.h"
#include "state/local_file_resolver.h"
#include "state/received_folders.h"
#include "utils/base64.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcMessageExport, "vantrel.state.export")

// "/", "\" and ":" as "_": the name a host-saved or exported file gets.
std::string withoutSeparators(std::string name) {
    // Each separator is replaced one for one, so the length stays the same: "a/b:c" becomes
    // "a_b_c". With no separator left, the name cannot lead into another folder when it is
    // appended to a path.
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return name;
}

// A fresh private folder for one export; removed (with everything in it) when the object goes.
class ExportFolder {
public:
    explicit ExportFolder(const std::string& parent) {
        // mkdtemp needs the six X at the end and overwrites them in this very string, so the
        // pattern must be a writable local and holds the real folder name afterwards.
        std::string pattern = parent + "/" + std::string(MessageZipExport::kTemporaryPrefix) + "XXXXXX";
        if (createPrivateFolder(parent) && ::mkdtemp(pattern.data())) {
            // Set only once the folder exists. An empty m_path therefore means "nothing created",
            // which isValid reports and which keeps the destructor from deleting anything.
            m_path = std::move(pattern);
        } else {
            qCWarning(lcMessageExport) << "cannot create an export folder in" << QString::fromStdString(parent)
                                       << std::strerror(errno);
        }
    }
    ~ExportFolder() {
        if (!m_path.empty()) {
            deleteLocalEntity(m_path);
        }
    }
    // A copy would delete the same folder a second time, and while the other object still uses it.
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// One picture into `folder`; false (and nothing left behind) when it could not be written. Not bound
// to the export's lifetime: it always ends, so a failed copy never stays behind.
QCoro::Task<bool> savePicture(TransferAttachment picture, std::string folder) {
    std::optional<std::vector<std::uint8_t>> payload;
    // The inline payload wins over the local path when a picture has both; the path is looked at
    // only without a payload.
    if (isNonEmpty(picture.payloadBase64)) {
        // Decoded first, so an undecodable payload reserves no name.
        payload = base64Decode(*picture.payloadBase64);
        if (!payload) {
            co_return false;
        }
    } else if (!isNonEmpty(picture.localPath) || LocalPath(*picture.localPath).isLibraryReference() ||
               !isRegularFile(*picture.localPath)) {
        co_return false;
    }
    // Reserved only after the source has proved usable, so from here on every failure has a target
    // to clean up.
    const std::optional<std::string> target = reservePeerNamedFile(folder, picture.name);
    if (!target) {
        qCWarning(lcMessageExport) << "no free name for a picture in" << QString::fromStdString(folder);
        co_return false;
    }
    bool written = false;
    if (payload) {
        QFile file(QString::fromStdString(*target));
        const auto size = static_cast<qint64>(payload->size());
        // A short write counts as a failure, and the flush brings out errors that QFile's buffer
        // would otherwise hold back until the file closes, when the result is already decided.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  file.write(reinterpret_cast<const char*>(payload->data()), size) == size && file.flush();
    } else {
        written = co_await copyFileInPieces(*picture.localPath, *target);
    }
    if (!written) {
        qCWarning(lcMessageExport) << "cannot write the picture" << QString::fromStdString(*target);
        ::unlink(target->c_str());
    }
    co_return written;
}

// Moves (on the same file system, at once) or else copies the finished archive to `target`; a failed
// copy is removed. Not bound to the export's lifetime, for the same reason as savePicture.
QCoro::Task<bool> placeArchive(std::string archive, std::string target) {
    // rename fails across file systems, and only then does the slower copy run. After a successful
    // rename the archive no longer lies in the temporary folder, so removing that folder does not
    // touch it.
    if (::rename(archive.c_str(), target.c_str()) == 0 || co_await copyFileInPieces(archive, target)) {
        co_return true;
    }
    qCWarning(lcMessageExport) << "cannot copy the archive to" << QString::fromStdString(target);
    ::unlink(target.c_str());
    co_return false;
}

} // namespace

MessageZipExport::MessageZipExport(MessageZipExportContext context) : m_context(std::move(context)) {}

bool MessageZipExport::canExportMessageAsZip(const TransferMessage& message) {
    if (message.direction == TransferDirection::incoming) {
        if (message.status != TransferStatus::received) {
            return false;
        }
    } else if (message.status == TransferStatus::sending || message.status == TransferStatus::paused ||
               message.status == TransferStatus::pending) {
        return false;
    }
    // A folder qualifies whatever its number of attachments. Any other kind needs at least two, so
    // a message with a single file is refused here.
    return message.kind == TransferKind::folderZip || message.fileAttachments().size() > 1;
}

std::string MessageZipExport::zipExportNameForMessage(const TransferMessage& message) {
    const std::string trimmed = trimmedText(message.fileName.value_or(""));
    if (trimmed.empty()) {
        switch (message.kind) {
        case TransferKind::image:
            return "Vantrel-images.zip";
        case TransferKind::folderZip:
            return "Vantrel-folder.zip";
        default:
            return "Vantrel-files.zip";
        }
    }
    const std::string cleaned = withoutSeparators(trimmed);
    // Only a folder keeps its ending, and the test is case-sensitive: a folder "Trip.zip" stays
    // "Trip.zip" and "Trip.ZIP" becomes "Trip.ZIP.zip". A message of several files named
    // "Trip.zip" becomes "Trip.zip.zip".
    if (message.kind == TransferKind::folderZip && cleaned.ends_with(".zip")) {
        return cleaned;
    }
    return cleaned + ".zip";
}

OwnedTask<std::optional<ExportedArchive>> MessageZipExport::exportMessageAsZip(TransferMessage message) {
    if (!canExportMessageAsZip(message)) {
        co_return std::nullopt;
    }
    // Lives in this coroutine's frame across the await below, so the folder exists for as long as
    // writeAndPlace works in it. It is deleted when the coroutine returns or when its frame is
    // destroyed while suspended.
    const ExportFolder temporary(m_context.services.folders.temporary());
    if (!temporary.isValid()) {
        co_return std::nullopt;
    }
    std::optional<ExportedArchive> exported = co_await writeAndPlace(std::move(message), temporary.path());
    co_return exported;
}

OwnedTask<std::optional<ExportedArchive>> MessageZipExport::writeAndPlace(TransferMessage message,
                                                                          std::string temporaryFolder) {
    std::vector<ZipFileEntry> entries;
    // A folder is listed from its directory on disk, while other messages are resolved attachment
    // by attachment. Both ways fill the same list for the common steps below.
    if (message.kind == TransferKind::folderZip) {
        const std::optional<std::string> folder = co_await m_context.receivedFolders.folderDirectoryFor(message);
        if (!folder) {
            co_return std::nullopt;
        }
        ZipExportService::DirectoryEntries listed = co_await ZipExportService::collectDirectoryEntries(*folder);
        if (!listed.result.ok()) {
            co_return std::nullopt;
        }
        entries = std::move(listed.entries);
    } else {
        for (const TransferAttachment& attachment : message.fileAttachments()) {
            const std::optional<std::string> path = co_await m_context.localFiles.attachmentFilePath(message, attachment);
            // An attachment without a regular local file is left out rather than ending the
            // export: of three with one missing, two are packed. Only an empty list gives up,
            // below.
            if (path && !LocalPath(*path).isContentReference() && isRegularFile(*path)) {
                entries.push_back(ZipFileEntry{attachment.name, *path});
            }
        }
    }
    if (entries.empty()) {
        qCWarning(lcMessageExport) << "nothing to export for message" << QString::fromStdString(message.id);
        co_return std::nullopt;
    }
    const std::string name = zipExportNameForMessage(message);
    const std::string archive = temporaryFolder + "/" + name;
    // The archive is written under its final name but in the temporary folder, so a failure here
    // leaves nothing in the receive folder.
    const ZipResult written = co_await ZipExportService::createZipFromFiles(std::move(entries), archive);
    if (!written.ok()) {
        co_return std::nullopt;
    }
    // The receive folder is touched only now that the archive is complete, and nothing in it is replaced.
    const std::string targetFolder = m_context.incomingFiles.directoryFor(message.kind);
    // The reserved path can differ from the archive's own name when that is taken, so the steps
    // below and the result use the target and not the name.
    const std::optional<std::string> target = reserveUniqueFile(targetFolder, name);
    if (!target) {
        qCWarning(lcMessageExport) << "no free name for" << QString::fromStdString(name) << "in"
                                   << QString::fromStdString(targetFolder);
        co_return std::nullopt;
    }
    const bool placed = co_await placeArchive(archive, *target);
    if (!placed) {
        co_return std::nullopt;
    }
    // From here the archive is made: whether an application takes it changes nothing of that.
    const bool opened = co_await openArchive(*target);
    co_return ExportedArchive{*target, opened};
}

// The path is a reference into the frame of writeAndPlace, which awaits this call and so keeps it
// alive. A caller that did not wait would have to pass a string that outlives the coroutine.
OwnedTask<bool> MessageZipExport::openArchive(const std::string& path) {
    const FileActionsClient fileActions(m_context.services.messenger);
    // Copied because the call consumes its arguments, while the path is needed again for showing
    // the file.
    std::string archive = path;
    std::string kind("file");
    const FileActionAnswer answer = co_await fileActions.open(std::move(archive), std::move(kind));
    if (answer == FileActionAnswer::yes) {
        co_return true;
    }
    // No application took it: the file manager shows it where it lies, as far as there is one.
    std::string shown = path;
    std::string shownKind("file");
    co_await fileActions.reveal(std::move(shown), std::move(shownKind));
    co_return false;
}

OwnedTask<SavedPictures> MessageZipExport::saveImageToPhotos(TransferMessage message) {
    SavedPictures result{.folder = m_context.services.folders.pictures()};
    if (message.kind != TransferKind::image) {
        co_return result;
    }
    // The pictures are saved one after the other, so each name is reserved before the next picture
    // looks for one.
    for (const TransferAttachment& picture : message.fileAttachments()) {
        ++result.total;
        if (co_await savePicture(picture, result.folder)) {
            ++result.saved;
        }
    }
    if (!result.complete()) {
        qCWarning(lcMessageExport) << result.saved << "of" << result.total << "pictures of message"
                                   << QString::fromStdString(message.id) << "saved";
    }
    co_return result;
}

} // namespace vantrel
