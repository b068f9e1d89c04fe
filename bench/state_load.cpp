// Time to load and to save the message store with 10,000 messages of a realistic mix: texts and
// clipboard texts of various lengths, files with paths, image groups (some with small inline
// thumbnails), videos and audio, folder records with their file lists. Goals: load within 200 ms,
// save within 100 ms, holding the event loop at most 16 ms at a time. Run it from a Release build;
// everything lives in a temporary folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "platform/device_info_service.h"
#include "discovery/network_interface_lister.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "utils/clock.h"
#include "utils/json_document_parts.h"
#include "utils/persisted_json_file.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace {

using namespace vantrel;


// Generates a message history from a fixed seed, saves it repeatedly through one Side and then
// reads it back through new ones. Services outlives every Side and holds the shared folders, so
// the readers find the file that the writer left; the saves must therefore come first.
// longestLoopHold drives each save while watching the event loop. The goals are only printed: the
// exit code tells whether the file could be parsed and whether the last load gave back every
// message.
constexpr int kMessages = 10'000;
// The contact is index % 40, so each conversation gets 250 of the 10,000 messages, interleaved
// with those of the others.
constexpr int kConversations = 40;
constexpr int kRounds = 7;
constexpr char kLocalPeerId[] = "ts-windows-bench1";

// Every folder inside one temporary folder, so the benchmark never touches the user's data.
class TemporaryPlatformFolders final : public PlatformFolders {
public:
    TemporaryPlatformFolders() {
        // The folders are created up front, so that the paths handed out below exist from the
        // start. in() can be used here because m_root is built before the constructor's body runs.
        for (const char* name : {"AppSupport", "Documents", "Downloads", "Pictures", "Videos", "Temporary"}) {
            createPrivateFolder(in(name));
        }
    }
    std::string appSupport() const override { return in("AppSupport"); }
    std::string documents() const override { return in("Documents"); }
    std::string downloads() const override { return in("Downloads"); }
    std::string pictures() const override { return in("Pictures"); }
    std::string videos() const override { return in("Videos"); }
    std::string temporary() const override { return in("Temporary"); }

private:
    std::string in(const char* name) const { return m_root.path().toStdString() + "/" + name; }
    // Deletes the whole tree when destroyed, so this object must live as long as anything reads or
    // writes the store.
    QTemporaryDir m_root;
};

// An empty list keeps the machine's own network addresses out of the run.
class NoInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {}; }
};

// Stands in for the peer book that load() asks for: it knows no peer or contact and refuses every
// move of an identity.
class NoPeers final : public PeerIdentityBook {
public:
    PeerLinkState linkStateOf(const std::string&) const override { return PeerLinkState::disconnected; }
    const std::vector<DiscoveredPeer>& discoveredPeers() const override { return m_none; }
    std::optional<DiscoveredPeer> knownPeer(const std::string&) const override { return std::nullopt; }
    std::optional<Contact> storedContact(const std::string&) const override { return std::nullopt; }
    bool movePeerIdentity(const std::string&, const std::string&) override { return false; }

private:
    // discoveredPeers() returns a reference, so the empty list has to be a member and not a
    // temporary.
    std::vector<DiscoveredPeer> m_none;
};

// Members are built in the order of declaration, and services takes references or values from all
// the others, so it must stay last. The same holds for the clock, which has to precede the
// transfer log and the device info.
struct Services {
    SystemClock clock;
    TemporaryPlatformFolders folders;
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoInterfaces interfaces;
    StateChanges changes;
    AppStateServices services{clock, folders, messenger, transferLog, deviceInfo, interfaces, changes};
};

// One complete store with its own in-memory conversations over the shared services. The store
// takes the folders, conversations and merger, and the merger takes the conversations, so the
// order of the members matters here too.
struct Side {
    explicit Side(AppStateServices& services)
        : folders(services), conversations(services, kLocalPeerId, {}), merger(conversations),
          store(services, folders, conversations, merger) {}
    NoPeers peers;
    AppFolders folders;
    Conversations conversations;
    ConversationIdentityMerger merger;
    MessageStore store;
};

std::string words(QRandomGenerator& random, int count) {
    // The non-ASCII words put multi-byte UTF-8 into the stored texts; the two characters of the
    // Japanese word take six bytes.
    static const char* const kWords[] = {"meeting", "photo", "tomorrow", "invoice", "the", "draft", "ok",
                                         "送信", "läuft", "file", "almost", "done", "call", "me", "later"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kWords[random.bounded(static_cast<int>(std::size(kWords)))];
        text += ' ';
    }
    return text;
}

// Random bytes stand for file content. Base64 turns every 3 bytes into 4 characters, so 3,000
// bytes become 4,000 characters in the store. The uninitialized array is filled completely before
// it is encoded.
std::string base64Of(QRandomGenerator& random, int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw) {
        c = static_cast<char>(random.bounded(256));
    }
    return raw.toBase64().toStdString();
}

// All random choices come from the one generator passed in, so adding, removing or reordering a
// draw changes this message and all that follow, and with them the size of the store.
TransferMessage makeMessage(QRandomGenerator& random, int index, const DateTime& start) {
    TransferMessage m;
    // The step of 1000 for each index keeps the ids distinct: index 7 ends in 7000.
    m.id = "local-" + std::to_string(1714564800000000LL + index * 1000LL);
    m.contactId = "ts-windows-peer" + std::to_string(index % kConversations);
    m.direction = index % 3 == 0 ? TransferDirection::incoming : TransferDirection::outgoing;
    m.timestamp = start.addMilliseconds(index * 60'000LL);
    m.status = m.direction == TransferDirection::incoming ? TransferStatus::received : TransferStatus::sent;
    // One draw from 0 to 99 picks the kind, so the limits below are running totals: 35% texts, 7%
    // clipboard, 25% files, 15% images, 10% video or audio and 8% folders.
    const int pick = random.bounded(100);
    const std::string folder = "/home/user/Downloads/Vantrel/";
    if (pick < 35) {
        m.kind = TransferKind::text;
        // bounded(60) gives 0 to 59, so a text has 3 to 62 words.
        m.text = words(random, 3 + random.bounded(60));
    } else if (pick < 42) {
        m.kind = TransferKind::clipboard;
        m.text = words(random, 20 + random.bounded(200));
    } else if (pick < 67) {
        m.kind = TransferKind::file;
        m.fileName = "report-" + std::to_string(index) + ".pdf";
        m.bytes = 10'000 + random.bounded(50'000'000);
        m.transferredBytes = m.bytes;
        m.localPath = folder + "Files/" + *m.fileName;
        m.sourcePath = "/home/user/Documents/" + *m.fileName;
        if (random.bounded(10) == 0) { // a small file sent inline
            // The size is drawn again, between 2,000 and 7,999 bytes, so that it matches the
            // payload made from it.
            m.bytes = 2'000 + random.bounded(6'000);
            m.payloadBase64 = base64Of(random, static_cast<int>(*m.bytes));
        }
    } else if (pick < 82) {
        m.kind = TransferKind::image;
        // One to six pictures, never none, which the calls of front() after the loop rely on.
        const int count = 1 + random.bounded(6);
        for (int i = 0; i < count; ++i) {
            TransferAttachment attachment;
            attachment.name = "IMG_" + std::to_string(index) + "_" + std::to_string(i) + ".jpg";
            attachment.bytes = 500'000 + random.bounded(4'000'000);
            attachment.localPath = folder + "Images/" + attachment.name;
            if (random.bounded(8) == 0) { // a small picture kept inline
                attachment.payloadBase64 = base64Of(random, 3'000 + random.bounded(5'000));
            }
            m.attachments.push_back(attachment);
        }
        // The message itself repeats the name, size and path of its first picture.
        m.fileName = m.attachments.front().name;
        m.bytes = m.attachments.front().bytes;
        m.localPath = m.attachments.front().localPath;
    } else if (pick < 92) {
        m.kind = random.bounded(2) == 0 ? TransferKind::video : TransferKind::audio;
        m.fileName = "clip-" + std::to_string(index) + (m.kind == TransferKind::video ? ".mp4" : ".m4a");
        m.bytes = 1'000'000 + random.bounded(900'000'000);
        m.localPath = folder + "Media/" + *m.fileName;
    } else {
        m.kind = TransferKind::folderZip;
        m.fileName = "project-" + std::to_string(index);
        m.localPath = folder + "Folders/" + *m.fileName;
        // 5 to 64 files, spread by i % 7 over up to seven module folders.
        const int files = 5 + random.bounded(60);
        std::int64_t total = 0;
        for (int i = 0; i < files; ++i) {
            TransferFileRecord record;
            record.relativePath = "src/module" + std::to_string(i % 7) + "/file_" + std::to_string(i) + ".cpp";
            record.bytes = 100 + random.bounded(200'000);
            record.status = TransferFileStatus::completed;
            total += record.bytes;
            m.folderFiles.push_back(record);
        }
        // The folder's size is the sum of its file records, so the two agree.
        m.bytes = total;
    }
    return m;
}

// Takes a copy, so sorting leaves the caller's list alone. The list must not be empty; the seven
// rounds give index 3, the middle value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The steady clock does not jump when the system time is adjusted.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the task to its end and gives the longest time the event loop went without turning meanwhile:
// the largest gap between two turns of a timer that fires on every turn of the loop.
double longestLoopHold(QCoro::Task<> task) {
    double longest = 0;
    auto last = std::chrono::steady_clock::now();
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
        longest = std::max(longest, millisecondsSince(last));
        last = std::chrono::steady_clock::now();
    });
    turns.start();
    // waitFor turns the event loop until the task is done, which is what lets the timer fire in
    // the meantime.
    QCoro::waitFor(std::move(task));
    // The stretch from the last timer turn to the end of the task is seen by no timeout, so it is
    // compared here.
    return std::max(longest, millisecondsSince(last));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Services services;
    // The fixed seed gives the same mix and sizes in every run, which keeps figures comparable;
    // only the timestamps follow the clock.
    QRandomGenerator random(20240501);

    {
        Side writer(services.services);
        // 10,000 minutes are just under seven days, and the last message then lies one minute
        // before now.
        const DateTime start = services.clock.now().addMilliseconds(-kMessages * 60'000LL);
        for (int i = 0; i < kMessages; ++i) {
            const TransferMessage message = makeMessage(random, i, start);
            writer.conversations.appendMessage(message);
            // Runs for every message, so each contact is passed in 250 times with ever later
            // times.
            writer.conversations.addConversationContact(message.contactId, message.timestamp);
        }
        for (int i = 0; i < kConversations; ++i) {
            // As a store read back holds them: no address's share bounds them.
            writer.merger.recordStableDeviceId("ts-windows-peer" + std::to_string(i), "sd-windows-" + std::to_string(i),
                                               std::string(ConversationIdentityMerger::kStoredSource));
        }
        std::vector<double> saves;
        std::vector<double> holds;
        std::vector<double> texts;
        for (int round = 0; round < kRounds; ++round) {
            auto begin = std::chrono::steady_clock::now();
            // The time was read before save() is called, so work done before its first suspension
            // counts in the total.
            holds.push_back(longestLoopHold(writer.store.save()));
            saves.push_back(millisecondsSince(begin));
            begin = std::chrono::steady_clock::now();
            // Makes the text once more, on its own, from the same unchanged history; this
            // estimates the share within a save and is not measured inside one.
            const std::string text = writer.store.documentText();
            texts.push_back(millisecondsSince(begin));
        }
        // Read after the last save, in units of 1,000,000 bytes.
        const double megabytes = QFileInfo(QString::fromStdString(writer.store.path())).size() / 1e6;
        std::printf("store: %d messages in %d conversations, %.1f MB\n", kMessages, kConversations, megabytes);
        std::printf("save: median %.1f ms (goal 100 ms)\n", median(saves));
        std::printf("  of which making the text: %.1f ms (the rest: writing, syncing, renaming)\n", median(texts));
        std::printf("  longest hold of the event loop during a save: median %.1f ms, worst %.1f ms (goal 16 ms)\n",
                    median(holds), *std::max_element(holds.begin(), holds.end()));
    }

    std::vector<double> loads;
    std::size_t loaded = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new Side each round starts with empty conversations, so no load meets messages from
        // the one before. Building it stays outside the timed part.
        Side reader(services.services);
        const auto begin = std::chrono::steady_clock::now();
        QCoro::waitFor(reader.store.load(reader.peers));
        loads.push_back(millisecondsSince(begin));
        loaded = reader.conversations.historyMessages().size();
    }
    std::vector<double> parses;
    for (int round = 0; round < kRounds; ++round) {
        // Supplies only the path here; its own store is never loaded.
        Side reader(services.services);
        const auto begin = std::chrono::steady_clock::now();
        PersistedJsonFile file(reader.store.path(), services.clock); // read as the store reads it
        const std::optional<std::string> text = file.loadText();
        JsonDocumentParts parts;
        // The order of the tests matters: the text is dereferenced only once it is known to be
        // there.
        if (!text || !parts.parseInPlace(*text)) {
            std::printf("the store does not read back\n");
            return 1;
        }
        parses.push_back(millisecondsSince(begin));
    }
    std::printf("load: median %.1f ms (goal 200 ms), %zu messages read\n", median(loads), loaded);
    std::printf("  of which reading and parsing the file: %.1f ms\n", median(parses));
    // Judges only the last load's count, so a missed time goal still ends with 0.
    return loaded == static_cast<std::size_t>(kMessages) ? 0 : 1;
}
