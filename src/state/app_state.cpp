/*
 * Builds the application's state objects in dependency order, wires them together, and runs their
 * start-up and shutdown. The constructor makes each object before the ones that take it by
 * reference, then closes the cycles with setters and with callbacks that look up their target when
 * called. A zero-delay timer starts the asynchronous load, which ends by starting discovery. Link
 * and discovery events go to the connection manager and the peer directory, and listeners hear of
 * changes through one signal. Disposal sets a flag first, which silences that signal and stops
 * late work.
 */
#include "state/app_state.h"

#include <utility>

#include <QLoggingCategory>

#include "engine/method_channel.h"
#include "services/device_info_service.h"
#include "state/app_folders.h"
#include "state/connection_manager.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/file_utilities.h"
#include "state/local_file_resolver.h"
#include "state/media_previews.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state/receive_locations.h"
#include "state/storage_statistics.h"
#include "utils/clock.h"

Q_LOGGING_CATEGORY(lcAppState, "vantrel.state")

namespace vantrel {

namespace {

// Wraps a synchronous step for hooks that must return a task. A QCoro task starts at once, so the
// step has already run when the caller receives the task, even if the caller never awaits it.
QCoro::Task<> runNow(std::function<void()> step) {
    step();
    co_return;
}

} // namespace

// The order of the statements in the body matters: each make_unique dereferences members that were
// filled above it. A new object goes after everything it takes by reference, and anything that
// needs it earlier gets a setter or a callback. Web transfer and playback fall back to the base
// port when none is supplied, so later code can use them without a null check.
AppState::AppState(AppStateDependencies dependencies, QObject* parent)
    : QObject(parent),
      m_services{dependencies.clock,       dependencies.folders,    dependencies.messenger,
                 dependencies.transferLog, dependencies.deviceInfo, dependencies.interfaces,
                 [this] { notifyListeners(); }},
      m_mediaLibraryFactory(std::move(dependencies.mediaLibrary)),
      m_webTransfer(dependencies.webTransfer ? std::move(dependencies.webTransfer)
                                             : std::make_unique<WebTransferPort>()),
      m_playback(dependencies.playback ? std::move(dependencies.playback) : std::make_unique<PlaybackPort>()) {
    m_folders = std::make_unique<AppFolders>(m_services);
    // Legacy adoption, the identity and the default profile, synchronously: the link needs them.
    m_identity = std::make_unique<IdentityProfile>(m_services, *m_folders, std::move(dependencies.identity));
    const UserProfile& profile = m_identity->profile();

    m_connectionService = std::make_unique<OrvaneConnectionService>(
        OrvaneConnectionIdentity{m_identity->localPeerId(), m_identity->localStableDeviceId(), profile.name,
                                 m_identity->localAvatarAsset(), profile.avatarImageBase64},
        m_services.transferLog, m_services.clock, std::move(dependencies.connection));
    OrvaneConnectionService* connection = m_connectionService.get();
    DeviceInfoService& deviceInfo = m_services.deviceInfo;
    // The port is passed as a callback, so discovery reads the connection service's port at the
    // moment it asks, not the value it had during construction.
    m_discoveryService = std::make_unique<OrvaneDiscoveryService>(
        m_identity->localPeerId(), m_identity->localStableDeviceId(), profile.name, m_identity->localAvatarAsset(),
        profile.avatarImageBase64, [connection] { return connection->port(); },
        DiscoveryEnvironment{m_services.clock, m_services.interfaces, [&deviceInfo] { return deviceInfo.label(); },
                             std::move(dependencies.discoveryDatagrams), std::move(dependencies.discoveryProbes),
                             std::move(dependencies.discoveryMdns)},
        std::move(dependencies.discovery));
    // The identity had to exist first, because both services are built from its ids and profile;
    // only now can it be given the services.
    m_identity->attachLinkServices(*m_connectionService, *m_discoveryService);

    m_settings = std::make_unique<SettingsController>(m_services, *m_folders,
                                                      std::move(dependencies.platformBrightness));
    // The hooks reach objects that are built further down, such as the message store and the
    // connections. That works as long as none of them is called before the constructor has filled
    // those members.
    m_conversations = std::make_unique<Conversations>(m_services, m_identity->localPeerId(), conversationHooks());
    m_identityMerger = std::make_unique<ConversationIdentityMerger>(*m_conversations);
    m_messageStore = std::make_unique<MessageStore>(m_services, *m_folders, *m_conversations, *m_identityMerger);

    m_receiveLocations = std::make_unique<ReceiveLocations>(m_services, *m_folders, *m_settings,
                                                            hostReceiveFolderPicker(m_services));
    // Settings and receive locations need each other. The locations take the settings by
    // reference, and the settings get their side through this binding. The storage statistics are
    // handed back to the locations in the same way.
    m_settings->bindReceiveLocations(m_receiveLocations->settingsBinding());
    m_storage = std::make_unique<StorageStatistics>(m_services, *m_folders, *m_receiveLocations, *m_conversations,
                                                    *m_messageStore);
    m_receiveLocations->setStorageStatistics(*m_storage);
    m_mediaPreviews = std::make_unique<MediaPreviews>(m_services, *m_folders);
    m_localFiles = std::make_unique<LocalFileResolver>(m_services, *m_folders, *m_conversations, *m_messageStore,
                                                       *m_receiveLocations, *m_mediaPreviews, *m_storage,
                                                       *m_identity);
    m_fileUtilities = std::make_unique<FileUtilities>(m_services, *m_conversations, *m_messageStore,
                                                      *m_receiveLocations, *m_localFiles, *m_storage,
                                                      englishFileText);
    m_localFiles->setFileUtilities(*m_fileUtilities);
    LocalFileResolver* localFiles = m_localFiles.get();
    // The store is older than the resolver that it asks for paths, hence a callback. It captures
    // the resolver itself, so the resolver must not be replaced while the store can still call it.
    m_messageStore->setPathResolver([localFiles](TransferMessage message, std::optional<TransferAttachment> attachment) {
        return localFiles->resolveReadableLocalPath(std::move(message), false, std::move(attachment));
    });

    // Identity changes of peers save the messages in the background.
    MessageStore* store = m_messageStore.get();
    const auto saveMessages = [store] { static_cast<void>(store->save()); };
    m_peers = std::make_unique<PeerDirectory>(m_services, *m_conversations, *m_discoveryService, saveMessages);
    m_connections = std::make_unique<ConnectionManager>(m_services, *m_peers, *m_conversations, *m_identityMerger,
                                                        *m_connectionService, *m_discoveryService, saveMessages,
                                                        std::move(dependencies.connectionTimings));
    // Closes the cycle between directory and manager: the manager was built with a reference to
    // the directory, which learns of the manager here. The merger gets its peer book next, since
    // that book needs both.
    m_peers->setCollaborators(*m_connections, *m_identityMerger);
    m_peerIdentityBook = std::make_unique<DirectoryPeerIdentityBook>(*m_peers, *m_connections);
    m_identityMerger->setPeerBook(*m_peerIdentityBook);
    // The question is put to the probe on each call, so a probe installed after construction
    // counts as well.
    m_connections->setTransferEngineHooks({.hasActiveFileTransfer = [this] { return hasActiveFileTransfer(); }});

    // Comes after the peer directory and the connection manager are built, since the event
    // handlers dereference both.
    subscribeToServices();

    // Written in the background; the start-up sequence writes it again if this one has not.
    static_cast<void>(m_identity->persistIdentityIfNeeded());
    m_settings->restoreThemeModeSync();
    checkReceiveFoldersAreSeparate();

    // The next turn of the event loop stands in for "after the first frame".
    m_startUpTimer = m_services.clock.startTimer(std::chrono::milliseconds(0), false, [this] {
        static_cast<void>(loadInitialDataAndStartDiscovery());
    });
}

AppState::~AppState() {
    dispose();
}

// Each hook that captures this looks its member up when it runs, not now. This lets the
// conversations be built before the store, the statistics and the managers that they call back
// into.
ConversationHooks AppState::conversationHooks() {
    ConversationHooks hooks;
    hooks.saveMessages = [this] { return m_messageStore->save(); };
    hooks.refreshStorageStats = [this] { return m_storage->refreshStorageStats(); };
    hooks.deleteLocalEntity = [](const std::string& path) {
        return runNow([path] { deleteLocalEntity(path); });
    };
    hooks.syncKeepScreenOn = [this] { static_cast<void>(syncKeepScreenOn()); };
    hooks.contactFor = [this](const std::string& id) { return m_peers->contactFor(id); };
    // A peer is known in three places, and all three must drop it. The connection manager goes
    // first, while the directory still has the peer.
    hooks.forgetPeer = [this](const std::string& peerId) {
        m_connections->forgetPeer(peerId);
        m_peers->removePeer(peerId);
        m_identityMerger->forgetStableDeviceId(peerId);
    };
    hooks.sendMessageRecall = [this](const std::string& messageId, const std::string& contactId) {
        // The argument order changes here: the hook receives the message id first, the service
        // takes the contact id first. Both are strings, so the compiler would not notice a swap.
        return m_connectionService->sendMessageRecall(contactId, messageId);
    };
    hooks.isAppManagedOutgoingPath = [](const std::string& path) { return isAppManagedOutgoingPath(path); };
    return hooks;
}

void AppState::subscribeToServices() {
    m_linkEventsSubscription = m_connectionService->events().subscribe(
        this, [this](const PeerLinkEvent& event) { m_connections->handlePeerLinkEvent(event); });
    m_peersSubscription = m_discoveryService->peers().subscribe(
        this, [this](const OrvaneDiscoveryService::PeerList& peers) { m_peers->handleDiscoveredPeers(peers); });
    m_discoveryService->setOnPermissionDenied([this] { m_peers->handlePermissionDenied(); });
    m_webTransferSubscription = m_webTransfer->events().subscribe(this, [this](const WebTransferEvent& event) {
        // An upload that carries a file goes to the handler alone, and listeners are not told from
        // here. If the file or the handler is absent, the event is treated like any other and
        // notifies listeners.
        if (event.kind == WebTransferEvent::Kind::fileUploaded && event.file && m_webTransferUploadHandler) {
            m_webTransferUploadHandler(*event.file);
            return;
        }
        notifyListeners();
    });
}

void AppState::checkReceiveFoldersAreSeparate() {
    // Chosen folders are checked when they are restored or picked; the default one is the platform's.
    const std::string receiveFolder = m_receiveLocations->defaultReceivedFilesDirectory();
    // An overlap is only logged; start-up goes on with the same folder.
    if (!m_folders->isSeparateFromAppSupport(receiveFolder)) {
        qCWarning(lcAppState) << "The default receive folder" << QString::fromStdString(receiveFolder)
                              << "overlaps the application-support folder";
    }
}

void AppState::notifyListeners() {
    // Tasks still running after disposal may call this; they end here without emitting.
    if (m_disposed) {
        return;
    }
    Q_EMIT changed();
}

MediaLibraryPort& AppState::mediaLibrary() {
    // Created on first use and then kept, so the returned reference stays the same for later
    // callers. The factory receives a function for the support folder, not a path, and can ask for
    // it when needed. Without a factory the base port stands in.
    if (!m_mediaLibrary) {
        const AppFolders* folders = m_folders.get();
        auto appSupport = [folders] { return folders->appSupportDirectory(); };
        m_mediaLibrary = m_mediaLibraryFactory ? m_mediaLibraryFactory(std::move(appSupport))
                                               : std::make_unique<MediaLibraryPort>();
    }
    return *m_mediaLibrary;
}

QCoro::Task<> AppState::loadInitialDataAndStartDiscovery() {
    // The coroutine can outlive the object, so it holds a weak pointer in its own frame. After
    // each await that pointer is tested before any member: in the check below, an expired pointer
    // short-circuits the read of the disposed flag, which would otherwise touch a destroyed
    // object.
    const std::weak_ptr<bool> alive = m_alive;
    const auto stopped = [&alive, this] { return alive.expired() || m_disposed; };
    if (stopped()) {
        co_return;
    }
    co_await m_folders->migrateLegacyStorageFolders();
    if (stopped()) {
        co_return;
    }
    co_await m_identity->persistIdentityIfNeeded();
    if (stopped()) {
        co_return;
    }
    // Settings first, then the profile; both are in place before anything else is read.
    m_settings->load();
    co_await m_identity->loadProfile();
    if (stopped()) {
        co_return;
    }
    // No dispose check between these three: the message store loads whatever happens meanwhile, as
    // long as the state object still exists.
    MediaLibraryPort& library = mediaLibrary();
    co_await library.load();
    if (alive.expired()) {
        co_return;
    }
    const AppFolders* folders = m_folders.get();
    co_await library.healPersistedPaths(folders->documentsPath(), [folders](MediaFileKind kind) {
        return folders->mediaLibraryStorageDirectory(kind);
    });
    if (alive.expired()) {
        co_return;
    }
    co_await m_messageStore->load();
    if (alive.expired()) {
        co_return;
    }
    m_storageRefreshTimer = m_services.clock.startTimer(kStorageRefreshDelay, false, [this] {
        // Disposal during the loads above does not prevent this timer from being started, so the
        // callback checks the flag itself.
        if (!m_disposed) {
            static_cast<void>(m_storage->refreshStorageStats());
        }
    });
    // From here on disposal counts again: the discovery service may already have been shut down,
    // and must not be started after that.
    if (m_disposed) {
        co_return;
    }
    m_discoveryService->setActiveScanning(false);
    static_cast<void>(m_connections->startDiscovery());
    notifyListeners();
}

// Safe to repeat, since the destructor calls it as well; a second call returns at once. The
// subscriptions are cancelled before the services are disposed, so events raised while those shut
// down no longer reach the managers. Discovery goes before the connection service, whose port its
// callback reads.
void AppState::dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_startUpTimer.reset();
    // The auto-connect and verify timers and every disconnect grace timer.
    m_connections->dispose();
    m_linkEventsSubscription.cancel();
    m_peersSubscription.cancel();
    m_webTransferSubscription.cancel();
    m_discoveryService->setOnPermissionDenied({});
    m_webTransfer->dispose();
    m_playback->dispose();
    m_discoveryService->dispose();
    m_connectionService->dispose();
}

// Playback hears of every state. The screen setting is worked out afresh on resume, and is
// switched off on inactive or paused only if no transfer runs. With a transfer running, pausing
// sends nothing and the last setting stands. Hidden and detached leave it alone too.
void AppState::didChangeAppLifecycleState(AppLifecycleState state) {
    static_cast<void>(m_playback->handleAppLifecycle(state));
    switch (state) {
    case AppLifecycleState::resumed:
        static_cast<void>(syncKeepScreenOn());
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::paused:
        if (!hasActiveFileTransfer()) {
            static_cast<void>(setKeepScreenOn(false));
        }
        break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        break;
    }
}

// Installing a probe does not update the screen setting; that follows with the next sync. An empty
// function removes the probe.
void AppState::setActiveFileTransferProbe(std::function<bool()> probe) {
    m_activeFileTransferProbe = std::move(probe);
}

bool AppState::hasActiveFileTransfer() const {
    // Without a probe the answer is false, so the screen is not kept on.
    return m_activeFileTransferProbe && m_activeFileTransferProbe();
}

void AppState::setWebTransferUploadHandler(std::function<void(const WebTransferReceivedFile&)> handler) {
    // There is one handler at a time: a new one replaces the last, and an empty one sends uploads
    // back to plain notification.
    m_webTransferUploadHandler = std::move(handler);
}

QCoro::Task<> AppState::syncKeepScreenOn() {
    // The probe is asked at the time of the call, and the inner task is passed on unchanged.
    return setKeepScreenOn(hasActiveFileTransfer());
}

QCoro::Task<> AppState::setKeepScreenOn(bool enabled) {
    // The answer (also "not implemented" from a host that does not serve it) changes nothing.
    const engine::MethodChannel channel(m_services.messenger, std::string(kFileActionsChannel));
    engine::EncodableMap arguments;
    arguments.emplace_back("enabled", enabled);
    co_await channel.invokeMethod(std::string(kKeepScreenOnMethod), engine::EncodableValue(std::move(arguments)));
}

} // namespace vantrel
