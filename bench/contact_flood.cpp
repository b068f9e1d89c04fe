// A host that says hello under ever new peer ids: a whole application state hears each id connect
// with its profile and leave again (the link events its connection service would report), in two
// floods: 40 ids with an 8 MiB picture each, then 3,000 ids without a picture. Measured after each
// flood: the contacts kept, the link states kept, the resident size, and the time of one contactFor
// for a conversation row (what the chat list pays per row on every rebuild). Goals: the contacts of
// peers that are in no conversation, not connected and not listed stay within their bound (256, and
// 32 MiB of pictures), the resident size grows by less than 64 MB over the picture flood, and one
// row's lookup takes under 1 ms. Run it from a Release build; everything lives in a temporary folder
// under /tmp, and the link listens on 127.0.0.1 only.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "bench_support.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"

namespace {

using namespace vantrel;
using namespace vantrel::bench;

constexpr std::size_t kPictureBytes = 8 * 1024 * 1024;
constexpr int kPictureIds = 40;
constexpr int kPlainIds = 3000;
constexpr int kLookups = 200;
constexpr const char* kFriendId = "ts-windows-friend";
// The link's 2,800 ms grace time, and some room.
constexpr int kGraceMs = 4000;

PeerLinkEvent hello(const std::string& id, const std::string& picture) {
    PeerLinkEvent event;
    event.peerId = id;
    event.state = PeerLinkState::connected;
    event.name = "Flood " + id;
    event.deviceName = "Desk";
    event.platform = DevicePlatform::windows;
    event.port = 4000;
    event.avatarImageBase64 = picture;
    event.avatarImageProvided = !picture.empty();
    return event;
}

PeerLinkEvent goodbye(const std::string& id) {
    PeerLinkEvent event;
    event.peerId = id;
    event.state = PeerLinkState::disconnected;
    return event;
}

void helloAndLeave(AppState& state, const std::string& id, const std::string& picture) {
    ConnectionManager& connections = state.testAccess().connections();
    connections.handlePeerLinkEvent(hello(id, picture));
    connections.handlePeerLinkEvent(goodbye(id));
}

// `count` new ids connect with the picture and leave; returns once their links count as down.
void flood(AppState& state, const std::string& prefix, int count, const std::string& picture) {
    for (int i = 0; i < count; ++i) {
        helloAndLeave(state, prefix + std::to_string(i), picture);
    }
    runUntil([] { return false; }, kGraceMs);
}

double lookupMilliseconds(AppState& state) {
    PeerDirectory& peers = state.testAccess().peers();
    const auto begin = std::chrono::steady_clock::now();
    std::size_t names = 0;
    for (int i = 0; i < kLookups; ++i) {
        names += peers.contactFor(kFriendId).name.size();
    }
    const double total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (names == 0) {
        std::printf("  (the conversation's contact has no name)\n");
    }
    return total / kLookups;
}

void report(const char* title, AppState& state, long residentBeforeKiB) {
    PeerDirectory& peers = state.testAccess().peers();
    std::size_t pictureBytes = 0;
    for (const Contact& contact : peers.storedContacts()) {
        pictureBytes += contact.avatarImageBase64.size();
    }
    const long residentKiB = statusKiB("VmRSS");
    // What the allocator keeps for reuse after the flood's pictures were freed is not held by us.
    malloc_trim(0);
    const long trimmedKiB = statusKiB("VmRSS");
    std::printf("%s\n", title);
    std::printf("  contacts kept: %zu (pictures %.1f MB), link states kept: %zu\n",
                peers.storedContacts().size(), pictureBytes / 1e6, peers.linkStates().size());
    std::printf("  resident size: %.0f -> %.0f MB, %.0f MB once the allocator returned what it keeps for reuse "
                "(goal: growth < 64 MB over the picture flood)\n",
                residentBeforeKiB / 1024.0, residentKiB / 1024.0, trimmedKiB / 1024.0);
    std::printf("  contactFor of a conversation row: %.3f ms (goal < 1 ms)\n", lookupMilliseconds(state));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir root(QDir::tempPath() + "/vantrel-contact-flood-XXXXXX");
    LocalApp app(root.path().toStdString());
    AppState& state = *app.state;

    // The row the chat list shows: a conversation whose peer said hello once and left.
    state.testAccess().conversations().addConversationContact(kFriendId);
    helloAndLeave(state, kFriendId, std::string(1024, 'F'));

    // Base64 text, as a picture travels.
    const std::string picture(kPictureBytes, 'A');
    const long residentBefore = statusKiB("VmRSS");
    flood(state, "ts-windows-picture", kPictureIds, picture);
    report("40 ids x 8 MiB pictures:", state, residentBefore);

    const long residentBeforePlain = statusKiB("VmRSS");
    flood(state, "ts-windows-plain", kPlainIds, {});
    report("3,000 ids without pictures:", state, residentBeforePlain);
    return 0;
}
