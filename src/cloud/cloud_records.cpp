/*
 * Converts accounts, credentials and recent folders to and from JSON, and derives the titles, the
 * visible accounts and the token expiry from them. The writers keep the key of an absent optional
 * value, and the readers put defaults in place of missing ones. Accounts and recent paths are
 * refused when they are no object or lack their id, while credentials and WebDAV settings are
 * built whatever is missing. The copyWith methods work on a copy and leave the original as it was.
 */
#include "cloud/cloud_records.h"

#include <algorithm>

#include <QString>

#include <nlohmann/json.hpp>

#include "models/record_json.h"

namespace vantrel {

namespace {

std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// A value that is not text, or text that is not a date, gives nothing here. Where a wrong type
// must count as a fault, the caller runs strictText on the same key first.
std::optional<DateTime> optionalDate(const Json& object, std::string_view key) {
    const std::optional<std::string> text = textIfString(object, key);
    return text ? DateTime::parseIso8601(*text) : std::nullopt;
}

// Text that must be text when present: the wrong type is a fault of the whole file.
std::optional<std::string> strictText(const Json& object, std::string_view key) {
    return optionalText(object, key);
}

} // namespace

std::string_view cloudProviderLabel(CloudProviderType type) {
    switch (type) {
    case CloudProviderType::webdav:
        return "WebDAV";
    case CloudProviderType::dropbox:
        return "Dropbox";
    case CloudProviderType::googleDrive:
        return "Google Drive";
    case CloudProviderType::oneDrive:
        return "OneDrive";
    case CloudProviderType::pCloud:
        return "pCloud";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer. As the
    // switch has no default case, compilers can warn when a new type lacks its label.
    return "WebDAV";
}

// The prefixed form is not the stored one: CloudAccount::toJson writes the bare enumName.
std::string cloudProviderTypeText(CloudProviderType type) {
    return "CloudProviderType." + std::string(enumName(type));
}

// A label of blanks alone counts as none. "  Work " is shown as "Work", whereas displayName is
// returned untrimmed.
std::string CloudAccount::listTitle() const {
    const std::string own = label ? trimmed(*label) : std::string();
    return own.empty() ? displayName : own;
}

// Without a usable username the line names the service, so a pCloud account reads "pCloud".
std::string CloudAccount::listSubtitle() const {
    const std::string user = username ? trimmed(*username) : std::string();
    return user.empty() ? std::string(cloudProviderLabel(type)) : user;
}

// An argument left empty keeps the present value, so this method cannot clear a field.
CloudAccount CloudAccount::copyWith(std::optional<DateTime> newLastUsedAt, std::optional<std::string> newUsername) const {
    CloudAccount copy = *this;
    record_json::replaceIfGiven(copy.lastUsedAt, newLastUsedAt);
    record_json::replaceIfGiven(copy.username, newUsername);
    return copy;
}

Json CloudAccount::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["type"] = std::string(enumName(type));
    object["displayName"] = displayName;
    object["username"] = record_json::orNull(username);
    object["label"] = record_json::orNull(label);
    object["rootPath"] = record_json::orNull(rootPath);
    object["createdAt"] = record_json::dateOrNull(createdAt);
    object["lastUsedAt"] = record_json::dateOrNull(lastUsedAt);
    return object;
}

std::optional<CloudAccount> CloudAccount::fromJson(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> id = strictText(object, "id");
    // The id is the one field an account cannot do without; the others fall back to a default or
    // stay empty.
    if (!id) {
        return std::nullopt;
    }
    CloudAccount account;
    account.id = *id;
    const std::optional<std::string> type = strictText(object, "type");
    // An unknown or missing type keeps the account and reads as webdav. Writing that account again
    // stores webdav, so the unknown name is lost.
    account.type = type ? parseEnum<CloudProviderType>(*type).value_or(CloudProviderType::webdav)
                        : CloudProviderType::webdav;
    account.displayName = strictText(object, "displayName").value_or("Cloud");
    account.username = strictText(object, "username");
    account.label = strictText(object, "label");
    account.rootPath = strictText(object, "rootPath");
    // strictText runs first for its type check, since optionalDate alone would treat a number as a
    // missing date. Text that is no date leaves createdAt empty.
    if (strictText(object, "createdAt")) {
        account.createdAt = optionalDate(object, "createdAt");
    }
    if (strictText(object, "lastUsedAt")) {
        account.lastUsedAt = optionalDate(object, "lastUsedAt");
    }
    return account;
}

// Leaves out the Google Drive accounts and keeps the others in order. The result holds copies, so
// changing them does not affect `accounts`.
std::vector<CloudAccount> visibleCloudAccounts(const std::vector<CloudAccount>& accounts) {
    std::vector<CloudAccount> visible;
    std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(visible),
                 [](const CloudAccount& account) { return account.type != CloudProviderType::googleDrive; });
    return visible;
}

bool OAuthTokenCredentials::isExpired(const DateTime& now) const {
    // A token without a known expiry is never reported as expired.
    if (!expiresAt) {
        return false;
    }
    // 60,000,000 microseconds, one minute, so that a token is not used in its last moments. With
    // an expiry at 12:00:00, the answer is still false at exactly 11:59:00 and true one
    // microsecond later.
    constexpr std::int64_t kMargin = 60LL * 1000 * 1000;
    return now.microsecondsSinceEpoch() > expiresAt->microsecondsSinceEpoch() - kMargin;
}

// accountId has no parameter here and is carried over from the original.
OAuthTokenCredentials OAuthTokenCredentials::copyWith(std::optional<std::string> newAccessToken,
                                                      std::optional<std::string> newRefreshToken,
                                                      std::optional<DateTime> newExpiresAt,
                                                      std::optional<std::string> newAccountEmail) const {
    OAuthTokenCredentials copy = *this;
    record_json::replaceIfGiven(copy.accessToken, newAccessToken);
    record_json::replaceIfGiven(copy.refreshToken, newRefreshToken);
    record_json::replaceIfGiven(copy.expiresAt, newExpiresAt);
    record_json::replaceIfGiven(copy.accountEmail, newAccountEmail);
    return copy;
}

Json OAuthTokenCredentials::toJson() const {
    Json object = Json::object();
    object["accessToken"] = accessToken;
    object["refreshToken"] = record_json::orNull(refreshToken);
    object["expiresAt"] = record_json::dateOrNull(expiresAt);
    object["accountEmail"] = record_json::orNull(accountEmail);
    object["accountId"] = record_json::orNull(accountId);
    return object;
}

OAuthTokenCredentials OAuthTokenCredentials::fromJson(const Json& object) {
    OAuthTokenCredentials credentials;
    // A missing token becomes empty text and the credentials are still returned, so a caller has
    // to test accessToken for emptiness.
    credentials.accessToken = optionalText(object, "accessToken").value_or("");
    credentials.refreshToken = optionalText(object, "refreshToken");
    credentials.accountEmail = optionalText(object, "accountEmail");
    credentials.accountId = optionalText(object, "accountId");
    // The lenient reader is used here without strictText: a number under "expiresAt" reads as no
    // expiry, and isExpired then answers false.
    credentials.expiresAt = optionalDate(object, "expiresAt");
    return credentials;
}

// The password stands in the result as plain text, so it must not be logged or put into the
// account record, which has no field for it.
Json WebDavAccountConfig::toSecretJson() const {
    Json object = Json::object();
    object["baseUrl"] = baseUrl;
    object["username"] = username;
    object["password"] = password;
    object["rootPath"] = rootPath;
    return object;
}

WebDavAccountConfig WebDavAccountConfig::fromSecretJson(const Json& object) {
    WebDavAccountConfig config;
    config.baseUrl = optionalText(object, "baseUrl").value_or("");
    config.username = optionalText(object, "username").value_or("");
    config.password = optionalText(object, "password").value_or("");
    // The "/" stands in for an absent rootPath, unlike the other three fields, which become empty.
    config.rootPath = optionalText(object, "rootPath").value_or("/");
    return config;
}

Json CloudRecentPath::toJson() const {
    Json object = Json::object();
    object["accountId"] = accountId;
    object["folderId"] = folderId;
    object["folderName"] = folderName;
    object["visitedAt"] = visitedAt.toIso8601();
    object["pathLabel"] = record_json::orNull(pathLabel);
    return object;
}

std::optional<CloudRecentPath> CloudRecentPath::fromJson(const Json& object, const DateTime& now) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> accountId = strictText(object, "accountId");
    if (!accountId) {
        return std::nullopt;
    }
    CloudRecentPath recent;
    recent.accountId = *accountId;
    recent.folderId = strictText(object, "folderId").value_or("");
    recent.folderName = strictText(object, "folderName").value_or("/");
    const std::optional<std::string> visited = strictText(object, "visitedAt");
    // A missing date and an unreadable one both end in value_or, so such a path counts as visited
    // at `now`. The caller supplies that time, which keeps the result independent of the clock.
    recent.visitedAt = (visited ? DateTime::parseIso8601(*visited) : std::nullopt).value_or(now);
    recent.pathLabel = strictText(object, "pathLabel");
    return recent;
}

} // namespace vantrel
