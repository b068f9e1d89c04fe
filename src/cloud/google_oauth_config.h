#pragma once

#include <string>
#include <string_view>

#include "cloud/cloud_result.h"

namespace vantrel {

// The settings of the Google Drive sign-in's picker and the Google hosts. The picker's client id is a
// built-in setting, empty unless the environment names one; whoever builds the provider may replace
// any of them (tests point the hosts at a local stand-in).
struct GoogleOAuthConfig {
    // What every installed-application client id of Google ends with.
    static constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";
    static constexpr std::string_view kRedirectPath = ":/oauth-callback";

    std::string pickerClientId;
    // Google's OAuth page, its token endpoint and the API host that serves Drive.
    std::string oauthPageHost = "https://accounts.google.com";
    std::string tokenHost = "https://oauth2.googleapis.com";
    std::string apiHost = "https://www.googleapis.com";

    bool hasPickerClientId() const;
    // The reversed-client-id scheme ("com.googleusercontent.apps." + the id's own part); an id without
    // Google's suffix fails with "pickerClientId 必须是 *<suffix> 格式".
    CloudResult<std::string> pickerUrlScheme() const;
    // The scheme followed by ":/oauth-callback".
    CloudResult<std::string> pickerRedirectUri() const;
};

} // namespace vantrel
