#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_result.h"
#include "utils/owned_task.h"

class QLoggingCategory;

namespace vantrel {

class Clock;
class CloudAccountStore;
struct TokenProviderContext;

// How a provider renews an expired access token with its refresh token.
struct TokenRefreshGrant {
    std::string tokenUrl;
    // The grant's form fields around the held refresh token, in the order they are sent.
    std::function<OAuthForm(const std::string& refreshToken)> form;
    // The failure of an expired sign-in without a refresh token.
    std::string missingRefreshToken;
};

// What sets one provider's token session apart from another's.
struct TokenSessionProfile {
    // The provider as its messages name it ("Dropbox").
    std::string_view provider;
    // The provider's own logging category, so its sign-in reads as one story in the log.
    const QLoggingCategory& (*log)();
    // None for a provider whose tokens are never refreshed.
    std::optional<TokenRefreshGrant> refresh;
};

// The OAuth tokens of one account of a token provider: held in memory while signed in, read from and
// written to the account store's secret, and renewed through the provider's refresh grant when they
// expire. Two calls that find the token expired at once both renew it; the later answer is kept.
class TokenSession {
public:
    TokenSession(const TokenProviderContext& context, TokenSessionProfile profile, std::string accountId,
                 std::optional<OAuthTokenCredentials> credentials);

    const std::optional<OAuthTokenCredentials>& credentials() const { return m_credentials; }
    // Signed in while a non-empty access token is held.
    bool isSignedIn() const;
    std::optional<std::string> accountEmail() const;

    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // Holds the credentials stored for the account: none when nothing is stored or it cannot be
    // decoded; fails (holding none) when the keyring cannot be read.
    OwnedTask<CloudResult<>> restore();
    // The stored credentials when none are held, then the refresh check: whether the session can go
    // on; the keyring's failure when it cannot be read.
    OwnedTask<CloudResult<bool>> resume();
    // Forgets the held credentials; the stored ones stay for the next start.
    void clear();

    // Holds new credentials without storing them (a sign-in stores them once its account is known).
    void hold(OAuthTokenCredentials credentials);
    void holdAccountEmail(std::string email);
    // Writes the held credentials to the account's secret.
    OwnedTask<CloudResult<>> storeHeld();

    // The credentials an authorisation-code answer grants: its access token, and its refresh token
    // and expiry where it sends them. An answer without an access token fails with "<provider> token
    // answer has no access token".
    CloudResult<OAuthTokenCredentials> grantedCredentials(const nlohmann::ordered_json& answer) const;

    // Renews and stores the held credentials when they have expired and the provider refreshes them.
    // A renewal for a transfer ends at once, with the stop, when the transfer is stopped.
    OwnedTask<CloudResult<>> refreshIfExpired(CloudProgress transfer = {});
    // The access token after the refresh check; "Not signed in to <provider>" without one.
    OwnedTask<CloudResult<std::string>> freshAccessToken();
    // The same, but a held empty token is given as it is: the call itself then meets the refusal.
    OwnedTask<CloudResult<std::string>> freshHeldToken(CloudProgress transfer = {});

private:
    OwnedTask<CloudResult<>> refresh(const TokenRefreshGrant& grant, CloudProgress transfer);
    CloudResult<OAuthTokenCredentials> answerCredentials(const nlohmann::ordered_json& answer,
                                                         std::string_view which) const;
    CloudError notSignedIn() const;

    CloudAccountStore& m_store;
    CloudOAuthHelper& m_oauth;
    Clock& m_clock;
    TokenSessionProfile m_profile;
    std::string m_accountId;
    std::optional<OAuthTokenCredentials> m_credentials;
    // Last, so it ends first: every coroutine of the session stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
