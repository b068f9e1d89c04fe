#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/cloud_playback.h"
#include "app/cloud_thumbnail_cache.h"
#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_result.h"
#include "cloud/secret_store.h"
#include "platform/google_sign_in_client.h"
#include "platform/web_authentication.h"
#include "utils/task_lifetime.h"

class QNetworkAccessManager;

namespace vantrel {

struct AppStateServices;
class CloudAccountStore;
class CloudDriveService;
class CloudFolderCache;
class CloudTransferQueueService;
class MediaPlaybackService;

// What the cloud drives are built from; null members get the system's own (the keyring, the system
// browser with the running instance's callback receiver, the built-in client settings, the host's
// Google sign-in client).
struct CloudDrivesDependencies {
    std::unique_ptr<SecretStore> secrets = {};
    std::unique_ptr<WebAuthenticator> webAuthenticator = {};
    std::unique_ptr<GoogleSignInClient> googleSignIn = {};
    CloudOAuthConfig oauth = {};
    // How long a drive request may go without a byte before it fails as the server not answering;
    // nothing for the usual limit (tests shorten it).
    std::optional<std::chrono::milliseconds> requestSilenceLimit = {};
};

// The built-in client settings with the Dropbox app key from VANTREL_DROPBOX_APP_KEY (none is built
// in) and the Google Drive picker's client id from VANTREL_GOOGLE_PICKER_CLIENT_ID (none either); with
// VANTREL_DROPBOX_URL set, every Dropbox call (the sign-in page, the API and the file contents) goes to
// that address instead, where a stand-in of the service answers (the end-to-end runs).
CloudOAuthConfig cloudOAuthConfigFromEnvironment();

// The cloud drives of the running application: the account store over the keyring, the folder
// cache, the drive service with every provider, and the transfer queue, whose finished downloads go
// into the media library through `importDownload`. AppState owns it; the cloud screens reach the
// services through it.
class CloudDrives {
public:
    // Copies a finished download into the media library.
    using ImportDownload =
        std::function<QCoro::Task<CloudResult<>>(std::string localPath, std::string displayName, std::int64_t bytes)>;

    struct Folders {
        std::string appSupport;            // accounts, recent folders, listings cache, queue
        std::optional<std::string> documents; // the downloads folder lies under it
        std::string temporary;             // the private temporary folder: pick and play caches
    };

    // `playback` null: nothing can be played from a drive.
    CloudDrives(AppStateServices& services, Folders folders, CloudDrivesDependencies dependencies,
                ImportDownload importDownload, MediaPlaybackService* playback);
    ~CloudDrives();
    CloudDrives(const CloudDrives&) = delete;
    CloudDrives& operator=(const CloudDrives&) = delete;

    CloudDriveService& drives() const { return *m_drives; }
    CloudTransferQueueService& queue() const { return *m_queue; }
    CloudPlayback& playback() const { return *m_playback; }
    CloudThumbnailCache& thumbnails() { return m_thumbnails; }
    // The client settings the providers were built with: the add-account page says what is missing
    // before a sign-in that could only fail.
    const CloudOAuthConfig& oauthConfig() const { return m_oauthConfig; }

    // Ends a browser sign-in that waits for its callback or exchanges its code after it (the user gave
    // up): the account being added fails as cancelled and is not stored.
    void cancelSignIn();

    // Loads the accounts and restores their sessions, and loads the queue; neither is awaited.
    void warmUp();

    // Where queued downloads are saved: documents/Vantrel/CloudDownloads (created).
    std::string downloadDirectory() const;
    // Where files picked for a caller are downloaded (created).
    std::string pickDirectory() const;
    // Where files are fetched to be played or opened (created).
    std::string playCacheDirectory() const;

private:
    Folders m_folders;
    CloudOAuthConfig m_oauthConfig;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<WebAuthenticator> m_webAuthenticator;
    std::unique_ptr<CloudOAuthHelper> m_oauth;
    std::unique_ptr<GoogleSignInClient> m_googleSignIn;
    std::unique_ptr<CloudAccountStore> m_store;
    std::unique_ptr<CloudFolderCache> m_cache;
    std::unique_ptr<CloudDriveService> m_drives;
    std::unique_ptr<CloudTransferQueueService> m_queue;
    std::unique_ptr<CloudPlayback> m_playback;
    CloudThumbnailCache m_thumbnails;
    TaskLifetime m_tasks;
};

} // namespace vantrel
