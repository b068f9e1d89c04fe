// A keyring that cannot be read (a locked collection, a Secret Service that does not answer) is no
// deleted account and no sign-out: the failure reaches the caller as what it is.
#include <chrono>
#include <utility>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QtCore/qtestsupport_core.h>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/secret_store.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_session.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

Q_LOGGING_CATEGORY(lcLockedDrive, "vantrel.cloud.lockeddrive")

namespace vantrel {
namespace {

// Secrets in memory behind a lock: while locked, reads fail as the system keyring's do. The answer of the
// next read can be held until a clock moves on by a second.
class LockableSecretStore final : public SecretStore {
public:
    bool locked = false;
    FakeClock* holdNextReadOn = nullptr;
    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override {
        if (locked) {
            co_return cloudError(CloudFailure::keyringUnreadable, "Secure storage unavailable: the collection is locked");
        }
        CloudResult<std::optional<std::string>> answer = co_await m_inner.read(std::move(key));
        if (FakeClock* clock = std::exchange(holdNextReadOn, nullptr)) {
            co_await clock->delay(std::chrono::seconds(1));
        }
        co_return answer;
    }
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override {
        co_return co_await m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<CloudResult<>> remove(std::string key) override { co_return co_await m_inner.remove(std::move(key)); }

private:
    MemorySecretStore m_inner;
};

class LockedKeyringTest : public ::testing::Test {
protected:
    CloudAccount addWebDav() {
        const WebDavAccountConfig config{"https://nas.invalid:5006", "ann", "secret", "/", std::nullopt};
        CloudResult<CloudAccount> added =
            QCoro::waitFor(store.addAccount("WebDAV", config.toSecretJson(), CloudProviderType::webdav, "ann"));
        EXPECT_TRUE(added) << added.message();
        return added.value();
    }

    TempFolder folder;
    FakeClock clock;
    LockableSecretStore secrets;
    QNetworkAccessManager network;
    CloudAccountStore store{folder.path(), secrets, clock};
    CloudFolderCache cache{folder.path(), clock};
    CloudDriveService drives{store, cache, clock, network};
};

TEST_F(LockedKeyringTest, AWebDavAccountBehindALockedKeyringIsNotMissing) {
    const CloudAccount account = addWebDav();
    secrets.locked = true;
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened = QCoro::waitFor(drives.openProvider(account.id));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CloudFailure::keyringUnreadable);
    CloudResult<CloudFolderListing> listed = QCoro::waitFor(drives.listFolderCached(account.id, std::nullopt));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, CloudFailure::keyringUnreadable);

    // Unlocked, the same account has its provider; an unknown id is a missing account.
    secrets.locked = false;
    EXPECT_TRUE(QCoro::waitFor(drives.openProvider(account.id)));
    CloudResult<std::shared_ptr<CloudDriveProvider>> unknown = QCoro::waitFor(drives.openProvider("nobody"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, CloudFailure::accountMissing);
}

// A look-up whose keyring read ends after the account was removed keeps no provider under its id.
TEST_F(LockedKeyringTest, AProviderMadeWhileItsAccountIsRemovedIsNotKept) {
    const CloudAccount account = addWebDav();
    secrets.holdNextReadOn = &clock;
    auto opening = drives.openProvider(account.id);
    ASSERT_TRUE(QCoro::waitFor(drives.deleteAccount(account.id)));
    clock.advance(std::chrono::seconds(1));
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened = QCoro::waitFor(std::move(opening));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CloudFailure::accountMissing);
    EXPECT_EQ(QCoro::waitFor(drives.providerForAccount(account.id)), nullptr) << "a provider stayed cached";
}

TEST_F(LockedKeyringTest, ATransferBehindALockedKeyringFailsWithTheKeyringsKind) {
    const CloudAccount account = addWebDav();
    secrets.locked = true;
    CloudTransferQueueService queue(folder.path(), drives, clock);
    const auto task = QCoro::waitFor(queue.enqueueDownload(account.id, "a.txt", std::nullopt, "webdav", "/a.txt",
                                                           "/a.txt", folder.path(), std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&task] { return task->status == CloudTransferStatus::failed; }, 5000));
    EXPECT_EQ(task->errorKind, CloudFailure::keyringUnreadable);
    EXPECT_NE(task->errorMessage, "云盘账号不存在或凭据失效");
}

// A token session whose keyring cannot be read says so, instead of reading as signed out; damaged
// tokens still read as none.
TEST_F(LockedKeyringTest, ATokenSessionBehindALockedKeyringFailsInsteadOfSigningOut) {
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
    TokenSession session(TokenProviderContext{store, oauth, network, clock, {}},
                         TokenSessionProfile{"TestDrive", lcLockedDrive, std::nullopt}, "acct", std::nullopt);
    ASSERT_TRUE(QCoro::waitFor(store.saveOAuth(
        "acct", OAuthTokenCredentials{"tok-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt})));
    secrets.locked = true;
    CloudResult<bool> resumed = QCoro::waitFor(session.resume());
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().kind, CloudFailure::keyringUnreadable);
    EXPECT_FALSE(session.isSignedIn());

    secrets.locked = false;
    resumed = QCoro::waitFor(session.resume());
    ASSERT_TRUE(resumed) << resumed.message();
    EXPECT_TRUE(resumed.value());
}

} // namespace
} // namespace vantrel
