#include "cloud/token_provider_context.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include "cloud/cloud_account_store.h"
#include "utils/clock.h"
#include "utils/json_read.h"

namespace vantrel {

namespace {
Q_LOGGING_CATEGORY(lcTokenProvider, "vantrel.cloud.tokens")
} // namespace

QCoro::Task<std::optional<OAuthTokenCredentials>> TokenProviderContext::storedCredentials(std::string accountId) const {
    CloudResult<std::optional<OAuthTokenCredentials>> stored = co_await store.readOAuth(accountId);
    if (!stored) {
        qCWarning(lcTokenProvider, "stored tokens of %s unreadable: %s", accountId.c_str(), stored.message().c_str());
        co_return std::nullopt;
    }
    co_return stored.take();
}

QCoro::Task<CloudResult<OAuthTokenCredentials>> TokenProviderContext::refreshedCredentials(
    OAuthTokenCredentials held, OAuthForm form, std::string tokenUrl, std::string_view provider) const {
    CloudResult<nlohmann::ordered_json> answer = co_await oauth.refresh(std::move(form), std::move(tokenUrl));
    if (!answer) {
        co_return answer.error();
    }
    const std::optional<std::string> accessToken = textIfString(answer.value(), "access_token");
    if (!accessToken) {
        qCWarning(lcTokenProvider, "%.*s: the refresh answer carried no access token", static_cast<int>(provider.size()),
                  provider.data());
        co_return cloudError(std::string(provider) + " token answer has no access token");
    }
    std::optional<DateTime> expiresAt;
    if (const nlohmann::ordered_json* expiresIn = valueOrNull(answer.value(), "expires_in")) {
        expiresAt = CloudOAuthHelper::expiresAtFromSeconds(*expiresIn, clock.now());
    }
    qCInfo(lcTokenProvider, "%.*s: access token refreshed", static_cast<int>(provider.size()), provider.data());
    co_return held.copyWith(*accessToken, textIfString(answer.value(), "refresh_token"), expiresAt, std::nullopt);
}

CloudResult<std::optional<std::string>> authorizationCodeOf(const OAuthParameters& redirect,
                                                            const std::string& sentState, std::string_view provider) {
    const auto state = redirect.find("state");
    if (state == redirect.end() || state->second != sentState) {
        qCWarning(lcTokenProvider, "%.*s sign-in refused: the redirect carried another state",
                  static_cast<int>(provider.size()), provider.data());
        return cloudError(std::string(provider) + " OAuth state mismatch");
    }
    const auto code = redirect.find("code");
    if (code == redirect.end() || code->second.empty()) {
        qCInfo(lcTokenProvider, "%.*s sign-in ended without an authorisation code", static_cast<int>(provider.size()),
               provider.data());
        return std::optional<std::string>();
    }
    return std::optional<std::string>(code->second);
}

} // namespace vantrel
