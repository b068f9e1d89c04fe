#include "state/identity_profile.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include "storage/app_folders.h"
#include "state_services_fixture.h"
#include "support/scoped_environment.h"
#include "utils/json_read.h"

namespace vantrel {
namespace {

class IdentityProfileTest : public ::testing::Test, protected StateServicesFixture {
protected:
    AppFolders appFolders{services};

    std::unique_ptr<IdentityProfile> make(std::string suffix = "abc123") {
        deviceInfo.ensureFallbackLabel(); // one label for the run, as the application has
        IdentityProfileOptions options;
        options.randomSuffix = [suffix] { return suffix; };
        return std::make_unique<IdentityProfile>(services, appFolders, std::move(options));
    }

    static void writeText(const std::string& path, const std::string& text) {
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    static std::optional<Json> readJson(const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        return parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    std::string appSupportPath(const std::string& name) const { return folders.appSupport() + "/" + name; }
    std::string legacyPath(const std::string& folder, const std::string& name) const {
        return folders.root() + "/" + folder + "/" + name;
    }
    QStringList appSupportEntries() const {
        return QDir(QString::fromStdString(folders.appSupport())).entryList(QDir::Files);
    }
};

TEST_F(IdentityProfileTest, FirstStartWritesANewIdentityButNoProfile) {
    auto identity = make("q7w8e9");
    EXPECT_EQ(identity->localPeerId(), "ts-windows-q7w8e9");
    EXPECT_EQ(identity->localStableDeviceId(), "sd-windows-q7w8e9");
    QCoro::waitFor(identity->persistIdentityIfNeeded());

    const auto stored = readJson(appSupportPath("identity.json"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["peerId"], "ts-windows-q7w8e9");
    EXPECT_EQ((*stored)["stableDeviceId"], "sd-windows-q7w8e9");
    EXPECT_TRUE((*stored)["createdAt"].is_string());
    EXPECT_EQ(appSupportEntries(), QStringList{QStringLiteral("identity.json")});
}

TEST_F(IdentityProfileTest, StoredIdentityIsKept) {
    writeText(appSupportPath("identity.json"),
              R"({"peerId":"ts-windows-keep01","stableDeviceId":" sd-windows-keep01 ","createdAt":"x"})");
    auto identity = make();
    EXPECT_EQ(identity->localPeerId(), "ts-windows-keep01");
    EXPECT_EQ(identity->localStableDeviceId(), "sd-windows-keep01");
}

TEST_F(IdentityProfileTest, IdentityOfAnotherPlatformGetsANewPeerIdButKeepsTheDeviceId) {
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-android-abc","stableDeviceId":"sd-android-1"})");
    auto identity = make("zz0000");
    EXPECT_EQ(identity->localPeerId(), "ts-windows-zz0000");
    EXPECT_EQ(identity->localStableDeviceId(), "sd-android-1");
    QCoro::waitFor(identity->persistIdentityIfNeeded());
    EXPECT_EQ((*readJson(appSupportPath("identity.json")))["peerId"], "ts-windows-zz0000");
}

TEST_F(IdentityProfileTest, BrokenIdentityFileIsMovedAside) {
    writeText(appSupportPath("identity.json"), "{\"peerId\": \"ts-windows-brok");
    auto identity = make("new111");
    EXPECT_EQ(identity->localPeerId(), "ts-windows-new111");
    QCoro::waitFor(identity->persistIdentityIfNeeded());

    EXPECT_EQ((*readJson(appSupportPath("identity.json")))["peerId"], "ts-windows-new111");
    const QStringList aside = QDir(QString::fromStdString(folders.appSupport()))
                                  .entryList({QStringLiteral("identity.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
}

TEST_F(IdentityProfileTest, DefaultProfileRules) {
    EXPECT_EQ(IdentityProfile::linkIdForPeerId("ts-windows-a1b2c3"), "TS-67784");
    const std::vector<std::pair<std::string, std::string>> initials{
        {"Ed", "ED"}, {"x", "X"}, {"Anna Maria Lopez", "AM"}, {"123-456", "TS"}, {"Windows-12345678", "WI"}};
    for (const auto& [name, expected] : initials) {
        EXPECT_EQ(IdentityProfile::initialsForName(name), expected) << name;
    }
    const std::vector<std::pair<std::string, bool>> generated{
        {"  ", true},          {"Vantrel User", true}, {"vantrel user", false}, {"windows-123", true},
        {"iPhone-1", true},    {"Linux-x", false},     {"Ann", false}};
    for (const auto& [name, expected] : generated) {
        EXPECT_EQ(IdentityProfile::isGeneratedDeviceProfileName(name), expected) << name;
    }

    auto identity = make();
    const UserProfile profile = identity->defaultProfile();
    EXPECT_EQ(profile.avatarAsset, "avatar.desktop");
    EXPECT_EQ(profile.signature, "Explore peak transfer speed and connect without limits.");
    EXPECT_EQ(profile.linkId, IdentityProfile::linkIdForPeerId("ts-windows-abc123"));
}

TEST_F(IdentityProfileTest, ProfileLoadTakesMissingKeysFromTheDefault) {
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-windows-p00001","stableDeviceId":"sd-1"})");
    writeText(appSupportPath("profile_ts-windows-p00001.json"), R"({"name":"Ann","autoImportImages":true})");
    auto identity = make();
    QCoro::waitFor(identity->loadProfile());

    EXPECT_EQ(identity->profile().name, "Ann");
    EXPECT_TRUE(identity->profile().autoImportImages);
    EXPECT_EQ(identity->profile().linkId, identity->defaultProfile().linkId);
    EXPECT_EQ(notifications, 1);
}

// Without a profile of its own, the profile an earlier product kept in the shared workspace folder of
// the home folder is read (it becomes this profile's file with the next save); the legacy data
// folders come after it.
TEST_F(IdentityProfileTest, SharedWorkspaceProfileIsReadWhenThereIsNoProfile) {
    const std::string home = folders.root() + "/home";
    const ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home));
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-windows-p00001","stableDeviceId":"sd-1"})");
    writeText(home + "/Documents/Shared/brevin/.tessary_data/profile.json", R"({"name":"Shared Ann"})");
    writeText(legacyPath("Tessary", "profile_ts-windows-p00001.json"), R"({"name":"Legacy Ann"})");
    auto identity = make();
    QCoro::waitFor(identity->loadProfile());
    EXPECT_EQ(identity->profile().name, "Shared Ann");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(appSupportPath("profile_ts-windows-p00001.json"))));

    writeText(appSupportPath("profile_ts-windows-p00001.json"), R"({"name":"Own Ann"})");
    auto again = make();
    QCoro::waitFor(again->loadProfile());
    EXPECT_EQ(again->profile().name, "Own Ann");
}

TEST_F(IdentityProfileTest, WronglyTypedProfileIsIgnoredAndKeptAsideOnTheNextSave) {
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-windows-p00001","stableDeviceId":"sd-1"})");
    writeText(appSupportPath("profile_ts-windows-p00001.json"), R"({"name":7})");
    auto identity = make();
    const UserProfile before = identity->profile();
    QCoro::waitFor(identity->loadProfile());
    EXPECT_EQ(identity->profile().name, before.name);
    EXPECT_EQ(notifications, 0);

    UserProfile::Changes changes;
    changes.name = "Bea";
    changes.avatarAsset = "avatar.cloud";
    identity->updateProfile(identity->profile().copyWith(changes));
    QCoro::waitFor(identity->enqueueSaveProfile());
    const auto saved = readJson(appSupportPath("profile_ts-windows-p00001.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["name"], "Bea");
    EXPECT_EQ((*saved)["avatarAsset"], "avatar.desktop"); // no custom picture: the platform's avatar
    EXPECT_EQ(QDir(QString::fromStdString(folders.appSupport()))
                  .entryList({QStringLiteral("profile_*.unreadable-*")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(IdentityProfileTest, LegacyBuiltInProfileIsReplacedAndSaved) {
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-windows-p00001","stableDeviceId":"sd-1"})");
    writeText(appSupportPath("profile_ts-windows-p00001.json"),
              R"({"name":"Rina Moss","avatarInitials":"RM","linkId":"TS-88291"})");
    auto identity = make();
    QCoro::waitFor(identity->loadProfile());
    EXPECT_EQ(identity->profile().name, identity->defaultProfile().name);
    EXPECT_NE((*readJson(appSupportPath("profile_ts-windows-p00001.json")))["name"], "Rina Moss");
}

TEST_F(IdentityProfileTest, LegacyFolderIdentityIsAdoptedCustomNameFirst) {
    writeText(appSupportPath("identity.json"), R"({"peerId":"ts-windows-cur001","stableDeviceId":"sd-cur"})");
    // Orvane has a generated name, Tessary a custom one: the custom one wins whatever the times.
    writeText(legacyPath("Orvane", "identity.json"), R"({"peerId":"ts-windows-orv001","stableDeviceId":"sd-orv"})");
    writeText(legacyPath("Orvane", "profile_ts-windows-orv001.json"), R"({"name":"Windows-1234"})");
    writeText(legacyPath("Tessary", "identity.json"),
              R"({"peerId":"ts-windows-tes001","stableDeviceId":"sd-tes","extra":1})");
    writeText(legacyPath("Tessary", "profile.json"), R"({"name":"Ann"})");
    writeText(legacyPath("Tessary", "settings.json"), R"({"languageCode":"de"})");
    // A legacy folder whose profile has no name is skipped entirely.
    writeText(legacyPath("Corvella", "identity.json"), R"({"peerId":"ts-windows-cor001"})");
    writeText(legacyPath("Corvella", "profile.json"), R"({"name":"  "})");

    auto identity = make();
    EXPECT_EQ(identity->localPeerId(), "ts-windows-tes001");
    EXPECT_EQ(identity->localStableDeviceId(), "sd-tes");
    EXPECT_EQ((*readJson(appSupportPath("identity.json")))["extra"], 1);
    EXPECT_EQ((*readJson(appSupportPath("profile_ts-windows-tes001.json")))["name"], "Ann");
    EXPECT_EQ((*readJson(appSupportPath("settings.json")))["languageCode"], "de");
}

TEST_F(IdentityProfileTest, LegacyAdoptionIsOnDiskBeforeTheIdentityIsRead) {
    // Documents past one write piece (1 MiB) would be written over several turns of the event loop;
    // construction must not read the identity before the adopted one is complete.
    const std::string padding(3 * 1024 * 1024, 'x');
    writeText(legacyPath("Tessary", "identity.json"),
              R"({"peerId":"ts-windows-big001","stableDeviceId":"sd-big","padding":")" + padding + R"("})");
    writeText(legacyPath("Tessary", "profile.json"), R"({"name":"Ann","avatarImageBase64":")" + padding + R"("})");

    auto identity = make();
    EXPECT_EQ(identity->localPeerId(), "ts-windows-big001");
    EXPECT_EQ(identity->localStableDeviceId(), "sd-big");
    const auto profile = readJson(appSupportPath("profile_ts-windows-big001.json"));
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ((*profile)["name"], "Ann");
    EXPECT_EQ((*profile)["avatarImageBase64"].get<std::string>().size(), padding.size());
}

TEST_F(IdentityProfileTest, UpdateProfileNotifiesAndKeepsACustomPictureAsset) {
    auto identity = make();
    UserProfile::Changes changes;
    changes.avatarAsset = "avatar.cloud";
    changes.avatarImageBase64 = "iVBORw0KGgo=";
    identity->updateProfile(identity->profile().copyWith(changes));
    EXPECT_EQ(identity->profile().avatarAsset, "avatar.cloud");
    EXPECT_EQ(identity->localAvatarAsset(), "avatar.cloud");
    EXPECT_EQ(notifications, 1);
}

} // namespace
} // namespace vantrel
