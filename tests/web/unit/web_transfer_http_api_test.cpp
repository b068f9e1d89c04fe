/*
 * Sends raw HTTP requests to a running web transfer session and compares the replies with exact
 * statuses, headers and bodies. WebSessionFixture provides the service, the request helpers and an
 * archive writer whose calls are recorded and can be made to fail. The session code is both the
 * last part of the page address and the API token, and it is known only at run time, so the tests
 * build their requests from the live value. Besides the routes, the tests cover stored names,
 * published events, downloads and page languages.
 */
#include <nlohmann/json.hpp>

#include "localization/app_localizations.h"
#include "utils/json_read.h"
#include "web/unit/web_session_fixture.h"
#include "web/web_transfer_page.h"

namespace vantrel::test {
namespace {

// Filler for rows whose kind alone decides the check; the switch below does not read the body
// column for them.
constexpr const char* kNoBody = "";

// Replaces "{code}", "{lower}" and "{id}" in a table row.
std::string expand(std::string text, const std::string& code, const std::string& id) {
    std::string lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // With the code "AB12", "/s/{lower}" becomes "/s/ab12". Each search starts again from the
    // front, so repeated placeholders are all filled, but a value must not contain its own
    // placeholder or the inner loop would not end.
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{code}", code}, {"{lower}", lower}, {"{id}", id}}) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

using WebTransferHttpApiTest = WebSessionFixture;

TEST_F(WebTransferHttpApiTest, AnswersTheWholeRouteTable) {
    startSession();
    // These four bytes are the source of "bytes":4, "sharedCount":1 and the Content-Length of 4
    // expected below.
    share("report.pdf", "PDF!");
    const std::string id = service->sharedFiles().at(0).id;

    enum class Body { json, text, page, invalidPage, empty, file, archive };
    struct Case {
        const char* method;
        const char* target;
        int status;
        Body kind;
        const char* body; // the exact JSON or text; unused for pages and files
        // Whether the reply must carry the Access-Control headers; when false, the allow-origin
        // header must be absent.
        bool cors;
    };
    // The rows pin the order of the checks. Without the right token even an unknown API path gets
    // 403; with it, an unknown path gets 404 and a known path with the wrong method gets 405. A
    // POST to a single download is the exception and gets 404. The code is case-sensitive, a
    // trailing slash makes a different path, and OPTIONS needs no token.
    const Case cases[] = {
        {"OPTIONS", "/anything", 200, Body::empty, kNoBody, true},
        {"OPTIONS", "/api/status", 200, Body::empty, kNoBody, true},
        {"GET", "/s/{code}", 200, Body::page, kNoBody, true},
        {"GET", "/s/{lower}", 404, Body::invalidPage, kNoBody, true},
        {"GET", "/s/WRONG9", 404, Body::invalidPage, kNoBody, true},
        {"GET", "/", 404, Body::invalidPage, kNoBody, true},
        {"GET", "/s/", 404, Body::invalidPage, kNoBody, true},
        {"POST", "/", 404, Body::text, "Not Found", false},
        {"HEAD", "/", 404, Body::empty, kNoBody, false},
        {"GET", "/favicon.ico", 404, Body::text, "Not Found", false},
        {"GET", "/api/status", 403, Body::json, R"({"ok":false,"error":"invalid_token"})", true},
        {"GET", "/api/unknown", 403, Body::json, R"({"ok":false,"error":"invalid_token"})", true},
        {"GET", "/api/status?token=", 403, Body::json, R"({"ok":false,"error":"invalid_token"})", true},
        {"GET", "/api/status?token={lower}", 403, Body::json, R"({"ok":false,"error":"invalid_token"})", true},
        {"GET", "/api/status?token={code}", 200, Body::json,
         R"({"ok":true,"phase":"authorized","sharedCount":1,"uploadedCount":0})", true},
        {"GET", "/api/status?x=1&token={code}", 200, Body::json,
         R"({"ok":true,"phase":"authorized","sharedCount":1,"uploadedCount":0})", true},
        {"POST", "/api/status?token={code}", 405, Body::json, R"({"ok":false,"error":"method_not_allowed"})", true},
        {"GET", "/api/status/?token={code}", 404, Body::json, R"({"ok":false,"error":"not_found"})", true},
        {"GET", "/api/unknown?token={code}", 404, Body::json, R"({"ok":false,"error":"not_found"})", true},
        {"POST", "/api/join?token={code}", 200, Body::json, R"({"ok":true,"phase":"authorized"})", true},
        {"GET", "/api/join?token={code}", 405, Body::json, R"({"ok":false,"error":"method_not_allowed"})", true},
        {"GET", "/api/files?token={code}", 200, Body::json,
         R"({"ok":true,"files":[{"id":"{id}","name":"report.pdf","bytes":4}],"uploaded":[]})", true},
        {"POST", "/api/files?token={code}", 405, Body::json, R"({"ok":false,"error":"method_not_allowed"})", true},
        {"GET", "/api/upload?token={code}", 405, Body::json, R"({"ok":false,"error":"method_not_allowed"})", true},
        {"POST", "/api/download-zip?token={code}", 405, Body::json, R"({"ok":false,"error":"method_not_allowed"})", true},
        {"GET", "/api/download/{id}?token={code}", 200, Body::file, "PDF!", true},
        {"POST", "/api/download/{id}?token={code}", 404, Body::json, R"({"ok":false,"error":"not_found"})", true},
        {"GET", "/api/download/nope?token={code}", 404, Body::json, R"({"ok":false,"error":"file_not_found"})", true},
        {"GET", "/api/download-zip?token={code}", 200, Body::archive, "report.pdf\n", true},
    };
    for (const Case& c : cases) {
        const std::string target = expand(c.target, code(), id);
        const RawHttpReply reply = request(c.method, target);
        // Names the failing row, since the checks below are shared by the whole table.
        SCOPED_TRACE(std::string(c.method) + " " + target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin").has_value(), c.cors);
        if (c.cors) {
            EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
            EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), "Content-Type, X-Filename");
        }
        switch (c.kind) {
        case Body::json:
            EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
            // Compared as text and not as parsed JSON, so key order and spacing count too.
            EXPECT_EQ(reply.body, expand(c.body, code(), id));
            break;
        case Body::text:
            EXPECT_EQ(reply.body, c.body);
            break;
        case Body::page:
            EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_EQ(reply.body, webTransferPageHtml(code(), AppLocalizations()));
            // The check above builds its expected page with the same generator, so it could not
            // notice a page that lacks the code. This one looks for the code in the script itself.
            EXPECT_NE(reply.body.find("const code = \"" + code() + "\";"), std::string::npos);
            break;
        case Body::invalidPage:
            EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_EQ(reply.body, invalidSessionPageHtml(AppLocalizations()));
            // Default localizations give the Chinese text, which this literal pins independently
            // of the generator.
            EXPECT_NE(reply.body.find("会话无效或已结束"), std::string::npos);
            break;
        case Body::empty:
            EXPECT_EQ(reply.body, "");
            break;
        case Body::file:
            EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
            EXPECT_EQ(reply.header("Content-Disposition"),
                      "attachment; filename=\"report.pdf\"; filename*=UTF-8''report.pdf");
            EXPECT_EQ(reply.header("Content-Length"), "4");
            EXPECT_EQ(reply.body, c.body);
            break;
        case Body::archive:
            EXPECT_EQ(reply.header("Content-Type"), "application/zip");
            EXPECT_EQ(reply.header("Content-Disposition"),
                      "attachment; filename=\"Vantrel-files.zip\"; filename*=UTF-8''Vantrel-files.zip");
            // The expected body is a list of names, one per line, and not a real zip. The row
            // therefore shows which files were handed to the archive writer, not how they are
            // compressed.
            EXPECT_EQ(reply.body, c.body);
            break;
        }
    }
}

TEST_F(WebTransferHttpApiTest, AnswersByPhaseOutsideAnAuthorizedSession) {
    startSession();
    share("a.txt", "a");
    // Takes the session from authorized to pendingAuth. The shared file stays, so the status row
    // below still counts one.
    service->requestJoin(WebTransferJoinRequest{"10.0.0.9", "Agent"});
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
    };
    // While a join request waits, status and join still answer, with join giving 202 instead of
    // 200, and the file routes refuse with 403. The last row shows that a wrong method is reported
    // before the phase is looked at, and "/api/download/x" that the phase is checked before the
    // id.
    const Case pending[] = {
        {"GET", "/api/status", 200, R"({"ok":true,"phase":"pendingAuth","sharedCount":1,"uploadedCount":0})"},
        {"POST", "/api/join", 202, R"({"ok":true,"phase":"pendingAuth"})"},
        {"GET", "/api/files", 403, R"({"ok":false,"error":"not_authorized"})"},
        {"POST", "/api/upload", 403, R"({"ok":false,"error":"not_authorized"})"},
        {"GET", "/api/download/x", 403, R"({"ok":false,"error":"not_authorized"})"},
        {"GET", "/api/download-zip", 403, R"({"ok":false,"error":"not_authorized"})"},
        {"POST", "/api/files", 405, R"({"ok":false,"error":"method_not_allowed"})"},
    };
    for (const Case& c : pending) {
        const RawHttpReply reply = request(c.method, withCode(c.path));
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
    }
    // Turns the request down. The code still passes as a token afterwards, so the reply names the
    // rejection and not an invalid token.
    service->resolveJoinRequest(false);
    const RawHttpReply rejected = request("POST", withCode("/api/join"));
    EXPECT_EQ(rejected.status, 403);
    EXPECT_EQ(rejected.body, R"({"ok":false,"phase":"rejected","error":"rejected"})");
}

TEST_F(WebTransferHttpApiTest, StoresUploadsUnderCleanNamesInsideTheIncomingFolder) {
    startSession();
    struct Case {
        // No value means the request carries no X-Filename header at all, and the name falls back
        // to "upload.bin".
        std::optional<std::string> header;
        std::string name;
        std::string content;
    };
    // Names are percent-decoded first and cleaned afterwards: "a%2Fb%3Ac.txt" decodes to
    // "a/b:c.txt" and is stored as "a_b_c.txt". A name that is only ".." or a blank turns into a
    // single underscore, while dots inside a longer name stay and just the slashes go. Control
    // characters are replaced one by one. Angle brackets are kept, so a stored name may contain
    // markup.
    const Case cases[] = {
        {std::nullopt, "upload.bin", "raw bytes"},
        {"a%2Fb%3Ac.txt", "a_b_c.txt", "abc"},
        {"%2E%2E", "_", "dots"},
        {"..%2F..%2Fescape.txt", ".._.._escape.txt", "up"},
        {"a%00b%01c.txt", "a_b_c.txt", "controls"},
        {"%20", "_", "blank"},
        {"%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.txt", "<img src=x onerror=alert(1)>.txt", "markup"},
        {"empty.txt", "empty.txt", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Length", std::to_string(c.content.size())}};
        if (c.header) {
            headers.emplace_back("X-Filename", *c.header);
        }
        const RawHttpReply reply = request("POST", withCode("/api/upload"), headers, c.content);
        SCOPED_TRACE(c.header.value_or("(no header)"));
        ASSERT_EQ(reply.status, 200) << reply.body;
        const Json answer = parseJson(reply.body).value_or(Json());
        EXPECT_EQ(answer["name"], c.name);
        EXPECT_EQ(answer["bytes"], c.content.size());
        const WebTransferReceivedFile stored = service->receivedFiles().back();
        EXPECT_EQ(stored.id, answer["id"]);
        // On disk the id goes in front of the cleaned name, which keeps uploads with equal names
        // apart; the reply gives the name without it.
        EXPECT_EQ(stored.path, incoming() + "/" + stored.id + "_" + c.name);
        EXPECT_EQ(readFile(stored.path), c.content);
    }
    // One entry per case: each upload landed directly in the incoming folder and left no extra
    // file beside it.
    EXPECT_EQ(incomingNames().size(), std::size(cases));

    // The 404-character name plus its id prefix is too long for the usual limit of 255 bytes per
    // file name. The cut is made before the extension, so the stored name ends in ".txt" and has
    // 251 bytes left for everything before it.
    const std::string longName(400, 'n');
    const RawHttpReply reply = request("POST", withCode("/api/upload"), {{"X-Filename", longName + ".txt"}}, "x");
    ASSERT_EQ(reply.status, 200);
    const std::string storedName = std::filesystem::path(service->receivedFiles().back().path).filename().string();
    EXPECT_EQ(storedName.size(), 255u);
    EXPECT_TRUE(storedName.ends_with(".txt"));

    // "%zz" is not a valid percent escape. The request ends in a plain text 500 instead of a JSON
    // error, and no file is recorded: the count stays at the eight cases plus the long name.
    const RawHttpReply broken = request("POST", withCode("/api/upload"), {{"X-Filename", "bad%zz"}}, "x");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.body, "Internal Server Error");
    EXPECT_EQ(service->receivedFiles().size(), std::size(cases) + 1);
}

TEST_F(WebTransferHttpApiTest, PublishesAnUploadThenAChange) {
    startSession();
    // The browser opened the page first (its own change: the session's browser is connected).
    ASSERT_EQ(request("GET", "/s/" + code()).status, 200);
    // Handles what the page visit left in the queue before anyone subscribes, so that the list
    // below records just the upload's events.
    QCoreApplication::processEvents();
    std::vector<WebTransferEvent> events;
    QObject context;
    // The callback writes into events, so events and context are declared first and outlive the
    // subscription.
    const auto subscription = service->events().subscribe(&context, [&events](const WebTransferEvent& e) { events.push_back(e); });
    ASSERT_EQ(request("POST", withCode("/api/upload"), {{"X-Filename", "x.txt"}}, "12345").status, 200);
    QCoreApplication::processEvents();
    // The order matters as well as the count: the event carrying the file comes before the general
    // change.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, WebTransferEvent::Kind::fileUploaded);
    EXPECT_EQ(events[0].file, service->receivedFiles().at(0));
    EXPECT_EQ(events[1].kind, WebTransferEvent::Kind::sessionChanged);
}

TEST_F(WebTransferHttpApiTest, StreamsDownloadsWithTheirNames) {
    startSession();
    // A body of 300,000 bytes is compared in full below, so a lost or repeated piece of the stream
    // would show.
    share("naïve café.txt", std::string(300'000, 'z'));
    share("gone.txt", "soon gone");
    const auto shared = service->sharedFiles();
    const RawHttpReply reply = request("GET", withCode("/api/download/" + shared[0].id));
    EXPECT_EQ(reply.status, 200);
    // The plain name gets one underscore for each non-ASCII letter, not one for each byte. The
    // extended form keeps the real name as percent-encoded UTF-8, where "ï" is C3 AF and "é" is C3
    // A9.
    EXPECT_EQ(reply.header("Content-Disposition"),
              "attachment; filename=\"na_ve caf_.txt\"; filename*=UTF-8''na%C3%AFve%20caf%C3%A9.txt");
    EXPECT_EQ(reply.body, std::string(300'000, 'z'));

    // The file goes from the disk but stays in the shared list. Asking for it alone fails, while
    // the archive leaves it out and is built from the one file that remains.
    std::filesystem::remove(shared[1].file);
    EXPECT_EQ(request("GET", withCode("/api/download/" + shared[1].id)).body, R"({"ok":false,"error":"file_not_found"})");
    ASSERT_EQ(request("GET", withCode("/api/download-zip")).status, 200);
    // The single downloads above never reach the archive writer, so this is its first call.
    ASSERT_EQ(archiveCalls.size(), 1u);
    ASSERT_EQ(archiveCalls[0].size(), 1u);
    EXPECT_EQ(archiveCalls[0][0].name, "naïve café.txt");
    EXPECT_EQ(archiveCalls[0][0].path, shared[0].file);

    archiveFails = true;
    const RawHttpReply failed = request("GET", withCode("/api/download-zip"));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"ok":false,"error":"zip_failed"})");

    // Now no shared file is left on disk. The archive writer is still set to fail, yet the answer
    // is file_not_found, so the files are looked up before any archive is written.
    std::filesystem::remove(shared[0].file);
    EXPECT_EQ(request("GET", withCode("/api/download-zip")).body, R"({"ok":false,"error":"file_not_found"})");
}

// Whether the text holds a character of the CJK ideographs block (U+4E00 to U+9FFF).
bool hasChineseCharacters(const std::string& text) {
    // Decoded first because code points cannot be compared with single UTF-8 bytes. The range lies
    // wholly within one UTF-16 unit, so surrogate halves fall outside it. Chinese punctuation such
    // as the full-width comma (U+FF0C) does not count.
    const QString decoded = QString::fromStdString(text);
    return std::any_of(decoded.begin(), decoded.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST_F(WebTransferHttpApiTest, PagesSpeakTheChosenLanguage) {
    startSession();
    // Until a language is set, and for Simplified Chinese, the pages are the Chinese ones.
    for (const char* language : {"", "zh-Hans"}) {
        // The language changes while the session runs and applies to the next page request,
        // without a restart.
        service->setPageLanguage(language);
        const std::string page = request("GET", "/s/" + code()).body;
        EXPECT_NE(page.find("<html lang=\"zh-CN\">"), std::string::npos) << language;
        EXPECT_NE(page.find("<title>Vantrel 网页传输</title>"), std::string::npos) << language;
        EXPECT_NE(page.find("<p>请确保手机/电脑与当前设备处于同一 Wi-Fi。</p>"), std::string::npos) << language;
        // "{name}" in single braces must reach the browser unchanged; the placeholders filled on
        // the server use double braces.
        EXPECT_NE(page.find("uploadFailed: \"上传失败: {name}\","), std::string::npos) << language;
        EXPECT_NE(page.find("connected: \"已连接，可以传输文件\","), std::string::npos) << language;
        // A wrong code leads to the error page, which has to follow the chosen language too.
        const std::string invalid = request("GET", "/s/WRONG1").body;
        EXPECT_NE(invalid.find("<h1>会话无效或已结束</h1>"), std::string::npos) << language;
    }

    service->setPageLanguage("en");
    const std::string page = request("GET", "/s/" + code()).body;
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page.find("<h1>Vantrel Web Transfer</h1>"), std::string::npos);
    EXPECT_NE(page.find("connected: \"Connected. You can transfer files now.\","), std::string::npos);
    EXPECT_NE(page.find("const code = \"" + code() + "\";"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder is filled";
    // Searches the whole page, script texts included, so a single string left in Chinese fails the
    // test.
    EXPECT_FALSE(hasChineseCharacters(page));
    const std::string invalid = request("GET", "/s/WRONG1").body;
    EXPECT_NE(invalid.find("<h1>The session is invalid or has ended</h1>"), std::string::npos);
    EXPECT_FALSE(hasChineseCharacters(invalid));

    // A language with letters beyond ASCII.
    service->setPageLanguage("fr");
    // The accented words are looked for as raw UTF-8, so letters sent in an escaped form would not
    // match.
    const std::string french = request("GET", "/s/" + code()).body;
    EXPECT_NE(french.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(french.find("Vérifiez que ce téléphone"), std::string::npos);
}

TEST_F(WebTransferHttpApiTest, ArchiveWithNothingSharedIsNoFiles) {
    startSession();
    // Nothing was shared, which gives no_files. That differs from file_not_found, the answer when
    // files are shared but none of them exists on disk any more.
    const RawHttpReply reply = request("GET", withCode("/api/download-zip"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"no_files"})");
}

} // namespace
} // namespace vantrel::test
