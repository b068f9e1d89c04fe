/*
 * Answers the HTTP requests of a transfer session. handleRequest() turns away refused addresses
 * first, settles OPTIONS, page and unknown paths itself, and passes the rest to handleApi() once
 * the code in the query matches. Each handler reads the phase and file lists from the session
 * service and answers through the responder, either at once or, for the archive, when a coroutine
 * ends. An accepted upload is answered by its body sink instead, which reports the stored file
 * back to the session. The service must outlive this object, which holds it by reference.
 */
#include "web/web_transfer_http_api.h"

#include <filesystem>
#include <system_error>

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include "localization/app_localizations.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "web/web_archive_writer.h"
#include "web/web_transfer_page.h"
#include "web/web_transfer_responses.h"
#include "web/web_transfer_session_service.h"
#include "web/web_upload_sink.h"

Q_LOGGING_CATEGORY(lcWebApi, "vantrel.web.api")

namespace vantrel {

namespace {

// Stored name of an upload that comes without an X-Filename header.
constexpr std::string_view kDefaultUploadName = "upload.bin";
constexpr std::string_view kArchiveName = "Vantrel-files.zip";

// A template because shared and received records are different types with the same three fields.
// The path on disk is left out, so the lists sent to a browser don't carry it.
template <class File>
Json fileEntry(const File& file) {
    return Json{{"id", file.id}, {"name", file.name}, {"bytes", file.bytes}};
}

// The code alone does not open files: the file, upload and download handlers check this phase as
// well, so a pending or rejected session answers them with 403.
bool isAuthorized(const WebTransferSessionService& session) {
    return session.phase() == WebTransferSessionPhase::authorized;
}

// The whole header must be a number from 0 up: "120" gives 120, while "120abc" stops after 3 of 6
// characters and gives nullopt, as does "-5". std::stoll throws on text without digits and on
// values too large for a long long, and both end as nullopt too.
std::optional<std::int64_t> declaredLength(const HttpRequestHead& head) {
    const auto header = head.header("Content-Length");
    if (!header) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const long long value = std::stoll(*header, &used);
        return used == header->size() && value >= 0 ? std::optional<std::int64_t>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

HttpResponse refusedUpload() {
    HttpResponse response = jsonError(500, "upload_failed");
    response.closeConnection = true; // the body is not read
    return response;
}

} // namespace

// The disk pointer is dereferenced without a check; the service's constructor fills it in when the
// environment brings none.
WebTransferHttpApi::WebTransferHttpApi(WebTransferSessionService& session)
    : m_session(session), m_wrongCodes(session.clock(), session.config().wrongCodes),
      m_uploadSpace(*session.environment().disk) {}

// Returns a sink only for an accepted upload. With a null return the answer has been given through
// the responder or, for the archive, will be given later.
std::unique_ptr<HttpBodySink> WebTransferHttpApi::handleRequest(const HttpRequestHead& head, HttpResponder responder) {
    const RequestTarget target = splitRequestTarget(head.target);
    const RouteMatch match = routeRequest(head.method, target.path);
    // Comes before the routing result is used, so a refused address gets 429 on every route, even
    // with the right code.
    if (m_wrongCodes.isRefused(head.remoteAddress)) {
        responder.respond(jsonError(429, "too_many_attempts"));
        return nullptr;
    }
    switch (match.route) {
    case WebRoute::options: {
        HttpResponse response;
        response.headers = corsHeaders();
        responder.respond(std::move(response));
        return nullptr;
    }
    case WebRoute::page:
        // Guessing codes through the page address counts against the sender just as guessing
        // through the API does. servePage() then makes the same comparison to choose the page.
        if (match.argument.empty() || match.argument != m_session.token()) {
            m_wrongCodes.recordWrongCode(head.remoteAddress);
        }
        responder.respond(servePage(match.argument));
        return nullptr;
    case WebRoute::notFound:
        responder.respond(plainNotFound());
        return nullptr;
    default:
        break;
    }
    // Wrong methods and unknown API paths get past the switch too, so without the code they are
    // answered with 403 rather than 405 or 404.
    if (!isValidToken(target.query)) {
        m_wrongCodes.recordWrongCode(head.remoteAddress);
        responder.respond(jsonError(403, "invalid_token"));
        return nullptr;
    }
    m_session.recordBrowserRequest();
    return handleApi(match, head, responder);
}

bool WebTransferHttpApi::isValidToken(const std::string& query) const {
    const auto token = queryParameter(query, "token");
    // Both sides are optionals, and two empty ones compare equal. Without the first test, a
    // request lacking the parameter would match while no session has a code.
    return token && !token->empty() && token == m_session.token();
}

// The language is read from the session on each call, so a changed setting shows on the next page
// load. Only the right code marks the session as opened by a browser.
HttpResponse WebTransferHttpApi::servePage(const std::string& code) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(m_session.pageLanguage());
    if (!code.empty() && code == m_session.token()) {
        m_session.recordBrowserRequest();
        return htmlResponse(200, webTransferPageHtml(code, texts));
    }
    return htmlResponse(404, invalidSessionPageHtml(texts));
}

std::unique_ptr<HttpBodySink> WebTransferHttpApi::handleApi(const RouteMatch& match, const HttpRequestHead& head,
                                                           HttpResponder& responder) {
    switch (match.route) {
    case WebRoute::apiStatus:
        responder.respond(jsonResponse(200, Json{{"ok", true},
                                                 {"phase", webTransferPhaseName(m_session.phase())},
                                                 {"sharedCount", m_session.sharedFiles().size()},
                                                 {"uploadedCount", m_session.receivedFiles().size()}}));
        return nullptr;
    case WebRoute::apiJoin:
        responder.respond(handleJoin(head));
        return nullptr;
    case WebRoute::apiFiles:
        responder.respond(handleFiles());
        return nullptr;
    case WebRoute::apiUpload:
        // The one route that can return a sink; its refusals are answered inside handleUpload().
        return handleUpload(head, responder);
    case WebRoute::apiDownloadZip:
        handleDownloadZip(responder);
        return nullptr;
    case WebRoute::apiDownload:
        responder.respond(handleDownload(match.argument));
        return nullptr;
    case WebRoute::apiMethodNotAllowed:
        responder.respond(jsonError(405, "method_not_allowed"));
        return nullptr;
    default:
        responder.respond(jsonError(404, "not_found"));
        return nullptr;
    }
}

HttpResponse WebTransferHttpApi::handleJoin(const HttpRequestHead& head) {
    // Asking again is harmless: a settled or waiting phase is only reported, and the stored
    // request stays as it was. Just the two phases that fall out of the switch record a new one.
    switch (m_session.phase()) {
    case WebTransferSessionPhase::authorized:
        return jsonResponse(200, Json{{"ok", true}, {"phase", "authorized"}});
    case WebTransferSessionPhase::pendingAuth:
        return jsonResponse(202, Json{{"ok", true}, {"phase", "pendingAuth"}});
    case WebTransferSessionPhase::rejected:
        return jsonResponse(403, Json{{"ok", false}, {"phase", "rejected"}, {"error", "rejected"}});
    case WebTransferSessionPhase::inactive:
    case WebTransferSessionPhase::waiting:
        break;
    }
    m_session.requestJoin(WebTransferJoinRequest{head.remoteAddress.empty() ? "browser" : head.remoteAddress,
                                                 head.header("User-Agent").value_or("")});
    return jsonResponse(202, Json{{"ok", true}, {"phase", "pendingAuth"}});
}

HttpResponse WebTransferHttpApi::handleFiles() const {
    if (!isAuthorized(m_session)) {
        return jsonError(403, "not_authorized");
    }
    Json files = Json::array();
    for (const auto& file : m_session.sharedFiles()) {
        files.push_back(fileEntry(file));
    }
    Json uploaded = Json::array();
    for (const auto& file : m_session.receivedFiles()) {
        uploaded.push_back(fileEntry(file));
    }
    return jsonResponse(200, Json{{"ok", true}, {"files", std::move(files)}, {"uploaded", std::move(uploaded)}});
}

// The checks run from phase to folder to name to disk space, and the id is taken only when all
// have passed, so a refused upload creates no file and no record.
std::unique_ptr<HttpBodySink> WebTransferHttpApi::handleUpload(const HttpRequestHead& head, HttpResponder& responder) {
    if (!isAuthorized(m_session)) {
        responder.respond(jsonError(403, "not_authorized"));
        return nullptr;
    }
    const auto incoming = m_session.incomingDirectory();
    if (!incoming) {
        responder.respond(jsonError(500, "storage_unavailable"));
        return nullptr;
    }
    const auto header = head.header("X-Filename");
    // No header and a header that cannot be decoded are different cases: the first takes the
    // default name, the second is refused below.
    const auto decoded = header ? decodeUploadFileName(*header) : std::optional<std::string>(kDefaultUploadName);
    if (!decoded) {
        qCWarning(lcWebApi) << "upload name with broken escapes from" << head.remoteAddress.c_str();
        HttpResponse failure = plainServerError();
        failure.closeConnection = true;
        responder.respond(std::move(failure));
        return nullptr;
    }
    const auto length = declaredLength(head);
    // A missing or malformed length is not refused here but passed on as nullopt; if the claim
    // then fails, the log shows it as 0 bytes.
    auto space = m_uploadSpace.claim(*incoming, length);
    if (!space) {
        qCWarning(lcWebApi) << "upload of" << length.value_or(0) << "bytes refused: with the uploads in flight"
                            << "it would leave less than the free-space reserve";
        responder.respond(refusedUpload());
        return nullptr;
    }
    const std::string id = m_session.nextFileId();
    // The second argument is the length of the prefix that the next line puts before the name: a
    // 10-character id and the underscore make 11.
    const std::string name = uploadStorageName(*decoded, id.size() + 1);
    const std::string path = *incoming + "/" + id + "_" + name;
    // The claim moves into the sink along with the path. The callback keeps a plain pointer to
    // this object, so no sink may finish after it is gone; the service's stop() therefore destroys
    // the server before the API. The size recorded is the one the sink reports, not the declared
    // length.
    auto sink = WebUploadSink::create(path, std::move(space), [this, id, name, path](std::int64_t bytes) {
        m_session.recordUpload(WebTransferReceivedFile{id, name, bytes, path, m_session.clock().now()});
        return jsonResponse(200, Json{{"ok", true}, {"id", id}, {"name", name}, {"bytes", bytes}});
    });
    // The null sink is still returned below, which tells the caller that the answer is already
    // out.
    if (!sink) {
        responder.respond(refusedUpload());
    }
    return sink;
}

// Browsers name a file by id, and the path comes from the session's own record, so a request
// cannot choose a path. An unknown id and a file that no longer opens give the same 404.
HttpResponse WebTransferHttpApi::handleDownload(const std::string& id) const {
    if (!isAuthorized(m_session)) {
        return jsonError(403, "not_authorized");
    }
    const auto shared = m_session.sharedFiles();
    const auto found = std::find_if(shared.begin(), shared.end(), [&id](const auto& file) { return file.id == id; });
    HttpFileBody body = found == shared.end() ? HttpFileBody() : HttpFileBody::open(found->file);
    // An unknown id leaves a default body, which has to count as not open: past this check found
    // is dereferenced for the name.
    if (!body.isOpen()) {
        return jsonError(404, "file_not_found");
    }
    HttpResponse response;
    response.headers = corsHeaders();
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    response.headers.push_back({"Content-Disposition", contentDispositionHeader(found->name)});
    response.file = std::move(body);
    return response;
}

void WebTransferHttpApi::handleDownloadZip(HttpResponder responder) {
    if (!isAuthorized(m_session)) {
        responder.respond(jsonError(403, "not_authorized"));
        return;
    }
    const auto shared = m_session.sharedFiles();
    if (shared.empty()) {
        responder.respond(jsonError(404, "no_files"));
        return;
    }
    std::vector<WebArchiveEntry> entries;
    for (const auto& file : shared) {
        // With an error code exists() does not throw, and a failed check counts as missing. If one
        // of three shared files was deleted, the archive holds the other two.
        std::error_code error;
        if (std::filesystem::exists(file.file, error)) {
            entries.push_back({file.name, file.file});
        }
    }
    if (entries.empty()) {
        responder.respond(jsonError(404, "file_not_found"));
        return;
    }
    // The function returns before the archive is ready, so the callback keeps its own copy of the
    // responder.
    m_lifetime.start(archiveResponse(std::move(entries)),
                     [responder](HttpResponse response) { responder.respond(std::move(response)); });
}

// The entries are taken by value because the coroutine goes on after its caller has returned, when
// a reference would dangle. An unset writer, an exception and a null archive all end in the same
// "zip_failed" answer.
QCoro::Task<HttpResponse> WebTransferHttpApi::archiveResponse(std::vector<WebArchiveEntry> entries) {
    // Only locals are used after the wait: the session may have stopped meanwhile.
    const WebArchiveWriter writer = m_session.environment().archiveWriter;
    std::unique_ptr<HttpBodySource> archive;
    try {
        if (writer) {
            archive = co_await writer(std::move(entries));
        }
    } catch (const std::exception& error) {
        qCWarning(lcWebApi) << "the archive failed:" << error.what();
    }
    if (!archive) {
        qCWarning(lcWebApi) << "no archive of the shared files could be made";
        co_return jsonError(500, "zip_failed");
    }
    // Written into the answer as it goes out: no copy of the shared files is made on disk.
    HttpResponse response;
    response.headers = corsHeaders();
    response.headers.push_back({"Content-Type", "application/zip"});
    response.headers.push_back({"Content-Disposition", contentDispositionHeader(kArchiveName)});
    response.source = std::move(archive);
    co_return response;
}

} // namespace vantrel
