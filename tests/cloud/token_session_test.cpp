/*
 * Exercises a token session against a local HTTP server that plays the token address, with secrets
 * kept in memory and a fake clock. A test builds a session from held credentials or from the
 * stored secret, sets the server's next answer, and runs the session's coroutine to its end. It
 * then compares the places that must agree: the result the caller gets, the requests the server
 * received, and the credentials held and stored. The fixture owns the store, so sessions with the
 * same account id see the same secret.
 */
#include "cloud/token_session.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "cloud/token_provider_context.h"
#include "support/captured_log.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

Q_LOGGING_CATEGORY(lcTestDrive, "vantrel.cloud.testdrive")

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LocalHttpServer;

using Json = nlohmann::ordered_json;

constexpr std::int64_t kHourMillis = 3'600'000;

QByteArray jsonBody(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// The e-mail and account id are fixed. The token address's answers name neither, so comparing
// whole credentials after a refresh also shows that both were carried over.
OAuthTokenCredentials credentials(std::string accessToken, std::optional<std::string> refreshToken,
                                  std::optional<DateTime> expiresAt) {
    return OAuthTokenCredentials{std::move(accessToken), std::move(refreshToken), expiresAt, "me@example.org",
                                 "account-7"};
}

class TokenSessionTest : public ::testing::Test {
protected:
    // Without refreshes the grant stays empty, and the session hands out the held token even when
    // it has expired.
    TokenSessionProfile profile(bool refreshes = true) const {
        std::optional<TokenRefreshGrant> grant;
        if (refreshes) {
            grant = TokenRefreshGrant{server.url() + "/token",
                                      [](const std::string& refreshToken) {
                                          // The order of the fields matters here: the request body
                                          // is compared as one string, grant_type first and
                                          // client_id last.
                                          return OAuthForm{{"grant_type", "refresh_token"},
                                                           {"refresh_token", refreshToken},
                                                           {"client_id", "client"}};
                                      },
                                      "TestDrive refresh token missing"};
        }
        return TokenSessionProfile{"TestDrive", lcTestDrive, std::move(grant)};
    }
    TokenSession session(std::optional<OAuthTokenCredentials> held, bool refreshes = true,
                         std::string accountId = "acct") {
        return TokenSession(TokenProviderContext{store, oauth, network, clock, {}}, profile(refreshes),
                            std::move(accountId), std::move(held));
    }
    // A failed read is reported here and then returned as nullopt, so a case that expects nothing
    // stored does not pass quietly on a read error.
    std::optional<OAuthTokenCredentials> stored(std::string accountId = "acct") {
        CloudResult<std::optional<OAuthTokenCredentials>> read = QCoro::waitFor(store.readOAuth(std::move(accountId)));
        EXPECT_TRUE(read);
        return read ? read.value() : std::nullopt;
    }

    // The token address's next answer.
    HttpResponse next{200, jsonBody(Json{{"access_token", "tok-2"}, {"expires_in", 3600}}), "application/json"};
    // The handler reads next when a request arrives, so a test changes the answer by assigning
    // next before it runs the session.
    LocalHttpServer server{[this](const HttpRequest&) { return next; }};
    FakeClock clock;
    TempFolder data;
    MemorySecretStore secrets;
    // Members are constructed in declaration order: data, secrets and clock have to stand above
    // the store, and web and network above oauth, which are built from them.
    CloudAccountStore store{data.path(), secrets, clock};
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
};

// The refresh check every call goes through, from the held credentials to the token the call sends,
// what goes to the token address and what ends up stored.
TEST_F(TokenSessionTest, TheTokenACallGetsAfterTheRefreshCheck) {
    // Taken once, because the expected expiry is compared exactly; the clock must not move between
    // here and the refresh.
    const DateTime now = clock.now();
    // Inside the last minute before the expiry counts as expired.
    const DateTime expiring = now.addMilliseconds(30'000);
    const HttpResponse renewed = next;
    struct Case {
        const char* name;
        std::optional<OAuthTokenCredentials> held;
        bool refreshes;
        HttpResponse answer;
        std::string token;
        std::string failure; // empty: the call gets `token`
        int requests;
        std::optional<OAuthTokenCredentials> stored; // none: nothing is written
    };
    // The expiry at now + 30,000 ms lies inside the last minute, so those tokens count as expired.
    // An answer with expires_in 3600 moves the expiry to now + 3,600,000 ms, and rt-1 is kept
    // because the answer brings no refresh token. An answer without expires_in leaves the old
    // expiry in place, so the next check would count the token as expired again.
    const Case cases[] = {
        {"valid token", credentials("tok-1", "rt-1", now.addMilliseconds(kHourMillis)), true, renewed, "tok-1", "", 0,
         std::nullopt},
        {"token without expiry", credentials("tok-1", std::nullopt, std::nullopt), true, renewed, "tok-1", "", 0,
         std::nullopt},
        {"expired, refresh answers", credentials("tok-1", "rt-1", expiring), true, renewed, "tok-2", "", 1,
         credentials("tok-2", "rt-1", now.addMilliseconds(kHourMillis))},
        {"expired, refresh answers a new refresh token and no expiry", credentials("tok-1", "rt-1", expiring), true,
         HttpResponse{200, jsonBody(Json{{"access_token", "tok-2"}, {"refresh_token", "rt-2"}}), "application/json"},
         "tok-2", "", 1, credentials("tok-2", "rt-2", expiring)},
        {"expired, refresh refused", credentials("tok-1", "rt-1", expiring), true,
         HttpResponse{400, R"({"error":"invalid_grant"})", "application/json"},
         "", R"(OAuth token exchange failed (400): {"error":"invalid_grant"})", 1, std::nullopt},
        {"expired, refresh answers without an access token", credentials("tok-1", "rt-1", expiring), true,
         HttpResponse{200, jsonBody(Json{{"token_type", "bearer"}}), "application/json"},
         "", "TestDrive token answer has no access token", 1, std::nullopt},
        {"expired without a refresh token", credentials("tok-1", std::nullopt, expiring), true, renewed,
         "", "TestDrive refresh token missing", 0, std::nullopt},
        {"expired with an empty refresh token", credentials("tok-1", "", expiring), true, renewed,
         "", "TestDrive refresh token missing", 0, std::nullopt},
        {"expired, provider never refreshes", credentials("tok-1", "rt-1", expiring), false, renewed, "tok-1", "", 0,
         std::nullopt},
        {"no credentials", std::nullopt, true, renewed, "", "Not signed in to TestDrive", 0, std::nullopt},
        {"empty access token", credentials("", "rt-1", std::nullopt), true, renewed,
         "", "Not signed in to TestDrive", 0, std::nullopt},
    };
    // Started before the loop so that it covers the log of the whole table; the search for tokens
    // comes after the last case.
    test::CapturedLog log;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        server.clearRequests();
        next = each.answer;
        // The case name serves as account id, which gives each case its own secret:
        // stored(each.name) cannot pick up what an earlier case wrote.
        TokenSession tokens = session(each.held, each.refreshes, each.name);

        const CloudResult<std::string> token = QCoro::waitFor(tokens.freshAccessToken());

        ASSERT_EQ(token.ok(), each.failure.empty()) << (token ? token.value() : token.message());
        if (token) {
            EXPECT_EQ(token.value(), each.token);
        } else {
            EXPECT_EQ(token.message(), each.failure);
        }
        ASSERT_EQ(server.requests().size(), static_cast<std::size_t>(each.requests));
        if (each.requests > 0) {
            EXPECT_EQ(server.requests()[0].path, "/token");
            EXPECT_EQ(server.requests()[0].body, "grant_type=refresh_token&refresh_token=rt-1&client_id=client");
        }
        EXPECT_EQ(stored(each.name), each.stored);
        // A refused refresh leaves the held credentials as they were.
        EXPECT_EQ(tokens.credentials(), each.stored ? each.stored : each.held);
    }
    for (const char* secret : {"tok-1", "tok-2", "rt-1", "rt-2"}) {
        EXPECT_FALSE(log.text().contains(secret)) << secret;
    }
}

TEST_F(TokenSessionTest, AFileTransferOnlyNeedsCredentialsHeld) {
    // An empty access token is enough for freshHeldToken(), while freshAccessToken() refuses an
    // empty one as not signed in. With no expiry there is nothing to refresh.
    TokenSession empty = session(credentials("", std::nullopt, std::nullopt));
    const CloudResult<std::string> held = QCoro::waitFor(empty.freshHeldToken());
    ASSERT_TRUE(held);
    EXPECT_EQ(held.value(), "");

    TokenSession none = session(std::nullopt);
    const CloudResult<std::string> refused = QCoro::waitFor(none.freshHeldToken());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Not signed in to TestDrive");
}

// A later start finds the account's secret as earlier runs stored it; a sign-out forgets the held
// tokens only.
TEST_F(TokenSessionTest, ResumingReadsTheStoredSecretAndRefreshesIt) {
    TokenSession tokens = session(std::nullopt);
    // Nothing stored is an ordinary result holding false, not an error, and it sends no request.
    EXPECT_FALSE(QCoro::waitFor(tokens.resume()).value());
    EXPECT_FALSE(tokens.isSignedIn());
    EXPECT_TRUE(server.requests().empty());

    const std::string key = std::string(CloudAccountStore::kSecretKeyPrefix) + "acct";
    // Written as raw JSON past the account store, so this pins the key prefix and field names
    // under which earlier secrets must stay readable. The null expiry reads as none, and resume()
    // then asks for no refresh.
    ASSERT_TRUE(QCoro::waitFor(secrets.write(key, R"({"accessToken":"tok-1","refreshToken":"rt-1","expiresAt":null,)"
                                                  R"("accountEmail":"me@example.org","accountId":"account-7"})")));
    EXPECT_TRUE(QCoro::waitFor(tokens.resume()).value());
    EXPECT_EQ(tokens.credentials(), credentials("tok-1", "rt-1", std::nullopt));
    EXPECT_EQ(tokens.accountEmail(), "me@example.org");

    tokens.clear();
    EXPECT_FALSE(tokens.isSignedIn());
    EXPECT_EQ(stored(), credentials("tok-1", "rt-1", std::nullopt));

    // An expiry equal to the current time counts as expired, so this resume() has to go to the
    // token address.
    ASSERT_TRUE(QCoro::waitFor(store.saveOAuth("acct", credentials("tok-1", "rt-1", clock.now()))));
    next = HttpResponse{400, R"({"error":"invalid_grant"})", "application/json"};
    EXPECT_FALSE(QCoro::waitFor(tokens.resume()).value());
    EXPECT_TRUE(tokens.isSignedIn()); // read again, but not renewable

    // The refused refresh did not overwrite the stored secret, so rt-1 can be tried again and now
    // succeeds.
    next = HttpResponse{200, jsonBody(Json{{"access_token", "tok-2"}, {"expires_in", 3600}}), "application/json"};
    EXPECT_TRUE(QCoro::waitFor(tokens.resume()).value());
    EXPECT_EQ(stored()->accessToken, "tok-2");
    EXPECT_EQ(server.requests().size(), 2u);

    // A damaged secret leaves the session signed out.
    ASSERT_TRUE(QCoro::waitFor(secrets.write(key, R"({"accessToken":5})")));
    // restore() succeeds although the secret cannot be used, so callers have to ask isSignedIn().
    // The tokens held from the last resume() are dropped too.
    EXPECT_TRUE(QCoro::waitFor(tokens.restore()));
    EXPECT_FALSE(tokens.isSignedIn());
}

// A sign-in holds what the code grant gave, adds the e-mail it reads with that token, then stores it.
TEST_F(TokenSessionTest, ASignInHoldsTheGrantThenStoresIt) {
    TokenSession tokens = session(std::nullopt);
    // The lifetime arrives as text here: "7200" seconds become 7,200,000 ms, two hours. The uid is
    // not taken over as account id, which stays empty.
    CloudResult<OAuthTokenCredentials> granted = tokens.grantedCredentials(
        Json{{"access_token", "tok-1"}, {"refresh_token", "rt-1"}, {"expires_in", "7200"}, {"uid", "12"}});
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted.value(), (OAuthTokenCredentials{"tok-1", "rt-1", clock.now().addMilliseconds(2 * kHourMillis),
                                                      std::nullopt, std::nullopt}));
    const CloudResult<OAuthTokenCredentials> refused = tokens.grantedCredentials(Json{{"access_token", 5}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "TestDrive token answer has no access token");

    tokens.hold(granted.take());
    EXPECT_TRUE(tokens.isSignedIn());
    // hold() fills the session but not the store; the secret appears with storeHeld().
    EXPECT_FALSE(stored());
    tokens.holdAccountEmail("me@example.org");
    ASSERT_TRUE(QCoro::waitFor(tokens.storeHeld()));
    EXPECT_EQ(stored()->accountEmail, "me@example.org");
    EXPECT_EQ(stored(), tokens.credentials());

    // Signed out while the sign-in read the e-mail: nothing is left to store.
    tokens.clear();
    const CloudResult<> gone = QCoro::waitFor(tokens.storeHeld());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.message(), "Not signed in to TestDrive");
}

} // namespace
} // namespace vantrel
