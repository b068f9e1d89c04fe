/*
 * Chooses the provider class by account type and has it load its stored credentials, so the caller
 * gets a provider that has already tried to restore its session.
 */
#include "cloud/token_providers.h"

#include "cloud/dropbox_provider.h"
#include "cloud/onedrive_provider.h"
#include "cloud/pcloud_provider.h"

namespace vantrel {

CloudDriveService::ProviderFactory tokenProviderFactory(TokenProviderContext context) {
    // The context is captured by copy, so the factory can outlive the argument it was made from,
    // but the objects the context refers to must still exist when it is called.
    return [context](const CloudAccount& account) -> QCoro::Task<std::unique_ptr<CloudDriveProvider>> {
        switch (account.type) {
        case CloudProviderType::dropbox:
            co_return co_await DropboxProvider::fromAccount(context, account);
        case CloudProviderType::oneDrive:
            co_return co_await OneDriveProvider::fromAccount(context, account);
        case CloudProviderType::pCloud:
            co_return co_await PCloudProvider::fromAccount(context, account);
        // These types get a null pointer, which callers must expect.
        case CloudProviderType::googleDrive:
        case CloudProviderType::webdav:
            break;
        }
        co_return std::unique_ptr<CloudDriveProvider>();
    };
}

} // namespace vantrel
