#pragma once

#include "app/app_state.h"

namespace vantrel {

// The components of one AppState, for the tests, benchmarks and the end-to-end driver that set them up
// and look into them; the application reaches them through the facades. It holds nothing but the state: get one where it is used,
// `state.testAccess().peers()`.
class AppStateTestAccess final {
public:
    explicit AppStateTestAccess(AppState& state) : m_state(state) {}

    AppStateServices& services() const { return m_state.services(); }
    const AppFolders& folders() const { return m_state.folders(); }
    SettingsController& settings() const { return m_state.settings(); }
    IdentityProfile& identity() const { return m_state.identity(); }
    MessageStore& messageStore() const { return m_state.messageStore(); }
    Conversations& conversations() const { return m_state.conversations(); }
    ConversationIdentityMerger& identityMerger() const { return m_state.identityMerger(); }
    PeerDirectory& peers() const { return m_state.peers(); }
    ConnectionManager& connections() const { return m_state.connections(); }
    ReceiveLocations& receiveLocations() const { return m_state.receiveLocations(); }
    StorageStatistics& storage() const { return m_state.storage(); }
    MediaPreviews& mediaPreviews() const { return m_state.mediaPreviews(); }
    TransferEngine& transfers() const { return m_state.transfers(); }
    PeerLink& link() const { return m_state.link(); }
    // The TCP side of the link; only when no other link was given.
    OrvaneConnectionService& connectionService() const { return m_state.connectionService(); }
    OrvaneDiscoveryService& discoveryService() const { return m_state.discoveryService(); }
    WebTransferGlue& webTransferGlue() const { return m_state.webTransferGlue(); }
    // The ones below are made on first use.
    MediaLibraryService& mediaLibrary() const { return m_state.mediaLibrary(); }
    MediaLibraryOperations& mediaLibraryOperations() const { return m_state.mediaLibraryOperations(); }
    MediaFileAccess& mediaFiles() const { return m_state.mediaFiles(); }
    LibraryPreviews& libraryPreviews() const { return m_state.libraryPreviews(); }
    MessageZipExport& messageExport() const { return m_state.messageExport(); }
    CloudDrives& cloud() const { return m_state.cloud(); }
    PlayerSessions& playerSessions() const { return m_state.playerSessions(); }
    // The shared playback service; null when a stand-in was given for the playback.
    MediaPlaybackService* mediaPlayback() const { return m_state.mediaPlayback(); }

    // Opens the player for a file outside the library; its queue is the file alone.
    void playLocalMediaPath(std::string localPath) const { m_state.playLocalMediaPath(std::move(localPath)); }

private:
    AppState& m_state;
};

inline AppStateTestAccess AppState::testAccess() {
    return AppStateTestAccess(*this);
}

} // namespace vantrel
