/*
 * Covers the records that describe the user and other devices: the own profile, peers found by
 * discovery, and contacts, plus the enum names used as texts. The profile reader works against a
 * complete fallback profile and takes from it whatever the JSON does not supply, but raises an
 * error on values of a wrong type. The copy tests separate what a caller may replace from what
 * stays fixed, such as ids. For contacts, the link state, online flag and time have to be passed
 * with each copy.
 */
#include "models/peer_records.h"

#include "models/record_printers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The three flags are mixed, true, false, true, so a reader that mixed up neighbouring flags or
// used one constant for them would not match. Changes here must be repeated in kFallbackJson.
UserProfile fallbackProfile() {
    return UserProfile{
        .name = "Fallback",
        .signature = "sig",
        .avatarInitials = "FB",
        .avatarAsset = "fox",
        .avatarImageBase64 = "",
        .linkId = "link-1",
        .requireReceiveConfirmation = true,
        .autoImportImages = false,
        .autoImportVideos = true,
    };
}

// Compared as exact text, so the key order counts. The empty picture is written as an empty text,
// not as null.
constexpr std::string_view kFallbackJson =
    R"({"name":"Fallback","signature":"sig","avatarInitials":"FB","avatarAsset":"fox","avatarImageBase64":"",)"
    R"("linkId":"link-1","requireReceiveConfirmation":true,"autoImportImages":false,"autoImportVideos":true})";

TEST(UserProfileTest, WritesNineKeysInFieldOrder) {
    EXPECT_EQ(compactJsonText(fallbackProfile().toJson()), kFallbackJson);
}

TEST(UserProfileTest, ReadsEachKeyOrTakesTheFallback) {
    const UserProfile fallback = fallbackProfile();
    // An object without keys and a value that is no object at all both give the fallback
    // unchanged; neither raises the type error that a single wrong value does.
    EXPECT_EQ(compactJsonText(UserProfile::fromJson(Json::object(), fallback).toJson()), kFallbackJson);
    EXPECT_EQ(compactJsonText(UserProfile::fromJson(Json::array(), fallback).toJson()), kFallbackJson);
    // Repeats the empty read with all three flags inverted. With one set of flags alone, a reader
    // with built-in defaults of true, false, true would pass without ever looking at the fallback.
    const UserProfile flipped = fallback.copyWith(
        {.requireReceiveConfirmation = false, .autoImportImages = true, .autoImportVideos = false});
    EXPECT_EQ(compactJsonText(UserProfile::fromJson(Json::object(), flipped).toJson()),
              compactJsonText(flipped.toJson()));

    // Only name and autoImportImages are taken over. A null signature counts as missing, so the
    // fallback's "sig" stays, and the unknown key is ignored and not written back.
    const auto partial = UserProfile::fromJson(
        Json::parse(R"({"name":"Ann","autoImportImages":true,"signature":null,"extra":5})"), fallback);
    EXPECT_EQ(
        compactJsonText(partial.toJson()),
        R"({"name":"Ann","signature":"sig","avatarInitials":"FB","avatarAsset":"fox","avatarImageBase64":"",)"
        R"("linkId":"link-1","requireReceiveConfirmation":true,"autoImportImages":true,"autoImportVideos":true})");

    // The fallback is a default profile this time, so texts such as "Bo" and "link-1" must come
    // from the JSON itself. This closes the round trip from toJson to fromJson.
    const auto full = UserProfile::fromJson(
        fallback.copyWith({.name = "Bo", .requireReceiveConfirmation = false}).toJson(), UserProfile{});
    EXPECT_EQ(full.name, "Bo");
    EXPECT_EQ(full.linkId, "link-1");
    EXPECT_FALSE(full.requireReceiveConfirmation);
    EXPECT_TRUE(full.autoImportVideos);
}

TEST(UserProfileTest, WrongTypesRaiseTypeError) {
    // Each text has one key whose value is present but of the wrong type. Nothing is converted, so
    // 1 is not accepted as true and 7 is not turned into a name. Code that loads a profile must be
    // ready for JsonTypeError, whereas null or a missing key just selects the fallback.
    for (const char* text : {R"({"requireReceiveConfirmation":"yes"})", R"({"autoImportVideos":1})",
                             R"({"name":7})", R"({"avatarImageBase64":[]})", R"({"linkId":false})"}) {
        EXPECT_THROW(UserProfile::fromJson(Json::parse(text), fallbackProfile()), JsonTypeError) << text;
    }
}

TEST(UserProfileTest, CopyReplacesOnlyGivenValues) {
    // The name and a flag are checked as well, to show that giving one value does not reset the
    // others.
    const UserProfile withPicture = fallbackProfile().copyWith({.avatarImageBase64 = "iVBO"});
    EXPECT_EQ(withPicture.avatarImageBase64, "iVBO");
    EXPECT_EQ(withPicture.name, "Fallback");
    EXPECT_TRUE(withPicture.requireReceiveConfirmation);

    // The empty text removes the custom picture.
    EXPECT_EQ(withPicture.copyWith({.avatarImageBase64 = ""}).avatarImageBase64, "");

    // Initials, picture and link id are not given and must appear unchanged in the text. The flags
    // are set opposite to the original, which proves that a given false is applied and not read as
    // "not given".
    const UserProfile changed = fallbackProfile().copyWith({.name = "N",
                                                            .signature = "S",
                                                            .avatarAsset = "owl",
                                                            .requireReceiveConfirmation = false,
                                                            .autoImportImages = true,
                                                            .autoImportVideos = false});
    EXPECT_EQ(
        compactJsonText(changed.toJson()),
        R"({"name":"N","signature":"S","avatarInitials":"FB","avatarAsset":"owl","avatarImageBase64":"",)"
        R"("linkId":"link-1","requireReceiveConfirmation":false,"autoImportImages":true,"autoImportVideos":false})");
}

TEST(DiscoveredPeerTest, CopyKeepsIdentityAndLastSeen) {
    // The id, the stable id and the platform identify the peer; the tests below expect them to
    // survive a change of name, address or port.
    const DiscoveredPeer peer{
        .id = "ts-windows-abc123",
        .stableDeviceId = "dev-1",
        .name = "Desk",
        .avatarAsset = "",
        .avatarImageBase64 = "",
        .hasAvatarImageBase64 = false,
        .avatarImageHash = "",
        .deviceName = "DESK-PC",
        .platform = DevicePlatform::windows,
        .address = "192.168.1.20",
        .port = 45321,
        .lastSeen = DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'456),
    };
    // Only the port changes. The last-seen time stays too: copying does not count as a new
    // sighting, so code that wants a fresh time must set it separately.
    const DiscoveredPeer moved = peer.copyWith({.port = 45323});
    EXPECT_EQ(moved.port, 45323);
    EXPECT_EQ(moved.lastSeen, peer.lastSeen);
    EXPECT_EQ(moved.address, peer.address);

    const DiscoveredPeer renamed = peer.copyWith({.name = "Laptop",
                                                  .avatarAsset = "cat",
                                                  .hasAvatarImageBase64 = true,
                                                  .avatarImageHash = "0a1b2c3d",
                                                  .deviceName = "LAP",
                                                  .address = "10.0.0.2"});
    // The port is back at 45321 because this copy was made from peer, not from moved; copying
    // leaves its source untouched.
    EXPECT_EQ(renamed.id, peer.id);
    EXPECT_EQ(renamed.stableDeviceId, "dev-1");
    EXPECT_EQ(renamed.platform, DevicePlatform::windows);
    EXPECT_EQ(renamed.name, "Laptop");
    EXPECT_EQ(renamed.avatarAsset, "cat");
    EXPECT_TRUE(renamed.hasAvatarImageBase64);
    EXPECT_EQ(renamed.avatarImageHash, "0a1b2c3d");
    EXPECT_EQ(renamed.deviceName, "LAP");
    EXPECT_EQ(renamed.address, "10.0.0.2");
    EXPECT_EQ(renamed.port, 45321);

    // Discovery never carries pictures: a copy has none even if the original was given one.
    DiscoveredPeer withPicture = peer;
    withPicture.avatarImageBase64 = "iVBO";
    EXPECT_EQ(withPicture.copyWith({}).avatarImageBase64, "");
}

TEST(ContactTest, CopyTakesLinkStateAlwaysAndOptionalValuesWhenGiven) {
    // Starts trusted, with an old time of 1000 microseconds, so that a kept value and a replaced
    // one can be told apart below.
    const Contact contact{
        .id = "ts-windows-abc123",
        .name = "Desk",
        .platform = DevicePlatform::windows,
        .isTrusted = true,
        .lastSeen = DateTime::fromMicrosecondsSinceEpoch(1000),
        .ipAddress = "192.168.1.20",
    };
    const DateTime now = DateTime::fromMicrosecondsSinceEpoch(2000);
    // The state, the online flag and the time are positional and are replaced on each copy, here
    // moving lastSeen from 1000 to 2000. With no further changes given, name, trust and address
    // come from the original.
    const Contact online = contact.copyWith(PeerLinkState::connected, true, now);
    EXPECT_EQ(online.linkState, PeerLinkState::connected);
    EXPECT_TRUE(online.isOnline);
    EXPECT_EQ(online.lastSeen, now);
    EXPECT_EQ(online.name, "Desk");
    EXPECT_TRUE(online.isTrusted);
    EXPECT_EQ(online.ipAddress, "192.168.1.20");

    // The same call with optional values. Trust can be withdrawn, as the given false replaces
    // true, and the online flag is taken from its own argument. The id has to stay the same even
    // when name and platform both change.
    const Contact changed = contact.copyWith(PeerLinkState::failed, false, now,
                                             {.name = "Phone",
                                              .platform = DevicePlatform::android,
                                              .signature = "hi",
                                              .isTrusted = false,
                                              .ipAddress = "10.0.0.9"});
    EXPECT_EQ(changed.id, contact.id);
    EXPECT_EQ(changed.name, "Phone");
    EXPECT_EQ(changed.platform, DevicePlatform::android);
    EXPECT_EQ(changed.signature, "hi");
    EXPECT_FALSE(changed.isTrusted);
    EXPECT_EQ(changed.ipAddress, "10.0.0.9");
    EXPECT_FALSE(changed.isOnline);
}

TEST(PeerEnumNamesTest, NamesAreTheWireTexts) {
    // The enumerator names double as the transmitted texts, so renaming one changes the format
    // that other devices read. Matching is exact: "web" is found, but "Windows" with a capital
    // gives no value. Camel case is kept as well, as in "chunkAck".
    EXPECT_EQ(enumName(DevicePlatform::macos), "macos");
    EXPECT_EQ(parseEnum<DevicePlatform>("web"), DevicePlatform::web);
    EXPECT_EQ(parseEnum<DevicePlatform>("Windows"), std::nullopt);
    EXPECT_EQ(enumName(PeerLinkState::connecting), "connecting");
    EXPECT_EQ(enumName(FileTransferEventType::chunkAck), "chunkAck");
    EXPECT_EQ(parseEnum<FileTransferEventType>("folderComplete"), FileTransferEventType::folderComplete);
}

} // namespace
} // namespace vantrel
