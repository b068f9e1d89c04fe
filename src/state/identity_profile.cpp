#include "state/identity_profile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include "platform/device_info_service.h"
#include "platform/file_selection_service.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "utils/base64.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/platform_folders.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

Q_LOGGING_CATEGORY(lcIdentityProfile, "vantrel.state.identity")

namespace vantrel {

namespace {

constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kIdSuffixLength = 6;
constexpr std::string_view kSettingsFileName = "settings.json";

bool startsWithLowerCase(std::string_view text, std::string_view prefix) {
    return lowerCaseText(text).starts_with(prefix);
}

std::string joinPath(const std::string& folder, std::string_view name) {
    return folder + "/" + std::string(name);
}

// The file's JSON object; nothing when it is missing, unreadable, not JSON or not an object. For the
// read-only files of earlier products, which this application never writes.
std::optional<Json> readJsonObject(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    auto document = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    return document;
}

// What keeps a parsed identity file from being one this application wrote; nothing when it is one.
std::optional<std::string> identityShapeProblem(const Json& identity) {
    if (!identity.is_object()) {
        return "not a JSON object";
    }
    const Json* peerId = valueOrNull(identity, "peerId");
    if (!peerId || !peerId->is_string()) {
        return "no text \"peerId\"";
    }
    const Json* stableDeviceId = valueOrNull(identity, "stableDeviceId");
    if (stableDeviceId && !stableDeviceId->is_string()) {
        return "\"stableDeviceId\" is not text";
    }
    return std::nullopt;
}

std::int64_t modifiedMillis(const QFileInfo& info) {
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
}

std::string secureRandomSuffix() {
    std::string suffix;
    for (std::size_t i = 0; i < kIdSuffixLength; ++i) {
        suffix += kIdAlphabet[QRandomGenerator::system()->bounded(static_cast<quint32>(kIdAlphabet.size()))];
    }
    return suffix;
}

} // namespace

struct IdentityProfile::LegacyPair {
    Json identity;
    std::string peerId;
    Json profile;
    std::optional<Json> settings;
};

IdentityProfile::IdentityProfile(AppStateServices& services, const AppFolders& folders,
                                 IdentityProfileOptions options)
    : m_services(services), m_folders(folders), m_options(std::move(options)) {
    if (!m_options.text) {
        m_options.text = englishText;
    }
    if (!m_options.randomSuffix) {
        m_options.randomSuffix = secureRandomSuffix;
    }
    m_identityFile = std::make_unique<PersistedJsonFile>(m_folders.identityFilePath(), m_services.clock);
    migrateIdentityAndProfileFromLegacy();
    m_localPeerId = stableLocalPeerId();
    m_localStableDeviceId = stableLocalDeviceId();
    m_profileFile = std::make_unique<PersistedJsonFile>(m_folders.profileFilePath(m_localPeerId), m_services.clock);
    m_profile = defaultProfile();
}

IdentityProfile::~IdentityProfile() {
    m_lifetime.end();
}

std::string IdentityProfile::localAvatarAsset() const {
    return trimmedText(m_profile.avatarImageBase64).empty() ? std::string(kPlatformAvatarAsset) : m_profile.avatarAsset;
}

std::string IdentityProfile::identityFilePath() const {
    return m_identityFile->path();
}

std::string IdentityProfile::profileFilePath() const {
    return m_profileFile->path();
}

// ---- Identity

bool IdentityProfile::isLocalPeerIdForCurrentPlatform(std::string_view peerId) {
    return startsWithLowerCase(peerId, kPeerIdPrefix);
}

std::string IdentityProfile::randomIdentitySuffix() const {
    return m_options.randomSuffix();
}

std::optional<Json> IdentityProfile::loadIdentity() const {
    std::optional<Json> identity = m_identityFile->load();
    if (identity) {
        if (const std::optional<std::string> problem = identityShapeProblem(*identity)) {
            m_identityFile->markUnreadable(*problem);
        }
    }
    return identity;
}

std::string IdentityProfile::stableLocalPeerId() const {
    const auto identity = loadIdentity();
    if (identity && identity->is_object()) {
        const auto peerId = textIfString(*identity, "peerId");
        if (peerId && !peerId->empty() && isLocalPeerIdForCurrentPlatform(*peerId)) {
            return *peerId;
        }
    }
    return std::string(kPeerIdPrefix) + randomIdentitySuffix();
}

std::string IdentityProfile::stableLocalDeviceId() const {
    if (std::string hardware = trimmedText(m_services.deviceInfo.stableDeviceIdFromHardware()); !hardware.empty()) {
        return hardware;
    }
    const auto identity = loadIdentity();
    if (identity && identity->is_object()) {
        if (const auto stored = textIfString(*identity, "stableDeviceId")) {
            if (std::string value = trimmedText(*stored); !value.empty()) {
                return value;
            }
        }
    }
    return std::string(kStableDeviceIdPrefix) + randomIdentitySuffix();
}

OwnedTask<> IdentityProfile::persistIdentityIfNeeded() {
    const auto stored = loadIdentity();
    if (stored && stored->is_object() && textIfString(*stored, "peerId") == m_localPeerId &&
        textIfString(*stored, "stableDeviceId") == m_localStableDeviceId) {
        co_return;
    }
    Json identity = Json::object();
    identity["peerId"] = m_localPeerId;
    identity["stableDeviceId"] = m_localStableDeviceId;
    identity["createdAt"] = m_services.clock.now().toLocal().toIso8601();
    // The file object outlives this wait only as long as this object does; the write itself completes
    // either way, and a failure leaves the ids in memory as they are.
    co_await m_identityFile->save(identity);
}

// ---- Legacy adoption

void IdentityProfile::migrateIdentityAndProfileFromLegacy() {
    const std::string appSupport = m_folders.appSupportDirectory();
    createPrivateFolder(appSupport);
    if (const auto identity = loadIdentity(); identity && identity->is_object()) {
        const std::string peerId = trimmedText(textIfString(*identity, "peerId").value_or(""));
        if (!peerId.empty() && isLocalPeerIdForCurrentPlatform(peerId) &&
            isRegularFile(m_folders.profileFilePath(peerId))) {
            return;
        }
    }
    const auto pair = findLegacyIdentityProfilePair();
    if (!pair) {
        return;
    }
    // Written before returning: the constructor reads the identity right after. A failed step ends
    // the adoption.
    if (!m_identityFile->saveNow(pair->identity)) {
        return;
    }
    PersistedJsonFile profileFile(m_folders.profileFilePath(pair->peerId), m_services.clock);
    if (!profileFile.saveNow(pair->profile)) {
        return;
    }
    const std::string settingsPath = joinPath(appSupport, kSettingsFileName);
    if (pair->settings && !QFileInfo::exists(QString::fromStdString(settingsPath))) {
        PersistedJsonFile settingsFile(settingsPath, m_services.clock);
        settingsFile.saveNow(*pair->settings);
    }
    qCInfo(lcIdentityProfile) << "adopted the identity of an earlier installation";
}

std::optional<IdentityProfile::LegacyPair> IdentityProfile::findLegacyIdentityProfilePair() const {
    struct Candidate {
        LegacyPair pair;
        bool custom = false;
        std::int64_t modified = 0;
    };
    std::optional<Candidate> best;
    for (const std::string& folder : m_folders.legacyDataDirectories()) {
        if (!QFileInfo(QString::fromStdString(folder)).isDir()) {
            continue;
        }
        auto identity = readJsonObject(joinPath(folder, kIdentityFileName));
        if (!identity) {
            continue;
        }
        const std::string peerId = trimmedText(textIfString(*identity, "peerId").value_or(""));
        if (peerId.empty() || !isLocalPeerIdForCurrentPlatform(peerId)) {
            continue;
        }
        const auto profilePath = bestProfileFileInDirectory(folder, peerId);
        if (!profilePath) {
            continue;
        }
        auto profile = readJsonObject(*profilePath);
        if (!profile) {
            continue;
        }
        const std::string name = trimmedText(textIfString(*profile, "name").value_or(""));
        if (name.empty()) {
            continue;
        }
        Candidate candidate;
        candidate.custom = !isGeneratedDeviceProfileName(name);
        candidate.modified = modifiedMillis(QFileInfo(QString::fromStdString(*profilePath)));
        candidate.pair = LegacyPair{std::move(*identity), peerId, std::move(*profile),
                                    readJsonObject(joinPath(folder, kSettingsFileName))};
        const bool better = !best || (candidate.custom && !best->custom) ||
                            (candidate.custom == best->custom && best->modified < candidate.modified);
        if (better) {
            best = std::move(candidate);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return std::move(best->pair);
}

std::optional<std::string> IdentityProfile::bestProfileFileInDirectory(const std::string& folder,
                                                                       std::string_view preferredPeerId) const {
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists()) {
        return std::nullopt;
    }
    if (!preferredPeerId.empty()) {
        const std::string preferred =
            joinPath(folder, "profile_" + AppFolders::safeStorageSegment(preferredPeerId) + ".json");
        if (isRegularFile(preferred)) {
            return preferred;
        }
    }
    if (const std::string plain = joinPath(folder, "profile.json"); isRegularFile(plain)) {
        return plain;
    }
    std::optional<std::string> newest;
    std::int64_t newestTime = 0;
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("profile_*.json")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            continue;
        }
        if (!newest || modified.toMSecsSinceEpoch() > newestTime) {
            newest = entry.filePath().toStdString();
            newestTime = modified.toMSecsSinceEpoch();
        }
    }
    return newest;
}

// ---- Profile

bool IdentityProfile::isGeneratedDeviceProfileName(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    if (text.isEmpty()) {
        return true;
    }
    static constexpr std::array<std::string_view, 5> kGenerated{"Vantrel User", "Pellix User", "Orvane User",
                                                                "Corvella User", "Tessary User"};
    if (std::find(kGenerated.begin(), kGenerated.end(), text.toStdString()) != kGenerated.end()) {
        return true;
    }
    static const QRegularExpression kDeviceLabel(QStringLiteral("^(Mac|iPhone|iPad|Android|Windows|Web|Linux)-\\d+$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return kDeviceLabel.match(text).hasMatch();
}

bool IdentityProfile::isLegacyDefaultProfile(const UserProfile& profile) {
    return profile.name == "Rina Moss" && profile.avatarInitials == "RM" && profile.linkId == "TS-88291";
}

std::string IdentityProfile::initialsForName(std::string_view name) {
    static const QRegularExpression kWord(QStringLiteral("[A-Za-z]+"));
    QStringList words;
    auto matches = kWord.globalMatch(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    while (matches.hasNext() && words.size() < 2) {
        words << matches.next().captured();
    }
    QString initials;
    if (words.size() == 1) {
        initials = words.front().left(2).toUpper();
    } else if (words.size() >= 2) {
        initials = words[0].left(1).toUpper() + words[1].left(1).toUpper();
    }
    return initials.isEmpty() ? std::string("TS") : initials.toStdString();
}

std::string IdentityProfile::linkIdForPeerId(std::string_view peerId) {
    std::uint32_t hash = 0;
    for (const char16_t unit : QString::fromUtf8(peerId.data(), static_cast<qsizetype>(peerId.size())).toStdU16String()) {
        hash = (hash * 31U + unit) & 0x7FFFFFFFU;
    }
    return QStringLiteral("TS-%1").arg(hash % 100000U, 5, 10, QLatin1Char('0')).toStdString();
}

UserProfile IdentityProfile::withPlatformDefaultAvatar(UserProfile profile) {
    if (trimmedText(profile.avatarImageBase64).empty()) {
        profile.avatarAsset = std::string(kPlatformAvatarAsset);
    }
    return profile;
}

UserProfile IdentityProfile::defaultProfile() const {
    UserProfile profile;
    profile.name = m_services.deviceInfo.label();
    profile.signature = m_options.text("defaultSignature");
    profile.avatarInitials = initialsForName(profile.name);
    profile.avatarAsset = std::string(kPlatformAvatarAsset);
    profile.linkId = linkIdForPeerId(m_localPeerId);
    return profile;
}

std::optional<std::string> IdentityProfile::profileFallbackFile() const {
    if (const std::optional<std::string> shared = AppFolders::sharedWorkspaceDataDirectory()) {
        if (auto file = bestProfileFileInDirectory(*shared); file && isRegularFile(*file)) {
            return file;
        }
    }
    for (const std::string& folder : m_folders.legacyDataDirectories()) {
        if (auto file = bestProfileFileInDirectory(folder, m_localPeerId); file && isRegularFile(*file)) {
            return file;
        }
    }
    return std::nullopt;
}

OwnedTask<> IdentityProfile::loadProfile() {
    // The default made at construction predates the settings; made again, its texts are in the
    // stored language (unless the user has changed the profile since).
    if (m_profileGeneration == 0) {
        setProfile(defaultProfile());
    }
    const std::int64_t generation = m_profileGeneration;
    std::optional<Json> document;
    const bool ownFile = isRegularFile(m_profileFile->path());
    if (ownFile) {
        document = m_profileFile->load();
    } else if (const auto fallback = profileFallbackFile()) {
        document = readJsonObject(*fallback);
    } else {
        co_return;
    }
    if (!document) {
        co_return;
    }
    if (!document->is_object()) {
        if (ownFile) {
            m_profileFile->markUnreadable("not a JSON object");
        }
        co_return;
    }
    if (m_profileGeneration != generation) {
        m_lifetime.start(enqueueSaveProfile());
        co_return;
    }
    UserProfile loaded;
    try {
        loaded = withPlatformDefaultAvatar(UserProfile::fromJson(*document, defaultProfile()));
    } catch (const JsonTypeError& error) {
        if (ownFile) {
            m_profileFile->markUnreadable("the key \"" + error.key() + "\" holds a wrong type");
        } else {
            qCWarning(lcIdentityProfile) << "profile file holds a wrongly typed key:" << error.key().c_str();
        }
        co_return;
    }
    if (isLegacyDefaultProfile(loaded)) {
        ++m_profileGeneration;
        setProfile(defaultProfile());
        co_await enqueueSaveProfile();
    } else {
        ++m_profileGeneration;
        setProfile(std::move(loaded));
    }
    Q_EMIT profileChanged();
    m_services.changes.announce();
}

void IdentityProfile::setProfile(UserProfile profile) {
    m_profile = std::move(profile);
}

QCoro::Task<> IdentityProfile::enqueueSaveProfile() {
    return m_profileSaves.enqueue<void>(0, [this, alive = m_lifetime.guard()]() -> QCoro::Task<> {
        if (!alive) {
            return []() -> QCoro::Task<> { co_return; }();
        }
        return saveProfile();
    });
}

OwnedTask<> IdentityProfile::saveProfile() {
    // The profile current when this save starts, so the last save always holds the latest profile.
    const Json document = m_profile.toJson(); // a named value: temporaries of an awaited call may be destroyed twice
    co_await m_profileFile->save(document);
}

void IdentityProfile::updateProfile(const UserProfile& profile) {
    ++m_profileGeneration;
    setProfile(withPlatformDefaultAvatar(profile));
    Q_EMIT profileChanged();
    m_lifetime.start(enqueueSaveProfile());
    m_services.changes.announce();
}

// ---- Avatar

OwnedTask<std::optional<std::string>> IdentityProfile::pickAvatarImageBase64() {
    const FileSelectionService files(m_services.messenger);
    const std::optional<SelectedTransferFile> picked = co_await files.pick(FileSelectionKind::image);
    if (!picked || picked->isDirectory || !m_options.avatarEncoder) {
        co_return std::nullopt;
    }
    QFile file(QString::fromStdString(picked->path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxAvatarSourceBytes) {
        co_return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        co_return std::nullopt;
    }
    const auto png = m_options.avatarEncoder(bytes, kAvatarSide);
    if (!png || png->isEmpty()) {
        co_return std::nullopt;
    }
    co_return base64Encode(std::string_view(png->constData(), static_cast<std::size_t>(png->size())));
}

OwnedTask<bool> IdentityProfile::pickCustomAvatar() {
    const auto image = co_await pickAvatarImageBase64();
    if (!image) {
        co_return false;
    }
    UserProfile::Changes changes;
    changes.avatarImageBase64 = *image;
    updateProfile(m_profile.copyWith(changes));
    co_return true;
}

} // namespace vantrel
