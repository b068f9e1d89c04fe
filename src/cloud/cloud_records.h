#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/enum_names.h"
#include "utils/date_time.h"

namespace vantrel {

enum class CloudProviderType { webdav, dropbox, googleDrive, oneDrive, pCloud };
template <> struct EnumNames<CloudProviderType> {
    static constexpr std::array<std::string_view, 5> kNames{"webdav", "dropbox", "googleDrive", "oneDrive", "pCloud"};
};
// The provider's display text ("WebDAV", "Google Drive", ...).
std::string_view cloudProviderLabel(CloudProviderType type);
// "CloudProviderType." followed by the value name, as one message names the type.
std::string cloudProviderTypeText(CloudProviderType type);

// One connected account. Only lastUsedAt and username ever change (there is no renaming).
struct CloudAccount {
    std::string id; // UUID v4, lower case: key of the secret and of the caches
    CloudProviderType type = CloudProviderType::webdav;
    std::string displayName;
    std::optional<std::string> username;
    std::optional<std::string> label; // the user's own name of a WebDAV account
    std::optional<std::string> rootPath;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> lastUsedAt;

    // The trimmed label when it is not empty, else the display name.
    std::string listTitle() const;
    // The trimmed user name when it is not empty, else the provider's label.
    std::string listSubtitle() const;
    CloudAccount copyWith(std::optional<DateTime> lastUsedAt, std::optional<std::string> username = {}) const;

    nlohmann::ordered_json toJson() const;
    // Nothing when "id" is not text; any value of the wrong type raises JsonTypeError.
    static std::optional<CloudAccount> fromJson(const nlohmann::ordered_json& object);
    friend bool operator==(const CloudAccount&, const CloudAccount&) = default;
};

// The accounts without those of Google Drive, in the same order: the only list the screens show.
std::vector<CloudAccount> visibleCloudAccounts(const std::vector<CloudAccount>& accounts);

// The tokens of a Dropbox, OneDrive or pCloud account.
struct OAuthTokenCredentials {
    std::string accessToken; // empty when none
    std::optional<std::string> refreshToken;
    std::optional<DateTime> expiresAt;
    std::optional<std::string> accountEmail;
    std::optional<std::string> accountId;

    // Never without an expiry; otherwise from 60 seconds before it on.
    bool isExpired(const DateTime& now) const;
    // Each given value replaces its field; accountId always stays.
    OAuthTokenCredentials copyWith(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                                   std::optional<DateTime> expiresAt, std::optional<std::string> accountEmail) const;
    nlohmann::ordered_json toJson() const;
    static OAuthTokenCredentials fromJson(const nlohmann::ordered_json& object);
    friend bool operator==(const OAuthTokenCredentials&, const OAuthTokenCredentials&) = default;
};

// The settings of a WebDAV account. The label never goes into the secret.
struct WebDavAccountConfig {
    std::string baseUrl;
    std::string username;
    std::string password;
    std::string rootPath = "/";
    std::optional<std::string> label;

    nlohmann::ordered_json toSecretJson() const;
    static WebDavAccountConfig fromSecretJson(const nlohmann::ordered_json& object);
};

// One recently visited folder.
struct CloudRecentPath {
    std::string accountId;
    std::string folderId; // "root" for an account's root
    std::string folderName;
    DateTime visitedAt;
    std::optional<std::string> pathLabel; // folder names from the root down, joined by " / "

    nlohmann::ordered_json toJson() const;
    // Nothing when "accountId" is not text; `now` stands in for a missing or unreadable visitedAt.
    static std::optional<CloudRecentPath> fromJson(const nlohmann::ordered_json& object, const DateTime& now);
    friend bool operator==(const CloudRecentPath&, const CloudRecentPath&) = default;
};

} // namespace vantrel
