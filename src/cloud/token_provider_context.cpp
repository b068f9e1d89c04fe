/*
 * Runs the browser half and the token half of an authorisation-code sign-in for whichever provider
 * supplies the grant. The redirect's parameters pass through authorizationCodeOf, which yields an
 * error, no code or a code, and only a code leads on to the token request. The JSON answer goes
 * back unread, since each provider picks its own fields from it.
 */
#include "cloud/token_provider_context.h"

#include <string_view>

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcTokenProvider, "vantrel.cloud.tokens")

CloudResult<std::optional<std::string>> authorizationCodeOf(const OAuthParameters& redirect,
                                                            const std::string& sentState, std::string_view provider) {
    // The state is checked before the code is looked at, so a redirect that does not belong to
    // this sign-in can neither supply a code nor pass as a refusal by the user.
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

} // namespace

// The grant and the name are taken by value because the coroutine needs them after it has waited
// for the user; oauth is a reference and must outlive the task.
QCoro::Task<CloudResult<std::optional<nlohmann::ordered_json>>> exchangeAuthorizationCode(
    CloudOAuthHelper& oauth, AuthorizationCodeGrant grant, std::string provider) {
    CloudResult<OAuthParameters> redirect = co_await oauth.authorize(grant.page);
    if (!redirect) {
        co_return redirect.error();
    }
    const CloudResult<std::optional<std::string>> code = authorizationCodeOf(redirect.value(), grant.state, provider);
    if (!code) {
        co_return code.error();
    }
    if (!code.value()) {
        co_return std::optional<nlohmann::ordered_json>();
    }
    CloudResult<nlohmann::ordered_json> answer =
        co_await oauth.exchangeCode(grant.form(*code.value()), std::move(grant.tokenUrl));
    if (!answer) {
        co_return answer.error();
    }
    co_return std::optional<nlohmann::ordered_json>(answer.take());
}

} // namespace vantrel
