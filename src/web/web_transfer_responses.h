#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "web/web_http_server.h"

namespace vantrel {

// The answer forms of the browser-transfer API.

// "Access-Control-Allow-Origin" and friends, which every JSON answer, the page and OPTIONS carry.
std::vector<HttpHeader> corsHeaders();
// The object as compact JSON, with the cross-origin headers and the JSON content type.
HttpResponse jsonResponse(int status, const nlohmann::ordered_json& object);
// {"ok": false, "error": code}
HttpResponse jsonError(int status, std::string_view code);
HttpResponse htmlResponse(int status, std::string html);
// Plain-text answers without cross-origin headers: "Not Found" and "Internal Server Error".
HttpResponse plainNotFound();
HttpResponse plainServerError();

} // namespace vantrel
