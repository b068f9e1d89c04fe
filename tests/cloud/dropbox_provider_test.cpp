#include "cloud/dropbox_provider.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/answering_authenticator.h"
#include "cloud/dropbox_entries.h"
#include "cloud/fake_dropbox_api.h"
#include "cloud/second_start.h"
#include "cloud/token_providers.h"
#include "cloud/secret_store.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;

using Json = nlohmann::ordered_json;
using Reports = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;

// Every file under the folder, one after another.
QByteArray filesUnder(const std::string& folder) {
    QByteArray everything;
    QDirIterator files(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            everything += file.readAll();
        }
    }
    return everything;
}

// Every message of the run, as the log would hold it.
class CapturedLog {
public:
    CapturedLog() {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            s_lines->append(message.toUtf8() + '\n');
        });
    }
    ~CapturedLog() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    const QByteArray& text() const { return m_lines; }

private:
    static inline QByteArray* s_lines = nullptr;
    QByteArray m_lines;
    QtMessageHandler m_previous;
};

class DropboxProviderTest : public ::testing::Test {
protected:
    TokenProviderContext context(WebAuthenticator& web) {
        m_helpers.push_back(std::make_unique<CloudOAuthHelper>(web, network));
        return TokenProviderContext{store, *m_helpers.back(), network, clock, api.config()};
    }
    // A provider signed in with the fake's current tokens, valid for four hours.
    std::unique_ptr<DropboxProvider> signedIn() {
        api.accessToken = "sl.access-0";
        api.refreshToken = "refresh-0";
        OAuthTokenCredentials credentials{api.accessToken, api.refreshToken, clock.now().addMilliseconds(14'400'000),
                                          std::nullopt, "dbid:ann"};
        return std::make_unique<DropboxProvider>(context(m_web), "acct", credentials);
    }
    std::string writeLocal(const std::string& name, std::int64_t size) {
        const std::string path = local.filePath(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(static_cast<qsizetype>(size), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7 % 251);
        }
        file.write(bytes);
        return path;
    }
    static CloudProgress recordInto(Reports& reports) {
        return [&reports](std::int64_t done, std::optional<std::int64_t> total) -> std::optional<CloudError> {
            reports.emplace_back(done, total);
            return std::nullopt;
        };
    }

    FakeDropboxApi api;
    FakeClock clock;
    TempFolder data;
    TempFolder local;
    MemorySecretStore secrets;
    CloudAccountStore store{data.path(), secrets, clock};
    QNetworkAccessManager network;
    AnsweringAuthenticator m_web;
    std::vector<std::unique_ptr<CloudOAuthHelper>> m_helpers;
};

TEST_F(DropboxProviderTest, SignInThroughTheCallbackHandOffStoresTokensAndLeaksNone) {
    SecondStart browserRedirect;
    std::string verifierChallenge;
    QList<std::pair<QString, QString>> pageParameters;
    // The browser: the user approves, and the service redirects to the callback scheme, which starts
    // the application a second time.
    LocalWebAuthenticator web(
        [&](QUrl page) -> QCoro::Task<bool> {
            const QUrlQuery query(page);
            pageParameters = query.queryItems(QUrl::FullyDecoded);
            api.challenge = query.queryItemValue(QStringLiteral("code_challenge")).toStdString();
            browserRedirect.start(QStringLiteral("orvane://oauth-callback?code=%1&state=%2")
                                      .arg(QString::fromStdString(api.code),
                                           query.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded)));
            co_return true;
        },
        browserRedirect.socketPath());
    ASSERT_TRUE(web.listen());
    std::optional<CloudResult<bool>> result;
    {
        CapturedLog log;
        DropboxProvider provider(context(web), "acct-1", std::nullopt);
        result = QCoro::waitFor(provider.signIn());
        ASSERT_TRUE(*result) << result->message();
        EXPECT_TRUE(result->value());
        EXPECT_EQ(QCoro::waitFor(browserRedirect.finished()), 0) << browserRedirect.output().constData();
        EXPECT_TRUE(provider.isSignedIn());
        EXPECT_EQ(provider.signedInEmail(), "ann@example.org");

        // The page asked for an offline code with an S256 challenge, in this order.
        std::vector<QString> names;
        for (const auto& [name, value] : pageParameters) {
            names.push_back(name);
        }
        EXPECT_EQ(names, (std::vector<QString>{"client_id", "response_type", "token_access_type", "code_challenge",
                                               "code_challenge_method", "redirect_uri", "state"}));
        EXPECT_EQ(pageParameters[6].second.size(), 24);
        EXPECT_EQ(api.requests().front().body.left(5), "code=");

        const CloudResult<std::optional<OAuthTokenCredentials>> stored = QCoro::waitFor(store.readOAuth("acct-1"));
        ASSERT_TRUE(stored && stored.value());
        EXPECT_EQ(stored.value()->accessToken, api.accessToken);
        EXPECT_EQ(stored.value()->refreshToken, api.refreshToken);
        EXPECT_EQ(stored.value()->accountEmail, "ann@example.org");
        EXPECT_EQ(stored.value()->accountId, "dbid:ann");
        EXPECT_EQ(stored.value()->expiresAt, clock.now().addMilliseconds(14'400'000));

        // Nothing secret in the data folder, the log, or the second process's output.
        const QByteArray everything = log.text() + browserRedirect.output() + filesUnder(data.path());
        EXPECT_FALSE(log.text().isEmpty());
        for (const std::string& secret : {api.accessToken, api.refreshToken, api.code}) {
            EXPECT_FALSE(everything.contains(QByteArray::fromStdString(secret))) << secret;
        }
    }
}

TEST_F(DropboxProviderTest, SignInRefusals) {
    struct Case {
        std::string name;
        std::function<std::string(const QUrlQuery&)> redirect;
        std::string appKey;
        std::optional<std::string> error; // nothing: the sign-in gives false
    };
    const auto stateOf = [](const QUrlQuery& page) { return page.queryItemValue(QStringLiteral("state")).toStdString(); };
    const std::vector<Case> cases{
        {"other state", [](const QUrlQuery&) { return "orvane://oauth-callback?code=c&state=forged"; },
         std::string(FakeDropboxApi::kAppKey), "Dropbox OAuth state mismatch"},
        {"no code", [&](const QUrlQuery& page) { return "orvane://oauth-callback?state=" + stateOf(page); },
         std::string(FakeDropboxApi::kAppKey), std::nullopt},
        {"empty code",
         [&](const QUrlQuery& page) { return "orvane://oauth-callback?code=&state=" + stateOf(page); },
         std::string(FakeDropboxApi::kAppKey), std::nullopt},
        {"wrong code",
         [&](const QUrlQuery& page) { return "orvane://oauth-callback?code=bad&state=" + stateOf(page); },
         std::string(FakeDropboxApi::kAppKey),
         R"(OAuth token exchange failed (400): {"error_summary":"invalid_grant"})"},
        {"no app key", [](const QUrlQuery&) { return std::string(); }, " ",
         "no Dropbox app key is set (CloudOAuthConfig.dropboxAppKey)"},
    };
    for (const Case& c : cases) {
        m_web.answer = c.redirect;
        TokenProviderContext configured = context(m_web);
        configured.config.dropboxAppKey = c.appKey;
        DropboxProvider provider(configured, "acct", std::nullopt);
        const CloudResult<bool> result = QCoro::waitFor(provider.signIn());
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.message(), *c.error) << c.name;
            EXPECT_EQ(result.error().kind == CloudFailure::dropboxNotConfigured, c.appKey == " ") << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.message();
            EXPECT_FALSE(result.value()) << c.name;
        }
        EXPECT_FALSE(provider.isSignedIn()) << c.name;
        EXPECT_TRUE(secrets.entries().empty()) << c.name;
    }
}

TEST_F(DropboxProviderTest, UploadsCrossIntoASessionAboveEightMebibytes) {
    struct Case {
        std::int64_t size;
        std::vector<std::string> calls;
        std::vector<std::pair<std::int64_t, std::int64_t>> chunks; // offset, length of each session call
        std::vector<std::int64_t> progress;
    };
    constexpr std::int64_t kChunk = DropboxProvider::kUploadChunkBytes;
    const std::vector<Case> cases{
        {kChunk, {"/2/files/upload"}, {{0, kChunk}}, {0, kChunk}},
        {kChunk + 1,
         {"/2/files/upload_session/start", "/2/files/upload_session/finish"},
         {{0, kChunk}, {kChunk, 1}},
         {kChunk, kChunk + 1}},
        {20 * 1024 * 1024,
         {"/2/files/upload_session/start", "/2/files/upload_session/append_v2", "/2/files/upload_session/finish"},
         {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, 4 * 1024 * 1024}},
         {8'388'608, 16'777'216, 20'971'520}},
    };
    std::unique_ptr<DropboxProvider> provider = signedIn();
    for (const Case& c : cases) {
        api.clearRequests();
        const std::string source = writeLocal("big.bin", c.size);
        Reports reports;
        const CloudResult<CloudDriveItem> uploaded = QCoro::waitFor(provider->uploadFile(
            CloudConflictStrategy::rename, "big.bin", "/Backups", source, std::nullopt, recordInto(reports)));
        ASSERT_TRUE(uploaded) << uploaded.message();
        EXPECT_EQ(uploaded.value().id, "id:/Backups/big.bin");
        EXPECT_EQ(uploaded.value().sizeBytes, c.size);
        EXPECT_EQ(api.paths(), c.calls) << c.size;
        ASSERT_EQ(api.requests().size(), c.chunks.size());
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const HttpRequest& request = api.requests()[i];
            EXPECT_EQ(request.body.size(), c.chunks[i].second) << c.size << " call " << i;
            EXPECT_EQ(request.header("content-type"), "application/octet-stream");
            const Json arguments = FakeDropboxApi::argumentsOf(request);
            if (i > 0) {
                EXPECT_EQ(arguments["cursor"]["offset"], c.chunks[i].first) << c.size << " call " << i;
            }
        }
        std::vector<std::int64_t> done;
        for (const auto& [bytes, total] : reports) {
            EXPECT_EQ(total, c.size);
            done.push_back(bytes);
        }
        EXPECT_EQ(done, c.progress) << c.size;
        QFile::remove(QString::fromStdString(source));
        EXPECT_EQ(api.files.at("/Backups/big.bin").size(), c.size);
    }
}

// The account is deleted while its upload of more than 8 MiB waits for the session's first answer: the
// upload holds its provider, which stays until the upload has sent its last chunk.
TEST_F(DropboxProviderTest, AnAccountDeletedDuringASessionUploadLeavesTheProviderToTheUpload) {
    CloudFolderCache cache(data.path(), clock);
    CloudDriveService drives(store, cache, clock, network, tokenProviderFactory(context(m_web)));
    const CloudResult<CloudAccount> account =
        QCoro::waitFor(store.addAccount("Dropbox", Json::object(), CloudProviderType::dropbox));
    ASSERT_TRUE(account) << account.message();
    const std::string id = account.value().id;
    api.accessToken = "sl.access-0";
    OAuthTokenCredentials credentials{api.accessToken, "refresh-0", clock.now().addMilliseconds(14'400'000),
                                      std::nullopt, "dbid:ann"};
    ASSERT_TRUE(QCoro::waitFor(store.saveOAuth(id, credentials)));
    const std::string source = writeLocal("big.bin", DropboxProvider::kUploadChunkBytes + 1);

    std::shared_ptr<CloudDriveProvider> provider = QCoro::waitFor(drives.providerForAccount(id));
    ASSERT_NE(provider, nullptr);
    const std::weak_ptr<CloudDriveProvider> watched = provider;
    std::optional<CloudResult<>> deleted;
    api.onRequest = [&](const HttpRequest& request) {
        if (request.path == "/2/files/upload_session/start") {
            deleted = QCoro::waitFor(drives.deleteAccount(id));
        }
    };
    const CloudResult<CloudDriveItem> uploaded = QCoro::waitFor(
        provider->uploadFile(CloudConflictStrategy::rename, "big.bin", "/Backups", source, std::nullopt, {}));
    ASSERT_TRUE(deleted.has_value()) << "the account was deleted while the upload ran";
    EXPECT_TRUE(*deleted) << deleted->message();
    EXPECT_FALSE(watched.expired()) << "the upload still holds the provider";
    ASSERT_TRUE(uploaded) << uploaded.message();
    EXPECT_EQ(api.paths(), (std::vector<std::string>{"/2/files/upload_session/start", "/2/files/upload_session/finish"}));
    EXPECT_EQ(api.files.at("/Backups/big.bin").size(), DropboxProvider::kUploadChunkBytes + 1);
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(secrets.entries().empty());
    provider.reset();
    EXPECT_TRUE(watched.expired()) << "let go with the account";
}

// The account is removed while a listing waits for the refresh of its expired token: the answer that
// comes after the removal puts no tokens back into the keyring and no account back into the file, also
// when another account was added meanwhile.
TEST_F(DropboxProviderTest, ARefreshAnsweredAfterTheAccountWasRemovedStoresNothing) {
    CloudFolderCache cache(data.path(), clock);
    CloudDriveService drives(store, cache, clock, network, tokenProviderFactory(context(m_web)));
    api.folders[""] = Json::array();
    struct Case {
        const char* name;
        bool anotherAdded;
    };
    for (const Case& row : {Case{"removed", false}, Case{"removed, and another account added", true}}) {
        SCOPED_TRACE(row.name);
        const CloudResult<CloudAccount> account =
            QCoro::waitFor(store.addAccount("Dropbox", Json::object(), CloudProviderType::dropbox));
        ASSERT_TRUE(account) << account.message();
        const std::string id = account.value().id;
        api.accessToken = "sl.access-0";
        api.refreshToken = "refresh-0";
        const OAuthTokenCredentials expired{api.accessToken, api.refreshToken, clock.now().addMilliseconds(-60'000),
                                            std::nullopt, "dbid:ann"};
        ASSERT_TRUE(QCoro::waitFor(store.saveOAuth(id, expired)));
        api.clearRequests();
        const int tokenRequests = api.tokenRequests;
        std::optional<CloudResult<>> removed;
        std::optional<CloudResult<CloudAccount>> another;
        api.onRequest = [&](const HttpRequest& request) {
            if (request.path == "/oauth2/token") {
                removed = QCoro::waitFor(drives.deleteAccount(id));
                if (row.anotherAdded) {
                    another =
                        QCoro::waitFor(store.addAccount("Dropbox", Json::object(), CloudProviderType::dropbox));
                }
            }
        };

        const CloudResult<CloudFolderListing> listed = QCoro::waitFor(drives.listFolderCached(id, std::nullopt));
        api.onRequest = nullptr;

        ASSERT_TRUE(removed.has_value()) << "the account was removed while its token was being refreshed";
        EXPECT_TRUE(*removed) << removed->message();
        EXPECT_EQ(api.tokenRequests, tokenRequests + 1) << "the refresh was answered";
        EXPECT_FALSE(secrets.entries().contains(std::string(CloudAccountStore::kSecretKeyPrefix) + id))
            << "the refreshed tokens came back into the keyring";
        std::vector<std::string> kept;
        if (row.anotherAdded) {
            ASSERT_TRUE(another.has_value() && *another) << "another account was added";
            kept.push_back(another->value().id);
            const auto otherSecret =
                secrets.entries().find(std::string(CloudAccountStore::kSecretKeyPrefix) + kept.front());
            ASSERT_NE(otherSecret, secrets.entries().end()) << "the other account keeps its own secret";
            EXPECT_EQ(otherSecret->second, "{}");
        }
        CloudAccountStore reread(data.path(), secrets, clock);
        QCoro::waitFor(reread.ensureLoaded());
        std::vector<std::string> stored;
        for (const CloudAccount& each : reread.accounts()) {
            stored.push_back(each.id);
        }
        EXPECT_EQ(stored, kept) << "the removed account came back into the accounts file";
        EXPECT_FALSE(listed) << "a removed account lists nothing";
        if (!listed) {
            EXPECT_EQ(listed.error().kind, CloudFailure::accountMissing) << listed.message();
        }
        EXPECT_EQ(api.paths(), std::vector<std::string>{"/oauth2/token"});
        for (const std::string& other : kept) {
            ASSERT_TRUE(QCoro::waitFor(drives.deleteAccount(other)));
        }
    }
}

TEST_F(DropboxProviderTest, UploadTargetAndModeFollowTheStrategy) {
    struct Case {
        CloudConflictStrategy strategy;
        std::optional<std::string> folder;
        std::string name;
        Json commit;
    };
    const std::vector<Case> cases{
        {CloudConflictStrategy::skip, std::nullopt, "a.txt",
         Json{{"path", "/a.txt"}, {"mode", "add"}, {"autorename", false}, {"mute", false}}},
        {CloudConflictStrategy::rename, "root", "a/b.txt",
         Json{{"path", "/a_b.txt"}, {"mode", "add"}, {"autorename", true}, {"mute", false}}},
        {CloudConflictStrategy::overwrite, "/", "c.txt",
         Json{{"path", "/c.txt"}, {"mode", "overwrite"}, {"autorename", false}, {"mute", false}}},
        {CloudConflictStrategy::rename, "/Docs/", "d.txt",
         Json{{"path", "/Docs/d.txt"}, {"mode", "add"}, {"autorename", true}, {"mute", false}}},
    };
    std::unique_ptr<DropboxProvider> provider = signedIn();
    const std::string source = writeLocal("small.txt", 5);
    for (const Case& c : cases) {
        api.clearRequests();
        const CloudResult<CloudDriveItem> uploaded =
            QCoro::waitFor(provider->uploadFile(c.strategy, c.name, c.folder, source, std::nullopt, {}));
        ASSERT_TRUE(uploaded) << uploaded.message();
        ASSERT_EQ(api.requests().size(), 1u);
        EXPECT_EQ(FakeDropboxApi::argumentsOf(api.requests()[0]), c.commit) << c.name;
    }
    const CloudResult<CloudDriveItem> missing = QCoro::waitFor(
        provider->uploadFile(CloudConflictStrategy::rename, "x", std::nullopt, local.filePath("gone"), std::nullopt, {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Local file not found: " + local.filePath("gone"));
}

TEST_F(DropboxProviderTest, ArgumentHeaderEscapesEverythingOutsidePrintableAscii) {
    const std::string name = "/caf\xC3\xA9 \x7F \xF0\x9F\x98\x80 \"q\"\\";
    EXPECT_EQ(dropbox_entries::encodeApiArg(Json{{"path", name}, {"n", 1}}),
              R"({"path":"/caf\u00e9 \u007f \ud83d\ude00 \"q\"\\","n":1})");
    // The header survives the trip and names the same file.
    std::unique_ptr<DropboxProvider> provider = signedIn();
    api.files[name] = "bytes";
    const CloudResult<std::string> downloaded = QCoro::waitFor(
        provider->downloadFile(CloudConflictStrategy::rename, name, "cafe.txt", std::nullopt, local.path(), {}));
    ASSERT_TRUE(downloaded) << downloaded.message();
    EXPECT_EQ(api.requests().back().header("dropbox-api-arg"), R"({"path":"/caf\u00e9 \u007f \ud83d\ude00 \"q\"\\"})");
}

TEST_F(DropboxProviderTest, ListingFollowsCursorsAndMapsEntries) {
    api.folders["/Docs"] = Json::array({
        Json{{".tag", "file"}, {"name", "b.txt"}, {"id", "id:b"}, {"path_display", "/Docs/b.txt"}, {"size", 3},
             {"server_modified", "2024-05-01T10:00:00Z"}},
        Json{{".tag", "folder"}, {"name", "Zed"}, {"id", "id:z"}},
        "not an entry",
        Json{{".tag", "file"}, {"name", "A.txt"}, {"path_display", "/Docs/A.txt"}, {"server_modified", "never"}},
        Json{{".tag", "folder"}, {"name", "alpha"}, {"id", "id:a"}, {"path_display", "/Docs/alpha"}},
    });
    std::unique_ptr<DropboxProvider> provider = signedIn();
    const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(provider->listFolder("/Docs"));
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_EQ(api.paths(), (std::vector<std::string>{"/2/files/list_folder", "/2/files/list_folder/continue",
                                                     "/2/files/list_folder/continue"}));
    EXPECT_EQ(Json::parse(api.requests()[0].body.toStdString()),
              (Json{{"path", "/Docs"}, {"recursive", false}, {"include_media_info", false}, {"include_deleted", false}}));
    EXPECT_EQ(Json::parse(api.requests()[1].body.toStdString()), (Json{{"cursor", "/Docs|2"}}));
    const std::vector<CloudDriveItem>& items = listed.value();
    ASSERT_EQ(items.size(), 4u);
    // Folders first, then by lower-cased name; a folder without a display path is named by its id.
    EXPECT_EQ(items[0].id, "/Docs/alpha");
    EXPECT_EQ(items[1].id, "id:z");
    EXPECT_EQ(items[1].path, "/Docs");
    EXPECT_TRUE(items[1].isFolder);
    EXPECT_EQ(items[2].id, "/Docs/A.txt");
    EXPECT_EQ(items[2].modifiedTime, std::nullopt);
    EXPECT_EQ(items[2].sizeBytes, std::nullopt);
    EXPECT_EQ(items[3].id, "id:b");
    EXPECT_EQ(items[3].sizeBytes, 3);
    EXPECT_EQ(items[3].modifiedTime, DateTime::parseIso8601("2024-05-01T10:00:00Z"));

    // The root is the empty path, whatever names it.
    api.folders[""] = Json::array();
    for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("root")}) {
        api.clearRequests();
        ASSERT_TRUE(QCoro::waitFor(provider->listFolder(root)));
        EXPECT_EQ(Json::parse(api.requests()[0].body.toStdString())["path"], "");
    }
}

TEST_F(DropboxProviderTest, AnExpiredTokenIsRefreshedBeforeTheCall) {
    api.folders[""] = Json::array();
    std::unique_ptr<DropboxProvider> provider = signedIn();
    const DateTime firstExpiry = *provider->credentials()->expiresAt;
    // Within the last minute before the expiry the token counts as expired.
    clock.advance(std::chrono::milliseconds(14'400'000 - 59'000));
    api.refreshAnswersWithRefreshToken = false;
    ASSERT_TRUE(QCoro::waitFor(provider->listFolder(std::nullopt)));
    EXPECT_EQ(api.paths(), (std::vector<std::string>{"/oauth2/token", "/2/files/list_folder"}));
    EXPECT_EQ(api.requests()[0].body, "grant_type=refresh_token&refresh_token=refresh-0&client_id=" +
                                          QByteArrayView(FakeDropboxApi::kAppKey).toByteArray());
    const CloudResult<std::optional<OAuthTokenCredentials>> stored = QCoro::waitFor(store.readOAuth("acct"));
    ASSERT_TRUE(stored && stored.value());
    EXPECT_EQ(stored.value()->accessToken, "sl.access-1");
    EXPECT_EQ(stored.value()->refreshToken, "refresh-0"); // kept: the answer sent none
    EXPECT_EQ(stored.value()->expiresAt, clock.now().addMilliseconds(14'400'000));
    EXPECT_NE(stored.value()->expiresAt, firstExpiry);

    // An answer without an expiry keeps the old one, so the next call refreshes again.
    clock.advance(std::chrono::milliseconds(14'400'000));
    api.refreshAnswersWithExpiry = false;
    api.clearRequests();
    ASSERT_TRUE(QCoro::waitFor(provider->listFolder(std::nullopt)));
    ASSERT_TRUE(QCoro::waitFor(provider->listFolder(std::nullopt)));
    EXPECT_EQ(api.paths(), (std::vector<std::string>{"/oauth2/token", "/2/files/list_folder", "/oauth2/token",
                                                     "/2/files/list_folder"}));

    // Without a refresh token an expired sign-in cannot go on.
    DropboxProvider stale(context(m_web), "old",
                          OAuthTokenCredentials{"t", std::nullopt, clock.now(), std::nullopt, std::nullopt});
    const CloudResult<std::vector<CloudDriveItem>> refused = QCoro::waitFor(stale.listFolder(std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Dropbox refresh token missing; please reauthorize");
    EXPECT_FALSE(QCoro::waitFor(stale.signInSilently()).value());
}

TEST_F(DropboxProviderTest, FailuresCarryTheirMessages) {
    std::unique_ptr<DropboxProvider> provider = signedIn();
    // A download that is refused leaves nothing behind.
    const CloudResult<std::string> missing = QCoro::waitFor(
        provider->downloadFile(CloudConflictStrategy::rename, "/nope", "nope.txt", std::nullopt, local.path(), {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), R"(Dropbox download failed (409): {"error_summary":"path/not_found/"})");
    EXPECT_EQ(QDir(QString::fromStdString(local.path())).entryList(QDir::Files), QStringList());

    api.files["/a.txt"] = "hello";
    Reports reports;
    const CloudResult<std::string> got = QCoro::waitFor(provider->downloadFile(
        CloudConflictStrategy::rename, "/a.txt", "a.txt", std::nullopt, local.path(), recordInto(reports)));
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{5}, std::optional<std::int64_t>(5)));
    const CloudResult<std::string> skipped = QCoro::waitFor(
        provider->downloadFile(CloudConflictStrategy::skip, "/a.txt", "a.txt", std::nullopt, local.path(), {}));
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.message(), "File already exists and conflict strategy is skip");

    api.failStatus = 429;
    const std::string source = writeLocal("s.txt", 3);
    const std::string big = writeLocal("big.bin", DropboxProvider::kUploadChunkBytes + 1);
    const std::vector<std::pair<CloudResult<CloudDriveItem>, std::string>> failures{
        {QCoro::waitFor(provider->createFolder("x", std::nullopt)),
         R"(Dropbox API failed (429): {"error_summary":"too_many_requests/"})"},
        {QCoro::waitFor(provider->uploadFile(CloudConflictStrategy::rename, "s.txt", std::nullopt, source, {}, {})),
         R"(Dropbox upload failed (429): {"error_summary":"too_many_requests/"})"},
        {QCoro::waitFor(provider->uploadFile(CloudConflictStrategy::rename, "b", std::nullopt, big, {}, {})),
         "Dropbox upload_session/start failed (429)"},
    };
    for (const auto& [result, message] : failures) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), message);
    }
    api.failStatus = 0;

    DropboxProvider signedOut(context(m_web), "none", std::nullopt);
    const CloudResult<std::vector<CloudDriveItem>> listed = QCoro::waitFor(signedOut.listFolder(std::nullopt));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.message(), "Not signed in to Dropbox");
    EXPECT_FALSE(QCoro::waitFor(signedOut.signInSilently()).value());
}

TEST_F(DropboxProviderTest, AStopFromTheProgressCallbackEndsTheTransferThere) {
    std::unique_ptr<DropboxProvider> provider = signedIn();
    const auto stopAt = [](std::int64_t bytes) -> CloudProgress {
        return [bytes](std::int64_t done, std::optional<std::int64_t>) -> std::optional<CloudError> {
            return done >= bytes ? std::optional<CloudError>(cloudError("paused")) : std::nullopt;
        };
    };
    // A session stopped after its first chunk sends nothing more.
    const std::string big = writeLocal("big.bin", 3 * DropboxProvider::kUploadChunkBytes);
    const CloudResult<CloudDriveItem> uploaded = QCoro::waitFor(provider->uploadFile(
        CloudConflictStrategy::rename, "big.bin", std::nullopt, big, std::nullopt, stopAt(1)));
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.message(), "paused");
    EXPECT_EQ(api.paths(), std::vector<std::string>{"/2/files/upload_session/start"});

    // A stopped download leaves no file behind, finished or partial.
    api.files["/big.bin"] = QByteArray(4 * 1024 * 1024, 'x');
    const std::string folder = local.filePath("downloads");
    const CloudResult<std::string> downloaded = QCoro::waitFor(provider->downloadFile(
        CloudConflictStrategy::rename, "/big.bin", "big.bin", std::nullopt, folder, stopAt(1)));
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.message(), "paused");
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files), QStringList());
}

TEST_F(DropboxProviderTest, LinksAndThumbnailsNameItemsByTheirReference) {
    std::unique_ptr<DropboxProvider> provider = signedIn();
    CloudDriveItem photo{"id:p", "p.jpg", false, {}, {}, {}, "/Pics/p.jpg", {}, {}};
    CloudDriveItem byPath{"/Pics/q.mp4", "q.mp4", false, {}, {}, {}, "/Pics/q.mp4", {}, {}};
    EXPECT_EQ(QCoro::waitFor(provider->resolveStreamUrl(photo)).value(), "https://dl.example/id:p");
    EXPECT_EQ(QCoro::waitFor(provider->fetchThumbnailBytes(byPath)), QByteArray("JPEG:/Pics/q.mp4"));
    EXPECT_EQ(FakeDropboxApi::argumentsOf(api.requests().back()),
              (Json{{"path", "/Pics/q.mp4"}, {"format", "jpeg"}, {"size", "w128h128"}, {"mode", "strict"}}));
    // Items without a picture, and items without any reference, send nothing.
    api.clearRequests();
    const std::vector<CloudDriveItem> noThumbnail{
        CloudDriveItem{"id:d", "doc.pdf", false, {}, {}, {}, {}, {}, {}},
        CloudDriveItem{"/Pics", "Pics", true, {}, {}, {}, "/Pics", {}, {}},
        CloudDriveItem{"", "x.jpg", false, {}, {}, {}, "", {}, {}},
    };
    for (const CloudDriveItem& item : noThumbnail) {
        EXPECT_EQ(QCoro::waitFor(provider->fetchThumbnailBytes(item)), std::nullopt) << item.name;
    }
    EXPECT_EQ(QCoro::waitFor(provider->resolveStreamUrl(noThumbnail[2])).value(), std::nullopt);
    EXPECT_TRUE(api.requests().empty());

    const CloudResult<CloudDriveItem> folder = QCoro::waitFor(provider->createFolder("New: one", "/Pics"));
    ASSERT_TRUE(folder) << folder.message();
    EXPECT_EQ(folder.value().id, "id:new");
    EXPECT_EQ(folder.value().path, "/Pics/New_ one");
    EXPECT_TRUE(folder.value().isFolder);
}

TEST_F(DropboxProviderTest, AnEmptyAccountAnswerLeavesTheEmailUnset) {
    api.accountAnswersEmpty = true;
    m_web.answer = [this](const QUrlQuery& page) {
        api.challenge = page.queryItemValue(QStringLiteral("code_challenge")).toStdString();
        return "orvane://oauth-callback?code=" + api.code + "&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
    };
    DropboxProvider provider(context(m_web), "acct", std::nullopt);
    const CloudResult<bool> result = QCoro::waitFor(provider.signIn());
    ASSERT_TRUE(result && result.value()) << (result ? "" : result.message());
    EXPECT_TRUE(provider.isSignedIn());
    EXPECT_EQ(provider.signedInEmail(), std::nullopt);
    // Signing out forgets the tokens in memory only; a silent sign-in reads them back.
    QCoro::waitFor(provider.signOut());
    EXPECT_FALSE(provider.isSignedIn());
    EXPECT_TRUE(QCoro::waitFor(provider.signInSilently()).value());
    EXPECT_TRUE(provider.isSignedIn());
}

TEST_F(DropboxProviderTest, TheDriveServiceAddsAnAccountThroughTheSignIn) {
    CloudFolderCache cache(data.path(), clock);
    CloudDriveService drives(store, cache, clock, network, tokenProviderFactory(context(m_web)));
    // The user gives no authorisation: the half-made account goes again.
    m_web.answer = [](const QUrlQuery& page) {
        return "orvane://oauth-callback?state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
    };
    const CloudResult<CloudAccount> refused = QCoro::waitFor(drives.addOAuthAccount(CloudProviderType::dropbox));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(store.accounts().empty());

    m_web.answer = [this](const QUrlQuery& page) {
        api.challenge = page.queryItemValue(QStringLiteral("code_challenge")).toStdString();
        return "orvane://oauth-callback?code=" + api.code +
               "&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
    };
    const CloudResult<CloudAccount> added = QCoro::waitFor(drives.addOAuthAccount(CloudProviderType::dropbox));
    ASSERT_TRUE(added) << added.message();
    EXPECT_EQ(added.value().username, "ann@example.org");
    EXPECT_EQ(added.value().displayName, "Dropbox");
    api.folders[""] = Json::array({Json{{".tag", "file"}, {"name", "a.txt"}, {"id", "id:a"}, {"path_display", "/a.txt"}}});
    const CloudResult<CloudFolderListing> listed =
        QCoro::waitFor(drives.listFolderCached(added.value().id, std::nullopt));
    ASSERT_TRUE(listed) << listed.message();
    ASSERT_EQ(listed.value().items.size(), 1u);
    EXPECT_EQ(listed.value().items[0].id, "id:a");
    // The tokens are in the secret store only, never in the account or cache files.
    const QByteArray files = filesUnder(data.path());
    EXPECT_TRUE(files.contains("ann@example.org"));
    for (const std::string& secret : {api.accessToken, api.refreshToken}) {
        EXPECT_FALSE(files.contains(QByteArray::fromStdString(secret))) << secret;
    }
    ASSERT_EQ(secrets.entries().size(), 1u);
    EXPECT_NE(secrets.entries().begin()->second.find(api.accessToken), std::string::npos);
}

} // namespace
} // namespace vantrel
