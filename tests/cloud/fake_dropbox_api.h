#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "cloud/cloud_oauth_helper.h"
#include "cloud/local_http_server.h"

namespace vantrel {

// The Dropbox HTTP API as far as the provider uses it, on 127.0.0.1 for one test: the token endpoint
// (authorisation code with PKCE, refresh), account, paged listings, uploads (one request or a session),
// downloads, folders, links and thumbnails. RPC and content calls need the access token issued
// last. Its authorisation page approves at once: it remembers the challenge and answers with the
// address the browser would be sent to (the redirect address with the code and the state).
class FakeDropboxApi {
public:
    using Json = nlohmann::ordered_json;
    using HttpRequest = test::HttpRequest;
    using HttpResponse = test::HttpResponse;

    // The app key the fake's clients are registered with: token requests with another one are refused.
    static constexpr std::string_view kAppKey = "f4k3dr0pb0xk3y7";

    // The sign-in the fake expects: the code it hands out and the challenge of the verifier.
    std::string code = "code-4711";
    std::string challenge;
    // What the next token answer holds.
    int expiresIn = 14400;
    bool refreshAnswersWithRefreshToken = true;
    bool refreshAnswersWithExpiry = true;
    std::string accessToken;    // the one valid now
    std::string refreshToken;   // the one valid now
    std::string email = "ann@example.org";
    bool accountAnswersEmpty = false;
    int tokenRequests = 0;
    bool tokenStalls = false; // the token endpoint takes requests and never answers them
    // Folders by display path ("" for the root) and files by path; listings come in pages of this size.
    std::map<std::string, Json> folders;
    std::map<std::string, QByteArray> files;
    std::size_t pageSize = 2;
    int failStatus = 0; // answers every call but the token endpoint with this status when set
    // Where the temporary links of files point (the link is this followed by the file's reference);
    // links under kTemporaryLinkPath of the fake itself are served by it.
    static constexpr std::string_view kTemporaryLinkPath = "/temporary";
    std::string temporaryLinkBase = "https://dl.example/";
    // Runs when a request has arrived, before it is answered: the client waits for the answer meanwhile.
    std::function<void(const HttpRequest&)> onRequest;

    FakeDropboxApi() : m_server([this](const HttpRequest& request) { return handle(request); }) {}

    CloudOAuthConfig config() const {
        CloudOAuthConfig config;
        config.dropboxAppKey = kAppKey;
        config.dropboxWebSite = config.dropboxApiHost = config.dropboxContentHost = m_server.url();
        return config;
    }
    // Bodies the fake stops taking once their head is in (see LocalHttpServer), until released.
    void stallBodiesOf(std::function<bool(const HttpRequest& head)> stall) { m_server.stallBodiesOf(std::move(stall)); }
    void releaseStalled() { m_server.releaseStalled(); }
    int closedConnections() const { return m_server.closedConnections(); }
    const std::vector<HttpRequest>& requests() const { return m_server.requests(); }
    void clearRequests() { m_server.clearRequests(); }
    // The arguments of a content call, from its header.
    static Json argumentsOf(const HttpRequest& request) { return Json::parse(request.header("dropbox-api-arg").toStdString()); }
    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const HttpRequest& request : requests()) {
            paths.push_back(request.path.toStdString());
        }
        return paths;
    }

private:
    static HttpResponse json(const Json& body, int status = 200) {
        return HttpResponse{status, QByteArray::fromStdString(body.dump())};
    }
    static HttpResponse error(int status, const std::string& summary) {
        return json(Json{{"error_summary", summary}}, status);
    }

    HttpResponse issueTokens(bool withRefresh, bool withExpiry) {
        ++m_issued;
        accessToken = "sl.access-" + std::to_string(m_issued);
        Json answer{{"access_token", accessToken}, {"token_type", "bearer"}};
        if (withExpiry) {
            answer["expires_in"] = expiresIn;
        }
        if (withRefresh) {
            refreshToken = "refresh-" + std::to_string(m_issued);
            answer["refresh_token"] = refreshToken;
        }
        answer["account_id"] = "dbid:ann";
        return json(answer);
    }

    HttpResponse token(const HttpRequest& request) {
        ++tokenRequests;
        const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
        const auto field = [&form](const char* name) {
            return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
        };
        if (field("client_id") != kAppKey) {
            return error(400, "invalid_client_id");
        }
        if (field("grant_type") == "authorization_code") {
            if (field("code") != code || CloudOAuthHelper::codeChallenge(field("code_verifier")) != challenge ||
                field("redirect_uri") != CloudOAuthConfig::kRedirectUri) {
                return error(400, "invalid_grant");
            }
            return issueTokens(true, true);
        }
        if (field("grant_type") == "refresh_token" && field("refresh_token") == refreshToken) {
            return issueTokens(refreshAnswersWithRefreshToken, refreshAnswersWithExpiry);
        }
        return error(400, "invalid_grant");
    }

    HttpResponse authorize(const HttpRequest& request) {
        const QUrlQuery query(QString::fromUtf8(request.query));
        const auto field = [&query](const char* name) {
            return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        challenge = field("code_challenge").toStdString();
        QUrl redirect(field("redirect_uri"));
        redirect.setQuery(QUrlQuery{{QStringLiteral("code"), QString::fromStdString(code)},
                                    {QStringLiteral("state"), field("state")}});
        return HttpResponse{200, redirect.toEncoded(), "text/plain"};
    }

    HttpResponse listPage(const std::string& path, std::size_t start) {
        const auto folder = folders.find(path);
        if (folder == folders.end()) {
            return error(409, "path/not_found/");
        }
        Json entries = Json::array();
        for (std::size_t i = start; i < folder->second.size() && i < start + pageSize; ++i) {
            entries.push_back(folder->second[i]);
        }
        const bool more = start + pageSize < folder->second.size();
        return json(Json{{"entries", entries}, {"cursor", path + "|" + std::to_string(start + pageSize)},
                         {"has_more", more}});
    }

    HttpResponse metadataOf(const std::string& path, const QByteArray& bytes) {
        files[path] = bytes;
        return json(Json{{".tag", "file"}, {"name", path.substr(path.rfind('/') + 1)}, {"id", "id:" + path},
                         {"path_display", path}, {"size", bytes.size()}});
    }

    HttpResponse handle(const HttpRequest& request) {
        if (onRequest) {
            onRequest(request);
        }
        const std::string path = request.path.toStdString();
        if (path == "/oauth2/token") {
            if (tokenStalls) {
                ++tokenRequests;
                return HttpResponse{.delivery = HttpResponse::Delivery::nothing};
            }
            return token(request);
        }
        if (path == "/oauth2/authorize") {
            return authorize(request);
        }
        if (path.starts_with(kTemporaryLinkPath)) {
            const auto file = files.find(path.substr(kTemporaryLinkPath.size()));
            return file == files.end() ? error(404, "not found") : HttpResponse{200, file->second, "audio/wav"};
        }
        if (request.header("authorization") != "Bearer " + QByteArray::fromStdString(accessToken) ||
            accessToken.empty()) {
            return error(401, "expired_access_token/");
        }
        if (failStatus) {
            return error(failStatus, "too_many_requests/");
        }
        const Json body = request.body.isEmpty() || request.header("content-type") != "application/json"
                              ? Json::object()
                              : Json::parse(request.body.toStdString());
        const Json arguments = request.headers.contains("dropbox-api-arg") ? argumentsOf(request) : Json::object();
        if (path == "/2/users/get_current_account") {
            return accountAnswersEmpty ? HttpResponse{200, ""} : json(Json{{"email", email}});
        }
        if (path == "/2/files/list_folder") {
            return listPage(body.value("path", ""), 0);
        }
        if (path == "/2/files/list_folder/continue") {
            const std::string cursor = body.value("cursor", "");
            return listPage(cursor.substr(0, cursor.rfind('|')), std::stoul(cursor.substr(cursor.rfind('|') + 1)));
        }
        if (path == "/2/files/upload") {
            return metadataOf(arguments["path"], request.body);
        }
        if (path == "/2/files/upload_session/start") {
            m_session = request.body;
            return json(Json{{"session_id", "session-1"}});
        }
        if (path == "/2/files/upload_session/append_v2" || path == "/2/files/upload_session/finish") {
            if (arguments["cursor"]["session_id"] != "session-1" ||
                arguments["cursor"]["offset"] != static_cast<std::int64_t>(m_session.size())) {
                return error(409, "incorrect_offset/");
            }
            m_session += request.body;
            return path.ends_with("finish") ? metadataOf(arguments["commit"]["path"], m_session) : HttpResponse{200, "null"};
        }
        if (path == "/2/files/download") {
            const auto file = files.find(arguments["path"]);
            return file == files.end() ? error(409, "path/not_found/")
                                       : HttpResponse{200, file->second, "application/octet-stream"};
        }
        if (path == "/2/files/create_folder_v2") {
            const std::string folder = body["path"];
            return json(Json{{"metadata", {{"name", folder.substr(folder.rfind('/') + 1)}, {"id", "id:new"},
                                           {"path_display", folder}}}});
        }
        if (path == "/2/files/get_temporary_link") {
            return json(Json{{"link", temporaryLinkBase + body["path"].get<std::string>()}});
        }
        if (path == "/2/files/get_thumbnail") {
            return HttpResponse{200, "JPEG:" + QByteArray::fromStdString(arguments["path"]), "image/jpeg"};
        }
        return error(404, "unknown call");
    }

    test::LocalHttpServer m_server;
    int m_issued = 0;
    QByteArray m_session;
};

} // namespace vantrel
