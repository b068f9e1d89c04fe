#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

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

// One authorisation-code sign-in: the page the user grants access on, the `state` sent with it, and
// where and in which form the code is exchanged for tokens.
struct AuthorizationCodeGrant {
    std::string page;
    std::string state;
    std::string tokenUrl;
    // The token request's fields around the code, in the order they are sent.
    std::function<OAuthForm(const std::string& code)> form;
};

// The token answer of a sign-in: the page is opened, the redirect's code exchanged. A redirect with
// another state refuses the sign-in ("<provider> OAuth state mismatch"); one without a code gives
// none: the user did not grant access.
QCoro::Task<CloudResult<std::optional<nlohmann::ordered_json>>> exchangeAuthorizationCode(
    CloudOAuthHelper& oauth, AuthorizationCodeGrant grant, std::string provider);

} // namespace vantrel
