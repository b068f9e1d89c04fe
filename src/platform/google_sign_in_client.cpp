/*
 * Answers each asynchronous sign-in call with the same failure, for a host without the sign-in
 * channel. The methods hold no state and await nothing, so they can run in any order and have
 * their outcome ready without suspending. Each one passes its own name to a shared helper, which
 * logs it and builds the outcome.
 */
#include "platform/google_sign_in_client.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGoogleSignIn, "vantrel.platform.googlesignin")

namespace vantrel {
namespace {

// T appears only in the return type, so callers must name it. The outcome's value is T{} (false,
// none or a null pointer), so ok() has to be checked before a false is read as an answer.
template <typename T> GoogleSignInOutcome<T> unavailable(const char* call) {
    qCInfo(lcGoogleSignIn, "%s: no Google sign-in channel on this host", call);
    return GoogleSignInOutcome<T>::failed(std::string(UnavailableGoogleSignInClient::kUnavailable));
}

} // namespace

QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> UnavailableGoogleSignInClient::signIn() {
    co_return unavailable<std::optional<GoogleAccount>>("signIn");
}

QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>>
UnavailableGoogleSignInClient::signInSilently() {
    co_return unavailable<std::optional<GoogleAccount>>("signInSilently");
}

QCoro::Task<GoogleSignInOutcome<bool>> UnavailableGoogleSignInClient::signOut() {
    co_return unavailable<bool>("signOut");
}

QCoro::Task<GoogleSignInOutcome<bool>> UnavailableGoogleSignInClient::disconnect() {
    co_return unavailable<bool>("disconnect");
}

QCoro::Task<GoogleSignInOutcome<bool>>
UnavailableGoogleSignInClient::canAccessScopes([[maybe_unused]] std::vector<std::string> scopes) {
    co_return unavailable<bool>("canAccessScopes");
}

QCoro::Task<GoogleSignInOutcome<bool>>
UnavailableGoogleSignInClient::requestScopes([[maybe_unused]] std::vector<std::string> scopes) {
    co_return unavailable<bool>("requestScopes");
}

QCoro::Task<GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>>
UnavailableGoogleSignInClient::authenticatedClient() {
    co_return unavailable<std::shared_ptr<GoogleAuthenticatedHttpClient>>("authenticatedClient");
}

} // namespace vantrel
