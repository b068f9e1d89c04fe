#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArrayView>
#include <QPointer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_progress.h"
#include "cloud/cloud_result.h"
#include "cloud/google_oauth_config.h"
#include "utils/date_time.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace vantrel {

class WebAuthenticator;

// The client settings of the OAuth providers. The defaults are the built-in values; whoever builds
// the providers may replace any of them (tests point the hosts at a local fake).
struct CloudOAuthConfig {
    static constexpr std::string_view kRedirectUri = "orvane://oauth-callback";
    static constexpr std::string_view kCallbackScheme = "orvane";

    // Issued to whoever registers the application with Dropbox: none is built in, so Dropbox cannot be
    // signed in to until one is set.
    std::string dropboxAppKey;
    std::string dropboxAppSecret;
    std::string oneDriveClientId;
    std::string oneDriveClientSecret;
    std::string pCloudClientId;
    std::string pCloudClientSecret;

    // Where the Dropbox calls go: the web site (authorisation page), the API host (RPC and token
    // calls) and the content host (file bytes).
    std::string dropboxWebSite = "https://www.dropbox.com";
    std::string dropboxApiHost = "https://api.dropboxapi.com";
    std::string dropboxContentHost = "https://content.dropboxapi.com";
    // Where the OneDrive calls go: the identity platform (authorisation page and tokens) and the Graph
    // host (files and the user).
    std::string oneDriveIdentityHost = "https://login.microsoftonline.com";
    std::string oneDriveGraphHost = "https://graph.microsoft.com";
    // Where the pCloud calls go: the authorisation page's host and the JSON API host (token and calls).
    std::string pCloudWebSite = "https://my.pcloud.com";
    std::string pCloudApiHost = "https://api.pcloud.com";
    // The Google Drive picker's client and the Google hosts.
    GoogleOAuthConfig google;

    bool hasDropbox() const;
    bool hasOneDrive() const;
    bool hasPCloud() const;
};

// Form fields in the order they are sent.
using OAuthForm = std::vector<std::pair<std::string, std::string>>;
// The parameters of a sign-in's redirect.
using OAuthParameters = std::map<std::string, std::string>;

// The message of a sign-in the user closed: the caller tells it apart from other failures by this text.
inline constexpr std::string_view kOAuthCanceled = "OAuth sign-in canceled";

// The shared steps of an OAuth 2 authorisation-code sign-in with PKCE: the page through the
// web-authentication facility, the random verifier and state, the S256 challenge, and the token
// requests. It keeps no state between calls but the code exchange in progress, for cancelSignIn.
class CloudOAuthHelper {
public:
    // The characters a verifier or state is drawn from (the unreserved characters of URIs).
    static constexpr std::string_view kRandomAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

    CloudOAuthHelper(WebAuthenticator& web, QNetworkAccessManager& network) : m_web(web), m_network(network) {}

    // Opens `url` and gives the redirect's query parameters with its fragment's over them. A sign-in the
    // user closed fails with kOAuthCanceled, as signInCanceled (whose text carries the set-up help) for
    // the default, "orvane" or "https" scheme; one that got no answer in time fails as timed out.
    QCoro::Task<CloudResult<OAuthParameters>> authorize(std::string url,
                                                        std::optional<std::string> callbackUrlScheme = {});
    // POSTs the form to the token address; the answer's JSON object. The exchange that follows a
    // sign-in's callback is still part of the sign-in: cancelSignIn ends it as cancelled.
    QCoro::Task<CloudResult<nlohmann::ordered_json>> exchangeCode(OAuthForm form, std::string tokenUrl);
    // A refresh asked by a transfer ends at once when the transfer is stopped, with the stop.
    QCoro::Task<CloudResult<nlohmann::ordered_json>> refresh(OAuthForm form, std::string tokenUrl,
                                                             CloudProgress transfer = {});

    // Ends the sign-in in progress, whichever step it is at: the wait for the browser's callback or the
    // code exchange after it. Either fails as signInCanceled.
    void cancelSignIn();

    // `length` characters of kRandomAlphabet from the system's secure random source.
    static std::string randomString(int length);
    // base64url of the SHA-256 of the verifier's UTF-8 bytes, without "=".
    static std::string codeChallenge(std::string_view verifier);
    static std::string base64UrlEncode(QByteArrayView bytes);
    // `now` plus the seconds an "expires_in" value gives (an integer, or text holding one); nothing for
    // anything else.
    static std::optional<DateTime> expiresAtFromSeconds(const nlohmann::ordered_json& value,
                                                        const DateTime& now);
    // The parameters of a redirect address: its query, then its fragment's over them.
    static OAuthParameters redirectParameters(std::string_view address);
    // The form-encoded text of the fields (UTF-8, blanks as "+").
    static std::string formEncode(const OAuthForm& form);
    // Adds "client_secret" to a token request when the settings hold one (blanks do not count).
    static void addClientSecret(OAuthForm& form, const std::string& secret);

private:
    QCoro::Task<CloudResult<nlohmann::ordered_json>> postTokenRequest(OAuthForm form, std::string tokenUrl,
                                                                      bool partOfSignIn, CloudProgress transfer = {});

    WebAuthenticator& m_web;
    QNetworkAccessManager& m_network;
    // The code exchange of the sign-in in progress, while it runs.
    QPointer<QNetworkReply> m_exchange;
};

} // namespace vantrel
