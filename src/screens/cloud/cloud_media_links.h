#pragma once

#include <string>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/facades/cloud_browser_model.h"
#include "models/media_records.h"

class QWidget;

namespace vantrel {

class CloudFacade;

// The media library's ways into the cloud drives.

// Uploads a library file to a drive: the user picks the account (or adds one), then the folder in the
// browser, whose upload queues the file. Nothing happens for a file without a local path, or when no
// account is picked. Completes when the browser has closed.
QCoro::Task<> uploadLibraryFileToDrive(QWidget* from, CloudFacade& cloud, MediaFileRef file);

// One row of the import sheet for a connected drive.
struct CloudImportSource {
    std::string accountId;
    QString title;    // "从 " + the label, or the display name, + " 导入" in the chosen language
    QString subtitle; // the user name, or the provider's name
    QString glyph;    // the provider's glyph
};

// The drives the import sheet offers (Google Drive accounts are not), in stored order, once the
// accounts are loaded.
QCoro::Task<std::vector<CloudImportSource>> cloudImportSources(CloudFacade& cloud);

// Lets the user choose files of one folder of a drive and downloads them for an import: the files
// downloaded (the caller owns them), none when the user left the browser.
QCoro::Task<std::vector<CloudPickedFile>> pickFilesFromDrive(QWidget* from, CloudFacade& cloud, std::string accountId);

} // namespace vantrel
