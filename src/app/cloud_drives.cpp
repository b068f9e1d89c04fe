#include "app/cloud_drives.h"

#include <QDir>
#include <QLoggingCategory>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_network_access.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/google_drive_provider.h"
#include "cloud/secret_store.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_providers.h"
#include "platform/external_link_service.h"
#include "platform/host_call_error.h"
#include "platform/web_authentication.h"
#include "storage/app_state_services.h"

Q_LOGGING_CATEGORY(lcCloudDrivesApp, "vantrel.app.cloud")

namespace vantrel {
namespace {

// The authorisation page opens in the system browser through the host's link channel.
std::unique_ptr<WebAuthenticator> systemWebAuthenticator(engine::BinaryMessenger& messenger) {
    auto openPage = [&messenger](QUrl page) -> QCoro::Task<bool> {
        const ExternalLinkService links(messenger);
        try {
            co_return co_await links.open(std::move(page));
        } catch (const HostCallError& error) {
            qCWarning(lcCloudDrivesApp, "the sign-in page could not be opened: %s", error.what());
            co_return false;
        }
    };
    return std::make_unique<LocalWebAuthenticator>(std::move(openPage));
}

std::string madeFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        qCWarning(lcCloudDrivesApp, "folder not created: %s", qPrintable(path));
    }
    return path.toStdString();
}

} // namespace

CloudOAuthConfig cloudOAuthConfigFromEnvironment() {
    CloudOAuthConfig config;
    config.dropboxAppKey = qEnvironmentVariable("VANTREL_DROPBOX_APP_KEY").trimmed().toStdString();
    const QString dropbox = qEnvironmentVariable("VANTREL_DROPBOX_URL");
    if (!dropbox.isEmpty()) {
        qCWarning(lcCloudDrivesApp, "Dropbox calls go to %s (VANTREL_DROPBOX_URL)", qPrintable(dropbox));
        config.dropboxWebSite = config.dropboxApiHost = config.dropboxContentHost = dropbox.toStdString();
    }
    config.google.pickerClientId = qEnvironmentVariable("VANTREL_GOOGLE_PICKER_CLIENT_ID").toStdString();
    return config;
}

CloudDrives::CloudDrives(AppStateServices& services, Folders folders, CloudDrivesDependencies dependencies,
                         ImportDownload importDownload, MediaPlaybackService* playback)
    : m_folders(std::move(folders)), m_oauthConfig(std::move(dependencies.oauth)),
      m_secrets(dependencies.secrets ? std::move(dependencies.secrets) : std::make_unique<KeychainSecretStore>()),
      m_network(std::make_unique<CloudNetworkAccessManager>(
          dependencies.requestSilenceLimit.value_or(HttpConnection::kSilenceLimit))),
      m_webAuthenticator(dependencies.webAuthenticator ? std::move(dependencies.webAuthenticator)
                                                       : systemWebAuthenticator(services.messenger)) {
    m_oauth = std::make_unique<CloudOAuthHelper>(*m_webAuthenticator, *m_network);
    m_googleSignIn = dependencies.googleSignIn ? std::move(dependencies.googleSignIn)
                                               : std::make_unique<UnavailableGoogleSignInClient>();
    m_store = std::make_unique<CloudAccountStore>(m_folders.appSupport, *m_secrets, services.clock);
    m_cache = std::make_unique<CloudFolderCache>(m_folders.appSupport, services.clock);
    auto googleDrive =
        std::make_shared<GoogleDriveProvider>(*m_googleSignIn, *m_oauth, *m_network, m_oauthConfig.google);
    m_drives = std::make_unique<CloudDriveService>(
        *m_store, *m_cache, services.clock, *m_network,
        tokenProviderFactory(TokenProviderContext{*m_store, *m_oauth, *m_network, services.clock,
                                                  m_oauthConfig}),
        std::move(googleDrive));
    m_queue = std::make_unique<CloudTransferQueueService>(m_folders.appSupport, *m_drives, services.clock);
    // Followed at once, so a download that finishes before any cloud screen was opened reaches the
    // library too; the task completes once the import succeeded.
    if (importDownload) {
        QObject::connect(
            m_queue.get(), &CloudTransferQueueService::downloadFinished, m_queue.get(),
            [importDownload = std::move(importDownload)](CloudFinishedDownload& download) {
                const CloudTransferTask& task = download.task();
                if (task.importToLibrary && task.localPath) {
                    download.waitFor(importDownload(*task.localPath, task.displayName, download.bytes()));
                }
            },
            Qt::DirectConnection);
    }
    m_playback = std::make_unique<CloudPlayback>(*m_drives, playback, services.clock,
                                                 [this] { return playCacheDirectory(); });
}

CloudDrives::~CloudDrives() = default;

void CloudDrives::cancelSignIn() {
    m_oauth->cancelSignIn();
}

void CloudDrives::warmUp() {
    m_tasks.start(m_drives->warmUp());
    m_tasks.start(m_queue->ensureLoaded());
}

std::string CloudDrives::downloadDirectory() const {
    const QString documents =
        m_folders.documents ? QString::fromStdString(*m_folders.documents) : QString::fromStdString(m_folders.appSupport);
    return madeFolder(documents + QStringLiteral("/Vantrel/CloudDownloads"));
}

std::string CloudDrives::pickDirectory() const {
    return madeFolder(QString::fromStdString(m_folders.temporary) + QStringLiteral("/pellix_cloud_pick"));
}

std::string CloudDrives::playCacheDirectory() const {
    return madeFolder(QString::fromStdString(m_folders.temporary) + QStringLiteral("/pellix_cloud_play"));
}

} // namespace vantrel
