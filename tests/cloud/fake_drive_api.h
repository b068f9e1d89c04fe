/*
 * Plays the server side of Drive for tests: a local HTTP server hands each request to one
 * function, which picks the answer by path and method from files kept in a map. Tests fill that
 * map, point the code under test at the server's address, then look at the stored files or the
 * recorded requests. A preset answer wins over everything, even the authorization check, which
 * itself comes before any path is looked at. An upload takes two requests tied by a session
 * number: the first leaves the metadata, the second brings the body and creates the file.
 */
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "cloud/local_http_server.h"

namespace vantrel {

// A stand-in of the Drive API version 3 on 127.0.0.1, holding its files in memory: files list (the
// parents query and the top-level folder query, with pages), get, media download, export, create,
// resumable upload, update of the name, copy, and thumbnails at "/thumb/<id>". Every request without
// the expected Authorization field is answered 401.
class FakeDriveApi {
public:
    using Json = nlohmann::ordered_json;
    using HttpRequest = test::HttpRequest;
    using HttpResponse = test::HttpResponse;
    static constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";

    // Built by position in several places below, so the order of the fields matters.
    struct File {
        std::string id;
        std::string name;
        std::string mimeType;
        std::string parent = "root";
        QByteArray content;
        bool trashed = false;
    };

    QByteArray expectedAuthorization = "Bearer g-token";
    // Entries per page of a listing when the request asks for more.
    int pageLimit = 100;
    // Answers that replace the stand-in's own for a method and path ("PATCH /drive/v3/files/f1").
    std::map<std::string, HttpResponse> overrides;

    std::string url() const { return m_server.url(); }
    const std::vector<HttpRequest>& requests() const { return m_server.requests(); }
    void clearRequests() { m_server.clearRequests(); }
    void releaseHeld() { m_server.releaseHeld(); }

    // Stores the file under its own id, replacing one already held there; an empty id becomes
    // "f1", "f2" and so on. Parents are not checked against the stored files.
    std::string add(File file) {
        if (file.id.empty()) {
            file.id = "f" + std::to_string(++m_nextId);
        }
        // Taken before the move below, which leaves `file` without a dependable id.
        const std::string id = file.id;
        m_files[id] = std::move(file);
        return id;
    }
    std::string addFolder(std::string name, std::string parent = "root") {
        return add(File{{}, std::move(name), std::string(kFolderType), std::move(parent), {}, false});
    }
    // The pointer leads into the map and stays good while other files are added.
    const File* find(const std::string& id) const {
        const auto found = m_files.find(id);
        return found == m_files.end() ? nullptr : &found->second;
    }
    std::vector<const File*> childrenOf(const std::string& parent) const {
        std::vector<const File*> children;
        for (const auto& [id, file] : m_files) {
            if (file.parent == parent && !file.trashed) {
                children.push_back(&file);
            }
        }
        // Folders come first, then names byte by byte, so "Z" sorts before "a". Listings cut their
        // pages from this order by index, so it has to be the same from one request to the next.
        std::sort(children.begin(), children.end(), [](const File* a, const File* b) {
            const bool aFolder = a->mimeType == kFolderType;
            const bool bFolder = b->mimeType == kFolderType;
            return aFolder != bFolder ? aFolder : a->name < b->name;
        });
        return children;
    }
    // Compares the path without its query, so a file's metadata and media requests count together.
    int count(const QByteArray& method, const QByteArray& path) const {
        return static_cast<int>(
            std::count_if(requests().begin(), requests().end(), [&](const HttpRequest& request) {
                return request.method == method && request.path == path;
            }));
    }

    // A plus in a query stands for a space, but QUrlQuery leaves it as it is, so it is rewritten
    // before parsing. A real plus arrives as %2B and is kept.
    static QUrlQuery queryOf(const HttpRequest& request) {
        QByteArray query = request.query;
        return QUrlQuery(QString::fromLatin1(query.replace('+', "%20")));
    }
    // A missing parameter and an empty one both give "".
    static std::string parameter(const HttpRequest& request, const char* name) {
        return queryOf(request).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    }

private:
    static HttpResponse json(const Json& value, int status = 200) {
        return HttpResponse{status, QByteArray::fromStdString(value.dump())};
    }
    Json record(const File& file) const {
        Json entry{{"id", file.id}, {"name", file.name}, {"mimeType", file.mimeType}};
        // Folders carry neither size nor thumbnail. The size is sent as a string, as Drive does
        // with 64-bit numbers, and the thumbnail link leads back to this server.
        if (file.mimeType != kFolderType) {
            entry["size"] = std::to_string(file.content.size());
            entry["thumbnailLink"] = url() + "/thumb/" + file.id;
        }
        entry["modifiedTime"] = "2024-05-01T12:00:00.000Z";
        return entry;
    }

    HttpResponse list(const HttpRequest& request) const {
        const QString q = QString::fromStdString(parameter(request, "q"));
        std::vector<const File*> matches;
        // Not anchored, so further conditions may stand around this text; the loop below checks
        // for the folder type itself, whatever the query says of it.
        const QRegularExpression byName(
            QStringLiteral("name = '([^']*)' and 'root' in parents and trashed = false"));
        const QRegularExpression byParent(QStringLiteral("^'([^']*)' in parents and trashed = false$"));
        if (const QRegularExpressionMatch named = byName.match(q); named.hasMatch()) {
            for (const File* file : childrenOf("root")) {
                if (file->mimeType == kFolderType && file->name == named.captured(1).toStdString()) {
                    matches.push_back(file);
                }
            }
        } else if (const QRegularExpressionMatch parent = byParent.match(q); parent.hasMatch()) {
            matches = childrenOf(parent.captured(1).toStdString());
        } else {
            // A query of another form fails visibly instead of passing for an empty folder.
            return HttpResponse{400, "unsupported query", "text/plain"};
        }
        const std::string pageSize = parameter(request, "pageSize");
        const std::size_t size = std::min<std::size_t>(pageSize.empty() ? 1000 : std::stoul(pageSize),
                                                       static_cast<std::size_t>(pageLimit));
        const std::string token = parameter(request, "pageToken");
        // The page token is the index of the first entry to send. With five matches and a limit of
        // 2, pages start at 0, 2 and 4, with tokens "2" and "4".
        const std::size_t start = token.empty() ? 0 : std::stoul(token);
        Json files = Json::array();
        for (std::size_t i = start; i < matches.size() && i < start + size; ++i) {
            files.push_back(record(*matches[i]));
        }
        Json page{{"files", files}};
        // No token when the page reaches the end exactly: four matches in pages of 2 make two
        // pages, with no empty third.
        if (start + size < matches.size()) {
            page["nextPageToken"] = std::to_string(start + size);
        }
        return json(page);
    }

    HttpResponse serve(const HttpRequest& request) {
        // The key leaves out the query, so an override for a file's GET replaces both its metadata
        // and its media download.
        const std::string key = request.method.toStdString() + " " + request.path.toStdString();
        if (const auto replaced = overrides.find(key); replaced != overrides.end()) {
            return replaced->second;
        }
        if (request.header("authorization") != expectedAuthorization) {
            return HttpResponse{401, R"({"error":"unauthenticated"})"};
        }
        const QByteArray path = request.path;
        if (path.startsWith("/thumb/")) {
            // 7 is the length of "/thumb/": the body for id f1 is "PNG-f1", which tells a test
            // whose thumbnail it got.
            return HttpResponse{200, "PNG-" + path.mid(7), "image/png"};
        }
        if (path == "/drive/v3/files") {
            if (request.method == "GET") {
                return list(request);
            }
            const Json metadata = Json::parse(request.body.toStdString());
            // The empty id makes `add` assign one, and `find` cannot return null for a file just
            // stored.
            return json(record(*find(add(File{{},
                                              metadata.value("name", ""),
                                              metadata.value("mimeType", ""),
                                              metadata.at("parents").at(0).get<std::string>(),
                                              {},
                                              false}))));
        }
        if (path == "/upload/drive/v3/files" && request.method == "POST") {
            // Sessions are never removed, so the count plus one is always a new number.
            const std::string session = std::to_string(m_uploads.size() + 1);
            m_uploads[session] = Json::parse(request.body.toStdString());
            return HttpResponse{
                200,
                {},
                "text/plain",
                {{"Location",
                  QByteArray::fromStdString(
                      url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + session)}}};
        }
        if (path == "/upload/drive/v3/files" && request.method == "PUT") {
            // The type named in the metadata wins over the Content-Type of the body. The whole
            // content is taken from this one request.
            const Json& metadata = m_uploads.at(parameter(request, "upload_id"));
            File file{{},
                      metadata.value("name", ""),
                      metadata.value("mimeType", request.header("content-type").toStdString()),
                      metadata.at("parents").at(0).get<std::string>(),
                      request.body,
                      false};
            return json(record(*find(add(std::move(file)))));
        }
        // Matched before percent-decoding, so an encoded slash stays part of the id.
        const QRegularExpressionMatch item =
            QRegularExpression(QStringLiteral("^/drive/v3/files/([^/]+)(/copy|/export)?$"))
                .match(QString::fromLatin1(path));
        if (!item.hasMatch()) {
            return HttpResponse{404, "no such call", "text/plain"};
        }
        const std::string id = QUrl::fromPercentEncoding(item.captured(1).toLatin1()).toStdString();
        const auto found = m_files.find(id);
        // A trashed file is still found by its id; only listings leave it out.
        if (found == m_files.end()) {
            return json(Json{{"error", {{"code", 404}, {"message", "File not found: " + id}}}}, 404);
        }
        File& file = found->second;
        const QString action = item.captured(2);
        if (action == QStringLiteral("/export")) {
            // The body names the requested type, so a test can tell which export was asked for.
            return HttpResponse{200,
                                "exported as " + QByteArray::fromStdString(parameter(request, "mimeType")),
                                "application/octet-stream"};
        }
        if (action == QStringLiteral("/copy")) {
            const Json metadata = Json::parse(request.body.toStdString());
            File copy = file;
            // Cleared so that `add` gives the copy its own id instead of overwriting the source.
            copy.id.clear();
            copy.name = metadata.value("name", file.name);
            copy.parent = metadata.at("parents").at(0).get<std::string>();
            return json(record(*find(add(std::move(copy)))));
        }
        if (request.method == "PATCH") {
            // `file` refers to the stored entry, so later listings show the new name.
            file.name = Json::parse(request.body.toStdString()).at("name").get<std::string>();
            return json(record(file));
        }
        // The same path serves content or metadata; only `alt=media` selects the content.
        if (parameter(request, "alt") == "media") {
            return HttpResponse{200, file.content, "application/octet-stream"};
        }
        return json(record(file));
    }

    std::map<std::string, File> m_files;
    std::map<std::string, Json> m_uploads;
    int m_nextId = 0;
    // Last, so it is built after the maps its handler uses and destroyed before them. The handler
    // keeps `this`, so the object has to stay where it was built.
    test::LocalHttpServer m_server{[this](const HttpRequest& request) { return serve(request); }};
};

} // namespace vantrel
