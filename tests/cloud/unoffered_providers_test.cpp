// The drives this platform does not offer for want of client ids: OneDrive and pCloud. Stored
// accounts of these kinds still get their providers, which refuse as the user is told. (Google Drive,
// which has no sign-in channel here, is tested with its provider.)

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/secret_store.h"
#include "cloud/token_providers.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

TEST(UnofferedProvidersTest, StoredAccountsGetTheirProvidersAndOnlyRefusals) {
    FakeClock clock;
    TempFolder data;
    MemorySecretStore secrets;
    CloudAccountStore store{data.path(), secrets, clock};
    CloudFolderCache cache(data.path(), clock);
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth(web, network);
    CloudDriveService drives(store, cache, clock, network,
                             tokenProviderFactory(TokenProviderContext{store, oauth, network, clock, {}}));

    struct Case {
        CloudProviderType type;
        std::string providerId;
        CloudFailure signInFailure;
    };
    const std::vector<Case> cases{
        {CloudProviderType::oneDrive, "onedrive", CloudFailure::oneDriveNotConfigured},
        {CloudProviderType::pCloud, "pcloud", CloudFailure::pCloudNotConfigured},
    };
    for (const Case& each : cases) {
        const CloudResult<CloudAccount> added =
            QCoro::waitFor(store.addAccount("stored", nlohmann::ordered_json::object(), each.type));
        ASSERT_TRUE(added) << added.message();
        const std::shared_ptr<CloudDriveProvider> provider =
            QCoro::waitFor(drives.providerForAccount(added.value().id));
        ASSERT_NE(provider, nullptr) << each.providerId;
        EXPECT_EQ(provider->id(), each.providerId);
        EXPECT_FALSE(QCoro::waitFor(provider->signInSilently()).value());
        const CloudResult<bool> signIn = QCoro::waitFor(provider->signIn());
        ASSERT_FALSE(signIn);
        EXPECT_EQ(signIn.error().kind, each.signInFailure);
    }
    // Warming up restores nothing and fails nothing.
    QCoro::waitFor(drives.warmUp());
    EXPECT_EQ(store.accounts().size(), cases.size());

    const CloudResult<CloudAccount> oneDrive = QCoro::waitFor(drives.addOAuthAccount(CloudProviderType::oneDrive));
    ASSERT_FALSE(oneDrive);
    EXPECT_EQ(oneDrive.error().kind, CloudFailure::oneDriveClosed);
    const CloudResult<CloudAccount> google = QCoro::waitFor(drives.addOAuthAccount(CloudProviderType::googleDrive));
    ASSERT_FALSE(google);
    EXPECT_EQ(store.accounts().size(), cases.size());
}

} // namespace
} // namespace vantrel
