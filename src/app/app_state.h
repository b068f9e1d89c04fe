#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "app/cloud_drives.h"
#include "app/facades/app_facades.h"
#include "app/facades/cold_start_ad.h"
#include "link/orvane_connection_service.h"
#include "discovery/tessary_discovery_service.h"
#include "state/connection_manager.h"
#include "storage/app_state_services.h"
#include "storage/disk_reserve.h"
#include "storage/state_changes.h"
#include "state/identity_profile.h"
#include "media/media_library_service.h"
#include "models/action_results.h"
#include "models/transfer_records.h"
#include "media/media_player.h"
#include "media/playback_port.h"
#include "platform/ad_provider.h"
#include "platform/ad_services.h"
#include "state/settings_controller.h"
#include "transfer/file_send_policy.h"
#include "transfer/incoming_bounds.h"
#include "localization/text_lookup.h"
#include "web/web_transfer_port.h"
#include "utils/broadcast_stream.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AppFolders;
class AppOpenAdService;
class AppStateTestAccess;
class ConnectionManager;
class ConversationIdentityMerger;
class Conversations;
class IncomingFiles;
class LibraryPreviews;
class LocalFileResolver;
class MediaFileAccess;
class MediaLibraryOperations;
class MediaPlaybackService;
class MediaSessionService;
class MediaPreviews;
class MessageFileActions;
class MessageZipExport;
class MessageStore;
class PeerDirectory;
class PlayerSessions;
class ReceiveLocations;
class ReceivedFolders;
class StorageMeter;
class StorageStatistics;
struct StorageSnapshot;
class TimerHandle;
enum class ReceiveSaveCategory;
class TransferActivity;
class TransferEngine;
class WebTransferGlue;

// Everything AppState is built from. The references must outlive the AppState; null or empty members
// get the application's defaults.
struct AppStateDependencies {
    // Out of line: built inline with the members' default values, GCC 12 at -O3 took the device name
    // for uninitialised on the clean-up path of a throw (a false report, but in every test that builds one).
    AppStateDependencies(Clock& clock, PlatformFolders& folders, engine::BinaryMessenger& messenger,
                         TransferDebugLog& transferLog, DeviceInfoService& deviceInfo,
                         const NetworkInterfaceLister& interfaces);

    Clock& clock;
    PlatformFolders& folders;
    engine::BinaryMessenger& messenger;
    TransferDebugLog& transferLog;
    DeviceInfoService& deviceInfo;
    const NetworkInterfaceLister& interfaces;

    // Tests bind the link to 127.0.0.1 on port 0 and switch discovery's sources off.
    OrvaneConnectionConfig connection = {};
    // Tests that need no sockets give an in-process link here (it must outlive the AppState); null:
    // the TCP connection service.
    PeerLink* link = nullptr;
    DiscoveryConfig discovery = {};
    std::unique_ptr<DatagramTransport> discoveryDatagrams = {};
    std::unique_ptr<ProbeConnector> discoveryProbes = {};
    DiscoveryMdnsFactory discoveryMdns = {};
    ConnectionTimings connectionTimings = {};
    IncomingBounds incomingBounds = {};

    IdentityProfileOptions identity = {};
    SettingsController::PlatformBrightness platformBrightness = {};
    // The localisation catalogue; null: the English texts.
    LocalizedTextSource localizedTexts = {};

    // Services of other subsystems; null: inert stand-ins (the browser transfer: its real service).
    MediaLibraryFactory mediaLibrary = {};
    // The platform's audio and video players; null: none here, every start fails with a reason.
    MediaPlayerFactory mediaPlayers = {};
    // Null: the playback service over `mediaPlayers`.
    std::unique_ptr<PlaybackPort> playback = {};
    std::unique_ptr<WebTransferPort> webTransfer = {};
    // The platform's mobile-ads SDK; null: none (the ad services stay unsupported).
    std::unique_ptr<AdProvider> adProvider = {};
    AdSettings ads = {};
    // The cloud drives' keyring, sign-in page and client settings; empty: the system's own.
    CloudDrivesDependencies cloud = {};
};

// The one central state object of the main window. It owns the peer link and discovery services, the
// browser-transfer and playback services, the media library (from its first use) and the components
// that hold the live data; views see them through the facades and rebuild on `changed`.
//
// Construction builds everything in dependency order, restores the theme mode and schedules the
// start-up sequence for the next turn of the event loop (it stands in for "after the first frame"):
// migrate legacy folders, write the identity, load settings and profile, then the media library and
// the message store, refresh the storage figures 1.2 s later and finally start discovery. dispose()
// stops everything in a fixed order; every asynchronous step re-checks it after each wait.
class AppState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppState)

public:
    static constexpr std::chrono::milliseconds kStorageRefreshDelay{1200};
    // The views hear at most once per frame: a transfer announces thousands of changes a second.
    static constexpr std::chrono::milliseconds kNotificationFrame{16};

    explicit AppState(AppStateDependencies dependencies, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~AppState() override;

    // Marks the state changed: `changed`, the one notification of the views, follows at the end of
    // the frame, once for every change announced within it (by the components or by this call).
    // Nothing follows once disposed.
    void notifyListeners();

    // The shutdown: timers, open incoming files, subscriptions, then the browser-transfer, playback,
    // discovery and connection services, in this order. The media library is not disposed. Nothing
    // notifies afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The window's lifecycle: the player hears every change first; resuming syncs keep-screen-on,
    // pausing or going inactive without an active file transfer turns it off.
    void didChangeAppLifecycleState(AppLifecycleState state);

    // What the views see: one facade per feature.
    const AppFacades& facades() const { return *m_facades; }
    // The start-up ad the splash screen waits for.
    ColdStartAd coldStartAd();
    // The components behind the facades, for the tests, benchmarks and the end-to-end driver that set
    // them up and look into them (app/app_state_test_access.h). The application goes through the facades.
    AppStateTestAccess testAccess();
    // What bounds the state's own coroutines: none runs on after the state is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    void changed();

private:
    // They forward the views' reads and commands to the components and to the commands below.
    friend class AppStateTestAccess;
    friend class BrowserTransferFacade;
    friend class CloudFacade;
    friend class ConversationsFacade;
    friend class MediaFacade;
    friend class SettingsFacade;

    // What the views show and offer for a message.
    // How far its transfer has come, 0 to 1; nothing without a size or before any byte moved.
    static std::optional<double> progressOf(const TransferMessage& message);
    static bool canPause(const TransferMessage& message);
    static bool canResume(const TransferMessage& message);
    static bool canCancel(const TransferMessage& message);
    // A kind that carries files, with per-file records, a file name or attachments to list.
    static bool canShowTransferDetails(const TransferMessage& message);
    // A finished folder, or a finished message of at least two files (MessageZipExport's rule).
    static bool canExportMessageAsZip(const TransferMessage& message);
    // A sent file within the recall window.
    bool canRecall(const TransferMessage& message) const;
    // Where a message's file is (or will be) saved, in words.
    std::string savedLocationLabelFor(const TransferMessage& message) const;
    // What a thumbnail or image view draws for a message (or one of its attachments), or none.
    QCoro::Task<std::optional<std::string>> previewPathFor(TransferMessage message,
                                                           std::optional<TransferAttachment> attachment);

    // A live transfer: pause and resume act on the message's transfer; false when it was not running
    // (pause) or not paused (resume), or the peer did not answer.
    QCoro::Task<bool> pause(TransferMessage message);
    QCoro::Task<bool> resume(TransferMessage message);
    QCoro::Task<bool> cancel(TransferMessage message);
    // The receiver's decision on an incoming item that waits for confirmation.
    QCoro::Task<bool> accept(TransferMessage message);
    QCoro::Task<> reject(TransferMessage message);
    // Opens or reveals a message's file (a received folder as its folder) through the host; false when
    // the host showed nothing.
    QCoro::Task<bool> openMessageFile(TransferMessage message);
    QCoro::Task<bool> revealMessageFile(TransferMessage message);
    // Stops the message's transfer, then removes the record; its files stay.
    OwnedTask<> deleteMessage(TransferMessage message);
    // Recalls a sent file within the recall window. The application's own copy of its file is set
    // aside first (kept, and nothing sent, when it cannot be), then the peer is told; only when that
    // was sent do the message and the copy go here.
    OwnedTask<RecallOutcome> recall(TransferMessage message);
    // Sends the file of a failed, cancelled or rejected message again in place of its record. False
    // when the message cannot be resent or its file is gone.
    OwnedTask<bool> resend(TransferMessage message);
    // The message's files as one ZIP archive in its receive folder, opened by the host; false when
    // nothing was written or the host did not open it (logged where it failed).
    QCoro::Task<std::optional<ExportedArchive>> exportMessageAsZip(TransferMessage message);

    AppStateServices& services() { return m_services; }
    const AppFolders& folders() const { return *m_folders; }
    SettingsController& settings() { return *m_settings; }
    IdentityProfile& identity() { return *m_identity; }
    MessageStore& messageStore() { return *m_messageStore; }
    Conversations& conversations() { return *m_conversations; }
    ConversationIdentityMerger& identityMerger() { return *m_identityMerger; }
    PeerDirectory& peers() { return *m_peers; }
    ConnectionManager& connections() { return *m_connections; }
    ReceiveLocations& receiveLocations() { return *m_receiveLocations; }
    StorageStatistics& storage() { return *m_storage; }
    MediaPreviews& mediaPreviews() { return *m_mediaPreviews; }
    TransferEngine& transfers() { return *m_transfers; }
    PeerLink& link() { return *m_link; }
    // The TCP side of the link; only when no other link was given.
    OrvaneConnectionService& connectionService() { return *m_connectionService; }
    OrvaneDiscoveryService& discoveryService() { return *m_discoveryService; }
    WebTransferPort& webTransfer() { return *m_webTransfer; }
    // The browser transfer's operations for the views; every finished upload becomes a message.
    WebTransferGlue& webTransferGlue() { return *m_webTransferGlue; }
    PlaybackPort& playback() { return *m_playback; }
    // The start-up ad the splash waits for.
    AppOpenAdService& appOpenAds() { return m_ads->appOpen(); }
    // Made on first use with the application-support folder; never disposed.
    MediaLibraryService& mediaLibrary();
    // The screens' door to the library (made on first use) and the message export.
    MediaLibraryOperations& mediaLibraryOperations();
    // Library files' thumbnails, a message's play queue and sharing (made on first use).
    MediaFileAccess& mediaFiles();
    // Library files' pictures and readable records (made on first use, with the library).
    LibraryPreviews& libraryPreviews();
    MessageZipExport& messageExport();
    // The cloud accounts, drives and transfer queue; finished downloads go into the media library.
    CloudDrives& cloud() { return *m_cloud; }
    // Text by key in the current language, for every text shown outside the views.
    const TextLookup& texts() const { return m_texts; }
    // The shared playback service the player screens and the mini player follow; null when a stand-in
    // was given for the playback.
    MediaPlaybackService* mediaPlayback();
    // The mini player's and the desktop player's sessions and their commands.
    PlayerSessions& playerSessions() { return *m_playerSessions; }

    // Asks the host to keep the display on while a file transfer runs (off otherwise). Errors, and a
    // host that does not serve the call, are ignored.
    QCoro::Task<> syncKeepScreenOn();
    // Whether a file or folder transfer is running (a message is being sent or received).
    bool hasActiveFileTransfer() const;

    // The peer's link state as the connection manager holds it (disconnected when unknown).
    PeerLinkState connectionStateFor(std::string_view peerId) const;
    // The common receive folder, in words.
    std::string receivedFilesLocationLabel() const;
    // The storage figures as last measured.
    const StorageSnapshot& storageSnapshot() const;

    // ---- Commands of the views: each calls the components in order and ends with one notification.
    // Sending, each true when the item was handed to the peer (or queued for it).
    QCoro::Task<bool> sendText(std::string contactId, std::string text);
    QCoro::Task<bool> sendClipboard(std::string contactId, std::string text);
    // Files the user picked (`kind` given) or dropped (kinds from their paths), grouped and ordered by
    // the engine's send policy; one report item per message sent.
    QCoro::Task<FileSendReport> sendFiles(std::string contactId, std::vector<SelectedTransferFile> files,
                                          std::optional<TransferKind> kind = std::nullopt);
    // The receive folder of a category (none: the common one): the user picks it, or it goes back to
    // the default; the choice is saved with the settings and the storage figures follow. Choosing is
    // false when nothing was chosen; a host error is thrown before anything changed.
    OwnedTask<bool> chooseReceiveLocation(std::optional<ReceiveSaveCategory> category);
    QCoro::Task<> resetReceiveLocation(std::optional<ReceiveSaveCategory> category);
    // A manual connect to the peer; true when connected.
    QCoro::Task<bool> connectToPeer(std::string peerId);
    // Deletes the previews and temporary files, then measures again.
    QCoro::Task<> clearCache();
    // Shows the common receive folder (created first).
    QCoro::Task<bool> openStorageLocation();
    // Forgets the conversation and the peer behind it (contact, trust, link state, stable device id,
    // disconnect timer); received files and the application's own outgoing copies go, a user's source
    // files stay. False, and nothing changed, when one of those files could not be deleted: the
    // conversation stays to try again from.
    QCoro::Task<bool> deleteConversation(std::string contactId);
    // Removes every message; conversations stay listed and no file is deleted.
    QCoro::Task<> clearHistory();
    // Runs before media content opens: may put a rewarded ad in front of it, never refuses it.
    QCoro::Task<> beforeMediaContent();

    // ---- The players
    // The library's current record of a file when its file can be read, else none.
    QCoro::Task<std::optional<MediaFileRef>> resolveReadableMediaFile(MediaFileRef file);
    // The play queue of a library file: its most recently changed playlist, else the favourites, else
    // the whole library newest first. For a drive's audio file played with its folder: the folder's
    // queue, as far as it is resolved now.
    std::vector<MediaFileRef> playableQueueAround(const MediaFileRef& file);
    // Opens the player for a library file with `queue` (empty: playableQueueAround of the file).
    void playMediaFile(MediaFileRef file, std::vector<MediaFileRef> queue = {});
    // Opens the player for a file outside the library: its kind comes from its name, its queue is the
    // file alone.
    void playLocalMediaPath(std::string localPath);

    OwnedTask<> loadInitialDataAndStartDiscovery();
    QCoro::Task<> setKeepScreenOn(bool enabled);
    void subscribeToServices();
    void onTransferStatusChanged(TransferStatus status);
    OwnedTask<CloudResult<>> importCloudDownload(std::string localPath, std::string displayName,
                                                   std::int64_t bytes);
    // Pauses a receiving transfer first, then cancels what can be cancelled.
    OwnedTask<> stopTransferBeforeDelete(const TransferMessage& message);
    // Awaits `save`, refreshes the storage figures and notifies: the end of every command that changes
    // what is stored.
    OwnedTask<> saveRefreshAndNotify(QCoro::Task<> save);
    void checkReceiveFoldersAreSeparate();

    // Before the services that carry it to every component.
    StateChanges m_stateChanges;
    AppStateServices m_services;
    QTimer m_notificationFrame;
    // The shared playback service when this state built it; null when a stand-in was given.
    MediaPlaybackService* m_mediaPlayback = nullptr;
    MediaLibraryFactory m_mediaLibraryFactory;
    LocalizedTextSource m_localizedTexts;
    TextLookup m_texts;
    std::unique_ptr<AppFolders> m_folders;
    std::unique_ptr<IdentityProfile> m_identity;
    std::unique_ptr<OrvaneConnectionService> m_connectionService; // null when a link was given
    PeerLink* m_link = nullptr;
    std::unique_ptr<OrvaneDiscoveryService> m_discoveryService;
    // The free-space reserve that browser uploads and unpacked folder archives take room from together.
    std::shared_ptr<DiskReserve> m_diskReserve = std::make_shared<DiskReserve>();
    std::unique_ptr<WebTransferPort> m_webTransfer;
    std::unique_ptr<PlaybackPort> m_playback;
    std::unique_ptr<AdServices> m_ads;
    std::unique_ptr<MediaLibraryService> m_mediaLibrary;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<MessageStore> m_messageStore;
    std::unique_ptr<Conversations> m_conversations;
    std::unique_ptr<ConversationIdentityMerger> m_identityMerger;
    std::unique_ptr<ReceiveLocations> m_receiveLocations;
    std::unique_ptr<IncomingFiles> m_incomingFiles;
    std::unique_ptr<LocalFileResolver> m_localFiles;
    std::unique_ptr<ReceivedFolders> m_receivedFolders;
    std::unique_ptr<MessageFileActions> m_fileActions;
    std::unique_ptr<StorageMeter> m_storageMeter;
    std::unique_ptr<StorageStatistics> m_storage;
    std::unique_ptr<MediaPreviews> m_mediaPreviews;
    std::unique_ptr<WebTransferGlue> m_webTransferGlue;
    std::unique_ptr<PeerDirectory> m_peers;
    std::unique_ptr<ConnectionManager> m_connections;
    // Last: it works on every component above and goes first.
    std::unique_ptr<TransferActivity> m_transferActivity;
    std::unique_ptr<TransferEngine> m_transfers;
    // Made on first use; they work on the components above and go before them.
    std::unique_ptr<MediaLibraryOperations> m_mediaLibraryOperations;
    std::unique_ptr<LibraryPreviews> m_libraryPreviews;
    std::unique_ptr<MediaFileAccess> m_mediaFiles;
    std::unique_ptr<MessageZipExport> m_messageExport;
    // Works on the playback and the settings; goes before them.
    std::unique_ptr<PlayerSessions> m_playerSessions;
    // The desktop's media controls for the shared playback; goes before it.
    std::unique_ptr<MediaSessionService> m_mediaSession;
    // Its queue imports into the library through the operations above, so it goes first.
    std::unique_ptr<CloudDrives> m_cloud;

    BroadcastStream<PeerLinkEvent>::Subscription m_linkEventsSubscription;
    BroadcastStream<PeerLinkEvent>::Subscription m_packetsSubscription;
    BroadcastStream<OrvaneDiscoveryService::PeerList>::Subscription m_peersSubscription;
    BroadcastStream<OrvaneDiscoveryService::PermissionDenied>::Subscription m_permissionDeniedSubscription;
    BroadcastStream<WebTransferEvent>::Subscription m_webTransferSubscription;
    std::unique_ptr<TimerHandle> m_startUpTimer;
    std::unique_ptr<TimerHandle> m_storageRefreshTimer;
    // The views' facades, built after every component above; they only forward to them.
    std::unique_ptr<ConversationsFacade> m_conversationsFacade;
    std::unique_ptr<MediaFacade> m_mediaFacade;
    std::unique_ptr<CloudFacade> m_cloudFacade;
    std::unique_ptr<BrowserTransferFacade> m_browserTransferFacade;
    std::unique_ptr<SettingsFacade> m_settingsFacade;
    std::optional<AppFacades> m_facades;
    bool m_disposed = false;
    // Last: the tasks AppState starts and the waits of its commands end with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
