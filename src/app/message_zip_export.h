#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/action_results.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class IncomingFiles;
class LocalFileResolver;
class ReceivedFolders;

struct MessageZipExportContext {
    AppStateServices& services;
    ReceivedFolders& receivedFolders;
    LocalFileResolver& localFiles;
    // The archive goes where an incoming file of the message's kind would go now.
    const IncomingFiles& incomingFiles;
};

// Exports a received or sent folder, or a message with several files, as one ZIP archive: written in
// a private temporary folder (always removed afterwards), then moved (or, across file systems, copied)
// into the receive folder of the message's kind under the next free name (an existing file is never
// replaced) and opened by the host; when no application opens it, it is shown in its folder.
// Also saving a picture message into the user's Pictures folder.
class MessageZipExport {
public:
    static constexpr std::string_view kTemporaryPrefix = "ferrow_export_zip_";

    explicit MessageZipExport(MessageZipExportContext context);
    MessageZipExport(const MessageZipExport&) = delete;
    MessageZipExport& operator=(const MessageZipExport&) = delete;

    // A finished transfer (received, or outgoing and no longer sending, paused or pending) of a folder
    // or of at least two files.
    static bool canExportMessageAsZip(const TransferMessage& message);
    // The file name with "/", "\" and ":" as "_" and ".zip" added (a folder already named ".zip" keeps
    // it); "Vantrel-images.zip", "Vantrel-folder.zip" or "Vantrel-files.zip" without a name.
    static std::string zipExportNameForMessage(const TransferMessage& message);

    // The archive once it lies complete in the receive folder, whether or not an application then
    // opened it (one that none opens is revealed in its folder instead). None only when it could not
    // be made, logged; the temporary folder is removed also when the export goes away meanwhile.
    OwnedTask<std::optional<ExportedArchive>> exportMessageAsZip(TransferMessage message);
    // Copies every picture of an image message (its file, or its inline payload) into the Pictures
    // folder under its own name made safe, taking the next free name when one is taken (nothing there
    // is replaced). Says how many of the pictures were saved; a picture that could not be is logged.
    OwnedTask<SavedPictures> saveImageToPhotos(TransferMessage message);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    struct Archive;
    OwnedTask<std::optional<ExportedArchive>> writeAndPlace(TransferMessage message, std::string temporaryFolder);
    OwnedTask<bool> openArchive(const std::string& path);

    MessageZipExportContext m_context;
    // Last, so it ends first: every coroutine of the export stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
