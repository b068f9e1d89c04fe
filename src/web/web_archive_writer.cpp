/*
 * Turns a list of shared files into an answer body that is a ZIP archive. zipArchiveWriter hands
 * out makeZip, which awaits the preparation and wraps the prepared stream in a ZipBodySource; the
 * bytes are then pulled through read.
 */
#include "web/web_archive_writer.h"

#include <QLoggingCategory>

#include "media/zip_export_service.h"

Q_LOGGING_CATEGORY(lcWebArchive, "vantrel.web.archive")

namespace vantrel {

namespace {

// The prepared archive as the answer's body.
class ZipBodySource final : public HttpBodySource {
public:
    explicit ZipBodySource(std::shared_ptr<ZipArchiveStream> archive) : m_archive(std::move(archive)) {}
    std::uint64_t length() const override { return m_archive->size(); }
    std::optional<std::size_t> read(char* out, std::size_t capacity) override { return m_archive->read(out, capacity); }

private:
    std::shared_ptr<ZipArchiveStream> m_archive;
};

QCoro::Task<std::unique_ptr<HttpBodySource>> makeZip(std::vector<WebArchiveEntry> entries) {
    std::vector<ZipFileEntry> members;
    members.reserve(entries.size());
    for (WebArchiveEntry& entry : entries) {
        members.push_back(ZipFileEntry{std::move(entry.name), std::move(entry.path)});
    }
    ZipArchiveStream::Prepared prepared = co_await ZipArchiveStream::prepareInBackground(std::move(members));
    // A missing stream is the sign of failure. The reason goes to the log only; the caller sees a
    // null body.
    if (!prepared.stream) {
        qCWarning(lcWebArchive) << "the archive of the shared files failed:" << prepared.result.message.c_str();
        co_return std::unique_ptr<HttpBodySource>();
    }
    std::unique_ptr<HttpBodySource> body = std::make_unique<ZipBodySource>(std::move(prepared.stream));
    co_return body;
}

} // namespace

WebArchiveWriter zipArchiveWriter() {
    return makeZip;
}

} // namespace vantrel
