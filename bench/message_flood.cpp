// A flood of text messages from one peer over 127.0.0.1: a bare link sends 10,000 texts as fast as it
// can to an application instance in a second process (this program re-runs itself with a role
// argument), which stores each one and accepts it. Measured: the time until the last acceptance, the
// bytes the receiving process wrote (/proc/self/io "wchar", which also counts its socket writes, and
// "write_bytes", what reached the block layer) against the size of its message store at the end, and
// whether every accepted text is in that store after the receiver stopped. Goals: all accepted within
// 5 s (>= 2,000 messages/s), bytes written <= 20 x the final store. Run it from a Release build;
// everything lives in a temporary folder under /tmp.

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/select.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "bench_support.h"
#include "discovery/network_interface_lister.h"
#include "engine/binary_messenger.h"
#include "link/orvane_connection_service.h"
#include "platform/device_info_service.h"
#include "state/identity_profile.h"
#include "state/message_store.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace {

using namespace vantrel::bench;

using namespace vantrel;

constexpr int kMessages = 10'000;
constexpr double kGoalSeconds = 5.0;
constexpr double kGoalWriteFactor = 20.0;
// About the length of a chat line; with the record's own keys a stored text takes some 350 bytes.
constexpr std::size_t kTextLength = 160;

// One figure of /proc/self/io.
long long processIo(const char* key) {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().toLongLong();
        }
    }
    return -1;
}

// ---- Receiver process: prints "READY <port> <peerId> <storePath>", and on "QUIT" from stdin stops
// the application the normal way and prints "IO <wchar> <write_bytes>" for everything since READY.
int runReceiver(const std::string& root) {
    LocalApp app(root);
    std::unique_ptr<AppState>& state = app.state;
    const long long wcharBefore = processIo("wchar");
    const long long blockBefore = processIo("write_bytes");
    std::printf("READY %d %s %s\n", state->testAccess().connectionService().port(),
                state->testAccess().identity().localPeerId().c_str(),
                state->testAccess().messageStore().path().c_str());
    std::fflush(stdout);

    bool quit = false;
    QTimer stdinPoll;
    // stdin is a pipe: a non-blocking check through select() keeps the event loop free.
    QObject::connect(&stdinPoll, &QTimer::timeout, [&] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        timeval zero{0, 0};
        if (select(1, &set, nullptr, nullptr, &zero) > 0) {
            char buffer[64];
            const ssize_t n = read(0, buffer, sizeof buffer);
            quit = n <= 0 || memmem(buffer, static_cast<std::size_t>(n), "QUIT", 4) != nullptr;
        }
    });
    stdinPoll.start(50);
    runUntil([&] { return quit; }, 3600 * 1000);
    state->dispose();
    state.reset();
    std::printf("IO %lld %lld\n", processIo("wchar") - wcharBefore, processIo("write_bytes") - blockBefore);
    std::fflush(stdout);
    return 0;
}

std::set<std::string> storedIds(const QString& path) {
    QFile file(path);
    std::set<std::string> ids;
    if (!file.open(QIODevice::ReadOnly)) {
        return ids;
    }
    const auto document = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (document.is_object() && document.contains("messages")) {
        for (const auto& message : document["messages"]) {
            ids.insert(message.value("id", std::string()));
        }
    }
    return ids;
}

int runBench() {
    QTemporaryDir temp(QDir::tempPath() + "/message_flood_XXXXXX");
    Child receiver;
    receiver.start({QStringLiteral("receiver"), temp.path() + "/receiver"});
    const auto ready = receiver.line("READY", 20000);
    if (!ready) {
        std::printf("receiver did not start\n");
        return 1;
    }
    const QList<QByteArray> parts = ready->split(' ');
    const std::string receiverId = parts.value(2).toStdString();
    const QString storePath = QString::fromUtf8(parts.value(3));

    SystemClock clock;
    TransferDebugLog log(clock);
    OrvaneConnectionConfig config;
    config.listenPort = 0;
    config.bindAddresses = {"127.0.0.1"};
    const std::string senderId = "ts-windows-flood1";
    OrvaneConnectionService sender(
        {.peerId = senderId, .stableDeviceId = "sd-flood1", .name = "Flood", .avatarAsset = "", .avatarImageBase64 = ""},
        log, clock, config);
    QCoro::waitFor(sender.start());

    std::set<std::string> accepted;
    QObject context;
    auto subscription = sender.events().subscribe(&context, [&](const PeerLinkEvent& event) {
        if (event.fileTransfer && event.fileTransfer->type == FileTransferEventType::decision &&
            event.fileTransfer->accepted.value_or(false)) {
            accepted.insert(event.fileTransfer->id);
        }
    });
    DiscoveredPeer peer;
    peer.id = receiverId;
    peer.stableDeviceId = receiverId;
    peer.address = "127.0.0.1";
    peer.port = parts.value(1).toInt();
    if (!QCoro::waitFor(sender.connectToPeer(peer))) {
        std::printf("could not connect\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<bool>> sends;
    sends.reserve(kMessages);
    const std::string text(kTextLength, 't');
    for (int i = 0; i < kMessages; ++i) {
        TransferMessage message;
        message.id = "flood-" + std::to_string(i);
        message.contactId = receiverId;
        message.kind = TransferKind::text;
        message.direction = TransferDirection::outgoing;
        message.status = TransferStatus::sending;
        message.timestamp = clock.now();
        message.text = std::to_string(i) + " " + text;
        sends.push_back(sender.send(receiverId, MessagePacket{std::move(message)}));
    }
    runUntil([&] { return accepted.size() >= kMessages; }, 600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const std::size_t acceptedCount = accepted.size();

    receiver.process.write("QUIT\n");
    const auto io = receiver.line("IO", 30000);
    receiver.process.waitForFinished(10000);
    sender.dispose();
    subscription.cancel();

    const long long storeBytes = QFileInfo(storePath).size();
    const std::set<std::string> stored = storedIds(storePath);
    std::size_t acceptedStored = 0;
    for (const std::string& id : accepted) {
        acceptedStored += stored.count(id);
    }
    const long long wchar = io ? io->split(' ').value(1).toLongLong() : -1;
    const long long blockBytes = io ? io->split(' ').value(2).toLongLong() : -1;
    const double factor = storeBytes > 0 ? static_cast<double>(wchar) / static_cast<double>(storeBytes) : 0;

    std::printf("\n%d texts from one peer: %zu accepted in %.2f s, %.0f messages/s (goal <= %.0f s)\n", kMessages,
                acceptedCount, seconds, acceptedCount / seconds, kGoalSeconds);
    std::printf("store at the end: %.2f MB, %zu messages, %zu of %zu accepted texts in it\n", storeBytes / 1e6,
                stored.size(), acceptedStored, acceptedCount);
    std::printf("receiver wrote %.1f MB (wchar, with its socket writes) = %.1f x the store (goal <= %.0f x); "
                "%.1f MB reached the block layer\n",
                wchar / 1e6, factor, kGoalWriteFactor, blockBytes / 1e6);
    const bool met = acceptedCount == kMessages && acceptedStored == acceptedCount && seconds <= kGoalSeconds &&
                     wchar >= 0 && factor <= kGoalWriteFactor;
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "receiver") == 0) {
        return runReceiver(argv[2]);
    }
    return runBench();
}
