/*
 * Runs one browser round trip in which the user picks Drive files and turns the redirect that
 * comes back into a list of ids. The page request is built from the configuration and a fresh
 * verifier, the OAuth helper waits for the redirect, and a static parser reads it. There are three
 * outcomes to keep apart: an error, a success without a value when the user backed out, and a
 * success with at least one id. The authorization code is redeemed last, and only when there are
 * ids to return.
 */
#include "cloud/google_drive_picker.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "platform/google_sign_in_client.h"

Q_LOGGING_CATEGORY(lcGooglePicker, "vantrel.cloud.googledrive.picker")

namespace vantrel {
namespace {

// A missing parameter and one that is present but empty both come back as an empty string, so
// callers test with empty() only.
std::string valueOf(const OAuthParameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

} // namespace

CloudResult<std::optional<GoogleDrivePickerResult>>
GoogleDrivePicker::pickedFiles(const OAuthParameters& redirect) {
    // The error is read before the ids, so ids that arrive beside an error are ignored.
    const std::string error = valueOf(redirect, "error");
    if (!error.empty()) {
        if (error == "access_denied" || error == "user_cancelled") {
            return std::optional<GoogleDrivePickerResult>();
        }
        return cloudError(CloudFailure::pickerFailed, "the Google picker failed: " + error, error);
    }
    GoogleDrivePickerResult picked;
    const QString ids = QString::fromStdString(valueOf(redirect, "picked_file_ids")).trimmed();
    // For "a1, ,b2," the split gives "a1", " ", "b2" and "", and the trim and empty check keep a1
    // and b2. An empty text splits into one empty part, which is dropped the same way.
    for (const QString& part : ids.split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) {
            picked.fileIds.push_back(id.toStdString());
        }
    }
    if (picked.fileIds.empty()) {
        return std::optional<GoogleDrivePickerResult>();
    }
    return std::optional<GoogleDrivePickerResult>(std::move(picked));
}

OwnedTask<CloudResult<std::optional<GoogleDrivePickerResult>>> GoogleDrivePicker::pickFiles() {
    if (!m_config.hasPickerClientId()) {
        co_return cloudError(CloudFailure::pickerNotConfigured,
                             "no picker client id is set (GoogleOAuthConfig.pickerClientId)");
    }
    const CloudResult<std::string> scheme = m_config.pickerUrlScheme();
    if (!scheme) {
        co_return scheme.error();
    }
    // Trimmed once here, because the page request and the code exchange must name the same client.
    const std::string clientId = QString::fromStdString(m_config.pickerClientId).trimmed().toStdString();
    const std::string redirectUri = scheme.value() + std::string(GoogleOAuthConfig::kRedirectPath);
    // The page gets only the challenge derived from this verifier. The verifier itself goes out
    // with the exchange, which proves that both requests come from the same place, so it has to
    // live across the wait.
    const std::string verifier = CloudOAuthHelper::randomString(64);
    const OAuthForm query{{"client_id", clientId},
                          {"redirect_uri", redirectUri},
                          {"response_type", "code"},
                          {"scope", std::string(GoogleSignInClient::kDriveFileScope)},
                          {"access_type", "offline"},
                          {"prompt", "consent"},
                          {"trigger_onepick", "true"},
                          {"allow_multiple", "true"},
                          {"include_granted_scopes", "false"},
                          {"code_challenge", CloudOAuthHelper::codeChallenge(verifier)},
                          {"code_challenge_method", "S256"}};
    const std::string page =
        m_config.oauthPageHost + "/o/oauth2/v2/auth?" + CloudOAuthHelper::formEncode(query);
    CloudResult<OAuthParameters> redirect = co_await m_oauth.authorize(page, scheme.value());
    if (!redirect) {
        // A cancelled wait arrives as a failure that only its message tells apart. It becomes
        // "nothing picked" here, so callers do not show it as an error.
        if (redirect.message() == kOAuthCanceled) {
            co_return std::optional<GoogleDrivePickerResult>();
        }
        co_return redirect.error();
    }
    CloudResult<std::optional<GoogleDrivePickerResult>> picked = pickedFiles(redirect.value());
    // Leaves before the exchange on an error or an empty pick, so a code that came without files
    // is not redeemed.
    if (!picked || !picked.value()) {
        co_return picked;
    }
    // The code is redeemed as the picker expects; the picked files are reached through the signed-in
    // account, so the tokens are not kept and a failed exchange changes nothing.
    if (const std::string code = valueOf(redirect.value(), "code"); !code.empty()) {
        OAuthForm form{{"client_id", clientId},
                       {"code", code},
                       {"code_verifier", verifier},
                       {"grant_type", "authorization_code"},
                       {"redirect_uri", redirectUri}};
        CloudResult<nlohmann::ordered_json> exchanged =
            co_await m_oauth.exchangeCode(std::move(form), m_config.tokenHost + "/token");
        if (!exchanged) {
            qCInfo(lcGooglePicker, "the picker's code was not redeemed: %s", exchanged.message().c_str());
        }
    }
    co_return picked;
}

} // namespace vantrel
