#pragma once

#include <string>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

struct AppStateServices;
class IncomingFiles;
class LocalFileResolver;
class MessageFileActions;
class ReceivedFolders;

struct MessageZipExportContext {
    AppStateServices& services;
    ReceivedFolders& receivedFolders;
    LocalFileResolver& localFiles;
    MessageFileActions& fileActions;
    // The archive goes where an incoming file of the message's kind would go now.
    const IncomingFiles& incomingFiles;
};

// Exports a received or sent folder, or a message with several files, as one ZIP archive: written in
// a private temporary folder (always removed afterwards), then moved (or, across file systems, copied)
// into the receive folder of the message's kind under the next free name (an existing file is never
// replaced) and opened by the host.
// Also the photo-library saving, which the Linux host does not serve.
class MessageZipExport {
public:
    static constexpr std::string_view kFileActionsChannel = "tessary/file_actions";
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

    // True when the archive was written and the host opened it (or, when the host cannot open files,
    // the message's own file was revealed). Never throws; every failure is false and logged.
    QCoro::Task<bool> exportMessageAsZip(TransferMessage message);
    // Saving into a photo library: true when the host saved at least one image. The Linux host serves
    // no photo library, so this is false there.
    QCoro::Task<bool> saveImageToPhotos(TransferMessage message);

private:
    struct Archive;
    QCoro::Task<bool> writeAndPlace(TransferMessage message, std::string temporaryFolder);
    QCoro::Task<bool> openArchive(const std::string& path, TransferMessage message);
    // One image through the host's photo-library call `method`, the content given under `key`.
    QCoro::Task<bool> saveToPhotos(std::string_view method, const std::string& name, std::string_view key,
                                   const std::string& value);

    MessageZipExportContext m_context;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
