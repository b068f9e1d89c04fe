#include "cloud/token_provider_context.h"

#include <QLoggingCategory>

namespace vantrel {

namespace {
Q_LOGGING_CATEGORY(lcTokenProvider, "vantrel.cloud.tokens")
} // namespace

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
