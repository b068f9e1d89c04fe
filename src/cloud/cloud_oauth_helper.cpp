/*
 * Carries out the steps of an OAuth code sign-in and its token requests. authorize opens the page
 * and parses the redirect; exchangeCode and refresh both send a caller's form through
 * postTokenRequest. With PKCE, the verifier and its challenge are made before authorize, and the
 * same verifier goes into the exchange. The state that changes is m_exchange: postTokenRequest
 * sets it for a code exchange, and cancelSignIn marks and aborts that reply, so the waiting
 * coroutine can tell a cancellation from a network failure.
 */
#include "cloud/cloud_oauth_helper.h"

#include <limits>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "cloud/cloud_http.h"
#include "platform/web_authentication.h"

Q_LOGGING_CATEGORY(lcOAuth, "vantrel.cloud.oauth")

namespace vantrel {

namespace {

// Text of blanks alone counts as missing, so a client id of two spaces leaves its provider without
// a configuration.
bool hasText(const std::string& value) {
    return !QString::fromStdString(value).trimmed().isEmpty();
}

// The property of a code exchange that cancelSignIn ended.
constexpr char kCanceledProperty[] = "vantrelSignInCanceled";

// The blank is exempt from percent-encoding so that it can become "+" afterwards. A "+" in the
// text is "%2B" by then, so the two stay apart: "a b+c" gives "a+b%2Bc".
QByteArray formEncoded(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding(" ").replace(' ', '+');
}

// A query or fragment split like a form: "+" is a blank, every name and value percent-decoded.
void addFormParameters(OAuthParameters& parameters, const QByteArray& encoded) {
    if (encoded.isEmpty()) {
        return;
    }
    for (const QByteArray& pair : encoded.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        // Only the first "=" splits the pair, so a value may hold more of them: "code=ab==" gives
        // "ab==". A name without "=" gets an empty value.
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Each "+" is replaced before decoding; the other way round, an encoded "%2B" would end up
        // as a blank. A repeated name keeps its last value.
        parameters[QByteArray::fromPercentEncoding(name.replace('+', ' ')).toStdString()] =
            QByteArray::fromPercentEncoding(value.replace('+', ' ')).toStdString();
    }
}

} // namespace

bool CloudOAuthConfig::hasDropbox() const {
    return hasText(dropboxAppKey);
}

bool CloudOAuthConfig::hasOneDrive() const {
    return hasText(oneDriveClientId);
}

bool CloudOAuthConfig::hasPCloud() const {
    return hasText(pCloudClientId);
}

OAuthParameters CloudOAuthHelper::redirectParameters(std::string_view address) {
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    OAuthParameters parameters;
    // The parts stay encoded until they are split, or an escaped "&" inside a value would cut it
    // in two. For "?state=a#state=b" the result holds "b".
    addFormParameters(parameters, url.query(QUrl::FullyEncoded).toLatin1());
    addFormParameters(parameters, url.fragment(QUrl::FullyEncoded).toLatin1());
    return parameters;
}

QCoro::Task<CloudResult<OAuthParameters>> CloudOAuthHelper::authorize(std::string url,
                                                                      std::optional<std::string> callbackUrlScheme) {
    const std::string scheme = callbackUrlScheme.value_or(std::string(CloudOAuthConfig::kCallbackScheme));
    const WebAuthenticationOutcome outcome = co_await m_web.authenticate(std::move(url), scheme);
    if (outcome.ok()) {
        co_return redirectParameters(*outcome.callbackUrl);
    }
    if (outcome.errorCode == WebAuthenticationOutcome::kCanceled) {
        qCInfo(lcOAuth, "the user closed the sign-in");
        if (!callbackUrlScheme || scheme == CloudOAuthConfig::kCallbackScheme || scheme == "https") {
            co_return cloudError(CloudFailure::signInCanceled, std::string(kOAuthCanceled));
        }
        // For any other scheme the message is the same but the signInCanceled kind is not set, so
        // a caller recognises the cancellation by the text.
        co_return cloudError(std::string(kOAuthCanceled));
    }
    if (outcome.errorCode == WebAuthenticationOutcome::kTimedOut) {
        qCWarning(lcOAuth, "the sign-in got no answer in time");
        co_return cloudError(CloudFailure::signInTimedOut,
                             "the browser gave no sign-in answer within 5 minutes");
    }
    qCWarning(lcOAuth, "sign-in failed (%s): %s", outcome.errorCode.c_str(), outcome.message.c_str());
    co_return cloudError(outcome.message);
}

std::string CloudOAuthHelper::formEncode(const OAuthForm& form) {
    QByteArray body;
    for (const auto& [name, value] : form) {
        // A written field adds at least "=", so an empty body means that none has been written
        // yet. The fields a=1 and an empty b give "a=1&b=".
        if (!body.isEmpty()) {
            body += '&';
        }
        body += formEncoded(name) + '=' + formEncoded(value);
    }
    return body.toStdString();
}

void CloudOAuthHelper::addClientSecret(OAuthForm& form, const std::string& secret) {
    if (hasText(secret)) {
        form.emplace_back("client_secret", secret);
    }
}

// Passing true records the reply in m_exchange, where cancelSignIn finds it. refresh passes false,
// so closing a sign-in leaves a running refresh alone.
QCoro::Task<CloudResult<nlohmann::ordered_json>> CloudOAuthHelper::exchangeCode(OAuthForm form, std::string tokenUrl) {
    co_return co_await postTokenRequest(std::move(form), std::move(tokenUrl), true);
}

QCoro::Task<CloudResult<nlohmann::ordered_json>> CloudOAuthHelper::refresh(OAuthForm form, std::string tokenUrl,
                                                                           CloudProgress transfer) {
    co_return co_await postTokenRequest(std::move(form), std::move(tokenUrl), false, std::move(transfer));
}

void CloudOAuthHelper::cancelSignIn() {
    m_web.cancel();
    if (m_exchange) {
        qCInfo(lcOAuth, "the user closed the sign-in during its code exchange");
        // The mark has to be set before abort(), which makes the reply finish; postTokenRequest
        // reads it when it resumes.
        m_exchange->setProperty(kCanceledProperty, true);
        m_exchange->abort();
    }
}

QCoro::Task<CloudResult<nlohmann::ordered_json>> CloudOAuthHelper::postTokenRequest(OAuthForm form,
                                                                                    std::string tokenUrl,
                                                                                    bool partOfSignIn,
                                                                                    CloudProgress transfer) {
    QNetworkRequest request(QUrl(QString::fromStdString(tokenUrl)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    cloud_http::ReplyOwner owner(m_network.post(request, QByteArray::fromStdString(formEncode(form))));
    QPointer<QNetworkReply> reply = owner.reply;
    // The QPointer turns null when the reply is deleted, so m_exchange needs no reset on the ways
    // out below.
    if (partOfSignIn) {
        m_exchange = reply;
    }
    transfer.endWhenStopped(reply);
    const QByteArray body = co_await cloud_http::readWhole(reply);
    // The cancellation and the stop are checked before the status, because both abort the reply,
    // which would otherwise be reported as a network error.
    if (reply->property(kCanceledProperty).toBool()) {
        co_return cloudError(CloudFailure::signInCanceled, std::string(kOAuthCanceled));
    }
    if (std::optional<CloudError> stop = transfer.stopped()) {
        co_return *stop;
    }
    const std::optional<int> status = cloud_http::status(*reply);
    if (!status) {
        CloudError failure = cloud_http::networkError(*reply);
        qCWarning(lcOAuth, "token request failed: %s", failure.message.c_str());
        co_return failure;
    }
    if (!cloud_http::isSuccess(*status)) {
        // The body of a refused token request names the fault ("invalid_grant"); it holds no token.
        const std::string message =
            "OAuth token exchange failed (" + std::to_string(*status) + "): " + cloud_http::bodyText(*reply, body);
        qCWarning(lcOAuth, "%s", message.c_str());
        co_return cloudError(message);
    }
    nlohmann::ordered_json answer;
    // A parse error is caught here so that a malformed answer reaches the caller as a CloudError
    // like the other failures, not as an exception.
    try {
        answer = nlohmann::ordered_json::parse(cloud_http::bodyText(*reply, body, false));
    } catch (const nlohmann::json::parse_error& error) {
        qCWarning(lcOAuth, "token answer is not JSON: %s", error.what());
        co_return cloudError(error.what());
    }
    // An array or a bare string is valid JSON too; turning it down here lets callers look up keys
    // in the answer directly.
    if (!answer.is_object()) {
        qCWarning(lcOAuth, "token answer is not a JSON object");
        co_return cloudError("Invalid OAuth token response");
    }
    co_return answer;
}

std::string CloudOAuthHelper::randomString(int length) {
    std::string text;
    // A negative length would become a huge size in the cast; with 0 instead, the loop does not
    // run and the text is empty.
    text.reserve(static_cast<std::size_t>(std::max(length, 0)));
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        // bounded() excludes its argument: for the 66 characters of the alphabet the index runs
        // from 0 to 65.
        text += kRandomAlphabet[random->bounded(static_cast<quint32>(kRandomAlphabet.size()))];
    }
    return text;
}

std::string CloudOAuthHelper::base64UrlEncode(QByteArrayView bytes) {
    return bytes.toByteArray()
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// The digest has 32 bytes, so the challenge is 43 characters long whatever the length of the
// verifier.
std::string CloudOAuthHelper::codeChallenge(std::string_view verifier) {
    return base64UrlEncode(QCryptographicHash::hash(
        QByteArrayView(verifier.data(), static_cast<qsizetype>(verifier.size())), QCryptographicHash::Sha256));
}

std::optional<DateTime> CloudOAuthHelper::expiresAtFromSeconds(const nlohmann::ordered_json& value,
                                                               const DateTime& now) {
    std::optional<std::int64_t> seconds;
    if (value.is_number_integer()) {
        seconds = value.get<std::int64_t>();
    } else if (!value.is_null()) {
        // Every other type is parsed through its JSON text: "3600" gives 3600, while true, 1.5 and
        // an object fail the parse and leave no seconds.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        bool ok = false;
        const qlonglong parsed = QString::fromStdString(text).toLongLong(&ok);
        if (ok) {
            seconds = parsed;
        }
    }
    // Seconds that would overflow the time in microseconds are no expiry anyone sent on purpose.
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000 / 4;
    // The bound is about 2.3 trillion seconds, a quarter of what 64 bits hold in microseconds,
    // which leaves room for adding `now`. Negative seconds within it are accepted: -60 gives a
    // time one minute before `now`.
    if (!seconds || *seconds > kMaxSeconds || *seconds < -kMaxSeconds) {
        return std::nullopt;
    }
    return now.addMicroseconds(*seconds * 1'000'000);
}

} // namespace vantrel
