#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_records.h"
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

    // The tokens stored for an account: none when none are stored or they cannot be read (logged).
    QCoro::Task<std::optional<OAuthTokenCredentials>> storedCredentials(std::string accountId) const;
    // The held tokens after a refresh-token grant with `form` (the provider's client fields and the
    // refresh token): the answer's access token, and its refresh token and expiry where it sends them;
    // the held ones stay where it does not. An answer without an access token fails with
    // "<provider> token answer has no access token". Nothing is stored here.
    QCoro::Task<CloudResult<OAuthTokenCredentials>> refreshedCredentials(OAuthTokenCredentials held, OAuthForm form,
                                                                         std::string tokenUrl,
                                                                         std::string_view provider) const;
};

// The authorisation code a sign-in redirect carries. A state other than the one sent refuses the
// sign-in ("<provider> OAuth state mismatch"); a missing or empty code gives none: the user did not
// grant access.
CloudResult<std::optional<std::string>> authorizationCodeOf(const OAuthParameters& redirect,
                                                            const std::string& sentState, std::string_view provider);

} // namespace vantrel
