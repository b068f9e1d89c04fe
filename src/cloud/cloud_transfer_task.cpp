/*
 * Turns a transfer record into JSON and back, and works out its progress and whether it is still
 * active. toJson() and fromJson() share their keys and enum names, so a field added to one has to
 * be added to the other or it is lost on reload. Reading raises an error for a number of the wrong
 * type, while an unknown direction, status or failure kind gets a fallback or stays empty.
 */
#include "cloud/cloud_transfer_task.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "models/record_json.h"

namespace vantrel {

namespace {

// Unreadable date text gives nothing, just as a missing key does, so a bad date alone does not
// lose the record.
std::optional<DateTime> optionalTime(const Json& object, std::string_view key) {
    const std::optional<std::string> text = optionalText(object, key);
    return text ? DateTime::parseIso8601(*text) : std::nullopt;
}

std::optional<std::int64_t> strictInteger(const Json& object, std::string_view key) {
    const Json* value = valueOrNull(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_number_integer()) {
        throw JsonTypeError(key);
    }
    return value->get<std::int64_t>();
}

} // namespace

// A status added to the enum counts as finished until it is named here.
bool isActiveCloudTransferStatus(CloudTransferStatus status) {
    return status == CloudTransferStatus::queued || status == CloudTransferStatus::running ||
           status == CloudTransferStatus::paused;
}

double CloudTransferTask::progress() const {
    if (!totalBytes || *totalBytes <= 0) {
        return 0;
    }
    // The casts come before the division, since integers would give 0 for 50 of 200 bytes instead
    // of 0.25. The check above keeps out 0 / 0, which is not a number.
    return std::clamp(static_cast<double>(transferredBytes) / static_cast<double>(*totalBytes), 0.0, 1.0);
}

// Enums are stored by name, so renaming one in EnumNames makes older records fall back when they
// are read.
Json CloudTransferTask::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["direction"] = std::string(enumName(direction));
    object["accountId"] = accountId;
    object["providerType"] = providerType;
    object["displayName"] = displayName;
    object["status"] = std::string(enumName(status));
    object["createdAt"] = createdAt.toIso8601();
    object["updatedAt"] = record_json::dateOrNull(updatedAt);
    object["completedAt"] = record_json::dateOrNull(completedAt);
    object["remoteFileId"] = record_json::orNull(remoteFileId);
    object["remoteFolderId"] = record_json::orNull(remoteFolderId);
    object["remotePath"] = record_json::orNull(remotePath);
    object["localPath"] = record_json::orNull(localPath);
    object["saveDirectory"] = record_json::orNull(saveDirectory);
    object["totalBytes"] = record_json::orNull(totalBytes);
    object["transferredBytes"] = transferredBytes;
    object["speedBytesPerSec"] = speedBytesPerSec;
    object["errorMessage"] = record_json::orNull(errorMessage);
    object["errorCode"] = record_json::orNull(errorCode);
    object["conflictStrategy"] = conflictStrategy;
    object["mimeType"] = record_json::orNull(mimeType);
    object["importToLibrary"] = importToLibrary;
    // Written only with a failure of a known kind, so other records keep their stored shape.
    if (errorKind) {
        object["errorKind"] = std::string(enumName(*errorKind));
    }
    if (errorDetail) {
        object["errorDetail"] = *errorDetail;
    }
    return object;
}

CloudTransferTask CloudTransferTask::fromJson(const Json& object, const DateTime& now) {
    CloudTransferTask task;
    const std::optional<std::string> id = optionalText(object, "id");
    // The queue looks its tasks up by id, so a record without one is refused, not given a default.
    if (!id) {
        throw JsonTypeError("id");
    }
    task.id = *id;
    const std::optional<std::string> direction = textIfString(object, "direction");
    task.direction = direction ? parseEnum<CloudTransferDirection>(*direction).value_or(CloudTransferDirection::cloudToLocal)
                               : CloudTransferDirection::cloudToLocal;
    task.accountId = optionalText(object, "accountId").value_or("");
    task.providerType = optionalText(object, "providerType").value_or("");
    task.displayName = optionalText(object, "displayName").value_or("");
    const std::optional<std::string> status = textIfString(object, "status");
    // An unknown status becomes failed, not the struct's default of queued, so such a record is
    // not taken for an active task.
    task.status = status ? parseEnum<CloudTransferStatus>(*status).value_or(CloudTransferStatus::failed)
                         : CloudTransferStatus::failed;
    task.createdAt = optionalTime(object, "createdAt").value_or(now);
    task.updatedAt = optionalTime(object, "updatedAt");
    task.completedAt = optionalTime(object, "completedAt");
    task.remoteFileId = optionalText(object, "remoteFileId");
    task.remoteFolderId = optionalText(object, "remoteFolderId");
    task.remotePath = optionalText(object, "remotePath");
    task.localPath = optionalText(object, "localPath");
    task.saveDirectory = optionalText(object, "saveDirectory");
    task.totalBytes = strictInteger(object, "totalBytes");
    task.transferredBytes = strictInteger(object, "transferredBytes").value_or(0);
    // Any JSON number will do here, unlike the byte counts: 5 is read as 5.0.
    if (const Json* speed = valueOrNull(object, "speedBytesPerSec"); speed && !speed->is_null()) {
        if (!speed->is_number()) {
            throw JsonTypeError("speedBytesPerSec");
        }
        task.speedBytesPerSec = speed->get<double>();
    }
    task.errorMessage = optionalText(object, "errorMessage");
    task.errorCode = optionalText(object, "errorCode");
    task.conflictStrategy = optionalText(object, "conflictStrategy").value_or("rename");
    task.mimeType = optionalText(object, "mimeType");
    task.importToLibrary = optionalBool(object, "importToLibrary").value_or(true);
    // An unknown kind leaves errorKind empty; errorMessage still carries the text of the failure.
    if (const std::optional<std::string> kind = textIfString(object, "errorKind")) {
        task.errorKind = parseEnum<CloudFailure>(*kind);
    }
    task.errorDetail = optionalText(object, "errorDetail");
    return task;
}

} // namespace vantrel
