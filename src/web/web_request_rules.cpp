/*
 * Turns the raw text of a request into a route, parameter values, upload and download names, and
 * log lines that leave out the session code. A target is split first, since routing takes the path
 * alone and the parameter lookup takes the query alone. Both the query lookup and the upload name
 * go through one percent-decoder, which rejects a bad value instead of repairing it. No function
 * keeps state between calls, so the results depend on the arguments alone.
 */
#include "web/web_request_rules.h"

#include <array>
#include <cctype>

#include <QString>

#include "utils/safe_file_name.h"

namespace vantrel {

namespace {

constexpr std::string_view kDefaultDownloadName = "download.bin";
constexpr std::size_t kMaxFileNameBytes = 255;

// Gives -1 for a character that is no hex digit, so the caller can tell a broken escape from the
// digit 0.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decoding replaces malformed sequences with U+FFFD, which encodes back to other bytes, so only
// well-formed input survives the round trip unchanged.
bool isValidUtf8(std::string_view bytes) {
    const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoded.toUtf8() == QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Percent-decodes `text`; with `plusIsSpace` a "+" becomes a space (query form). Nothing when an escape
// is broken or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must exist before they are read: "%4" at the end of the text is refused,
            // while "%41" passes with i + 2 = 2 and size 3.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            // Skipping the digits means decoded output is never decoded again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    // Checked on the whole result, because the bytes of one character may come from several
    // escapes, as in "%C3%A9".
    if (!isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

// Paths are bytes (a client percent-encodes anything else), so their blanks are ASCII ones.
std::string trimmedAscii(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2. The
    // early return above ensures that a last index exists.
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// Unlike trimmedAscii, this also strips Unicode spaces, because it works on decoded characters.
std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

bool isUnreservedForDisposition(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view kMarks = "-_.!~*'()";
    return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

// Only the first "?" separates: "/a?b?c" gives "/a" and "b?c". A target without "?" and one ending
// in it both give an empty query.
RequestTarget splitRequestTarget(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return {std::string(target), {}};
    }
    return {std::string(target.substr(0, question)), std::string(target.substr(question + 1))};
}

std::string loggableTarget(std::string_view target) {
    constexpr std::string_view kPagePrefix = "/s/";
    const std::string_view path = target.substr(0, target.find('?'));
    // A bare "/s/" carries no code and is returned as it is.
    if (path.starts_with(kPagePrefix) && path.size() > kPagePrefix.size()) {
        return std::string(kPagePrefix) + "...";
    }
    return std::string(path);
}

namespace {

// The characters a session code (or any token in its place) may be written with in a target.
bool isCodeCharacter(char c) {
    // The cast is needed because isalnum is undefined for negative char values. "%" belongs to the
    // set so that a percent-encoded code is skipped whole.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '%' || c == '-' || c == '_' || c == '.' ||
           c == '~' || c == '+';
}

} // namespace

// Copies the line character by character until a prefix matches, then writes the prefix and the
// mask and skips the code. For example, "/api/files?token=K7&x=1" becomes
// "/api/files?token=...&x=1".
std::string maskedServerMessage(std::string_view line) {
    constexpr std::string_view kPagePrefix = "/s/";
    // The query parameters that carry the code: the API's own and the one pages may be linked with.
    constexpr std::array<std::string_view, 2> kCodeParameters = {"token=", "code="};
    constexpr std::string_view kMask = "...";
    std::string masked;
    masked.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        std::size_t prefix = 0;
        if (rest.starts_with(kPagePrefix)) {
            // A parameter counts only directly after "?" or "&", so "xtoken=" is left alone. The
            // test for at > 0 guards the look back at the start of the line.
            prefix = kPagePrefix.size();
        } else if (at > 0 && (line[at - 1] == '?' || line[at - 1] == '&')) {
            for (const std::string_view parameter : kCodeParameters) {
                if (rest.starts_with(parameter)) {
                    prefix = parameter.size();
                }
            }
        }
        if (prefix == 0) {
            masked += line[at++];
            continue;
        }
        masked.append(rest.substr(0, prefix)).append(kMask);
        at += prefix;
        // Stops at the first character outside the set, such as a space, "&" or "?", which the
        // outer loop then handles. In "/s/AB?code=CD" both codes are therefore masked.
        while (at < line.size() && isCodeCharacter(line[at])) {
            ++at;
        }
    }
    return masked;
}

std::optional<std::string> queryParameter(std::string_view query, std::string_view name) {
    std::optional<std::string> found;
    bool brokenLast = false;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        const std::string_view rawKey = pair.substr(0, equals);
        // A name without "=" counts as present with an empty value, which differs from an absent
        // parameter.
        const std::string_view rawValue = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        const auto key = percentDecode(rawKey, true);
        if (!key || *key != name) {
            continue;
        }
        // Overwrites any earlier match, even with nothing: "token=a&token=%zz" yields no value.
        found = percentDecode(rawValue, true);
        brokenLast = !found.has_value();
    }
    if (brokenLast) {
        return std::nullopt;
    }
    return found;
}

// The path is compared as sent, without decoding, and the returned argument is still
// percent-encoded too.
RouteMatch routeRequest(std::string_view method, std::string_view path) {
    constexpr std::string_view kPagePrefix = "/s/";
    constexpr std::string_view kApiPrefix = "/api/";
    constexpr std::string_view kDownloadPrefix = "/api/download/";
    struct Endpoint {
        std::string_view path;
        std::string_view method;
        WebRoute route;
    };
    static constexpr std::array<Endpoint, 5> kEndpoints{{
        {"/api/status", "GET", WebRoute::apiStatus},
        {"/api/join", "POST", WebRoute::apiJoin},
        {"/api/files", "GET", WebRoute::apiFiles},
        {"/api/upload", "POST", WebRoute::apiUpload},
        {"/api/download-zip", "GET", WebRoute::apiDownloadZip},
    }};

    if (method == "OPTIONS") {
        return {WebRoute::options, {}};
    }
    if (method == "GET" && (path == "/" || path.starts_with(kPagePrefix))) {
        return {WebRoute::page, path == "/" ? std::string() : trimmedAscii(path.substr(kPagePrefix.size()))};
    }
    if (!path.starts_with(kApiPrefix)) {
        return {WebRoute::notFound, {}};
    }
    for (const Endpoint& endpoint : kEndpoints) {
        if (path == endpoint.path) {
            // A known path ends the search whatever the method, so a wrong method is told apart
            // from an unknown path.
            return {method == endpoint.method ? endpoint.route : WebRoute::apiMethodNotAllowed, {}};
        }
    }
    if (path.starts_with(kDownloadPrefix) && method == "GET") {
        return {WebRoute::apiDownload, std::string(path.substr(kDownloadPrefix.size()))};
    }
    return {WebRoute::apiNotFound, {}};
}

// Defined by exclusion: the two API error routes count as API, and so would a new WebRoute value
// unless it is listed here.
bool isApiRoute(WebRoute route) {
    return route != WebRoute::options && route != WebRoute::page && route != WebRoute::notFound;
}

std::optional<std::string> decodeUploadFileName(std::string_view header) {
    const auto decoded = percentDecode(header, false);
    if (!decoded) {
        return std::nullopt;
    }
    std::string name = trimmed(*decoded);
    // Runs after decoding, so a separator sent as "%2F" is replaced as well.
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return name;
}

std::string uploadStorageName(std::string_view decodedName, std::size_t prefixBytes) {
    // The comparison keeps the unsigned subtraction from wrapping. A prefix of 55 bytes leaves
    // 200, and one of 255 or more leaves 1.
    const std::size_t room = prefixBytes < kMaxFileNameBytes ? kMaxFileNameBytes - prefixBytes : 1;
    return safeFileName(decodedName, room);
}

std::string contentDispositionHeader(std::string_view name) {
    std::string base = trimmed(name);
    if (base.empty()) {
        base = kDefaultDownloadName;
    }
    std::string plain;
    // Walks UTF-16 units, so "é" becomes one "_" and a character outside the basic plane becomes
    // two.
    for (const QChar unit : QString::fromStdString(base)) {
        const char16_t code = unit.unicode();
        if (code < 0x20 || code > 0x7E) {
            plain += '_';
        } else if (code == '"') {
            // A double quote would end the quoted filename value early, and a backslash would
            // start an escape in it, so neither is copied.
            plain += '\'';
        } else if (code == '\\') {
            plain += '_';
        } else {
            plain += static_cast<char>(code);
        }
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char byte : base) {
        // Unsigned, so that bytes from 0x80 up give table indexes from 0 to 15: 0xC3 yields 12 and
        // 3, written "%C3".
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreservedForDisposition(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

} // namespace vantrel
