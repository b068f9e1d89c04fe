#include "web/web_archive_writer.h"

#include <QLoggingCategory>

#include "media/zip_export_service.h"

Q_LOGGING_CATEGORY(lcWebArchive, "vantrel.web.archive")

namespace vantrel {

namespace {

QCoro::Task<bool> writeZip(std::vector<WebArchiveEntry> entries, std::string outputPath) {
    std::vector<ZipFileEntry> members;
    members.reserve(entries.size());
    for (WebArchiveEntry& entry : entries) {
        members.push_back(ZipFileEntry{std::move(entry.name), std::move(entry.path)});
    }
    const ZipResult result = co_await ZipExportService::createZipFromFiles(std::move(members), std::move(outputPath));
    if (!result.ok()) {
        qCWarning(lcWebArchive) << "the archive of the shared files failed:" << result.message.c_str();
    }
    co_return result.ok();
}

} // namespace

WebArchiveWriter zipArchiveWriter() {
    return writeZip;
}

} // namespace vantrel
