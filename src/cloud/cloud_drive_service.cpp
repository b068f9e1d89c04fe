#include "cloud/cloud_drive_service.h"

#include <QLoggingCategory>
#include <QString>

#include <nlohmann/json.hpp>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/google_drive_provider.h"
#include "cloud/webdav_provider.h"
#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcCloudDrives, "vantrel.cloud.drives")

namespace vantrel {

CloudDriveService::CloudDriveService(CloudAccountStore& store, CloudFolderCache& cache, Clock& clock,
                                     QNetworkAccessManager& network, ProviderFactory otherProviders,
                                     std::shared_ptr<GoogleDriveProvider> googleDrive, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_cache(cache),
      m_clock(clock),
      m_network(network),
      m_otherProviders(std::move(otherProviders)),
      m_googleDrive(std::move(googleDrive)) {}

CloudDriveService::~CloudDriveService() = default;

OwnedTask<> CloudDriveService::ensureLoaded() {
    co_await m_store.ensureLoaded();
    Q_EMIT changed();
}

OwnedTask<> CloudDriveService::warmUp() {
    co_await ensureLoaded();
    // Tried although no screen shows Google Drive accounts: the sign-in client restores its own.
    if (const std::shared_ptr<GoogleDriveProvider> google = m_googleDrive) {
        CloudResult<bool> restored = co_await google->signInSilently();
        if (!restored || !restored.value()) {
            qCInfo(lcCloudDrives, "no Google Drive session restored");
        }
    }
    const std::vector<CloudAccount> accounts = m_store.accounts();
    for (const CloudAccount& account : accounts) {
        if (const std::shared_ptr<CloudDriveProvider> provider = co_await providerForAccount(account.id)) {
            CloudResult<bool> restored = co_await provider->signInSilently();
            if (!restored) {
                qCInfo(lcCloudDrives, "silent sign-in of an account failed: %s", restored.message().c_str());
            }
        }
    }
    Q_EMIT changed();
}

const std::vector<CloudAccount>& CloudDriveService::accounts() const {
    return m_store.accounts();
}

const std::vector<CloudRecentPath>& CloudDriveService::recentPaths() const {
    return m_store.recentPaths();
}

OwnedTask<CloudResult<std::shared_ptr<CloudDriveProvider>>> CloudDriveService::createProvider(CloudAccount account) {
    using Made = std::shared_ptr<CloudDriveProvider>;
    if (account.type == CloudProviderType::googleDrive) {
        // A copy: a returned member would be moved out of the service.
        co_return Made(m_googleDrive);
    }
    if (account.type == CloudProviderType::webdav) {
        CloudResult<std::optional<WebDavAccountConfig>> config = co_await m_store.readWebDavConfig(account.id);
        if (!config) {
            qCWarning(lcCloudDrives, "settings of a WebDAV account unreadable: %s", config.message().c_str());
            // A keyring that cannot be read now is no reason to think the account gone.
            if (config.error().kind == CloudFailure::keyringUnreadable) {
                co_return config.error();
            }
            co_return Made();
        }
        if (!config.value()) {
            co_return Made();
        }
        co_return Made(std::make_shared<WebDavProvider>(std::move(*config.value()), &m_network));
    }
    if (!m_otherProviders) {
        co_return Made();
    }
    co_return Made(co_await m_otherProviders(account));
}

OwnedTask<std::shared_ptr<CloudDriveProvider>> CloudDriveService::providerForAccount(std::string accountId) {
    CloudResult<std::shared_ptr<CloudDriveProvider>> provider = co_await openProvider(std::move(accountId));
    co_return provider ? provider.take() : std::shared_ptr<CloudDriveProvider>();
}

OwnedTask<CloudResult<std::shared_ptr<CloudDriveProvider>>> CloudDriveService::openProvider(std::string accountId) {
    using Made = std::shared_ptr<CloudDriveProvider>;
    if (const auto cached = m_providers.find(accountId); cached != m_providers.end()) {
        // A copy: returning the map's own share would move it out of the map.
        co_return Made(cached->second);
    }
    co_await m_store.ensureLoaded();
    const std::optional<CloudAccount> account = m_store.findById(accountId);
    if (!account) {
        // The Google Drive provider's own account id: the shared provider, not cached under it.
        if (accountId == GoogleDriveProvider::kAccountId && m_googleDrive) {
            co_return Made(m_googleDrive);
        }
        co_return cloudError(CloudFailure::accountMissing, "no account " + accountId);
    }
    CloudResult<Made> made = co_await createProvider(*account);
    if (!made) {
        co_return made.error();
    }
    if (!made.value()) {
        co_return cloudError(CloudFailure::accountMissing, "no usable settings for account " + accountId);
    }
    // Removed while its provider was made (its secrets read): no provider stays cached under its id.
    if (m_store.isRemoved(accountId) || !m_store.findById(accountId)) {
        co_return cloudError(CloudFailure::accountMissing, "no account " + accountId);
    }
    // Two overlapping first look-ups may both make one; the first stored stays.
    auto [entry, inserted] = m_providers.try_emplace(accountId, made.take());
    co_return Made(entry->second);
}

std::optional<std::string> CloudDriveService::normalizeListFolderId(const std::optional<std::string>& folderId) {
    if (!folderId) {
        return std::nullopt;
    }
    const QString trimmed = QString::fromStdString(*folderId).trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("root") || trimmed == QStringLiteral(".") ||
        trimmed == QStringLiteral("/") || trimmed == QStringLiteral("根目录")) {
        return std::nullopt;
    }
    return trimmed.toStdString();
}

QCoro::Task<CloudResult<std::vector<CloudDriveItem>>> CloudDriveService::listWithFreshToken(
    std::shared_ptr<CloudDriveProvider> provider, std::optional<std::string> folder) {
    CloudResult<> refreshed = co_await provider->refreshTokenIfNeeded();
    if (!refreshed) {
        co_return refreshed.error();
    }
    co_return co_await provider->listFolder(std::move(folder));
}

OwnedTask<CloudResult<CloudFolderListing>> CloudDriveService::listFolderCached(
    std::string accountId, std::optional<std::string> folderId, [[maybe_unused]] bool forceRefresh) {
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened = co_await openProvider(accountId);
    if (!opened) {
        co_return opened.error();
    }
    const std::shared_ptr<CloudDriveProvider> provider = opened.take();
    const std::optional<std::string> folder = normalizeListFolderId(folderId);
    CloudResult<std::vector<CloudDriveItem>> listing = co_await listWithFreshToken(provider, folder);
    if (listing) {
        co_await m_cache.put(accountId, folder, listing.value());
        CloudResult<> touched = co_await m_store.touchAccount(accountId);
        if (!touched) {
            qCWarning(lcCloudDrives, "account not touched: %s", touched.message().c_str());
        }
        co_return CloudFolderListing{false, listing.take()};
    }
    std::optional<std::vector<CloudDriveItem>> cached = co_await m_cache.get(accountId, folder);
    if (cached) {
        qCInfo(lcCloudDrives, "listing failed, the cached one is shown: %s", listing.message().c_str());
        co_return CloudFolderListing{true, std::move(*cached)};
    }
    co_return listing.error();
}

OwnedTask<> CloudDriveService::recordRecent(std::string accountId, std::string folderId, std::string folderName,
                                            std::optional<std::string> pathLabel) {
    CloudRecentPath recent{std::move(accountId), std::move(folderId), std::move(folderName), m_clock.now(),
                           std::move(pathLabel)};
    CloudResult<> recorded = co_await m_store.recordRecentPath(std::move(recent));
    if (!recorded) {
        qCWarning(lcCloudDrives, "recent folder not stored: %s", recorded.message().c_str());
    }
    Q_EMIT changed();
}

OwnedTask<CloudResult<CloudAccount>> CloudDriveService::addWebDavAccount(WebDavAccountConfig config,
                                                                       CloudProgress asker) {
    auto tested = std::make_unique<WebDavProvider>(config, &m_network);
    CloudResult<> connection = co_await tested->testConnection(asker);
    if (std::optional<CloudError> left = asker.stopped()) {
        qCInfo(lcCloudDrives, "a WebDAV account was not added: %s", left->message.c_str());
        co_return *left;
    }
    if (!connection) {
        co_return connection.error();
    }
    CloudResult<CloudAccount> added = co_await m_store.addAccount(
        "WebDAV", config.toSecretJson(), CloudProviderType::webdav, config.username, config.label, config.rootPath);
    if (!added) {
        // The connection worked: what failed is the saving.
        co_return added.error().kind == CloudFailure::other
                      ? cloudError(CloudFailure::accountNotSaved, added.message())
                      : added.error();
    }
    if (std::optional<CloudError> left = asker.stopped()) {
        // Left while it was being stored: the account the user walked away from is not kept. One that
        // cannot be taken back stays, listed like any other.
        CloudResult<> removed = co_await m_store.deleteAccount(added.value().id);
        if (removed) {
            qCInfo(lcCloudDrives, "a WebDAV account was taken back: %s", left->message.c_str());
            co_return *left;
        }
        qCWarning(lcCloudDrives, "a WebDAV account stored after the user left stays: %s", removed.message().c_str());
    }
    m_providers[added.value().id] = std::move(tested);
    Q_EMIT changed();
    co_return added;
}

OwnedTask<CloudResult<CloudAccount>> CloudDriveService::addOAuthAccount(CloudProviderType type) {
    if (type == CloudProviderType::webdav || type == CloudProviderType::googleDrive) {
        co_return cloudError("Use dedicated add methods for " + cloudProviderTypeText(type));
    }
    if (type == CloudProviderType::oneDrive) {
        co_return cloudError(CloudFailure::oneDriveClosed, "OneDrive accounts are not offered");
    }
    co_await m_store.ensureLoaded();
    // The account is stored only once the sign-in succeeded: a sign-in that is cancelled, times out or
    // is left by quitting leaves nothing behind. The provider stores the tokens under the new id as
    // it receives them, so every failure removes that secret again.
    CloudAccount account = m_store.newAccount(std::string(cloudProviderLabel(type)), type);
    // No list holds the account, so its secret is all there is to remove. One the keyring keeps is what
    // the user is told, so they know to clear it there.
    const auto undo = [this, id = account.id](CloudError error) -> QCoro::Task<CloudResult<CloudAccount>> {
        m_providers.erase(id);
        CloudResult<> removed = co_await m_store.deleteAccount(id);
        if (!removed && removed.error().kind == CloudFailure::keyringUnclearable) {
            qCWarning(lcCloudDrives, "the secret of a failed account was not removed: %s", removed.message().c_str());
            co_return cloudError(CloudFailure::keyringUnclearable,
                                 error.message + "; its secret was not removed: " + removed.message());
        }
        if (!removed) {
            qCWarning(lcCloudDrives, "the lists were not written after a failed account: %s",
                      removed.message().c_str());
        }
        co_return error;
    };
    CloudResult<std::shared_ptr<CloudDriveProvider>> made = co_await createProvider(account);
    if (!made || !made.value()) {
        co_return cloudError(CloudFailure::providerNotCreated, "no drive could be made for the new account");
    }
    const std::shared_ptr<CloudDriveProvider> provider = made.take();
    CloudResult<bool> signedIn = co_await provider->signIn();
    if (!signedIn) {
        co_return co_await undo(signedIn.error());
    }
    if (!signedIn.value()) {
        co_return co_await undo(cloudError(CloudFailure::signInDeclined, "the sign-in was not granted"));
    }
    if (const std::optional<std::string> email = provider->signedInEmail()) {
        account.username = email;
    }
    CloudResult<> stored = co_await m_store.insertAccount(account);
    if (!stored) {
        co_return co_await undo(stored.error());
    }
    m_providers[account.id] = std::move(provider);
    Q_EMIT changed();
    co_return account;
}

OwnedTask<CloudResult<std::optional<CloudAccount>>> CloudDriveService::connectGoogleDrive() {
    const std::shared_ptr<GoogleDriveProvider> google = m_googleDrive;
    if (!google) {
        co_return std::optional<CloudAccount>();
    }
    CloudResult<bool> signedIn = co_await google->signIn();
    if (!signedIn) {
        co_return signedIn.error();
    }
    if (!signedIn.value()) {
        co_return std::optional<CloudAccount>();
    }
    co_await m_store.ensureLoaded();
    const std::optional<std::string> email = google->signedInEmail();
    const std::vector<CloudAccount> existing = m_store.accountsOfType(CloudProviderType::googleDrive);
    if (!existing.empty()) {
        m_providers[existing.front().id] = google;
        // The user name stays as it was when the sign-in names no e-mail.
        CloudAccount updated = existing.front().copyWith(std::nullopt, email);
        CloudResult<> stored = co_await m_store.updateAccount(updated);
        if (!stored) {
            co_return stored.error();
        }
        Q_EMIT changed();
        co_return std::optional<CloudAccount>(m_store.findById(updated.id).value_or(updated));
    }
    nlohmann::ordered_json secret = nlohmann::ordered_json::object();
    secret["email"] = nullptr;
    if (email) {
        secret["email"] = *email;
    }
    secret["managedBy"] = "google_sign_in";
    CloudResult<CloudAccount> added =
        co_await m_store.addAccount("Google Drive", secret, CloudProviderType::googleDrive, email);
    if (!added) {
        co_return added.error();
    }
    m_providers[added.value().id] = google;
    Q_EMIT changed();
    co_return std::optional<CloudAccount>(added.take());
}

OwnedTask<CloudResult<bool>> CloudDriveService::reauthorizeDropbox(std::string accountId) {
    const std::shared_ptr<CloudDriveProvider> provider = co_await providerForAccount(accountId);
    const std::optional<CloudAccount> account = m_store.findById(accountId);
    if (!provider || !account || account->type != CloudProviderType::dropbox) {
        co_return false;
    }
    CloudResult<bool> signedIn = co_await provider->signIn();
    if (!signedIn || !signedIn.value()) {
        co_return signedIn;
    }
    // Removed while the user signed in: the store kept none of the new tokens, so nothing was
    // re-authorised.
    const std::optional<CloudAccount> kept = m_store.findById(accountId);
    if (!kept || m_store.isRemoved(accountId)) {
        qCInfo(lcCloudDrives, "account %s was removed during its sign-in", accountId.c_str());
        co_return cloudError(CloudFailure::accountMissing, "account " + accountId + " was removed during its sign-in");
    }
    if (const std::optional<std::string> email = provider->signedInEmail()) {
        CloudResult<> updated = co_await m_store.updateAccount(kept->copyWith(std::nullopt, email));
        if (!updated) {
            qCWarning(lcCloudDrives, "the account's new e-mail was not stored: %s", updated.message().c_str());
        }
    }
    Q_EMIT changed();
    co_return true;
}

OwnedTask<CloudResult<>> CloudDriveService::deleteAccount(std::string accountId) {
    // Work that uses the provider holds it too: it goes when the last of them lets go.
    const std::optional<CloudAccount> account = m_store.findById(accountId);
    std::shared_ptr<CloudDriveProvider> provider;
    if (auto cached = m_providers.find(accountId); cached != m_providers.end()) {
        provider = std::move(cached->second);
        m_providers.erase(cached);
    } else if (account) {
        // A provider that cannot be made now (a locked keyring) has nothing to sign out of.
        CloudResult<std::shared_ptr<CloudDriveProvider>> made = co_await createProvider(*account);
        if (made) {
            provider = made.take();
        }
    }
    if (provider) {
        co_await provider->signOut();
    }
    if (account && account->type == CloudProviderType::googleDrive && m_googleDrive) {
        co_await m_googleDrive->signOut();
    }
    CloudResult<> removed = co_await m_store.deleteAccount(accountId);
    if (!m_store.findById(accountId)) {
        // Gone from the store (also when its file could not be written after): a look-up that made a
        // provider while the account was signed out may have cached it again.
        m_providers.erase(accountId);
    }
    Q_EMIT changed();
    co_return removed;
}

} // namespace vantrel
