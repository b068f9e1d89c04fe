#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_result.h"
#include "models/enum_names.h"
#include "utils/date_time.h"

namespace vantrel {

enum class CloudTransferDirection { cloudToLocal, localToCloud };
template <> struct EnumNames<CloudTransferDirection> {
    static constexpr std::array<std::string_view, 2> kNames{"cloudToLocal", "localToCloud"};
};

enum class CloudTransferStatus { queued, running, paused, completed, failed, cancelled };
template <> struct EnumNames<CloudTransferStatus> {
    static constexpr std::array<std::string_view, 6> kNames{"queued",    "running", "paused",
                                                            "completed", "failed",  "cancelled"};
};
// queued, running and paused; the others are finished.
bool isActiveCloudTransferStatus(CloudTransferStatus status);

// One upload or download between a drive and this machine; also an element of the queue file.
struct CloudTransferTask {
    std::string id;
    CloudTransferDirection direction = CloudTransferDirection::cloudToLocal;
    std::string accountId;
    std::string providerType;
    std::string displayName;
    CloudTransferStatus status = CloudTransferStatus::queued;
    DateTime createdAt;
    std::optional<DateTime> updatedAt;
    std::optional<DateTime> completedAt;
    std::optional<std::string> remoteFileId;
    std::optional<std::string> remoteFolderId;
    std::optional<std::string> remotePath;
    std::optional<std::string> localPath;
    std::optional<std::string> saveDirectory;
    std::optional<std::int64_t> totalBytes;
    std::int64_t transferredBytes = 0;
    double speedBytesPerSec = 0;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorCode;
    // The failure's kind when it is one the screens put in the user's language (the stored
    // errorMessage stays the text of the failure), and what that text names (a provider, a name).
    std::optional<CloudFailure> errorKind;
    std::optional<std::string> errorDetail;
    std::string conflictStrategy = "rename";
    std::optional<std::string> mimeType;
    bool importToLibrary = true;

    // transferred / total clamped to [0, 1]; 0 without a total above 0.
    double progress() const;
    nlohmann::ordered_json toJson() const;
    // Raises JsonTypeError when "id" is not text or a value has the wrong type; `now` stands in for a
    // missing or unreadable createdAt.
    static CloudTransferTask fromJson(const nlohmann::ordered_json& object, const DateTime& now);
    friend bool operator==(const CloudTransferTask&, const CloudTransferTask&) = default;
};

} // namespace vantrel
