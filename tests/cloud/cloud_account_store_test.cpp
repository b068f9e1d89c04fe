#include "cloud/cloud_account_store.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/secret_store.h"
#include "cloud/unclearable_secret_store.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class CloudAccountStoreTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // without the file.
    void writeFile(const std::string& name, const std::string& text) {
        QFile file(QString::fromStdString(folder.filePath(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Finds files that were set aside by the `.unreadable-` part of their name, whatever stands
    // before or after it.
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> names;
        for (const QString& name : QDir(QString::fromStdString(folder.path())).entryList({"*.unreadable-*"})) {
            names.push_back(name.toStdString());
        }
        return names;
    }
    // Loading is awaited here because `accounts()` and `recentPaths()` are read directly, without
    // a wait of their own. Each call gives a new store over the same folder and secrets, as a
    // restart of the program would.
    std::unique_ptr<CloudAccountStore> openStore() {
        auto store = std::make_unique<CloudAccountStore>(folder.path(), secrets, clock);
        QCoro::waitFor(store->ensureLoaded());
        return store;
    }

    TempFolder folder;
    FakeClock clock;
    MemorySecretStore secrets;
};

TEST_F(CloudAccountStoreTest, AccountsSecretsAndRecentFoldersPersistAndGoTogether) {
    auto store = openStore();
    WebDavAccountConfig config{"https://dav.example", "ann", "pw", "/", "Home"};
    CloudResult<CloudAccount> added = QCoro::waitFor(
        store->addAccount("WebDAV", config.toSecretJson(), CloudProviderType::webdav, "ann", "Home", "/"));
    ASSERT_TRUE(added);
    const CloudAccount account = added.value();
    EXPECT_EQ(account.id.size(), 36u);
    EXPECT_EQ(account.listTitle(), "Home");
    // These 21 folders and the one of "other" make 22 different entries, yet the list must stop at
    // `kMaxRecentPaths`.
    for (int index = 0; index < 21; ++index) {
        ASSERT_TRUE(QCoro::waitFor(store->recordRecentPath(
            CloudRecentPath{account.id, "/f" + std::to_string(index), "f", clock.now(), std::nullopt})));
    }
    ASSERT_TRUE(QCoro::waitFor(
        store->recordRecentPath(CloudRecentPath{"other", "/x", "x", clock.now(), std::nullopt})));
    EXPECT_EQ(store->recentPaths().size(), CloudAccountStore::kMaxRecentPaths);
    // Recording a folder again keeps one entry, at the front.
    ASSERT_TRUE(QCoro::waitFor(store->recordRecentPath(
        CloudRecentPath{account.id, "/f5", "again", clock.now(), std::nullopt})));
    // The new name "again" shows that the repeated entry takes the place of the old "/f5" rather
    // than just moving it forward.
    EXPECT_EQ(store->recentPaths().front().folderName, "again");
    EXPECT_EQ(store->recentPaths().size(), CloudAccountStore::kMaxRecentPaths);

    auto reopened = openStore();
    ASSERT_EQ(reopened->accounts().size(), 1u);
    EXPECT_EQ(reopened->accounts()[0], account);
    const auto stored = QCoro::waitFor(reopened->readWebDavConfig(account.id));
    // Two layers are checked: the read succeeded, and it found a configuration. The lines below
    // dereference the inner one.
    ASSERT_TRUE(stored && stored.value());
    EXPECT_EQ(stored.value()->password, "pw");
    // The label "Home" went into the configuration but does not come back with the secret; the
    // title of the account carries it.
    EXPECT_EQ(stored.value()->label, std::nullopt);

    ASSERT_TRUE(QCoro::waitFor(reopened->deleteAccount(account.id)));
    EXPECT_TRUE(reopened->accounts().empty());
    // Deleting an account takes its own recent folders with it and leaves those of others. The
    // entry of "other" was recorded after the 21, so the limit had not pushed it out.
    ASSERT_EQ(reopened->recentPaths().size(), 1u);
    EXPECT_EQ(reopened->recentPaths()[0].accountId, "other");
    EXPECT_TRUE(secrets.entries().empty());
}

TEST_F(CloudAccountStoreTest, AFileOfTheWrongShapeReadsAsNoAccountsAndIsKeptAside) {
    // The second entry has no id, and that spoils the whole file: the first one is dropped too,
    // although the next test accepts it as it stands.
    writeFile("cloud_accounts.json", R"([{"id":"a","type":"nonsense"},{"type":"webdav"}])");
    auto store = openStore();
    EXPECT_TRUE(store->accounts().empty());
    // Adding an account writes a new list. The unreadable one must survive under another name
    // instead of being overwritten.
    ASSERT_TRUE(QCoro::waitFor(store->addAccount("Dropbox", nlohmann::ordered_json::object(), CloudProviderType::dropbox)));
    EXPECT_EQ(asideFiles().size(), 1u);
}

TEST_F(CloudAccountStoreTest, LenientValuesOfOneAccount) {
    // An unknown type falls back to WebDAV and a missing name to "Cloud", while the bare 7 is
    // skipped without costing the entry beside it.
    writeFile("cloud_accounts.json", R"([{"id":"a","type":"nonsense"},7])");
    auto store = openStore();
    ASSERT_EQ(store->accounts().size(), 1u);
    EXPECT_EQ(store->accounts()[0].type, CloudProviderType::webdav);
    EXPECT_EQ(store->accounts()[0].displayName, "Cloud");
}

TEST_F(CloudAccountStoreTest, SecretsThatAreNoObjectReadAsNothing) {
    auto store = openStore();
    for (const std::string& value : {std::string("[]"), std::string("not json"), std::string()}) {
        ASSERT_TRUE(QCoro::waitFor(secrets.write("cloud_secret_x", value)));
        const auto secret = QCoro::waitFor(store->readSecret("x"));
        // A damaged secret is not a failure: the read succeeds and holds no value, just as if
        // nothing usable were stored.
        ASSERT_TRUE(secret);
        EXPECT_FALSE(secret.value()) << value;
    }
}

TEST_F(CloudAccountStoreTest, AnAccountWhoseListCouldNotBeWrittenIsNeitherListedNorKeepsItsSecret) {
    // The store's folder cannot be made: a file stands where its parent should be.
    writeFile("blocker", "not a folder");
    struct Case {
        const char* name;
        bool keyringRefusesRemoval;
        CloudFailure failure; // what the add says
    };
    // Both rows fail to write the list. What differs is whether the secret can be taken back, and
    // a secret left behind has to be reported by its own kind of failure.
    for (const Case& row : {Case{"the secret is removed", false, CloudFailure::other},
                            Case{"the keyring keeps the secret", true, CloudFailure::keyringUnclearable}}) {
        SCOPED_TRACE(row.name);
        UnclearableSecretStore keyring;
        keyring.refusesRemoval = row.keyringRefusesRemoval;
        CloudAccountStore store(folder.filePath("blocker") + "/cloud", keyring, clock);
        QCoro::waitFor(store.ensureLoaded());
        const WebDavAccountConfig config{"https://dav.example", "ann", "pw", "/", std::nullopt};
        const CloudResult<CloudAccount> added =
            QCoro::waitFor(store.addAccount("WebDAV", config.toSecretJson(), CloudProviderType::webdav, "ann"));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().kind, row.failure) << added.message();
        EXPECT_TRUE(store.accounts().empty()) << "a list shows only what is stored";
        // No secret stays behind unless the user is told that the keyring kept it.
        EXPECT_EQ(keyring.entries().empty(), added.error().kind != CloudFailure::keyringUnclearable);
        EXPECT_EQ(keyring.entries().empty(), !row.keyringRefusesRemoval);
    }
}

TEST(OAuthCredentialsTest, ExpiryTurnsSixtySecondsEarly) {
    const DateTime expiry = DateTime::fromMicrosecondsSinceEpoch(1'000'000'000'000'000LL);
    OAuthTokenCredentials credentials;
    // Credentials without an expiry time do not count as expired.
    EXPECT_FALSE(credentials.isExpired(expiry));
    credentials.expiresAt = expiry;
    // The limit itself still counts as valid: at exactly 60,000,000 microseconds before expiry the
    // token is good, and one microsecond later it is expired.
    EXPECT_FALSE(credentials.isExpired(expiry.addMicroseconds(-60'000'000)));
    EXPECT_TRUE(credentials.isExpired(expiry.addMicroseconds(-60'000'000 + 1)));
    const OAuthTokenCredentials refreshed = credentials.copyWith("new", std::nullopt, std::nullopt, std::nullopt);
    // A `nullopt` passed to `copyWith` keeps the old value, so the expiry survives a change of the
    // first argument alone.
    EXPECT_EQ(refreshed.expiresAt, expiry);
    EXPECT_EQ(OAuthTokenCredentials::fromJson(refreshed.toJson()), refreshed);
}

} // namespace
} // namespace vantrel
