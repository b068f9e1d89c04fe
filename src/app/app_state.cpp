/*
 * Builds the main window's central state object, wires its components together, starts them and
 * shuts them down. The constructor creates the components in dependency order and hands later ones
 * references to earlier ones; subscribeToServices() then joins their signals and streams, so link
 * events reach the connection manager and the engine, and announced changes end in one
 * frame-limited `changed`. A zero-delay timer begins the asynchronous start-up, which loads
 * settings, profile, library and messages before discovery starts. Background work runs in
 * m_tasks, and m_disposed, set once by dispose(), stops notifications and cuts the start-up short.
 * The library helpers are built on first use, so they must be reached through their accessors.
 */
#include "app/app_state.h"

#include <optional>
#include <string>
#include <utility>

#include <QLoggingCategory>

#include "app/facades/browser_transfer_facade.h"
#include "app/facades/cloud_facade.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "app/media_file_access.h"
#include "app/media_library_operations.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "app/message_zip_export.h"
#include "app/player_sessions.h"
#include "media/library_previews.h"
#include "media/media_playback_service.h"
#include "media/media_session_service.h"
#include "models/enum_names.h"
#include "platform/ad_provider.h"
#include "platform/analytics_service.h"
#include "platform/app_open_ad_service.h"
#include "platform/device_info_service.h"
#include "platform/file_actions_client.h"
#include "platform/rewarded_ad_service.h"
#include "storage/app_folders.h"
#include "state/connection_manager.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/incoming_files.h"
#include "state/local_file_resolver.h"
#include "state/message_file_actions.h"
#include "state/received_folders.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "storage/storage_meter.h"
#include "transfer/chunked_file_receiver.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/live_transfer_control.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_pause_resume.h"
#include "transfer/transfer_activity.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_engine.h"
#include "app/web_transfer_glue.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "web/web_transfer_session_service.h"

Q_LOGGING_CATEGORY(lcAppState, "vantrel.state")

namespace vantrel {

namespace {

// Statuses after which the display may have to stay on (or may go off again).
bool affectsKeepScreenOn(TransferStatus status) {
    // True means only that the keep-on state must be worked out again, not that the display stays
    // on. That is why end states such as sent or failed stand beside sending and receiving: the
    // last transfer to end has to release the display.
    switch (status) {
    case TransferStatus::sending:
    case TransferStatus::receiving:
    case TransferStatus::sent:
    case TransferStatus::received:
    case TransferStatus::failed:
    case TransferStatus::rejected:
    case TransferStatus::paused:
        return true;
    default:
        return false;
    }
}

} // namespace

// The parameters have the members' names; in this list the name outside the parentheses is the
// member and the one inside is the parameter. The references are bound here for good, while the
// members with default values can still be filled in by the caller before the struct is moved into
// AppState.
AppStateDependencies::AppStateDependencies(
    Clock& clock, PlatformFolders& folders, engine::BinaryMessenger& messenger, TransferDebugLog& transferLog,
    DeviceInfoService& deviceInfo, const NetworkInterfaceLister& interfaces)
    : clock(clock), folders(folders), messenger(messenger), transferLog(transferLog), deviceInfo(deviceInfo),
      interfaces(interfaces) {}

// Members are initialised in the order the class declares them, whatever the order of this list.
// m_stateChanges must stay declared before m_services, which carries it, and m_diskReserve before
// m_webTransfer, whose default service receives a copy of that shared pointer. The move-only parts
// of `dependencies` are taken one at a time, here and in the body, so each of them can be used
// just once.
AppState::AppState(AppStateDependencies dependencies, QObject* parent)
    : QObject(parent),
      m_services{dependencies.clock,       dependencies.folders,    dependencies.messenger,
                 dependencies.transferLog, dependencies.deviceInfo, dependencies.interfaces,
                 m_stateChanges},
      m_mediaLibraryFactory(std::move(dependencies.mediaLibrary)),
      m_localizedTexts(std::move(dependencies.localizedTexts)),
      m_webTransfer(dependencies.webTransfer
                        ? std::move(dependencies.webTransfer)
                        : std::make_unique<WebTransferSessionService>(WebTransferEnvironment{
                              dependencies.clock, dependencies.interfaces, zipArchiveWriter(), {}, m_diskReserve})),
      m_playback(std::move(dependencies.playback)),
      m_ads(std::make_unique<AdServices>(std::move(dependencies.adProvider), dependencies.messenger, dependencies.clock,
                                         dependencies.folders.temporary(), std::move(dependencies.ads))) {
    m_notificationFrame.setSingleShot(true);
    m_notificationFrame.setInterval(kNotificationFrame);
    connect(&m_notificationFrame, &QTimer::timeout, this, [this] {
        if (!m_disposed) {
            Q_EMIT changed();
        }
    });
    // Components do not emit `changed` themselves: what they announce through the shared
    // m_stateChanges enters the same frame limit as a direct call of notifyListeners().
    connect(&m_stateChanges, &StateChanges::announced, this, &AppState::notifyListeners);
    // The raw pointer is taken before ownership moves to the general PlaybackPort pointer, because
    // only the concrete service can serve the desktop media controls and the cloud drives. With a
    // playback given from outside it stays null, and no media session is made below.
    if (!m_playback) {
        auto shared = std::make_unique<MediaPlaybackService>(std::move(dependencies.mediaPlayers));
        m_mediaPlayback = shared.get();
        m_playback = std::move(shared);
    }
    // These three build on each other: the receive locations need the folders, and the settings
    // need both.
    m_folders = std::make_unique<AppFolders>(m_services);
    m_receiveLocations =
        std::make_unique<ReceiveLocations>(m_services, *m_folders, hostReceiveFolderPicker(m_services));
    // First of the components that show text: every text follows its language.
    m_settings = std::make_unique<SettingsController>(m_services, *m_folders, *m_receiveLocations,
                                                      std::move(dependencies.platformBrightness));
    m_playerSessions = std::make_unique<PlayerSessions>(m_services, *m_playback, *m_settings);
    if (MediaPlaybackService* shared = mediaPlayback()) {
        m_mediaSession = std::make_unique<MediaSessionService>(m_services.messenger, *shared);
    }
    // The language is looked up at each call, so components that received m_texts at construction
    // follow a later language change without being told. It dereferences m_settings and may be
    // called only once the settings exist. Without a catalogue the language plays no part and the
    // English text is returned.
    m_texts = [this](std::string_view key) {
        return m_localizedTexts ? m_localizedTexts(m_settings->languageCode(), key) : englishText(key);
    };
    // Has to happen before the options are moved into IdentityProfile. A text source given by the
    // caller is kept.
    if (!dependencies.identity.text) {
        dependencies.identity.text = m_texts;
    }
    // Legacy adoption, the identity and the default profile, synchronously: the link needs them.
    m_identity = std::make_unique<IdentityProfile>(m_services, *m_folders, std::move(dependencies.identity));
    const UserProfile& profile = m_identity->profile();

    // With a link from outside, m_connectionService stays null for the whole life of the state;
    // code that needs the TCP service has to allow for that, as the port lookup and dispose() do.
    if (dependencies.link != nullptr) {
        m_link = dependencies.link;
    } else {
        m_connectionService = std::make_unique<OrvaneConnectionService>(
            OrvaneConnectionIdentity{m_identity->localPeerId(), m_identity->localStableDeviceId(), profile.name,
                                     m_identity->localAvatarAsset(), profile.avatarImageBase64},
            m_services.transferLog, m_services.clock, std::move(dependencies.connection));
        m_link = m_connectionService.get();
    }
    // Captured by value in the port lookup below, which asks for the port each time it is called
    // instead of fixing the value at construction. With an outside link the pointer is null and
    // the port given to discovery is 0.
    OrvaneConnectionService* connection = m_connectionService.get();
    DeviceInfoService& deviceInfo = m_services.deviceInfo;
    m_discoveryService = std::make_unique<OrvaneDiscoveryService>(
        m_identity->localPeerId(), m_identity->localStableDeviceId(), profile.name, m_identity->localAvatarAsset(),
        profile.avatarImageBase64, [connection] { return connection != nullptr ? connection->port() : 0; },
        DiscoveryEnvironment{m_services.clock, m_services.interfaces, [&deviceInfo] { return deviceInfo.label(); },
                             std::move(dependencies.discoveryDatagrams), std::move(dependencies.discoveryProbes),
                             std::move(dependencies.discoveryMdns)},
        std::move(dependencies.discovery));
    // The link services were given the profile as it was; they follow each change of it.
    connect(m_identity.get(), &IdentityProfile::profileChanged, this, [this] {
        // Read again at each signal, so both services get the same current values rather than the
        // ones captured when they were built.
        const UserProfile& current = m_identity->profile();
        const std::string avatarAsset = m_identity->localAvatarAsset();
        m_link->updateProfile(avatarAsset, current.avatarImageBase64, current.linkId, current.name);
        m_discoveryService->updateProfile(avatarAsset, current.avatarImageBase64, current.linkId, current.name);
    });

    // From here on each constructor dereferences components made above it. Moving a line up past
    // one it uses would dereference an empty unique_ptr, which the compiler does not report.
    m_conversations = std::make_unique<Conversations>(m_services, m_identity->localPeerId(), m_texts);
    m_mediaPreviews = std::make_unique<MediaPreviews>(m_services, *m_folders);
    m_identityMerger = std::make_unique<ConversationIdentityMerger>(*m_conversations, *m_mediaPreviews);
    m_messageStore = std::make_unique<MessageStore>(m_services, *m_folders, *m_conversations, *m_identityMerger);

    m_storageMeter = std::make_unique<StorageMeter>(m_services, *m_folders, *m_receiveLocations);
    m_storage = std::make_unique<StorageStatistics>(m_services, *m_storageMeter, *m_conversations, *m_messageStore);
    m_incomingFiles = std::make_unique<IncomingFiles>(*m_identity, *m_receiveLocations, *m_mediaPreviews);
    m_localFiles = std::make_unique<LocalFileResolver>(m_services, *m_folders, *m_conversations, *m_messageStore,
                                                       *m_receiveLocations, *m_mediaPreviews, *m_storage,
                                                       *m_identity, *m_incomingFiles, m_texts);
    // The disk reserve is the same object the default browser-transfer service holds. Unpacking an
    // archive and receiving a browser upload at the same time thus draw on one shared amount
    // instead of each counting the free space for itself.
    m_receivedFolders =
        std::make_unique<ReceivedFolders>(m_services, *m_conversations, *m_messageStore, *m_receiveLocations,
                                          *m_localFiles, *m_storage, m_texts, TarGzLimits{.disk = m_diskReserve});
    m_fileActions =
        std::make_unique<MessageFileActions>(m_services, *m_receiveLocations, *m_localFiles, *m_receivedFolders);
    m_webTransferGlue = std::make_unique<WebTransferGlue>(WebTransferGlue::Parts{
        m_services, *m_webTransfer, *m_folders, *m_receiveLocations, *m_conversations, *m_messageStore, *m_storage,
        *m_fileActions});

    m_peers = std::make_unique<PeerDirectory>(m_services, *m_conversations, *m_discoveryService, *m_identityMerger,
                                              m_texts);
    m_connections = std::make_unique<ConnectionManager>(m_services, *m_peers, *m_conversations, *m_identityMerger,
                                                        *m_link, *m_discoveryService,
                                                        std::move(dependencies.connectionTimings));
    // Identity changes of peers save the messages in the background.
    const auto saveMessages = [this] { m_tasks.start(m_messageStore->save()); };
    connect(m_peers.get(), &PeerDirectory::conversationIdentitiesChanged, this, saveMessages);
    connect(m_connections.get(), &ConnectionManager::conversationIdentitiesChanged, this, saveMessages);
    // Made before the engine, which takes a reference to it, and connected in
    // subscribeToServices() to the keep-screen-on update.
    m_transferActivity = std::make_unique<TransferActivity>();
    m_transfers = std::make_unique<TransferEngine>(TransferEngine::Collaborators{
        m_services, *m_conversations, *m_messageStore, *m_connections, *m_link, *m_peers, *m_identity,
        *m_receiveLocations, *m_mediaPreviews, *m_incomingFiles, *m_storage, *m_folders, m_texts,
        *m_transferActivity, dependencies.incomingBounds});

    // The import callback runs later, when a download needs a place in the library. It reaches the
    // library through the lazy accessor, so building the drives here does not create the library.
    // The last argument is null when the playback came from outside.
    m_cloud = std::make_unique<CloudDrives>(
        m_services,
        CloudDrives::Folders{m_folders->appSupportDirectory(), m_folders->documentsPath(),
                             dependencies.folders.temporary()},
        std::move(dependencies.cloud),
        [this](std::string localPath, std::string displayName, std::int64_t bytes) {
            return importCloudDownload(std::move(localPath), std::move(displayName), bytes);
        },
        m_mediaPlayback);

    // Last: a facade follows the components above from its construction.
    m_conversationsFacade = std::make_unique<ConversationsFacade>(*this);
    m_mediaFacade = std::make_unique<MediaFacade>(*this);
    m_cloudFacade = std::make_unique<CloudFacade>(*this);
    m_browserTransferFacade = std::make_unique<BrowserTransferFacade>(*this);
    m_settingsFacade = std::make_unique<SettingsFacade>(*this);
    // The bundle is made from the five facades and so cannot be filled until they exist, which is
    // why the member is an optional. facades() dereferences it without a check and relies on this
    // line.
    m_facades.emplace(AppFacades{*m_conversationsFacade, *m_mediaFacade, *m_cloudFacade, *m_browserTransferFacade,
                                 *m_settingsFacade});

    // Runs once every component and facade exists and before the start-up timer is set, so the
    // handlers are in place when loading and discovery begin to produce events.
    subscribeToServices();

    // Written in the background; the start-up sequence writes it again if this one has not.
    m_tasks.start(m_identity->persistIdentityIfNeeded());
    // Done synchronously so the theme mode is known when the constructor returns; the full
    // settings are loaded later, in the start-up sequence.
    m_settings->restoreThemeModeSync();
    checkReceiveFoldersAreSeparate();

    // The next turn of the event loop stands in for "after the first frame".
    m_startUpTimer = m_services.clock.startTimer(std::chrono::milliseconds(0), false, [this] {
        // The ads and the cloud drives warm up beside the start-up sequence, not after it, so a step of
        // that sequence that fails does not keep a drive's waiting transfers from going on.
        m_tasks.start(m_ads->rewarded().ensureInitialized());
        m_cloud->warmUp();
        m_tasks.start(loadInitialDataAndStartDiscovery());
    });
}

// Harmless after an explicit dispose(), which returns at once the second time. It runs while all
// members are still alive; after it they are destroyed in reverse order of declaration, so m_tasks
// goes first and ends the running coroutines before the components they use are freed.
AppState::~AppState() {
    dispose();
}

ColdStartAd AppState::coldStartAd() { return ColdStartAd(m_ads->appOpen()); }

// Hands back no result, so callers have nothing to refuse on: they await it and then open their
// content.
QCoro::Task<> AppState::beforeMediaContent() {
    co_await m_ads->rewarded().maybeShowBeforeContent();
}

// Two kinds of wiring are made here. Qt connections use this object as context and end with it or
// with the sender; stream subscriptions are handles kept in members, which dispose() cancels one
// by one. A new stream subscription therefore needs a member and a line in dispose().
void AppState::subscribeToServices() {
    // What the connection manager concludes of the link reaches the engine in the order it saw it.
    TransferEngine* transfers = m_transfers.get();
    connect(m_connections.get(), &ConnectionManager::peerConnected, this,
            [transfers](const std::string& peerId) { transfers->onPeerConnected(peerId); });
    connect(m_connections.get(), &ConnectionManager::peerLinkLost, this,
            [transfers](const std::string& peerId) { transfers->onPeerLinkLost(peerId); });
    connect(m_conversations.get(), &Conversations::transferStatusChanged, this,
            [this](TransferStatus status) { onTransferStatusChanged(status); });
    // A second trigger beside the status changes. Overlap between the two does no harm, because
    // syncKeepScreenOn() works out the whole answer afresh each time.
    connect(m_transferActivity.get(), &TransferActivity::changed, this, [this] { m_tasks.start(syncKeepScreenOn()); });
    const TransferAnalytics* analytics = &transfers->analytics();
    connect(analytics, &TransferAnalytics::transferStarted, this,
            [this](TransferKind kind, std::int64_t bytes) {
                m_tasks.start(AnalyticsService::transferStarted(enumName(kind), bytes));
            });
    connect(analytics, &TransferAnalytics::transferSucceeded, this,
            [this](TransferDirection direction, TransferKind kind) {
                // The signal carries the direction before the kind, while the analytics call takes
                // the kind first. Both are passed as names, so the compiler would not notice a
                // swap here.
                m_tasks.start(AnalyticsService::transferSucceeded(enumName(kind), enumName(direction)));
            });
    connect(analytics, &TransferAnalytics::transferFailed, this,
            [this](TransferDirection direction, TransferKind kind, TransferStatus status) {
                m_tasks.start(
                    AnalyticsService::transferFailed(enumName(kind), enumName(direction), enumName(status)));
            });
    m_linkEventsSubscription = m_link->events().subscribe(
        this, [this](const PeerLinkEvent& event) { m_connections->handlePeerLinkEvent(event); });
    // Packets go from the link straight to the engine. Subscribed after the connection manager, so each
    // event reaches the peer's state (identity, link state, contact) before its packet is routed.
    m_packetsSubscription =
        m_link->events().subscribe(this, [transfers](const PeerLinkEvent& event) { transfers->onPacket(event); });
    m_peersSubscription = m_discoveryService->peers().subscribe(
        this, [this](const OrvaneDiscoveryService::PeerList& peers) { m_peers->handleDiscoveredPeers(peers); });
    m_permissionDeniedSubscription = m_discoveryService->permissionDenied().subscribe(
        this, [this](const OrvaneDiscoveryService::PermissionDenied&) { m_peers->handlePermissionDenied(); });
    // Playing media pauses while a full-screen ad covers the application.
    PlaybackPort* playback = m_playback.get();
    connect(&m_ads->appOpen(), &AppOpenAdService::adWillShow, this, [playback] { playback->noteAdWillShow(); });
    connect(&m_ads->appOpen(), &AppOpenAdService::adDismissed, this, [playback] { playback->noteAdDismissed(); });
    connect(&m_ads->rewarded(), &RewardedAdService::adWillShow, this, [playback] { playback->noteAdWillShow(); });
    connect(&m_ads->rewarded(), &RewardedAdService::adDismissed, this, [playback] { playback->noteAdDismissed(); });
    // The page served to browsers speaks the chosen language, and follows it when it changes.
    m_webTransfer->setPageLanguage(m_settings->languageCode());
    // `changed` stands for any change, not just the language, so this runs for each notification,
    // at most once per frame, and usually passes the language already set.
    connect(this, &AppState::changed, this, [this] { m_webTransfer->setPageLanguage(m_settings->languageCode()); });
    // A finished upload with its file becomes a message through the glue and returns without a
    // notification from here. Everything else, including an upload event that carries no file,
    // only marks the state changed.
    m_webTransferSubscription = m_webTransfer->events().subscribe(this, [this](const WebTransferEvent& event) {
        if (event.kind == WebTransferEvent::Kind::fileUploaded && event.file) {
            m_webTransferGlue->recordUploadLater(*event.file);
            return;
        }
        notifyListeners();
    });
}

OwnedTask<CloudResult<>> AppState::importCloudDownload(std::string localPath, std::string displayName,
                                                      std::int64_t bytes) {
    // The operation takes size, name, path, the reverse of this method's parameters. Name and path
    // are both strings, so swapping them would still compile.
    std::optional<ImportLocalMediaOutcome> imported =
        co_await mediaLibraryOperations().importLocalMedia(bytes, std::move(displayName), std::move(localPath));
    // An empty optional is the failure. It is turned into an error text in the language current at
    // this moment, which the cloud drives receive as the result of the import.
    if (!imported) {
        co_return cloudError(m_texts("mediaLibraryImportFailed"));
    }
    co_return CloudResult<>();
}

void AppState::onTransferStatusChanged(TransferStatus status) {
    // Not awaited: status changes are frequent and each write takes the latest state.
    m_tasks.start(m_messageStore->save());
    // The new status decides only whether to ask again, not the answer. With two files under way,
    // the first one reaching `sent` leads here, but the conversations still report an active
    // transfer and the display stays on; the second one releases it.
    if (affectsKeepScreenOn(status)) {
        m_tasks.start(syncKeepScreenOn());
    }
}

// Logs a warning and changes nothing: start-up goes on with the folder as it is.
void AppState::checkReceiveFoldersAreSeparate() {
    // Chosen folders are checked when they are restored or picked; the default one is the platform's.
    const std::string receiveFolder = m_receiveLocations->defaultReceivedFilesDirectory();
    if (!m_folders->isSeparateFromAppSupport(receiveFolder)) {
        qCWarning(lcAppState) << "The default receive folder" << QString::fromStdString(receiveFolder)
                              << "is the application-support folder or lies inside it";
    }
}

// The running timer is deliberately not restarted; otherwise a steady stream of changes would push
// the signal back again and again. Calls at 0, 5 and 12 ms give one `changed` at about 16 ms, and
// a call at 20 ms opens a new frame that ends at about 36 ms.
void AppState::notifyListeners() {
    if (!m_disposed && !m_notificationFrame.isActive()) {
        m_notificationFrame.start();
    }
}

// A given factory takes precedence over the default service. Either one receives a function
// instead of a path, so the application-support folder is looked up when the library asks for it.
// The function captures the folders object, which is declared earlier and so outlives the library.
MediaLibraryService& AppState::mediaLibrary() {
    if (!m_mediaLibrary) {
        const AppFolders* folders = m_folders.get();
        auto appSupport = [folders] { return folders->appSupportDirectory(); };
        m_mediaLibrary = m_mediaLibraryFactory
                             ? m_mediaLibraryFactory(std::move(appSupport))
                             : std::make_unique<MediaLibraryService>(std::move(appSupport), m_services.clock);
    }
    return *m_mediaLibrary;
}

// Also creates the library, since the context needs a reference to it. The other components it
// refers to are made in the constructor, so this must not be called before the constructor has
// built them.
MediaLibraryOperations& AppState::mediaLibraryOperations() {
    if (!m_mediaLibraryOperations) {
        m_mediaLibraryOperations = std::make_unique<MediaLibraryOperations>(MediaLibraryOperationsContext{
            m_services, mediaLibrary(), *m_folders, *m_conversations, *m_messageStore, *m_localFiles,
            *m_receiveLocations, *m_mediaPreviews, *m_storage, *m_peers, *m_playerSessions});
    }
    return *m_mediaLibraryOperations;
}

// Building the context creates the library, its operations and the previews if they are not there
// yet. None of those accessors calls back into this one; keep it so, or first use would recurse
// without end.
MediaFileAccess& AppState::mediaFiles() {
    if (!m_mediaFiles) {
        m_mediaFiles = std::make_unique<MediaFileAccess>(MediaFileAccessContext{
            m_services, mediaLibrary(), mediaLibraryOperations(), libraryPreviews(), *m_conversations});
    }
    return *m_mediaFiles;
}

LibraryPreviews& AppState::libraryPreviews() {
    if (!m_libraryPreviews) {
        m_libraryPreviews = std::make_unique<LibraryPreviews>(m_services, *m_mediaPreviews, mediaLibrary());
    }
    return *m_libraryPreviews;
}

// Works on received and local files only, so exporting a message does not bring the media library
// into being.
MessageZipExport& AppState::messageExport() {
    if (!m_messageExport) {
        m_messageExport = std::make_unique<MessageZipExport>(
            MessageZipExportContext{m_services, *m_receivedFolders, *m_localFiles, *m_incomingFiles});
    }
    return *m_messageExport;
}

// The order matters: the folders are migrated before anything is read from them, and discovery
// starts only when identity, settings and messages are in place. A dispose during one of the early
// waits ends the sequence there. Once the library load has begun, the sequence runs on through the
// message store and looks at m_disposed again only before discovery.
OwnedTask<> AppState::loadInitialDataAndStartDiscovery() {
    if (m_disposed) {
        co_return;
    }
    co_await m_folders->migrateLegacyStorageFolders();
    if (m_disposed) {
        co_return;
    }
    co_await m_identity->persistIdentityIfNeeded();
    if (m_disposed) {
        co_return;
    }
    // Settings first, then the profile; both are in place before anything else is read.
    m_settings->load();
    co_await m_identity->loadProfile();
    if (m_disposed) {
        co_return;
    }
    // No dispose check between these three: the message store loads whatever happens meanwhile, as
    // long as the state object still exists.
    MediaLibraryService& library = mediaLibrary();
    co_await library.load();
    // Arguments are built before the await: non-trivial temporaries inside an awaited expression are
    // destroyed twice by the compiler in use.
    const AppFolders* folders = m_folders.get();
    std::optional<std::string> documentsPath = folders->documentsPath();
    MediaLibraryPort::StorageDirectory storageDirectory = [folders](MediaFileKind kind) {
        return folders->mediaLibraryStorageDirectory(kind);
    };
    co_await library.healPersistedPaths(std::move(documentsPath), std::move(storageDirectory));
    const MessageStore::MainFile mainFile = co_await m_messageStore->load(m_peers->identityBook());
    // The sweep removes what no message refers to, so it needs every message: a store set aside now or
    // kept aside by an earlier start was not read whole, and the folders its messages refer to (pending
    // ones among them) stay for as long as it is kept.
    if (mainFile == MessageStore::MainFile::setAside) {
        qCWarning(lcAppState) << "The message store was set aside; staging folders are left as they are";
    } else if (const std::optional<std::string> keptAside = m_messageStore->storeKeptAside()) {
        qCWarning(lcAppState) << "A message store that did not read whole is kept as" << QString::fromStdString(*keptAside)
                              << "; staging folders are left as they are while it is there";
    } else {
        m_transfers->sweepStrayStagingFolders();
    }
    // Runs on in the background; the views are told when it ends.
    m_tasks.start(m_localFiles->repairStaleMessageLocalPaths(), [this](bool) { notifyListeners(); });
    // Fires once, 1200 ms from here, and discovery below does not wait for it. dispose() does not
    // stop this timer and the state may already be disposed when it is set, so the callback checks
    // for itself.
    m_storageRefreshTimer = m_services.clock.startTimer(kStorageRefreshDelay, false, [this] {
        if (!m_disposed) {
            m_tasks.start(m_storage->refreshStorageStats());
        }
    });
    if (m_disposed) {
        co_return;
    }
    // Set before discovery starts, so that it comes up with active scanning off.
    m_discoveryService->setActiveScanning(false);
    m_tasks.start(m_connections->startDiscovery());
    notifyListeners();
}

// The order is part of the contract: timers and the engine stop first, then the subscriptions end,
// then the services close, and the stores are flushed last, when the steps above can no longer add
// to what has to be written.
void AppState::dispose() {
    if (m_disposed) {
        return;
    }
    // Set before any teardown. A component that announces a change while it is being closed
    // reaches notifyListeners(), finds the flag and cannot restart the frame timer stopped on the
    // next line.
    m_disposed = true;
    m_notificationFrame.stop();
    m_startUpTimer.reset();
    // The auto-connect and verify timers and every disconnect grace timer.
    m_connections->dispose();
    m_transfers->dispose();
    m_linkEventsSubscription.cancel();
    m_packetsSubscription.cancel();
    m_peersSubscription.cancel();
    m_webTransferSubscription.cancel();
    m_permissionDeniedSubscription.cancel();
    m_webTransfer->dispose();
    m_playerSessions->dispose();
    // Holds a reference to the shared playback service, so it goes before that service is
    // disposed.
    m_mediaSession.reset();
    m_playback->dispose();
    m_discoveryService->dispose();
    // Null when the link came from outside; that link is left to whoever owns it.
    if (m_connectionService) {
        m_connectionService->dispose();
    }
    // With the link closed nothing changes the conversations any more: what a write still waits for
    // is written now, before the event loop ends. The media library likewise.
    m_messageStore->flush();
    // Tests the member instead of calling mediaLibrary(), which would create a library just to
    // flush it.
    if (m_mediaLibrary) {
        m_mediaLibrary->flush();
    }
}

void AppState::didChangeAppLifecycleState(AppLifecycleState state) {
    if (m_disposed) {
        return;
    }
    m_tasks.start(m_playback->handleAppLifecycle(state));
    switch (state) {
    case AppLifecycleState::resumed:
        m_tasks.start(syncKeepScreenOn());
        break;
    // With a transfer still active nothing is sent, and the display stays as the last sync left
    // it. When that transfer ends, its status change brings the next sync.
    case AppLifecycleState::inactive:
    case AppLifecycleState::paused:
        if (!hasActiveFileTransfer()) {
            m_tasks.start(setKeepScreenOn(false));
        }
        break;
    // These states leave the display setting alone; only the player hears of them.
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        break;
    }
}

bool AppState::hasActiveFileTransfer() const {
    return m_conversations->hasActiveFileTransfer();
}

// Not a coroutine itself: it passes on the task of setKeepScreenOn(). Whether a transfer is active
// is therefore decided at the moment of the call, not when the host answers.
QCoro::Task<> AppState::syncKeepScreenOn() {
    return setKeepScreenOn(hasActiveFileTransfer());
}

QCoro::Task<> AppState::setKeepScreenOn(bool enabled) {
    // The answer (also "not implemented" from a host that does not serve it) changes nothing.
    const FileActionsClient fileActions(m_services.messenger);
    co_await fileActions.setKeepScreenOn(enabled);
}

} // namespace vantrel
