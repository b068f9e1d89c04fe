// Feeds arbitrary bytes to the readers of the cloud drives' stored files: the account and recent-folder
// lists, the transfer queue and the folder cache's items. Oracle besides the sanitizers: whatever one
// reader accepts writes back to JSON that the same reader reads to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_transfer_task.h"
#include "utils/json_read.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename Read>
void roundTrip(const vantrel::Json& element, Read read) {
    try {
        const auto record = read(element);
        if (record) {
            check(read(record->toJson()) == record);
        }
    } catch (const vantrel::JsonTypeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vantrel::Json> document =
        vantrel::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document || !document->is_array()) {
        return 0;
    }
    const vantrel::DateTime now = vantrel::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);
    for (const vantrel::Json& element : *document) {
        if (!element.is_object()) {
            continue;
        }
        roundTrip(element, [](const vantrel::Json& object) { return vantrel::CloudAccount::fromJson(object); });
        roundTrip(element, [&now](const vantrel::Json& object) { return vantrel::CloudRecentPath::fromJson(object, now); });
        roundTrip(element, [&now](const vantrel::Json& object) {
            return std::optional<vantrel::CloudTransferTask>(vantrel::CloudTransferTask::fromJson(object, now));
        });
        roundTrip(element, [](const vantrel::Json& object) {
            return std::optional<vantrel::CloudDriveItem>(vantrel::CloudDriveItem::fromJson(object));
        });
    }
    return 0;
}
