// Feeds arbitrary bytes to the parts of a browser-transfer request that the API reads itself: the
// request target (split, route, code parameter), the X-Filename header and the Content-Disposition
// writer. Oracles besides the sanitizers: a decoded upload name holds no separator; the storage name
// fits its prefix into 255 bytes, is never empty, "." or "..", and holds no "/" or control byte; the
// Content-Disposition value is printable ASCII with its quoted fallback unbroken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/web_request_rules.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte picks the method, the rest is the target and, after a NUL, a header value.
    static constexpr std::string_view kMethods[] = {"GET", "POST", "OPTIONS", "HEAD", "PUT"};
    const std::string_view method = input.empty() ? "GET" : kMethods[static_cast<unsigned char>(input[0]) % 5];
    const std::string_view rest = input.empty() ? input : input.substr(1);
    const std::size_t nul = rest.find('\0');
    const std::string_view target = rest.substr(0, nul);
    const std::string_view header = nul == std::string_view::npos ? rest : rest.substr(nul + 1);

    const vantrel::RequestTarget split = vantrel::splitRequestTarget(target);
    check(split.path.size() + split.query.size() <= target.size());
    const vantrel::RouteMatch match = vantrel::routeRequest(method, split.path);
    check(match.argument.size() <= split.path.size());
    static_cast<void>(vantrel::queryParameter(split.query, "token"));

    if (const auto name = vantrel::decodeUploadFileName(header)) {
        check(name->find_first_of("/\\:") == std::string::npos);
        for (const std::size_t prefix : {std::size_t{0}, std::size_t{12}, std::size_t{254}}) {
            const std::string stored = vantrel::uploadStorageName(*name, prefix);
            check(!stored.empty() && stored != "." && stored != "..");
            check(prefix + stored.size() <= 255 || stored.size() == 1);
            for (const char c : stored) {
                check(c != '/' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
            }
        }
    }

    const std::string disposition = vantrel::contentDispositionHeader(header);
    for (const char c : disposition) {
        check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E);
    }
    const std::size_t firstQuote = disposition.find('"');
    const std::size_t secondQuote = disposition.find('"', firstQuote + 1);
    check(disposition.find('"', secondQuote + 1) == std::string::npos);
    check(disposition.compare(secondQuote, 3, "\"; ") == 0);
    return 0;
}
