/*
 * Checks the text rules behind the web server: which route a request takes, what its target and
 * query hold, what may be logged, and how file names are read, stored and sent back. Tables of
 * inputs and expected results drive plain function calls, with no server and no state between
 * cases. Where a result is optional, std::nullopt and an empty string mean different things, and
 * the tables keep them apart.
 */
#include "web/web_request_rules.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(WebRequestRules, RoutesEveryMethodAndPath) {
    struct Case {
        const char* method;
        const char* path;
        WebRoute route;
        const char* argument;
    };
    // OPTIONS wins over the path, even a known one. A known fixed path under /api with another
    // method gives apiMethodNotAllowed, but /api/download/ followed by an id gives apiNotFound for
    // a POST. Methods are case-sensitive, so "get" is a wrong method. The page's argument is
    // trimmed, and "/s/" is the page without a code while "/s" is nothing.
    const Case cases[] = {
        {"OPTIONS", "/anything", WebRoute::options, ""},
        {"OPTIONS", "/api/status", WebRoute::options, ""},
        {"GET", "/", WebRoute::page, ""},
        {"GET", "/s/", WebRoute::page, ""},
        {"GET", "/s/ABC234", WebRoute::page, "ABC234"},
        {"GET", "/s/ ABC234 ", WebRoute::page, "ABC234"},
        {"GET", "/s", WebRoute::notFound, ""},
        {"POST", "/", WebRoute::notFound, ""},
        {"HEAD", "/", WebRoute::notFound, ""},
        {"HEAD", "/s/ABC234", WebRoute::notFound, ""},
        {"GET", "/favicon.ico", WebRoute::notFound, ""},
        {"GET", "/api", WebRoute::notFound, ""},
        {"GET", "/api/status", WebRoute::apiStatus, ""},
        {"POST", "/api/status", WebRoute::apiMethodNotAllowed, ""},
        {"GET", "/api/status/", WebRoute::apiNotFound, ""},
        {"POST", "/api/join", WebRoute::apiJoin, ""},
        {"GET", "/api/join", WebRoute::apiMethodNotAllowed, ""},
        {"GET", "/api/files", WebRoute::apiFiles, ""},
        {"PUT", "/api/files", WebRoute::apiMethodNotAllowed, ""},
        {"POST", "/api/upload", WebRoute::apiUpload, ""},
        {"PUT", "/api/upload", WebRoute::apiMethodNotAllowed, ""},
        {"GET", "/api/download-zip", WebRoute::apiDownloadZip, ""},
        {"POST", "/api/download-zip", WebRoute::apiMethodNotAllowed, ""},
        {"GET", "/api/download/lq3x9a", WebRoute::apiDownload, "lq3x9a"},
        {"GET", "/api/download/", WebRoute::apiDownload, ""},
        {"POST", "/api/download/lq3x9a", WebRoute::apiNotFound, ""},
        {"DELETE", "/api/anything", WebRoute::apiNotFound, ""},
        {"get", "/api/status", WebRoute::apiMethodNotAllowed, ""},
    };
    for (const Case& c : cases) {
        const RouteMatch match = routeRequest(c.method, c.path);
        EXPECT_EQ(match.route, c.route) << c.method << " " << c.path;
        EXPECT_EQ(match.argument, c.argument) << c.method << " " << c.path;
    }
    // An unknown path under /api still counts as an API route.
    EXPECT_TRUE(isApiRoute(WebRoute::apiNotFound));
    EXPECT_FALSE(isApiRoute(WebRoute::page));
}

TEST(WebRequestRules, SplitsTheTargetAndReadsTheCode) {
    EXPECT_EQ(splitRequestTarget("/api/status?token=AB&x=1").path, "/api/status");
    EXPECT_EQ(splitRequestTarget("/api/status?token=AB&x=1").query, "token=AB&x=1");
    // Only the first question mark splits; a later one belongs to the query.
    EXPECT_EQ(splitRequestTarget("/a?b?c").query, "b?c");
    EXPECT_EQ(splitRequestTarget("/plain").query, "");

    struct Case {
        const char* query;
        std::optional<std::string> token;
    };
    // Names are decoded before they are compared, so "tok%65n" matches, and of repeated parameters
    // the last wins. A parameter without a value is an empty string. A broken escape, or bytes
    // that are not UTF-8 such as %FF, gives std::nullopt, the same as a missing parameter.
    const Case cases[] = {
        {"token=ABC234", "ABC234"},
        {"x=1&token=ABC234&y", "ABC234"},
        {"token=A&token=B", "B"},
        {"token=", ""},
        {"token", ""},
        {"tok%65n=ABC234", "ABC234"},
        {"token=AB%43", "ABC"},
        {"token=A+B", "A B"},
        {"token=%zz", std::nullopt},
        {"token=%4", std::nullopt},
        {"token=%FF", std::nullopt},
        {"other=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(queryParameter(c.query, "token"), c.token) << c.query;
    }
}

TEST(WebRequestRules, LoggableTargetsLeaveTheCodeOut) {
    // The whole query goes, not just the code in it, and so does a bare question mark at the end.
    const std::pair<const char*, const char*> cases[] = {
        {"/api/files?token=ABCDEF", "/api/files"},
        {"/api/download/3?token=ABCDEF&x=1", "/api/download/3"},
        {"/s/ABCDEF", "/s/..."},
        {"/s/ABCDEF?token=ABCDEF", "/s/..."},
        {"/s/", "/s/"},
        {"/", "/"},
        {"/favicon.ico?", "/favicon.ico"},
    };
    for (const auto& [target, logged] : cases) {
        EXPECT_EQ(loggableTarget(target), logged) << target;
    }
}

// The server library's own lines name the target of the request they are about.
TEST(WebRequestRules, ServerMessagesLeaveTheCodeOut) {
    // Here the target sits inside free text, so only the code itself is masked, up to a quote, an
    // ampersand, a space or a slash. In "code=AB%20C9 failed" the escape belongs to the code and "
    // failed" stays. The parameter name must stand alone: "qrcode=" is left as it is. Unlike
    // loggableTarget, a "/s/" with nothing behind it gets the dots too.
    const std::pair<const char*, const char*> cases[] = {
        {"Failed to send the response headers for the request for `/s/JFY5HW'. Error: Broken pipe",
         "Failed to send the response headers for the request for `/s/...'. Error: Broken pipe"},
        {"Error processing request for `/api/files?token=JFY5HW&x=1'",
         "Error processing request for `/api/files?token=...&x=1'"},
        {"request for /api/status?x=1&code=AB%20C9 failed", "request for /api/status?x=1&code=... failed"},
        {"/s/ABC123/s/DEF456", "/s/.../s/..."},
        {"/s/", "/s/..."},
        {"qrcode=keep barcode=keep", "qrcode=keep barcode=keep"},
        {"Application reported internal error, closing connection.",
         "Application reported internal error, closing connection."},
        {"", ""},
    };
    for (const auto& [line, logged] : cases) {
        EXPECT_EQ(maskedServerMessage(line), logged) << line;
    }
}

TEST(WebRequestRules, DecodesUploadNames) {
    struct Case {
        const char* header;
        std::optional<std::string> name;
    };
    // Escapes are decoded first and separators replaced afterwards, so %2F ends up as an
    // underscore and not as a slash. A plus sign stays a plus, unlike in a query. A name of spaces
    // is valid but empty, while a cut or non-hex escape, or a lone UTF-8 lead byte such as %C3, is
    // refused.
    const Case cases[] = {
        {"a%2Fb%3Ac.txt", "a_b_c.txt"},
        {"report.pdf", "report.pdf"},
        {"a+b.txt", "a+b.txt"},
        {"%20%20spaced.txt%20", "spaced.txt"},
        {"na%C3%AFve%20caf%C3%A9.txt", "naïve café.txt"},
        {"back%5Cslash", "back_slash"},
        {"", ""},
        {"%20", ""},
        {"bad%2", std::nullopt},
        {"bad%G1", std::nullopt},
        {"%C3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeUploadFileName(c.header), c.name) << c.header;
    }
}

TEST(WebRequestRules, StorageNamesFitWithTheirPrefix) {
    // The second argument is the room, in bytes, to leave for a prefix: name and prefix together
    // may take 255.
    EXPECT_EQ(uploadStorageName("a_b_c.txt", 12), "a_b_c.txt");
    EXPECT_EQ(uploadStorageName("", 12), "_");
    EXPECT_EQ(uploadStorageName("..", 12), "_");
    // The length is given because a plain literal would end at the NUL.
    EXPECT_EQ(uploadStorageName(std::string("a\0b", 3), 12), "a_b");
    EXPECT_EQ(uploadStorageName("tab\there", 12), "tab_here");
    // A cut never leaves "." or "..".
    EXPECT_EQ(uploadStorageName("..x", 254), "_");
    EXPECT_EQ(uploadStorageName(".x.y", 254), "_");

    const std::string longName = std::string(300, 'x') + ".txt";
    // 304 bytes have to fit into 243, and the cut comes out of the stem: 239 times "x" and then
    // ".txt".
    const std::string cut = uploadStorageName(longName, 12);
    EXPECT_EQ(cut.size(), 255u - 12u);
    EXPECT_TRUE(cut.ends_with(".txt"));

    // Cut on a character boundary: 2-byte characters never split.
    std::string wide;
    for (int i = 0; i < 200; ++i) {
        wide += "é";
    }
    // 400 bytes against an odd limit of 243: a plain byte cut would end in half a character, so at
    // most 242 can stay.
    const std::string wideCut = uploadStorageName(wide, 12);
    EXPECT_LE(wideCut.size(), 243u);
    EXPECT_EQ(wideCut.size() % 2, 0u);
}

TEST(WebRequestRules, WritesContentDisposition) {
    struct Case {
        const char* name;
        const char* header;
    };
    // The quoted name is an ASCII fallback, the starred one carries the exact name as
    // percent-encoded UTF-8. In the fallback a double quote would end the string and a line break
    // would end the header line, so they become an apostrophe and an underscore; a semicolon is
    // harmless inside quotes and stays. Empty and blank names become download.bin in both.
    const Case cases[] = {
        {"naïve café.txt", "attachment; filename=\"na_ve caf_.txt\"; filename*=UTF-8''na%C3%AFve%20caf%C3%A9.txt"},
        {"", "attachment; filename=\"download.bin\"; filename*=UTF-8''download.bin"},
        {"   ", "attachment; filename=\"download.bin\"; filename*=UTF-8''download.bin"},
        {"Vantrel-files.zip", "attachment; filename=\"Vantrel-files.zip\"; filename*=UTF-8''Vantrel-files.zip"},
        {"say \"hi\".txt", "attachment; filename=\"say 'hi'.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        {"a\\b;c.txt", "attachment; filename=\"a_b;c.txt\"; filename*=UTF-8''a%5Cb%3Bc.txt"},
        {"keep-_.!~*'().txt", "attachment; filename=\"keep-_.!~*'().txt\"; filename*=UTF-8''keep-_.!~*'().txt"},
        // A character beyond the Basic Multilingual Plane is two UTF-16 units: two underscores.
        {"😀.png", "attachment; filename=\"__.png\"; filename*=UTF-8''%F0%9F%98%80.png"},
        {"line\nbreak", "attachment; filename=\"line_break\"; filename*=UTF-8''line%0Abreak"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contentDispositionHeader(c.name), c.header) << c.name;
    }
}

} // namespace
} // namespace vantrel
