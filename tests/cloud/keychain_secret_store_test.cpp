#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "app/facades/cloud_browser_texts.h"
#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_session.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

Q_LOGGING_CATEGORY(lcKeyringDrive, "vantrel.cloud.keyringdrive")

namespace vantrel {
namespace {

constexpr char kSessionVariable[] = "VANTREL_SECRET_SERVICE_SESSION";
constexpr char kNoServiceVariable[] = "VANTREL_NO_SECRET_SERVICE";

// The environment of a child run of this binary: home and data folders of its own, so the user's
// keyring is never touched, and `marker` set so the half meant for it runs.
QProcessEnvironment ownHome(const TempFolder& home, const char* marker) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.filePath("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

QString thisBinary() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

void expectOneTestPassed(QProcess& child) {
    ASSERT_TRUE(child.waitForFinished(60'000)) << child.readAll().toStdString();
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The half that runs inside the session bus the test below starts, with an unlocked keyring on it.
TEST(KeychainSecretStoreTest, InsideASecretServiceSession) {
    if (qEnvironmentVariableIsEmpty(kSessionVariable)) {
        GTEST_SKIP() << "runs only inside the session of ARealSecretServiceStoresReadsAndRemoves";
    }
    KeychainSecretStore store("VantrelTest");
    const std::string secret = "pa ss:wörd\n{\"json\":1}";
    const CloudResult<> written = QCoro::waitFor(store.write("webdav_1", secret));
    ASSERT_TRUE(written) << written.message();
    const CloudResult<std::optional<std::string>> read = QCoro::waitFor(store.read("webdav_1"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value(), secret);

    // A second store under another service name does not see the entry.
    const CloudResult<std::optional<std::string>> elsewhere =
        QCoro::waitFor(KeychainSecretStore("OtherService").read("webdav_1"));
    ASSERT_TRUE(elsewhere) << elsewhere.message();
    EXPECT_EQ(elsewhere.value(), std::nullopt);

    ASSERT_TRUE(QCoro::waitFor(store.remove("webdav_1")));
    const CloudResult<std::optional<std::string>> gone = QCoro::waitFor(store.read("webdav_1"));
    ASSERT_TRUE(gone) << gone.message();
    EXPECT_EQ(gone.value(), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(store.remove("webdav_1")));

    // Operations take effect in the order they were called: a removal asked for while a write still
    // runs removes what that write stored (an account removed while its tokens are written keeps none).
    QCoro::Task<CloudResult<>> writing = store.write("webdav_2", secret);
    QCoro::Task<CloudResult<>> removing = store.remove("webdav_2");
    EXPECT_TRUE(QCoro::waitFor(std::move(writing)));
    EXPECT_TRUE(QCoro::waitFor(std::move(removing)));
    const CloudResult<std::optional<std::string>> removedLast = QCoro::waitFor(store.read("webdav_2"));
    ASSERT_TRUE(removedLast) << removedLast.message();
    EXPECT_EQ(removedLast.value(), std::nullopt);
}

// Starts a private session bus with a keyring daemon unlocked on it (home and data folders of its own,
// so the user's keyring is never touched) and runs the half above in this binary inside it.
TEST(KeychainSecretStoreTest, ARealSecretServiceStoresReadsAndRemoves) {
    TempFolder home;
    QProcess session;
    session.setProcessEnvironment(ownHome(home, kSessionVariable));
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                        "exec \"$0\" --gtest_filter=KeychainSecretStoreTest.InsideASecretServiceSession"),
         thisBinary()});
    expectOneTestPassed(session);
}

// The half that runs where no Secret Service answers: each operation fails with its own kind, so the
// user is told whether the keyring could not be read, written or cleared, also when removing an
// account, refreshing its token or signing it in again.
TEST(KeychainSecretStoreTest, WhereNoSecretServiceAnswers) {
    if (qEnvironmentVariableIsEmpty(kNoServiceVariable)) {
        GTEST_SKIP() << "runs only in the child of WithoutASecretServiceEachOperationSaysWhichFailed";
    }
    KeychainSecretStore store("VantrelTest");
    const CloudResult<std::optional<std::string>> read = QCoro::waitFor(store.read("webdav_1"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CloudFailure::keyringUnreadable) << read.message();
    const CloudResult<> written = QCoro::waitFor(store.write("webdav_1", "secret"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, CloudFailure::keyringUnavailable) << written.message();
    const CloudResult<> removed = QCoro::waitFor(store.remove("webdav_1"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, CloudFailure::keyringUnclearable) << removed.message();

    // What the screens say of them where the user meets them.
    const CloudTexts zh{AppLocalizations::forLanguageCode("zh-Hans")};
    const QString notWritten =
        QStringLiteral("无法写入系统密钥环，账号凭据未能保存。请安装或解锁密钥环后重试。");
    const QString notCleared = QStringLiteral("无法从系统密钥环清除账号凭据。请解锁密钥环后重试。");
    TempFolder data;
    FakeClock clock;
    CloudAccountStore accounts(data.path(), store, clock);
    // Removing an account.
    const CloudResult<> deleted = QCoro::waitFor(accounts.deleteAccount("acct"));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(zh.error(deleted.error()), notCleared);

    test::LocalHttpServer tokenServer([](const test::HttpRequest&) {
        return test::HttpResponse{200, R"({"access_token":"tok-2","expires_in":3600})", "application/json"};
    });
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth(web, network);
    const TokenSessionProfile profile{
        "TestDrive", lcKeyringDrive,
        TokenRefreshGrant{
            tokenServer.url() + "/token",
            [](const std::string& refreshToken) {
                return OAuthForm{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}};
            },
            "TestDrive refresh token missing"}};
    const OAuthTokenCredentials expired{"tok-1", "rt-1", clock.now().addMilliseconds(-1000), std::nullopt,
                                        "id-7"};
    // Refreshing an expired token: the new token is got but cannot be kept.
    TokenSession refreshing(TokenProviderContext{accounts, oauth, network, clock, {}}, profile, "acct",
                            expired);
    const CloudResult<> refreshed = QCoro::waitFor(refreshing.refreshIfExpired());
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(tokenServer.requests().size(), 1u);
    EXPECT_EQ(zh.error(refreshed.error()), notWritten);
    // A sign-in again (re-authorisation) storing what it was granted.
    TokenSession signingIn(TokenProviderContext{accounts, oauth, network, clock, {}}, profile, "acct",
                           std::nullopt);
    signingIn.hold(OAuthTokenCredentials{"tok-3", "rt-3", std::nullopt, std::nullopt, "id-7"});
    const CloudResult<> stored = QCoro::waitFor(signingIn.storeHeld());
    ASSERT_FALSE(stored);
    EXPECT_EQ(zh.error(stored.error()), notWritten);
}

// Runs the half above in this binary with a session bus address where nothing listens.
TEST(KeychainSecretStoreTest, WithoutASecretServiceEachOperationSaysWhichFailed) {
    TempFolder home;
    QProcessEnvironment environment = ownHome(home, kNoServiceVariable);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QString::fromStdString(home.filePath("no-bus")));
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(thisBinary(),
                {QStringLiteral("--gtest_filter=KeychainSecretStoreTest.WhereNoSecretServiceAnswers")});
    expectOneTestPassed(child);
}

} // namespace
} // namespace vantrel
