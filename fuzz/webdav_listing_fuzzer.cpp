// Feeds arbitrary bytes to the WebDAV answer reader as a PROPFIND body, as an href and as an HTTP
// date. Oracles besides the sanitizers: a listing never contains the listed folder itself and is in
// the listing order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/webdav_listing.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto listing = vantrel::parseWebDavListing(input, "/f", "https://h/dav");
    if (listing) {
        const auto& items = listing.value();
        check(std::is_sorted(items.begin(), items.end(), vantrel::cloudItemLess));
        for (const vantrel::CloudDriveItem& item : items) {
            check(vantrel::webDavNormalizePath(item.id) != "/f");
        }
    }
    static_cast<void>(vantrel::webDavHrefToPath(input.substr(0, 4096), "https://h/dav"));
    static_cast<void>(vantrel::parseHttpDate(input.substr(0, 256)));
    return 0;
}
