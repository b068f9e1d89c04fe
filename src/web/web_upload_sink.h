#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "web/web_http_server.h"
#include "web/web_upload_space.h"

namespace vantrel {

// Streams one upload's body into a file of its own, created exclusively, as far as its claim on the
// disk's space admits. The file counts as received only when the whole body arrived and was written:
// a write that fails or is not admitted, a body cut short or a sink dropped before its end deletes it.
class WebUploadSink final : public HttpBodySink {
public:
    // Called with the stored file's length once the body is complete; gives the answer.
    using OnStored = std::function<HttpResponse(std::int64_t bytes)>;

    // Nothing when the file cannot be created (it exists, or the folder is gone).
    static std::unique_ptr<WebUploadSink> create(std::string path, std::unique_ptr<WebUploadSpace::Claim> space,
                                                 OnStored onStored);
    ~WebUploadSink() override;

    void append(std::string_view chunk) override;
    HttpResponse finish() override;

private:
    WebUploadSink(int fd, std::string path, std::unique_ptr<WebUploadSpace::Claim> space, OnStored onStored);
    void fail(const char* what, int error);
    void discard();

    int m_fd;
    std::string m_path;
    std::unique_ptr<WebUploadSpace::Claim> m_space;
    OnStored m_onStored;
    std::int64_t m_written = 0;
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace vantrel
