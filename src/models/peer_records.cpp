/*
 * Implements copying, JSON conversion and platform guessing for the peer records. Each copyWith
 * starts from a full copy of the record and overwrites just the fields the caller gave, so the
 * source record stays untouched and unlisted fields carry over. A profile goes through toJson and
 * comes back through fromJson, which fills gaps from a fallback profile; both must use the same
 * key texts.
 */
#include "models/peer_records.h"

#include <array>

#include "models/record_json.h"
#include "utils/text_rules.h"

namespace vantrel {

using record_json::replaceIfGiven;

// An empty string counts as given: passing "" for avatarImageBase64 removes the custom picture,
// while leaving it unset keeps it.
UserProfile UserProfile::copyWith(const Changes& changes) const {
    UserProfile copy = *this;
    replaceIfGiven(copy.name, changes.name);
    replaceIfGiven(copy.signature, changes.signature);
    replaceIfGiven(copy.avatarAsset, changes.avatarAsset);
    replaceIfGiven(copy.avatarImageBase64, changes.avatarImageBase64);
    replaceIfGiven(copy.requireReceiveConfirmation, changes.requireReceiveConfirmation);
    replaceIfGiven(copy.autoImportImages, changes.autoImportImages);
    replaceIfGiven(copy.autoImportVideos, changes.autoImportVideos);
    return copy;
}

// Empty texts are written too, so a removed picture reads back as "" and not as the fallback's
// picture.
Json UserProfile::toJson() const {
    Json object = Json::object();
    object["name"] = name;
    object["signature"] = signature;
    object["avatarInitials"] = avatarInitials;
    object["avatarAsset"] = avatarAsset;
    object["avatarImageBase64"] = avatarImageBase64;
    object["linkId"] = linkId;
    object["requireReceiveConfirmation"] = requireReceiveConfirmation;
    object["autoImportImages"] = autoImportImages;
    object["autoImportVideos"] = autoImportVideos;
    return object;
}

// The fallback steps in per key, not for the whole profile: {"name":"Ann"} yields that name and
// eight fallback values. A wrong type throws before anything is returned, so no half-read profile
// gets out.
UserProfile UserProfile::fromJson(const Json& object, const UserProfile& fallback) {
    return UserProfile{
        .name = optionalText(object, "name").value_or(fallback.name),
        .signature = optionalText(object, "signature").value_or(fallback.signature),
        .avatarInitials = optionalText(object, "avatarInitials").value_or(fallback.avatarInitials),
        .avatarAsset = optionalText(object, "avatarAsset").value_or(fallback.avatarAsset),
        .avatarImageBase64 = optionalText(object, "avatarImageBase64").value_or(fallback.avatarImageBase64),
        .linkId = optionalText(object, "linkId").value_or(fallback.linkId),
        .requireReceiveConfirmation =
            optionalBool(object, "requireReceiveConfirmation").value_or(fallback.requireReceiveConfirmation),
        .autoImportImages = optionalBool(object, "autoImportImages").value_or(fallback.autoImportImages),
        .autoImportVideos = optionalBool(object, "autoImportVideos").value_or(fallback.autoImportVideos),
    };
}

DiscoveredPeer DiscoveredPeer::copyWith(const Changes& changes) const {
    DiscoveredPeer copy = *this;
    replaceIfGiven(copy.name, changes.name);
    replaceIfGiven(copy.avatarAsset, changes.avatarAsset);
    // The flag and the hash are replaced independently and not checked against each other; a
    // caller changing one should give the other as well.
    replaceIfGiven(copy.hasAvatarImageBase64, changes.hasAvatarImageBase64);
    replaceIfGiven(copy.avatarImageHash, changes.avatarImageHash);
    replaceIfGiven(copy.deviceName, changes.deviceName);
    replaceIfGiven(copy.address, changes.address);
    replaceIfGiven(copy.port, changes.port);
    // Discovery never carries pictures, whatever this record was built with.
    copy.avatarImageBase64.clear();
    return copy;
}

Contact Contact::copyWith(PeerLinkState newLinkState, bool newIsOnline, DateTime newLastSeen,
                          const Changes& changes) const {
    Contact copy = *this;
    copy.linkState = newLinkState;
    copy.isOnline = newIsOnline;
    copy.lastSeen = newLastSeen;
    replaceIfGiven(copy.name, changes.name);
    replaceIfGiven(copy.avatarAsset, changes.avatarAsset);
    replaceIfGiven(copy.avatarImageBase64, changes.avatarImageBase64);
    replaceIfGiven(copy.deviceName, changes.deviceName);
    replaceIfGiven(copy.platform, changes.platform);
    replaceIfGiven(copy.signature, changes.signature);
    replaceIfGiven(copy.isTrusted, changes.isTrusted);
    // Both sides are optional here, so the nullable overload applies: an unset change keeps the
    // last known address.
    replaceIfGiven(copy.ipAddress, changes.ipAddress);
    return copy;
}

DevicePlatform platformFromPeerId(std::string_view peerId) {
    // The table below is in lower case and starts_with is case-sensitive, so "TS-Android-7"
    // matches only after this step.
    const std::string id = lowerCaseText(peerId);
    if (id == "ts-ios-simulator") {
        return DevicePlatform::ios;
    }
    // No prefix begins another one, so the order of entries doesn't affect the result; keep that
    // true when adding one. The closing hyphen is part of the match: "mac-12" gives macos,
    // "macbook" falls through.
    static constexpr std::array<std::pair<std::string_view, DevicePlatform>, 9> kPrefixes{{
        {"ts-android-", DevicePlatform::android},
        {"android-", DevicePlatform::android},
        {"ts-ios-", DevicePlatform::ios},
        {"ios-", DevicePlatform::ios},
        {"ts-windows-", DevicePlatform::windows},
        {"windows-", DevicePlatform::windows},
        {"ts-macos-", DevicePlatform::macos},
        {"macos-", DevicePlatform::macos},
        {"mac-", DevicePlatform::macos},
    }};
    for (const auto& [prefix, platform] : kPrefixes) {
        if (id.starts_with(prefix)) {
            return platform;
        }
    }
    // Also reached by an empty id and by "web-1", since no entry yields `web`.
    return DevicePlatform::windows;
}

} // namespace vantrel
