#include "cloud/onedrive_provider.h"

#include <QDir>
#include <QFile>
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

class OneDriveProviderTest : public ::testing::Test {
protected:
    OneDriveProviderTest() {
        config.oneDriveGraphHost = server.url();
        config.oneDriveIdentityHost = server.url();
    }

    TokenProviderContext context() { return TokenProviderContext{store, oauth, network, clock, config}; }
    OneDriveProvider signedIn(std::optional<DateTime> expiresAt = std::nullopt,
                              std::optional<std::string> refreshToken = std::nullopt) {
        return OneDriveProvider(context(), "acct",
                                OAuthTokenCredentials{"tok-1", std::move(refreshToken), expiresAt, std::nullopt,
                                                      std::nullopt});
    }
    const HttpRequest& request(const QByteArray& path) const {
        for (const HttpRequest& each : server.requests()) {
            if (each.path == path) {
                return each;
            }
        }
        static const HttpRequest none;
        ADD_FAILURE() << "no request for " << path.constData();
        return none;
    }

    // Answers by path; anything not listed is a 404.
    std::map<QByteArray, HttpResponse> answers;
    LocalHttpServer server{[this](const HttpRequest& request) {
        const auto found = answers.find(request.path);
        return found == answers.end() ? HttpResponse{404, "no such item", "text/plain"} : found->second;
    }};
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

TEST_F(OneDriveProviderTest, WithoutAClientIdOnlyTheRefusalsHappen) {
    OneDriveProvider provider(context(), "acct", std::nullopt);
    web.answer = [](const QUrlQuery&) -> std::string {
        ADD_FAILURE() << "no page may open without a client id";
        return {};
    };
    const CloudResult<bool> signIn = QCoro::waitFor(provider.signIn());
    ASSERT_FALSE(signIn);
    EXPECT_EQ(signIn.error().kind, CloudFailure::oneDriveNotConfigured);
    EXPECT_FALSE(QCoro::waitFor(provider.signInSilently()).value());

    OneDriveProvider held = signedIn();
    EXPECT_FALSE(held.supportsUpload());
    const CloudResult<CloudDriveItem> upload = QCoro::waitFor(
        held.uploadFile(CloudConflictStrategy::rename, "a.txt", std::nullopt, "/nonexistent", {}, {}));
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().kind, CloudFailure::uploadUnsupported);
    EXPECT_EQ(upload.error().detail, "OneDrive");
    const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider.listFolder(std::nullopt));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.message(), "Not signed in to OneDrive");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OneDriveProviderTest, SignInExchangesTheCodeAndReadsTheProfile) {
    config.oneDriveClientId = "client-9";
    std::string sentState;
    QUrlQuery sentPage;
    web.answer = [&](const QUrlQuery& page) {
        sentPage = page;
        sentState = page.queryItemValue(QStringLiteral("state")).toStdString();
        return "orvane://oauth-callback?code=c0de&state=" + sentState;
    };
    answers["/common/oauth2/v2.0/token"] = {200, jsonBody(Json{{"access_token", "at"}, {"refresh_token", "rt"},
                                                              {"expires_in", 3600}})};
    const std::vector<std::pair<Json, std::optional<std::string>>> profiles{
        {Json{{"mail", "ann@example.org"}, {"userPrincipalName", "ann@corp"}}, "ann@example.org"},
        {Json{{"mail", nullptr}, {"userPrincipalName", "ann@corp"}}, "ann@corp"},
        {Json::array(), std::nullopt},
    };
    for (const auto& [profile, email] : profiles) {
        answers["/v1.0/me"] = {200, jsonBody(profile)};
        OneDriveProvider provider(context(), "acct", std::nullopt);
        const CloudResult<bool> result = QCoro::waitFor(provider.signIn());
        ASSERT_TRUE(result && result.value()) << (result ? "" : result.message());
        EXPECT_EQ(provider.signedInEmail(), email);
        const CloudResult<std::optional<OAuthTokenCredentials>> stored = QCoro::waitFor(store.readOAuth("acct"));
        ASSERT_TRUE(stored && stored.value());
        EXPECT_EQ(stored.value()->refreshToken, "rt");
        EXPECT_EQ(stored.value()->expiresAt, clock.now().addMilliseconds(3'600'000));
    }
    EXPECT_EQ(sentPage.queryItemValue(QStringLiteral("response_mode")), QStringLiteral("query"));
    // The page's query is form-encoded: blanks travel as "+".
    EXPECT_EQ(sentPage.queryItemValue(QStringLiteral("scope")),
              QStringLiteral("offline_access+Files.ReadWrite.All+User.Read"));
    const QList<QByteArray> fields = request("/common/oauth2/v2.0/token").body.split('&');
    QStringList keys;
    for (const QByteArray& field : fields) {
        keys << QString::fromUtf8(field.split('=').front());
    }
    EXPECT_EQ(keys, (QStringList{"client_id", "grant_type", "code", "redirect_uri", "code_verifier", "scope"}));
    EXPECT_EQ(request("/v1.0/me").header("authorization"), "Bearer at");

    web.answer = [](const QUrlQuery&) { return std::string("orvane://oauth-callback?code=c0de&state=forged"); };
    OneDriveProvider forged(context(), "forged", std::nullopt);
    const CloudResult<bool> mismatch = QCoro::waitFor(forged.signIn());
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.message(), "OneDrive OAuth state mismatch");
}

TEST_F(OneDriveProviderTest, ListingReadsTheRootOrAnItemsChildrenAndMapsEntries) {
    const Json value = Json::array(
        {Json{{"id", "f1"}, {"name", "b.mp3"}, {"size", 7}, {"file", {{"mimeType", "audio/mpeg"}}},
              {"lastModifiedDateTime", "2024-05-01T10:00:00Z"}, {"@microsoft.graph.downloadUrl", "https://dl/x"}},
         Json{{"id", "d1"}, {"name", "Zed"}, {"folder", Json::object()}},
         Json{{"id", "n1"}, {"name", "a.bin"}, {"folder", nullptr}}, 5});
    answers["/v1.0/me/drive/root/children"] = {200, jsonBody(Json{{"value", value}})};
    answers["/v1.0/me/drive/items/X1/children"] = {200, jsonBody(Json{{"value", Json::array()}})};
    OneDriveProvider provider = signedIn();
    for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("root")}) {
        const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider.listFolder(root));
        ASSERT_TRUE(listed) << listed.message();
        const std::vector<CloudDriveItem>& items = listed.value();
        ASSERT_EQ(items.size(), 3U);
        EXPECT_EQ(items[0].name, "Zed");
        EXPECT_TRUE(items[0].isFolder);
        EXPECT_EQ(items[1].name, "a.bin");
        EXPECT_FALSE(items[1].isFolder);
        EXPECT_EQ(items[1].mimeType, std::nullopt);
        EXPECT_EQ(items[2].id, "f1");
        EXPECT_EQ(items[2].sizeBytes, 7);
        EXPECT_EQ(items[2].mimeType, "audio/mpeg");
        EXPECT_EQ(items[2].downloadUrl, "https://dl/x");
        EXPECT_EQ(items[2].modifiedTime, DateTime::parseIso8601("2024-05-01T10:00:00Z"));
    }
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-1");
    EXPECT_EQ(server.requests().back().header("accept"), "application/json");
    EXPECT_TRUE(QCoro::waitFor(provider.listFolder("X1")));
    EXPECT_EQ(server.requests().back().path, "/v1.0/me/drive/items/X1/children");

    const CloudResult<std::vector<CloudDriveItem>> missing = QCoro::waitFor(provider.listFolder("gone"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "OneDrive list failed (404): no such item");
}

TEST_F(OneDriveProviderTest, DownloadsTakeTheDirectLinkWithoutTheTokenElseTheContentAddress) {
    answers["/v1.0/me/drive/items/L"] = {
        200, jsonBody(Json{{"id", "L"}, {"@microsoft.graph.downloadUrl", server.url() + "/direct/L"}})};
    answers["/direct/L"] = {200, "linked bytes", "application/octet-stream"};
    answers["/v1.0/me/drive/items/C/content"] = {200, "content bytes", "application/octet-stream"};
    OneDriveProvider provider = signedIn();

    const CloudResult<std::string> linked = QCoro::waitFor(
        provider.downloadFile(CloudConflictStrategy::rename, "L", "l.txt", std::nullopt, local.path(), {}));
    ASSERT_TRUE(linked) << linked.message();
    EXPECT_EQ(request("/direct/L").header("authorization"), QByteArray());
    QFile linkedFile(QString::fromStdString(linked.value()));
    ASSERT_TRUE(linkedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(linkedFile.readAll(), "linked bytes");

    // No metadata (404): the content address, with the token.
    const CloudResult<std::string> content = QCoro::waitFor(
        provider.downloadFile(CloudConflictStrategy::rename, "C", "c.txt", std::nullopt, local.path(), {}));
    ASSERT_TRUE(content) << content.message();
    EXPECT_EQ(request("/v1.0/me/drive/items/C/content").header("authorization"), "Bearer tok-1");

    const CloudResult<std::string> absent = QCoro::waitFor(
        provider.downloadFile(CloudConflictStrategy::rename, "N", "n.txt", std::nullopt, local.path(), {}));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.message(), "OneDrive download failed (404)");
    EXPECT_EQ(QDir(QString::fromStdString(local.path())).entryList(QDir::Files), (QStringList{"c.txt", "l.txt"}));

    const CloudResult<std::string> skipped = QCoro::waitFor(
        provider.downloadFile(CloudConflictStrategy::skip, "C", "c.txt", std::nullopt, local.path(), {}));
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.message(), "File already exists and conflict strategy is skip");
}

// The content address answers with a redirect to the bytes on another host (another port is another
// origin): the token goes along only while the redirect stays on the Graph host's origin.
TEST_F(OneDriveProviderTest, TheTokenFollowsARedirectOfTheContentAddressOnlyOnItsOwnOrigin) {
    LocalHttpServer elsewhere{[](const HttpRequest&) {
        return HttpResponse{200, "moved bytes", "application/octet-stream"};
    }};
    answers["/v1.0/me/drive/items/X/content"] = {
        302, "", "text/plain", {{"Location", QByteArray::fromStdString(elsewhere.url() + "/blob/X")}}};
    answers["/v1.0/me/drive/items/S/content"] = {302, "", "text/plain", {{"Location", "/moved/S"}}};
    answers["/moved/S"] = {200, "same-origin bytes", "application/octet-stream"};
    OneDriveProvider provider = signedIn();
    struct Case {
        std::string id;
        QByteArray content;
    };
    for (const Case& c : {Case{"X", "moved bytes"}, Case{"S", "same-origin bytes"}}) {
        SCOPED_TRACE(c.id);
        const CloudResult<std::string> saved = QCoro::waitFor(provider.downloadFile(
            CloudConflictStrategy::rename, c.id, c.id + ".bin", std::nullopt, local.path(), {}));
        ASSERT_TRUE(saved) << saved.message();
        QFile file(QString::fromStdString(saved.value()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
        EXPECT_EQ(request(QByteArray::fromStdString("/v1.0/me/drive/items/" + c.id + "/content"))
                      .header("authorization"),
                  "Bearer tok-1");
    }
    ASSERT_EQ(elsewhere.requests().size(), 1U);
    EXPECT_EQ(elsewhere.requests().front().path, "/blob/X");
    EXPECT_EQ(elsewhere.requests().front().header("authorization"), QByteArray());
    EXPECT_EQ(request("/moved/S").header("authorization"), "Bearer tok-1");
}

TEST_F(OneDriveProviderTest, FoldersAreMadeWithRenameOnConflict) {
    answers["/v1.0/me/drive/root/children"] = {201, jsonBody(Json{{"id", "n9"}, {"name", "New_x 1"}})};
    OneDriveProvider provider = signedIn();
    const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider.createFolder(" New/x ", std::nullopt));
    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(Json::parse(server.requests().back().body.toStdString()),
              (Json{{"name", "New_x"}, {"folder", Json::object()}, {"@microsoft.graph.conflictBehavior", "rename"}}));
    EXPECT_EQ(made.value().id, "n9");
    EXPECT_EQ(made.value().name, "New_x 1");
    EXPECT_TRUE(made.value().isFolder);

    const CloudResult<CloudDriveItem> refused = QCoro::waitFor(provider.createFolder("x", "P"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "OneDrive createFolder failed (404): no such item");
}

TEST_F(OneDriveProviderTest, AnExpiredTokenIsRefreshedBeforeTheCall) {
    answers["/common/oauth2/v2.0/token"] = {200, jsonBody(Json{{"access_token", "tok-2"}, {"expires_in", 3600}})};
    answers["/v1.0/me/drive/root/children"] = {200, jsonBody(Json{{"value", Json::array()}})};
    OneDriveProvider provider = signedIn(clock.now(), "rt");
    ASSERT_TRUE(QCoro::waitFor(provider.listFolder(std::nullopt)));
    EXPECT_EQ(request("/common/oauth2/v2.0/token").body,
              "client_id=&grant_type=refresh_token&refresh_token=rt&scope=offline_access+Files.ReadWrite.All+User.Read");
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-2");

    OneDriveProvider stale = signedIn(clock.now());
    const CloudResult<std::vector<CloudDriveItem>> refused = QCoro::waitFor(stale.listFolder(std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "OneDrive refresh token missing");
}

} // namespace
} // namespace vantrel
