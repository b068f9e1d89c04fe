#include "cloud/pcloud_provider.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LocalHttpServer;

using Json = nlohmann::ordered_json;

QByteArray jsonBody(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

class PCloudProviderTest : public ::testing::Test {
protected:
    PCloudProviderTest() { config.pCloudApiHost = server.url(); }

    TokenProviderContext context() { return TokenProviderContext{store, oauth, network, clock, config}; }
    PCloudProvider signedIn() {
        return PCloudProvider(context(), "acct",
                              OAuthTokenCredentials{"tok-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    }
    // The query parameters of the last request, in their order.
    std::vector<std::pair<QString, QString>> lastQuery() const {
        std::vector<std::pair<QString, QString>> fields;
        for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(server.requests().back().query)).queryItems()) {
            fields.emplace_back(key, value);
        }
        return fields;
    }

    // The answer of the next API call, whatever it asks.
    HttpResponse next{200, jsonBody(Json{{"result", 0}})};
    LocalHttpServer server{[this](const HttpRequest&) { return next; }};
    CloudOAuthConfig config;
    FakeClock clock;
    TempFolder data;
    TempFolder local;
    MemorySecretStore secrets;
    CloudAccountStore store{data.path(), secrets, clock};
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
};

TEST_F(PCloudProviderTest, WithoutAClientIdOnlyTheRefusalsHappen) {
    PCloudProvider provider(context(), "acct", std::nullopt);
    web.answer = [](const QUrlQuery&) -> std::string {
        ADD_FAILURE() << "no page may open without a client id";
        return {};
    };
    const CloudResult<bool> signIn = QCoro::waitFor(provider.signIn());
    ASSERT_FALSE(signIn);
    EXPECT_EQ(signIn.error().kind, CloudFailure::pCloudNotConfigured);
    EXPECT_FALSE(QCoro::waitFor(provider.signInSilently()).value());

    const PCloudProvider held = signedIn();
    EXPECT_FALSE(held.supportsUpload());
    PCloudProvider uploader = signedIn();
    const CloudResult<CloudDriveItem> upload = QCoro::waitFor(
        uploader.uploadFile(CloudConflictStrategy::rename, "a.txt", std::nullopt, "/nonexistent", {}, {}));
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().kind, CloudFailure::uploadUnsupported);
    EXPECT_EQ(upload.error().detail, "pCloud");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PCloudProviderTest, SignInTakesTheTokenAlsoUnderItsBlankSuffixedKey) {
    config.pCloudClientId = "client-7";
    config.pCloudWebSite = "https://auth.invalid";
    std::string sentState;
    web.answer = [&sentState](const QUrlQuery& page) {
        sentState = page.queryItemValue(QStringLiteral("state")).toStdString();
        return "orvane://oauth-callback?code=c0de&state=" + sentState;
    };
    const std::vector<std::pair<Json, CloudResult<bool>>> cases{
        {Json{{"access_token ", "spaced"}, {"email", "ann@example.org"}}, true},
        {Json{{"access_token", "plain"}}, true},
        {Json{{"access_token", ""}}, cloudError("pCloud token missing in response")},
        {Json{{"access_token", 5}}, cloudError("pCloud token missing in response")},
        {Json{{"userid", 1}}, cloudError("pCloud token missing in response")},
    };
    for (const auto& [answer, expected] : cases) {
        next = HttpResponse{200, jsonBody(answer)};
        PCloudProvider provider(context(), "acct-" + answer.dump(), std::nullopt);
        const CloudResult<bool> result = QCoro::waitFor(provider.signIn());
        ASSERT_EQ(result.ok(), expected.ok()) << answer.dump();
        if (!expected.ok()) {
            EXPECT_EQ(result.message(), expected.message());
            EXPECT_FALSE(provider.isSignedIn());
            continue;
        }
        EXPECT_TRUE(provider.isSignedIn());
        EXPECT_EQ(server.requests().back().path, "/oauth2_token");
        EXPECT_EQ(server.requests().back().body, "client_id=client-7&client_secret=&code=c0de");
        const CloudResult<std::optional<OAuthTokenCredentials>> stored =
            QCoro::waitFor(store.readOAuth("acct-" + answer.dump()));
        ASSERT_TRUE(stored && stored.value());
        EXPECT_EQ(stored.value()->accessToken, answer.contains("access_token") ? "plain" : "spaced");
        EXPECT_EQ(stored.value()->expiresAt, std::nullopt);
    }
    EXPECT_EQ(sentState.size(), 24U);

    web.answer = [](const QUrlQuery&) { return std::string("orvane://oauth-callback?code=c0de&state=forged"); };
    PCloudProvider forged(context(), "forged", std::nullopt);
    const CloudResult<bool> mismatch = QCoro::waitFor(forged.signIn());
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.message(), "pCloud OAuth state mismatch");
}

TEST_F(PCloudProviderTest, ListingMapsEntriesAndReadsTheRootAsFolderZero) {
    next = HttpResponse{200, jsonBody(Json{
        {"result", 0},
        {"metadata",
         {{"contents",
           Json::array({Json{{"isfolder", false}, {"fileid", 42}, {"name", "b.mp3"}, {"size", 7},
                             {"modified", "2024-05-01T10:00:00Z"}, {"path", "/b.mp3"}},
                        Json{{"isfolder", 1}, {"folderid", 9}, {"fileid", 3}, {"name", "Zed"}},
                        Json{{"isfolder", true}, {"folderid", "12"}, {"name", "alpha"},
                             {"modified", "Wed, 01 May 2024 10:00:00 +0000"}},
                        "not an entry", Json{{"name", "A.txt"}, {"fileid", 1}}})}}}})};
    PCloudProvider provider = signedIn();
    for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("root")}) {
        const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider.listFolder(root));
        ASSERT_TRUE(listed) << listed.message();
        EXPECT_EQ(server.requests().back().path, "/listfolder");
        // The token travels in a header, never in the address.
        EXPECT_EQ(lastQuery(), (std::vector<std::pair<QString, QString>>{{"folderid", "0"}}));
        EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-1");
        const std::vector<CloudDriveItem>& items = listed.value();
        ASSERT_EQ(items.size(), 4U);
        EXPECT_EQ(items[0].name, "alpha");
        EXPECT_EQ(items[0].id, "12");
        EXPECT_EQ(items[0].modifiedTime, std::nullopt);
        EXPECT_EQ(items[1].name, "Zed");
        EXPECT_EQ(items[1].id, "9");
        EXPECT_TRUE(items[1].isFolder);
        EXPECT_EQ(items[2].name, "A.txt");
        EXPECT_EQ(items[3].id, "42");
        EXPECT_EQ(items[3].sizeBytes, 7);
        EXPECT_EQ(items[3].path, "/b.mp3");
        EXPECT_EQ(items[3].modifiedTime, DateTime::parseIso8601("2024-05-01T10:00:00Z"));
        EXPECT_EQ(items[3].mimeType, std::nullopt);
    }
    ASSERT_TRUE(QCoro::waitFor(provider.listFolder("77")));
    EXPECT_EQ(lastQuery().back(), (std::pair<QString, QString>("folderid", "77")));
}

TEST_F(PCloudProviderTest, CallsAndTheirFailures) {
    PCloudProvider provider = signedIn();
    const std::vector<std::pair<HttpResponse, std::string>> failures{
        {HttpResponse{500, "busy", "text/plain"}, "pCloud listfolder failed (500): busy"},
        {HttpResponse{200, jsonBody(Json{{"result", 2005}, {"error", "Directory does not exist."}})},
         "pCloud listfolder error: Directory does not exist."},
        {HttpResponse{200, jsonBody(Json{{"result", 1000}})}, "pCloud listfolder error: 1000"},
    };
    for (const auto& [answer, message] : failures) {
        next = answer;
        const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider.listFolder("5"));
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.message(), message);
    }
    // An answer without "result" counts as a success.
    next = HttpResponse{200, jsonBody(Json::object())};
    EXPECT_TRUE(QCoro::waitFor(provider.listFolder("5")));

    next = HttpResponse{200, jsonBody(Json{{"result", 0}, {"metadata", {{"folderid", 31}, {"path", "/New_x"}}}})};
    const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider.createFolder(" New/x ", "root"));
    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<QString, QString>>{{"folderid", "0"}, {"name", "New_x"}}));
    EXPECT_EQ(made.value().id, "31");
    EXPECT_EQ(made.value().name, "New_x");
    EXPECT_EQ(made.value().path, "/New_x");
    EXPECT_TRUE(made.value().isFolder);

    next = HttpResponse{200, jsonBody(Json{{"result", 0}, {"hosts", Json::array({"c1.example", "c2.example"})},
                                           {"path", "/dl/x.mp3"}})};
    CloudDriveItem file{"42", "x.mp3"};
    const CloudResult<std::optional<std::string>> link = QCoro::waitFor(provider.resolveStreamUrl(file));
    ASSERT_TRUE(link);
    EXPECT_EQ(link.value(), "https://c1.example/dl/x.mp3");
    EXPECT_EQ(lastQuery().back(), (std::pair<QString, QString>("forcedownload", "0")));
    const std::size_t asked = server.requests().size();
    CloudDriveItem folder{"9", "Zed", true};
    EXPECT_EQ(QCoro::waitFor(provider.resolveStreamUrl(folder)).value(), std::nullopt);
    EXPECT_EQ(server.requests().size(), asked);

    next = HttpResponse{200, jsonBody(Json{{"result", 0}, {"hosts", Json::array()}, {"path", "/dl/x.mp3"}})};
    const CloudResult<std::string> empty = QCoro::waitFor(
        provider.downloadFile(CloudConflictStrategy::rename, "42", "x.mp3", std::nullopt, local.path(), {}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.message(), "pCloud getfilelink returned empty");
    EXPECT_EQ(lastQuery().back(), (std::pair<QString, QString>("forcedownload", "1")));
    EXPECT_EQ(QDir(QString::fromStdString(local.path())).entryList(QDir::Files), QStringList());

    // A call redirected to another origin is not followed: the token stays with the API host.
    LocalHttpServer elsewhere{[](const HttpRequest&) {
        return HttpResponse{200, jsonBody(Json{{"result", 0}})};
    }};
    next = HttpResponse{
        302, "", "text/plain", {{"Location", QByteArray::fromStdString(elsewhere.url() + "/listfolder")}}};
    EXPECT_FALSE(QCoro::waitFor(provider.listFolder("5")));
    EXPECT_TRUE(elsewhere.requests().empty());

    PCloudProvider signedOut(context(), "none", std::nullopt);
    const CloudResult<std::vector<CloudDriveItem>> refused = QCoro::waitFor(signedOut.listFolder(std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Not signed in to pCloud");
}

} // namespace
} // namespace vantrel
