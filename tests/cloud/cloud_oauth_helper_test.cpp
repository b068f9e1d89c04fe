/*
 * Tests the OAuth sign-in helper without a browser or a real provider. A scripted authenticator
 * stands in for the sign-in page and records the address and callback scheme it was given, and a
 * local HTTP server stands in for the token endpoint and records the posted form. The tests follow
 * the order of a sign-in: verifier and challenge, the redirect and its parameters, the token
 * exchange or refresh, and the expiry worked out from its answer. Failures are checked by kind or
 * by their exact message.
 */
#include "cloud/cloud_oauth_helper.h"

#include <set>

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/local_http_server.h"
#include "platform/web_authentication.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LocalHttpServer;

// A facility that answers every sign-in with one fixed outcome and remembers what it was asked.
class ScriptedAuthenticator final : public WebAuthenticator {
public:
    explicit ScriptedAuthenticator(WebAuthenticationOutcome outcome) : m_outcome(std::move(outcome)) {}
    QCoro::Task<WebAuthenticationOutcome> authenticate(std::string url, std::string callbackScheme) override {
        // Recorded before the answer is given, so a test can check the request once authorize has
        // returned.
        requests.emplace_back(std::move(url), std::move(callbackScheme));
        co_return m_outcome;
    }
    void cancel() override {}
    std::vector<std::pair<std::string, std::string>> requests;

private:
    WebAuthenticationOutcome m_outcome;
};

WebAuthenticationOutcome closedByUser() {
    // The outcome's parts are the redirect address, an error code and a message. The address is
    // absent, so this is a failure, and the code marks it as the user's own doing.
    return {std::nullopt, std::string(WebAuthenticationOutcome::kCanceled), "closed"};
}

// The bytes fb ff show the URL alphabet: cut into six bits they are 62, 63 and 60, which gives a
// minus, an underscore and an 8. Standard base64 would have a plus and a slash there and a padding
// sign at the end.
TEST(CloudOAuthHelperTest, ChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    const std::string challenge = CloudOAuthHelper::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The URL alphabet and no padding, for bytes whose standard base64 would hold "+", "/" and "=".
    EXPECT_EQ(CloudOAuthHelper::base64UrlEncode(QByteArray::fromHex("fbff")), "-_8");
    EXPECT_EQ(CloudOAuthHelper::base64UrlEncode(QByteArray()), "");
    const std::string random = CloudOAuthHelper::codeChallenge(CloudOAuthHelper::randomString(64));
    // SHA-256 gives 32 bytes, or 256 bits; at six bits a character that takes 43 characters
    // without padding, however long the verifier was.
    EXPECT_EQ(random.size(), 43u);
    EXPECT_EQ(random.find_first_of("=+/"), std::string::npos);
}

TEST(CloudOAuthHelperTest, RandomTextUsesOnlyTheUnreservedCharacters) {
    std::set<std::string> drawn;
    for (int i = 0; i < 50; ++i) {
        const std::string text = CloudOAuthHelper::randomString(24);
        ASSERT_EQ(text.size(), 24u);
        EXPECT_EQ(text.find_first_not_of(CloudOAuthHelper::kRandomAlphabet), std::string::npos) << text;
        drawn.insert(text);
    }
    // The set drops duplicates, so a size of 50 means that no two draws were the same.
    EXPECT_EQ(drawn.size(), 50u);
    EXPECT_EQ(CloudOAuthHelper::randomString(0), "");
}

TEST(CloudOAuthHelperTest, ExpiryFromSeconds) {
    // A fixed time makes each expected expiry exact, with no tolerance for the time the test
    // takes.
    const DateTime now = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);
    const DateTime fourHours = now.addMilliseconds(14400LL * 1000);
    // Whole seconds count as a number or as text, and a negative value gives a time in the past.
    // Other text, an empty text, null, a fraction and an array give no expiry at all, not a
    // guessed or rounded one.
    const std::vector<std::pair<nlohmann::ordered_json, std::optional<DateTime>>> cases{
        {14400, fourHours},      {"14400", fourHours}, {"-60", now.addMilliseconds(-60'000)},
        {"4 hours", std::nullopt}, {"", std::nullopt},  {nullptr, std::nullopt},
        {14400.5, std::nullopt},   {nlohmann::ordered_json::array(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(CloudOAuthHelper::expiresAtFromSeconds(value, now), expected) << value.dump();
    }
}

TEST(CloudOAuthHelperTest, RedirectParametersTakeTheFragmentOverTheQuery) {
    // The code is in both parts and the fragment's B wins, while state and x are only in the query
    // and stay. In s+1%2B the plus becomes a space and %2B a real plus, and %C3%A9 is decoded as
    // the two UTF-8 bytes of one letter.
    const OAuthParameters parameters =
        CloudOAuthHelper::redirectParameters("orvane://oauth-callback?code=A&state=s+1%2B&x=1#code=B&y=%C3%A9");
    EXPECT_EQ(parameters, (OAuthParameters{{"code", "B"}, {"state", "s 1+"}, {"x", "1"}, {"y", "é"}}));
}

TEST(CloudOAuthHelperTest, AuthorizeGivesTheRedirectParameters) {
    QNetworkAccessManager network;
    ScriptedAuthenticator web({"orvane://oauth-callback?code=A#code=B", {}, {}});
    CloudOAuthHelper helper(web, network);
    const CloudResult<OAuthParameters> parameters = QCoro::waitFor(helper.authorize("https://auth.example/start"));
    ASSERT_TRUE(parameters) << parameters.message();
    EXPECT_EQ(parameters.value().at("code"), "B");
    ASSERT_EQ(web.requests.size(), 1u);
    // No scheme was passed to authorize, so this also fixes the default one the authenticator is
    // asked to wait for.
    EXPECT_EQ(web.requests[0], std::make_pair(std::string("https://auth.example/start"), std::string("orvane")));
}

TEST(CloudOAuthHelperTest, AClosedSignInFailsByItsScheme) {
    QNetworkAccessManager network;
    // The drives' own schemes fail as cancelled, whose text carries the set-up help; a caller's own scheme
    // gets a plain failure it tells apart by its message.
    const std::vector<std::pair<std::optional<std::string>, CloudFailure>> cases{
        {std::nullopt, CloudFailure::signInCanceled},
        {"orvane", CloudFailure::signInCanceled},
        {"https", CloudFailure::signInCanceled},
        {"picker", CloudFailure::other}};
    for (const auto& [scheme, kind] : cases) {
        ScriptedAuthenticator web(closedByUser());
        CloudOAuthHelper helper(web, network);
        const CloudResult<OAuthParameters> result = QCoro::waitFor(helper.authorize("https://a.example/", scheme));
        ASSERT_FALSE(result);
        // The message is the same for each scheme; only the kind differs. Comparing the whole
        // error checks both.
        EXPECT_EQ(result.error(), cloudError(kind, std::string(kOAuthCanceled))) << scheme.value_or("(none)");
    }
    // Any other failure of the facility passes through.
    ScriptedAuthenticator broken({std::nullopt, "OPEN_FAILED", "The sign-in page could not be opened"});
    CloudOAuthHelper helper(broken, network);
    const CloudResult<OAuthParameters> result = QCoro::waitFor(helper.authorize("https://a.example/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "The sign-in page could not be opened");
}

TEST(CloudOAuthHelperTest, TokenRequestsPostTheFormAndReadTheAnswer) {
    struct Case {
        int status;
        QByteArray body;
        std::string error; // empty: success
    };
    // An empty error marks the row that must succeed. A body is put into the message as it came,
    // and an empty one still leaves the colon and space. The last two rows are valid JSON with
    // status 200 but hold an array and a string, and a token answer has to be an object.
    const std::vector<Case> cases{
        {200, R"({"access_token":"tok","expires_in":14400})", ""},
        {400, R"({"error":"invalid_grant"})", R"(OAuth token exchange failed (400): {"error":"invalid_grant"})"},
        {500, "", "OAuth token exchange failed (500): "},
        {200, "[1,2]", "Invalid OAuth token response"},
        {200, "\"text\"", "Invalid OAuth token response"},
    };
    QNetworkAccessManager network;
    ScriptedAuthenticator web(closedByUser());
    CloudOAuthHelper helper(web, network);
    for (const Case& c : cases) {
        // A new server for each row starts with an empty request list, so exactly one request may
        // be found in it afterwards. The handler refers to the row, which outlives the server.
        LocalHttpServer server([&c](const HttpRequest&) { return HttpResponse{c.status, c.body}; });
        const OAuthForm form{{"grant_type", "authorization_code"}, {"code", "a b+c"}, {"redirect_uri", "orvane://x"}};
        const CloudResult<nlohmann::ordered_json> answer =
            QCoro::waitFor(helper.exchangeCode(form, server.url() + "/oauth2/token"));
        ASSERT_EQ(server.requests().size(), 1u);
        const HttpRequest& request = server.requests()[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/oauth2/token");
        EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
        // Form encoding turns the space in the code into a plus and the real plus into %2B, so the
        // two stay distinct; the fields keep the order they were given in.
        EXPECT_EQ(request.body, "grant_type=authorization_code&code=a+b%2Bc&redirect_uri=orvane%3A%2F%2Fx");
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.message();
            EXPECT_EQ(answer.value().at("access_token"), "tok");
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.message(), c.error);
        }
    }
    // Refresh is the same request with the same messages.
    LocalHttpServer refused([](const HttpRequest&) { return HttpResponse{401, "nope", "text/plain"}; });
    const CloudResult<nlohmann::ordered_json> refreshed =
        QCoro::waitFor(helper.refresh({{"grant_type", "refresh_token"}}, refused.url() + "/t"));
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.message(), "OAuth token exchange failed (401): nope");
}

TEST(CloudOAuthHelperTest, ConfigTellsWhichProvidersHaveClientSettings) {
    // No client setting is built in: each is set where the application is registered.
    CloudOAuthConfig config;
    EXPECT_FALSE(config.hasDropbox());
    EXPECT_FALSE(config.hasOneDrive());
    EXPECT_FALSE(config.hasPCloud());
    config.dropboxAppKey = "k3v9q7mz1xw4t8p";
    EXPECT_TRUE(config.hasDropbox());
    // A key of nothing but blanks counts as not set, the same as an empty one.
    config.dropboxAppKey = "  \t";
    EXPECT_FALSE(config.hasDropbox());
}

} // namespace
} // namespace vantrel
