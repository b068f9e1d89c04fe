/*
 * Holds one account's OAuth tokens in memory and keeps them in step with the account store. Tokens
 * arrive from a sign-in through hold or from the store through restore, and a provider asks for
 * one before each request, which first renews it if it has expired and a refresh grant is set. A
 * renewed token is held and then stored before it is handed out. All methods share m_credentials,
 * where an empty value means that nobody is signed in.
 */
#include "cloud/token_session.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include "cloud/cloud_account_store.h"
#include "cloud/token_provider_context.h"
#include "utils/clock.h"
#include "utils/json_read.h"

namespace vantrel {

// Keeps references to the store, the sign-in helper and the clock but not to the context itself,
// so those three must outlive the session.
TokenSession::TokenSession(const TokenProviderContext& context, TokenSessionProfile profile, std::string accountId,
                           std::optional<OAuthTokenCredentials> credentials)
    : m_store(context.store),
      m_oauth(context.oauth),
      m_clock(context.clock),
      m_profile(std::move(profile)),
      m_accountId(std::move(accountId)),
      m_credentials(std::move(credentials)) {}

bool TokenSession::isSignedIn() const {
    return m_credentials && !m_credentials->accessToken.empty();
}

std::optional<std::string> TokenSession::accountEmail() const {
    return m_credentials ? m_credentials->accountEmail : std::nullopt;
}

OwnedTask<CloudResult<>> TokenSession::restore() {
    CloudResult<std::optional<OAuthTokenCredentials>> stored = co_await m_store.readOAuth(m_accountId);
    if (!stored) {
        qCWarning(m_profile.log, "stored tokens of %s unreadable: %s", m_accountId.c_str(), stored.message().c_str());
        m_credentials.reset();
        // Only a keyring that cannot be read now is a failure: damaged tokens read as none.
        if (stored.error().kind == CloudFailure::keyringUnreadable) {
            co_return stored.error();
        }
        co_return CloudResult<>();
    }
    // An account with nothing stored ends here too: the held credentials become empty and the call
    // still succeeds.
    m_credentials = stored.take();
    co_return CloudResult<>();
}

// The store is read only when no token is held. An unreadable keyring is an error, whereas a
// failed refresh gives false.
OwnedTask<CloudResult<bool>> TokenSession::resume() {
    if (!isSignedIn()) {
        CloudResult<> restored = co_await restore();
        if (!restored) {
            co_return restored.error();
        }
    }
    if (!isSignedIn()) {
        co_return false;
    }
    CloudResult<> refreshed = co_await refreshIfExpired();
    co_return refreshed.ok();
}

void TokenSession::clear() {
    m_credentials.reset();
}

void TokenSession::hold(OAuthTokenCredentials credentials) {
    m_credentials = std::move(credentials);
}

void TokenSession::holdAccountEmail(std::string email) {
    // Does nothing when signed out, so an email that arrives late cannot create credentials
    // without a token. The empty arguments leave the tokens and the expiry as they are.
    if (m_credentials) {
        m_credentials = m_credentials->copyWith(std::nullopt, std::nullopt, std::nullopt, std::move(email));
    }
}

OwnedTask<CloudResult<>> TokenSession::storeHeld() {
    if (!m_credentials) {
        co_return notSignedIn();
    }
    CloudResult<> saved = co_await m_store.saveOAuth(m_accountId, *m_credentials);
    if (!saved) {
        qCWarning(m_profile.log, "tokens not stored: %s", saved.message().c_str());
    }
    co_return saved;
}

CloudResult<OAuthTokenCredentials> TokenSession::grantedCredentials(const nlohmann::ordered_json& answer) const {
    return answerCredentials(answer, "token");
}

// Serves both the sign-in and the refresh answer; `which` only names the answer in the log. Just
// the access token is required, and the other fields stay unset when missing, which refresh relies
// on to tell what to keep.
CloudResult<OAuthTokenCredentials> TokenSession::answerCredentials(const nlohmann::ordered_json& answer,
                                                                   std::string_view which) const {
    const std::optional<std::string> accessToken = textIfString(answer, "access_token");
    if (!accessToken) {
        qCWarning(m_profile.log, "the %.*s answer carried no access token", static_cast<int>(which.size()),
                  which.data());
        return cloudError(std::string(m_profile.provider) + " token answer has no access token");
    }
    OAuthTokenCredentials credentials;
    credentials.accessToken = *accessToken;
    credentials.refreshToken = textIfString(answer, "refresh_token");
    if (const nlohmann::ordered_json* expiresIn = valueOrNull(answer, "expires_in")) {
        credentials.expiresAt = CloudOAuthHelper::expiresAtFromSeconds(*expiresIn, m_clock.now());
    }
    return credentials;
}

OwnedTask<CloudResult<>> TokenSession::refreshIfExpired(CloudProgress transfer) {
    // Succeeds without a request when there is no refresh grant, nothing is held or the token is
    // still valid. Success therefore does not prove that a token exists.
    if (!m_profile.refresh || !m_credentials || !m_credentials->isExpired(m_clock.now())) {
        co_return CloudResult<>();
    }
    co_return co_await refresh(*m_profile.refresh, std::move(transfer));
}

OwnedTask<CloudResult<>> TokenSession::refresh(const TokenRefreshGrant& grant, CloudProgress transfer) {
    // Relies on refreshIfExpired having checked that credentials are held; calling this without
    // them would dereference an empty optional.
    const OAuthTokenCredentials held = *m_credentials;
    if (!held.refreshToken || held.refreshToken->empty()) {
        qCWarning(m_profile.log, "the access token expired and no refresh token is held");
        co_return cloudError(grant.missingRefreshToken);
    }
    CloudResult<nlohmann::ordered_json> answer = co_await m_oauth.refresh(grant.form(*held.refreshToken), grant.tokenUrl, std::move(transfer));
    if (!answer) {
        co_return answer.error();
    }
    CloudResult<OAuthTokenCredentials> granted = answerCredentials(answer.value(), "refresh");
    if (!granted) {
        co_return granted.error();
    }
    qCInfo(m_profile.log, "access token refreshed");
    // What the answer leaves out (a new refresh token, an expiry) stays as it was.
    const OAuthTokenCredentials& renewed = granted.value();
    // An answer with only a new access token and an expiry keeps the old refresh token, and the
    // email is always kept. The new set must be held before storeHeld, which saves the held one.
    m_credentials = held.copyWith(renewed.accessToken, renewed.refreshToken, renewed.expiresAt, std::nullopt);
    co_return co_await storeHeld();
}

// Stricter than freshHeldToken: an empty held token also counts as not signed in, so no request
// goes out with an empty credential.
OwnedTask<CloudResult<std::string>> TokenSession::freshAccessToken() {
    CloudResult<std::string> token = co_await freshHeldToken();
    if (token && token.value().empty()) {
        co_return notSignedIn();
    }
    co_return token;
}

OwnedTask<CloudResult<std::string>> TokenSession::freshHeldToken(CloudProgress transfer) {
    CloudResult<> refreshed = co_await refreshIfExpired(std::move(transfer));
    if (!refreshed) {
        co_return refreshed.error();
    }
    // Needed after the refresh check, because that check also succeeds when nothing is held.
    if (!m_credentials) {
        co_return notSignedIn();
    }
    // A copy: returning the member itself would move the held token out.
    co_return std::string(m_credentials->accessToken);
}

CloudError TokenSession::notSignedIn() const {
    return cloudError("Not signed in to " + std::string(m_profile.provider));
}

} // namespace vantrel
