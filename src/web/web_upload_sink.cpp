#include "web/web_upload_sink.h"

#include <cerrno>
#include <cstring>

#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "web/web_transfer_responses.h"

Q_LOGGING_CATEGORY(lcWebUpload, "vantrel.web.upload")

namespace vantrel {

std::unique_ptr<WebUploadSink> WebUploadSink::create(std::string path, std::unique_ptr<WebUploadSpace::Claim> space,
                                                     OnStored onStored) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCWarning(lcWebUpload) << "cannot create" << path.c_str() << ":" << std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<WebUploadSink>(new WebUploadSink(fd, std::move(path), std::move(space), std::move(onStored)));
}

WebUploadSink::WebUploadSink(int fd, std::string path, std::unique_ptr<WebUploadSpace::Claim> space, OnStored onStored)
    : m_fd(fd), m_path(std::move(path)), m_space(std::move(space)), m_onStored(std::move(onStored)) {}

WebUploadSink::~WebUploadSink() {
    if (!m_finished && !m_failed) {
        qCInfo(lcWebUpload) << "upload into" << m_path.c_str() << "ended after" << m_written
                            << "bytes without its end; the file is removed";
        discard();
    }
}

// The data goes to the page cache and the kernel writes it back on its own. Forcing writeback here
// (sync_file_range) blocked the event loop for 20-80 ms per call whenever the disk was busy with
// several uploads; the kernel holds writers back only once gigabytes are waiting.
void WebUploadSink::append(std::string_view chunk) {
    if (!m_failed && !m_space->admit(chunk.size())) {
        fail("the free-space reserve", ENOSPC);
    }
    while (!m_failed && !chunk.empty()) {
        const ssize_t written = ::write(m_fd, chunk.data(), chunk.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", errno);
            return;
        }
        chunk.remove_prefix(static_cast<std::size_t>(written));
        m_written += written;
    }
}

HttpResponse WebUploadSink::finish() {
    m_finished = true;
    if (m_failed) {
        HttpResponse failure = jsonError(500, "upload_failed");
        failure.closeConnection = true;
        return failure;
    }
    struct stat status {};
    const bool statted = ::fstat(m_fd, &status) == 0;
    const int closeError = ::close(m_fd) == 0 ? 0 : errno;
    m_fd = -1;
    if (!statted || closeError != 0) {
        fail("close", statted ? closeError : errno);
        return jsonError(500, "upload_failed");
    }
    return m_onStored(status.st_size);
}

void WebUploadSink::fail(const char* what, int error) {
    qCWarning(lcWebUpload) << "upload into" << m_path.c_str() << "failed at" << what << "after" << m_written
                           << "bytes:" << std::strerror(error) << "; the file is removed";
    m_failed = true;
    // The rest of the body is still read (and dropped) until it ends; meanwhile what it declared and
    // never wrote must not hold other uploads back.
    m_space.reset();
    discard();
}

void WebUploadSink::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    ::unlink(m_path.c_str());
}

} // namespace vantrel
