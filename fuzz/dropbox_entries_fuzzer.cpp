// Feeds arbitrary bytes to the Dropbox entry mapping as a listing answer, an upload's metadata and a
// created folder, and encodes them back as a content call's argument header. Oracles besides the
// sanitizers: a header is printable ASCII only, and a listed item always has a path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/dropbox_entries.h"
#include "utils/json_read.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkHeaderText(const std::string& header) {
    for (const char c : header) {
        check(c >= 32 && c <= 126);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace entries = vantrel::dropbox_entries;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<vantrel::Json> answer = vantrel::parseJson(input);
    if (!answer) {
        checkHeaderText(entries::encodeApiArg(vantrel::Json{{"path", std::string(input)}}));
        const std::string target = entries::targetPath(std::string(input.substr(0, 512)), std::string(input));
        check(target.find("//") == std::string::npos);
        return 0;
    }
    if (const vantrel::Json* list = vantrel::listOrNull(*answer, "entries")) {
        for (const vantrel::Json& entry : *list) {
            if (const std::optional<vantrel::CloudDriveItem> item = entries::listEntry(entry, "/listed")) {
                check(item->path.has_value());
                static_cast<void>(entries::itemReference(*item));
            }
        }
    }
    const vantrel::CloudDriveItem file = entries::fileMetadata(*answer);
    check(!file.isFolder);
    const vantrel::CloudDriveItem folder = entries::createdFolder(*answer, "/asked", "asked");
    check(folder.isFolder);
    checkHeaderText(entries::encodeApiArg(*answer));
    return 0;
}
