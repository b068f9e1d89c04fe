#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"
#include "utils/owned_task.h"

class QNetworkAccessManager;

namespace vantrel {

class Clock;
class CloudAccountStore;
class CloudFolderCache;
class GoogleDriveProvider;
class WebDavProvider;

struct CloudFolderListing {
    bool fromCache = false; // the drive could not be listed; these are the folder's last known items
    std::vector<CloudDriveItem> items;
};

// The one entry point of the screens and the transfer queue into the drives: the accounts, one
// provider per account, cached listings with the offline fallback, and the recent folders. Emits
// `changed` after every change the screens show.
class CloudDriveService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudDriveService)

public:
    // Makes the provider of an account of a kind other than WebDAV (nothing: that kind is not served).
    using ProviderFactory =
        std::function<QCoro::Task<std::unique_ptr<CloudDriveProvider>>(const CloudAccount& account)>;

    // `googleDrive` is the one provider of every Google Drive account and of the id "google_default"
    // (none: those accounts have no provider).
    CloudDriveService(CloudAccountStore& store, CloudFolderCache& cache, Clock& clock,
                      QNetworkAccessManager& network, ProviderFactory otherProviders = {},
                      std::shared_ptr<GoogleDriveProvider> googleDrive = {}, QObject* parent = nullptr);
    ~CloudDriveService() override;

    OwnedTask<> ensureLoaded();
    // Loads the accounts and restores the Google Drive session and every account's session silently;
    // errors are ignored.
    OwnedTask<> warmUp();
    const std::vector<CloudAccount>& accounts() const;
    const std::vector<CloudRecentPath>& recentPaths() const;
    // The shared Google Drive provider (none when the service has none).
    const std::shared_ptr<GoogleDriveProvider>& googleDrive() const { return m_googleDrive; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // The account's provider, shared: whoever holds it across awaits keeps it alive, also when the
    // account is deleted meanwhile (its work then ends on its own, signed out). Fails as
    // accountMissing when no account has the id or its stored settings hold nothing usable, and with
    // the keyring's failure when they could not be read (the account is not gone then).
    OwnedTask<CloudResult<std::shared_ptr<CloudDriveProvider>>> openProvider(std::string accountId);
    // openProvider without the reason: none whenever it fails.
    OwnedTask<std::shared_ptr<CloudDriveProvider>> providerForAccount(std::string accountId);
    OwnedTask<CloudResult<CloudFolderListing>> listFolderCached(std::string accountId,
                                                                std::optional<std::string> folderId,
                                                                bool forceRefresh = false);
    OwnedTask<> recordRecent(std::string accountId, std::string folderId, std::string folderName,
                             std::optional<std::string> pathLabel);
    // Tests the connection (a listing of the root) before anything is stored. The asker's stop (the
    // user left) ends the test at once and leaves nothing stored, also when it comes while the account
    // is being stored.
    OwnedTask<CloudResult<CloudAccount>> addWebDavAccount(WebDavAccountConfig config, CloudProgress asker = {});
    OwnedTask<CloudResult<CloudAccount>> addOAuthAccount(CloudProviderType type);
    // Signs the Google Drive provider in and stores (or updates) the one Google Drive account with the
    // signed-in e-mail; none when the sign-in gave no session.
    OwnedTask<CloudResult<std::optional<CloudAccount>>> connectGoogleDrive();
    // Signs a Dropbox account in again; false when the account is not a Dropbox one or the user gave
    // no authorisation.
    OwnedTask<CloudResult<bool>> reauthorizeDropbox(std::string accountId);
    OwnedTask<CloudResult<>> deleteAccount(std::string accountId);

    // "root", ".", "/", "根目录", empty and nothing all name the root (nothing).
    static std::optional<std::string> normalizeListFolderId(const std::optional<std::string>& folderId);

Q_SIGNALS:
    void changed();

private:
    // None when the account's kind is not served or its settings hold nothing usable.
    OwnedTask<CloudResult<std::shared_ptr<CloudDriveProvider>>> createProvider(CloudAccount account);
    static QCoro::Task<CloudResult<std::vector<CloudDriveItem>>>
    listWithFreshToken(std::shared_ptr<CloudDriveProvider> provider, std::optional<std::string> folder);

    CloudAccountStore& m_store;
    CloudFolderCache& m_cache;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    ProviderFactory m_otherProviders;
    std::shared_ptr<GoogleDriveProvider> m_googleDrive;
    std::map<std::string, std::shared_ptr<CloudDriveProvider>> m_providers;
    // Last, so it ends first: every coroutine of the service stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
