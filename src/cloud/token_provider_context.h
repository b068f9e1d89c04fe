#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_result.h"

class QNetworkAccessManager;

namespace vantrel {

class Clock;
class CloudAccountStore;

// What every token provider of a run (Dropbox, OneDrive, pCloud) shares: the account store its
// tokens go to, the sign-in steps, the HTTP client, the clock that decides expiry, and the client
// settings and hosts.
struct TokenProviderContext {
    CloudAccountStore& store;
    CloudOAuthHelper& oauth;
    QNetworkAccessManager& network;
    Clock& clock;
    CloudOAuthConfig config;
};

// The authorisation code a sign-in redirect carries. A state other than the one sent refuses the
// sign-in ("<provider> OAuth state mismatch"); a missing or empty code gives none: the user did not
// grant access.
CloudResult<std::optional<std::string>> authorizationCodeOf(const OAuthParameters& redirect,
                                                            const std::string& sentState, std::string_view provider);

} // namespace vantrel
