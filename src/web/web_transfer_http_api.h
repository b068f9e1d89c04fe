#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "utils/task_lifetime.h"
#include "web/web_http_server.h"
#include "web/web_request_rules.h"
#include "web/web_upload_space.h"
#include "web/wrong_code_limiter.h"

namespace vantrel {

class WebTransferSessionService;

// The request handling of a browser-transfer session: routing, the page, the JSON API behind the
// session code, uploads streamed into the incoming folder, downloads streamed from disk and the
// archive of all shared files. It keeps no session state of its own: each request reads the session
// as it is at that moment.
class WebTransferHttpApi final : public HttpRequestHandler {
public:
    explicit WebTransferHttpApi(WebTransferSessionService& session);

    std::unique_ptr<HttpBodySink> handleRequest(const HttpRequestHead& head, HttpResponder responder) override;

private:
    HttpResponse servePage(const std::string& code);
    std::unique_ptr<HttpBodySink> handleApi(const RouteMatch& match, const HttpRequestHead& head,
                                            HttpResponder& responder);
    HttpResponse handleJoin(const HttpRequestHead& head);
    HttpResponse handleFiles() const;
    // A sink for the body, or the refusal in `responder`.
    std::unique_ptr<HttpBodySink> handleUpload(const HttpRequestHead& head, HttpResponder& responder);
    HttpResponse handleDownload(const std::string& id) const;
    void handleDownloadZip(HttpResponder responder);
    QCoro::Task<HttpResponse> archiveResponse(std::vector<struct WebArchiveEntry> entries);
    bool isValidToken(const std::string& query) const;

    WebTransferSessionService& m_session;
    WrongCodeLimiter m_wrongCodes;
    WebUploadSpace m_uploadSpace;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
