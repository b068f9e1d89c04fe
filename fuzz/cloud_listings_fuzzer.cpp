// Feeds arbitrary bytes to the listing readers of Google Drive, OneDrive and pCloud, each reading the
// same answer. Oracles besides the sanitizers: a Drive item is a folder exactly when it has the folder
// type; every item read stays the same through the folder cache's form; and the listing's quick sort
// orders the items as a stable sort by the listing order does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cloud_listings.h"
#include "utils/json_read.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkItems(std::vector<vantrel::CloudDriveItem> items) {
    for (const vantrel::CloudDriveItem& item : items) {
        check(vantrel::CloudDriveItem::fromJson(item.toJson()) == item);
    }
    std::vector<vantrel::CloudDriveItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(), vantrel::cloudItemLess);
    vantrel::sortCloudItems(items);
    check(items == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace listings = vantrel::cloud_listings;
    const std::optional<vantrel::Json> answer =
        vantrel::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer) {
        return 0;
    }
    const std::vector<vantrel::CloudDriveItem> drive = listings::googleDriveFiles(*answer);
    for (const vantrel::CloudDriveItem& item : drive) {
        check(item.isFolder == (item.mimeType == "application/vnd.google-apps.folder"));
    }
    checkItems(drive);
    checkItems(listings::oneDriveEntries(*answer));
    checkItems(listings::pCloudEntries(*answer));
    if (answer->is_object()) {
        // An upload's or a new folder's answer: one record.
        static_cast<void>(listings::googleDriveFile(*answer));
        static_cast<void>(listings::oneDriveEntry(*answer));
        static_cast<void>(listings::pCloudEntry(*answer));
    }
    return 0;
}
