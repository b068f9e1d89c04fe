// The drive service's one Google Drive provider: shared by "google_default" and every stored Google
// Drive account, signed in silently at warm-up, connected by connectGoogleDrive; and the desktop's
// sign-in client, which serves no Google sign-in at all.
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/fake_drive_api.h"
#include "cloud/fake_google_sign_in_client.h"
#include "cloud/google_drive_provider.h"
#include "cloud/secret_store.h"
#include "cloud/token_providers.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// Fixture that runs a real CloudDriveService and GoogleDriveProvider against fakes for the Drive
// API, clock, secrets and sign-in. Each test supplies its own GoogleSignInClient, since that
// client decides whether a session can exist, and then calls makeDrives before touching google,
// which is null until then.
class GoogleDriveServiceTest : public ::testing::Test {
protected:
    // Keeps the provider in google as well as handing it to the service, so a test can drive the
    // session directly and check by pointer that the service returns this very object. Calling it
    // again in one test would replace google and break that comparison with the earlier service.
    std::unique_ptr<CloudDriveService> makeDrives(GoogleSignInClient& client) {
        GoogleOAuthConfig config;
        config.apiHost = drive.url();
        google = std::make_shared<GoogleDriveProvider>(client, oauth, network, config);
        return std::make_unique<CloudDriveService>(
            store, cache, clock, network,
            tokenProviderFactory(TokenProviderContext{store, oauth, network, clock, {}}), google);
    }
    // Puts an account straight into the store with an empty secret, bypassing sign-in, so a test
    // can start with accounts that no session backs yet.
    CloudAccount stored(CloudProviderType type) {
        const CloudResult<CloudAccount> added =
            QCoro::waitFor(store.addAccount("stored", Json::object(), type));
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE(added) << added.message();
        return added.value();
    }

    FakeDriveApi drive;
    FakeClock clock;
    TempFolder data;
    MemorySecretStore secrets;
    // Members are built in declaration order: data, secrets and clock must stay above the store
    // and cache, and web and network above oauth, because these constructors take them.
    CloudAccountStore store{data.path(), secrets, clock};
    CloudFolderCache cache{data.path(), clock};
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
    std::shared_ptr<GoogleDriveProvider> google;
};

TEST_F(GoogleDriveServiceTest, EveryGoogleAccountAndTheDefaultIdShareOneProviderSignedInAtWarmUp) {
    FakeGoogleSignInClient client;
    client.restorable = FakeGoogleSignInClient::ann();
    const std::unique_ptr<CloudDriveService> drives = makeDrives(client);
    const CloudAccount first = stored(CloudProviderType::googleDrive);
    // Two accounts exist before warm-up, so a restore per account would show as 2 silent sign-ins
    // instead of 1.
    const CloudAccount second = stored(CloudProviderType::googleDrive);

    QCoro::waitFor(drives->warmUp());
    EXPECT_TRUE(google->isSignedIn());
    EXPECT_EQ(client.silentSignIns, 1) << "restored once; the accounts then find the session held";

    const std::shared_ptr<CloudDriveProvider> byDefault =
        QCoro::waitFor(drives->providerForAccount("google_default"));
    // Compares shared_ptr addresses, so an equally configured second provider would fail.
    // "google_default" resolves although no account was stored under that id.
    EXPECT_EQ(byDefault, google);
    EXPECT_EQ(QCoro::waitFor(drives->providerForAccount(first.id)), google);
    EXPECT_EQ(QCoro::waitFor(drives->providerForAccount(second.id)), google);
    EXPECT_EQ(drives->googleDrive(), google);

    drive.addFolder("Photos");
    // The path " / " has to be normalised to the root, where Photos was added, for the listing to
    // find it.
    const CloudResult<CloudFolderListing> listed = QCoro::waitFor(drives->listFolderCached(first.id, " / "));
    ASSERT_TRUE(listed) << listed.message();
    ASSERT_EQ(listed.value().items.size(), 1u);
    EXPECT_EQ(listed.value().items.front().name, "Photos");

    // Removing one Google account signs the shared provider out.
    ASSERT_TRUE(QCoro::waitFor(drives->deleteAccount(first.id)));
    // The second account is still stored here, yet it loses its session too, because both rely on
    // the same provider.
    EXPECT_FALSE(google->isSignedIn());
    EXPECT_GE(client.disconnects, 1);
    EXPECT_EQ(QCoro::waitFor(drives->providerForAccount(first.id)), nullptr);
}

TEST_F(GoogleDriveServiceTest, ConnectingStoresOneGoogleAccountAndUpdatesItAfterwards) {
    FakeGoogleSignInClient client;
    const std::unique_ptr<CloudDriveService> drives = makeDrives(client);
    int changes = 0;
    QObject::connect(drives.get(), &CloudDriveService::changed, [&changes] { ++changes; });

    // With no chosen account the sign-in counts as cancelled, which is a successful result holding
    // an empty optional, distinct from an error.
    client.chosen.reset();
    const CloudResult<std::optional<CloudAccount>> cancelled = QCoro::waitFor(drives->connectGoogleDrive());
    ASSERT_TRUE(cancelled) << cancelled.message();
    EXPECT_FALSE(cancelled.value());
    EXPECT_TRUE(store.accounts().empty());

    client.chosen = FakeGoogleSignInClient::ann();
    const CloudResult<std::optional<CloudAccount>> connected = QCoro::waitFor(drives->connectGoogleDrive());
    ASSERT_TRUE(connected && connected.value()) << (connected ? "none" : connected.message());
    const CloudAccount& account = *connected.value();
    EXPECT_EQ(account.type, CloudProviderType::googleDrive);
    EXPECT_EQ(account.displayName, "Google Drive");
    EXPECT_EQ(account.username, "ann@example.org");
    const CloudResult<std::optional<Json>> secret = QCoro::waitFor(store.readSecret(account.id));
    ASSERT_TRUE(secret && secret.value());
    // The secret holds only the address and a marker for who manages the session. ordered_json
    // compares keys in order, so email must come first; the outer parentheses keep the macro from
    // splitting at the commas.
    EXPECT_EQ(*secret.value(), (Json{{"email", "ann@example.org"}, {"managedBy", "google_sign_in"}}));
    EXPECT_EQ(QCoro::waitFor(drives->providerForAccount(account.id)), google);
    // Counted since before the cancelled attempt, so 1 also shows that cancelling announced
    // nothing.
    EXPECT_EQ(changes, 1);

    // A second connection with another user updates the one account.
    QCoro::waitFor(google->signOut());
    client.chosen = GoogleAccount{"g-2", "bo@example.org", std::nullopt};
    const CloudResult<std::optional<CloudAccount>> again = QCoro::waitFor(drives->connectGoogleDrive());
    ASSERT_TRUE(again && again.value());
    EXPECT_EQ(again.value()->id, account.id);
    ASSERT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(store.accounts().front().username, "bo@example.org");
    EXPECT_EQ(changes, 2);
}

TEST_F(GoogleDriveServiceTest, TheDesktopClientRestoresNothingAndOffersNoGoogleAccount) {
    UnavailableGoogleSignInClient desktop;
    const std::unique_ptr<CloudDriveService> drives = makeDrives(desktop);
    const CloudAccount googleAccount = stored(CloudProviderType::googleDrive);
    const CloudAccount webdav = stored(CloudProviderType::webdav);

    QCoro::waitFor(drives->warmUp());
    EXPECT_FALSE(google->isSignedIn());
    // A silent attempt reports plain false, not an error, whereas the explicit signIn below fails
    // with a message.
    EXPECT_FALSE(QCoro::waitFor(google->signInSilently()).value());
    const CloudResult<bool> signIn = QCoro::waitFor(google->signIn());
    ASSERT_FALSE(signIn);
    EXPECT_EQ(signIn.message(), UnavailableGoogleSignInClient::kUnavailable);
    EXPECT_FALSE(QCoro::waitFor(google->reconnectInteractively()));

    const CloudResult<CloudFolderListing> listed =
        QCoro::waitFor(drives->listFolderCached(googleAccount.id, {}));
    ASSERT_FALSE(listed);
    // Using a stored account reports a lost session; only attempts to sign in or connect carry the
    // client's own kUnavailable text.
    EXPECT_EQ(listed.message(), GoogleDriveProvider::kSessionLost);
    const CloudResult<std::vector<CloudDriveItem>> imported =
        QCoro::waitFor(google->pickAndImportExistingFiles(std::nullopt));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.message(), GoogleDriveProvider::kSessionLost);

    const CloudResult<std::optional<CloudAccount>> connected = QCoro::waitFor(drives->connectGoogleDrive());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.message(), UnavailableGoogleSignInClient::kUnavailable);
    EXPECT_FALSE(QCoro::waitFor(drives->addOAuthAccount(CloudProviderType::googleDrive)));

    // Two accounts were stored, one Google and one WebDAV; the filter leaves only the WebDAV one.
    const std::vector<CloudAccount> offered = visibleCloudAccounts(drives->accounts());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.front().id, webdav.id);
    // Must stay last: it covers every call above, showing that each was refused before any request
    // reached the Drive API.
    EXPECT_TRUE(drive.requests().empty());
}

} // namespace
} // namespace vantrel
