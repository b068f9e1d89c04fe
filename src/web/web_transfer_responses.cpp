/*
 * Builds the answers the API sends. jsonError() goes through jsonResponse(), so errors and results
 * share their headers, while the plain-text answers leave the cross-origin ones out.
 */
#include "web/web_transfer_responses.h"

#include <nlohmann/json.hpp>

#include "utils/json_read.h"

namespace vantrel {

// A script on another origin may send X-Filename, which uploads use for the file name, only if the
// preflight answer lists it here. A new custom request header or method has to be added too.
std::vector<HttpHeader> corsHeaders() {
    return {{"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
            {"Access-Control-Allow-Headers", "Content-Type, X-Filename"}};
}

// Json keeps its keys in insertion order, so "ok" comes first in the text when the caller writes
// it first.
HttpResponse jsonResponse(int status, const Json& object) {
    HttpResponse response;
    response.status = status;
    response.headers = corsHeaders();
    response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    response.body = compactJsonText(object);
    return response;
}

HttpResponse jsonError(int status, std::string_view code) {
    return jsonResponse(status, Json{{"ok", false}, {"error", code}});
}

HttpResponse htmlResponse(int status, std::string html) {
    HttpResponse response;
    response.status = status;
    response.headers = corsHeaders();
    response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    response.body = std::move(html);
    return response;
}

namespace {

HttpResponse plainText(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    response.body = std::move(text);
    return response;
}

} // namespace

HttpResponse plainNotFound() {
    return plainText(404, "Not Found");
}

HttpResponse plainServerError() {
    return plainText(500, "Internal Server Error");
}

} // namespace vantrel
