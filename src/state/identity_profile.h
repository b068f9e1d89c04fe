#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QObject>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "localization/text_lookup.h"
#include "utils/persisted_json_file.h"
#include "utils/serial_chain.h"
#include "utils/owned_task.h"

namespace vantrel {

class AppFolders;
struct AppStateServices;

// Turns the bytes of an image file into a square PNG of `side` pixels: the centred square of the
// picture, scaled with anti-aliasing. Nothing when the bytes are no decodable picture or the encoder
// gives no bytes. Image decoding needs QtGui, which the core library does not link: the application
// library supplies it.
using AvatarImageEncoder = std::function<std::optional<QByteArray>(const QByteArray& imageFile, int side)>;

// What the identity and profile need besides the shared services. Null members get the defaults.
struct IdentityProfileOptions {
    // Localised texts (`defaultSignature`); null: the English texts.
    TextLookup text;
    // Null: every avatar pick gives nothing.
    AvatarImageEncoder avatarEncoder;
    // Six characters of a-z0-9 for a new id; null: the platform's secure random generator.
    std::function<std::string()> randomSuffix;
};

// The local identity (peer id and stable device id, stored in "identity.json") and the local profile
// (stored in "profile_<safe peer id>.json"), with the one-time adoption of both from the data folders
// of earlier product names. The identity is fixed at construction; the profile changes through
// loadProfile (once at start-up) and updateProfile; each change is published as profileChanged (the
// link services, made after the identity because they are given it, follow it through AppState).
class IdentityProfile final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdentityProfile)

public:
    static constexpr std::string_view kPeerIdPrefix = "ts-windows-";
    static constexpr std::string_view kStableDeviceIdPrefix = "sd-windows-";
    static constexpr std::string_view kIdentityFileName = "identity.json";
    static constexpr std::string_view kPlatformAvatarAsset = "avatar.desktop";
    static constexpr int kAvatarSide = 96;
    // A picked file larger than this is no avatar picture; reading it whole would only cost memory.
    static constexpr std::int64_t kMaxAvatarSourceBytes = 64LL * 1024 * 1024;

    // Runs the synchronous steps: adoption from legacy folders, then the identity, then the default
    // profile. Never fails on bad or missing files.
    IdentityProfile(AppStateServices& services, const AppFolders& folders, IdentityProfileOptions options = {});
    ~IdentityProfile() override;

    const UserProfile& profile() const { return m_profile; }
    const std::string& localPeerId() const { return m_localPeerId; }
    const std::string& localStableDeviceId() const { return m_localStableDeviceId; }
    // The profile's avatar asset with a custom picture, else the platform's default avatar.
    std::string localAvatarAsset() const;

    // Makes `profile` current (without a custom picture the avatar is the platform's default), tells
    // the link and discovery services, queues a save and notifies.
    void updateProfile(const UserProfile& profile);
    // Lets the user pick one picture and returns it as a 96 x 96 PNG in base64; nothing when nothing
    // usable was picked. An error the host's picker reports is thrown (FileSelectionError).
    OwnedTask<std::optional<std::string>> pickAvatarImageBase64();
    // pickAvatarImageBase64, then updateProfile with that picture; true when the profile changed.
    OwnedTask<bool> pickCustomAvatar();

    // Start-up steps (AppState): writes the identity file unless it holds the current ids; loads the
    // profile file or a legacy fallback. Neither fails.
    OwnedTask<> persistIdentityIfNeeded();
    OwnedTask<> loadProfile();
    // Queues one save of the profile current when the save starts; the task ends with that save.
    QCoro::Task<> enqueueSaveProfile();

    // The default profile of the current identity.
    UserProfile defaultProfile() const;
    std::string identityFilePath() const;
    std::string profileFilePath() const;

    // Pure rules, public for tests and for the settings screen.
    static bool isLocalPeerIdForCurrentPlatform(std::string_view peerId);
    static bool isGeneratedDeviceProfileName(std::string_view name);
    static bool isLegacyDefaultProfile(const UserProfile& profile);
    static std::string initialsForName(std::string_view name);
    static std::string linkIdForPeerId(std::string_view peerId);
    static UserProfile withPlatformDefaultAvatar(UserProfile profile);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    // The profile was loaded or updated: what peers are told of us (name, avatar, link id) may differ.
    void profileChanged();

private:
    struct LegacyPair;

    void migrateIdentityAndProfileFromLegacy();
    std::optional<LegacyPair> findLegacyIdentityProfilePair() const;
    std::optional<std::string> bestProfileFileInDirectory(const std::string& folder,
                                                          std::string_view preferredPeerId = {}) const;
    std::optional<std::string> profileFallbackFile() const;
    // The identity file's JSON, read leniently; nothing when it is missing or not JSON. A file that
    // parses but holds no identity of the expected shape is logged and kept aside by the next write.
    std::optional<nlohmann::ordered_json> loadIdentity() const;
    std::string stableLocalPeerId() const;
    std::string stableLocalDeviceId() const;
    std::string randomIdentitySuffix() const;
    void setProfile(UserProfile profile);
    OwnedTask<> saveProfile();

    AppStateServices& m_services;
    const AppFolders& m_folders;
    IdentityProfileOptions m_options;
    std::string m_localPeerId;
    std::string m_localStableDeviceId;
    UserProfile m_profile;
    std::int64_t m_profileGeneration = 0;
    std::unique_ptr<PersistedJsonFile> m_identityFile;
    std::unique_ptr<PersistedJsonFile> m_profileFile;
    SerialChain<int> m_profileSaves; // one key: the profile file
    // Last, so it ends first: every coroutine of the profile stops with it, and a save queued in the
    // chain does not start after it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
