#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The parts of an HTTP request that the browser-transfer API reads itself, as pure functions over
// text: they never touch a connection, which also makes them fuzz targets.

// A request target split at the first "?": the path as sent (still percent-encoded) and the raw query.
struct RequestTarget {
    std::string path;
    std::string query;
};
RequestTarget splitRequestTarget(std::string_view target);

// The target as it may be logged: without its query (where the session code travels) and with the code
// of a page path ("/s/<code>") left out, as "/s/...".
std::string loggableTarget(std::string_view target);

// A line of the server library's own log as it may be logged: the library names the request target in
// some of its lines (a browser that closes the page while it loads), so the code of every page path
// ("/s/<code>") and every "token=" or "code=" query value is left out, as "/s/..." and "token=...".
std::string maskedServerMessage(std::string_view line);

// The value of a query parameter with its "+" read as a space and its percent-escapes decoded; the
// last occurrence wins. Nothing when the parameter is absent or its value is not well-formed
// (a broken escape or invalid UTF-8), which counts as a missing code.
std::optional<std::string> queryParameter(std::string_view query, std::string_view name);

// Where a request goes, decided by its method and path alone. The session code is checked afterwards,
// for every route under "/api/".
enum class WebRoute {
    options,              // OPTIONS on any path
    page,                 // GET "/" or "/s/<code>"
    apiStatus,            // GET /api/status
    apiJoin,              // POST /api/join
    apiFiles,             // GET /api/files
    apiUpload,            // POST /api/upload
    apiDownloadZip,       // GET /api/download-zip
    apiDownload,          // GET /api/download/<id>
    apiMethodNotAllowed,  // a known API path with another method
    apiNotFound,          // any other path under /api/
    notFound,             // anything else
};

struct RouteMatch {
    WebRoute route = WebRoute::notFound;
    // The code named by a page path (trimmed; empty for "/"), or the file id of a download.
    std::string argument;
};

RouteMatch routeRequest(std::string_view method, std::string_view path);
bool isApiRoute(WebRoute route);

// The X-Filename header as an upload name: percent-decoded as UTF-8 ("+" stays "+"), trimmed, "/", "\"
// and ":" replaced by "_" (an empty result stays empty). Nothing when an escape is broken or the bytes
// are not UTF-8.
std::optional<std::string> decodeUploadFileName(std::string_view header);

// The name an upload is reported and stored under: the decoded name (upload.bin without the header)
// through the safe file-name rule, cut so that the prefix and the name fit a 255-byte file name.
std::string uploadStorageName(std::string_view decodedName, std::size_t prefixBytes);

// The Content-Disposition value for a download name: an ASCII fallback and the UTF-8 form, e.g.
// attachment; filename="na_ve caf_.txt"; filename*=UTF-8''na%C3%AFve%20caf%C3%A9.txt
std::string contentDispositionHeader(std::string_view name);

} // namespace vantrel
