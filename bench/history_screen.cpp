// The transfer history over 20,000 messages: the time from pressing the history button to the first
// painted page (goal: at most 300 ms), and the longest stall of the event loop for one keystroke of a
// search typed into it, filtering, grouping and repainting included (goal: under 50 ms). It also
// prints what one state notification costs while the page is open. The messages
// are a realistic mix of texts, pictures, videos, audio, files and folders from 40 peers over 60 days.
// Usage: bench_history_screen [messages]   (default 20000). Run it from a Release build; it needs a
// display (xvfb-run) or QT_QPA_PLATFORM=offscreen. Everything lives in a temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "discovery/network_interface_lister.h"
#include "engine/binary_messenger.h"
#include "platform/device_info_service.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/history_list.h"
#include "screens/media/history_screen.h"
#include "state/conversations.h"
#include "utils/clock.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"
#include "widgets/app_scope.h"

namespace {

using namespace vantrel;

constexpr double kOpenGoalMs = 300;
constexpr double kKeystrokeGoalMs = 50;
constexpr int kPeers = 40;
constexpr int kRounds = 5;

class TemporaryPlatformFolders final : public PlatformFolders {
public:
    TemporaryPlatformFolders() {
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
    std::string root() const { return m_root.path().toStdString(); }

private:
    std::string in(const char* name) const { return m_root.path().toStdString() + "/" + name; }
    QTemporaryDir m_root;
};

class NoInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {}; }
};

void runFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Message i of the mix, `minutesAgo` before now. Pictures point at files that do not exist, as in a
// history whose received files were moved away: their tiles show the kind glyph.
TransferMessage mixedMessage(int i, const DateTime& now, const std::string& root) {
    static const TransferKind kinds[] = {TransferKind::text,  TransferKind::image,     TransferKind::file,
                                         TransferKind::video, TransferKind::audio,     TransferKind::file,
                                         TransferKind::image, TransferKind::clipboard, TransferKind::folderZip};
    static const char* names[] = {"", "IMG_%d.jpg", "Report %d.pdf", "clip_%d.mp4", "track %d.mp3",
                                  "archive_%d.zip", "photo-%d.png", "", "Project %d"};
    static const TransferStatus statuses[] = {TransferStatus::received, TransferStatus::sent, TransferStatus::failed,
                                              TransferStatus::received, TransferStatus::cancelled};
    const std::size_t kind = std::size_t(i) % std::size(kinds);
    TransferMessage message;
    message.id = "m" + std::to_string(i);
    message.contactId = "ts-peer-" + std::to_string(i % kPeers);
    message.kind = kinds[kind];
    message.direction = i % 3 == 0 ? TransferDirection::outgoing : TransferDirection::incoming;
    message.status = statuses[std::size_t(i) % std::size(statuses)];
    message.timestamp = now.addMilliseconds(-std::int64_t(i) * 259'000); // 20,000 over about 60 days
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        message.text = "Message number " + std::to_string(i) + " about the weekend plans and the shopping list";
    } else {
        char name[64];
        std::snprintf(name, sizeof name, names[kind], i);
        message.fileName = name;
        message.bytes = std::int64_t(i) * 7919 % (900LL * 1024 * 1024) + 1;
        message.localPath = root + "/gone/" + name;
    }
    if (message.kind == TransferKind::folderZip) {
        for (int file = 0; file < 6; ++file) {
            message.folderFiles.push_back({.relativePath = "Project/src/file_" + std::to_string(file) + ".cpp",
                                           .bytes = 1000,
                                           .status = TransferFileStatus::completed});
        }
    }
    return message;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20'000;

    SystemClock clock;
    TemporaryPlatformFolders folders;
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    NoInterfaces interfaces;
    AppStateDependencies dependencies{clock, folders, messenger, transferLog, deviceInfo, interfaces};
    dependencies.connection.listenPort = 0;
    dependencies.connection.bindAddresses = {"127.0.0.1"};
    dependencies.discovery.beacons = false;
    dependencies.discovery.mdns = false;
    dependencies.discovery.probe = false;
    auto state = std::make_unique<AppState>(std::move(dependencies));
    state->testAccess().settings().setLanguage("en");
    // The start-up sequence loads the (empty) stores first; the messages come after it.
    runFor(2000);
    for (int i = 0; i < count; ++i) {
        const TransferMessage message = mixedMessage(i, clock.now(), folders.root());
        state->testAccess().conversations().addConversationContact(message.contactId);
        state->testAccess().conversations().appendMessage(message);
    }

    auto* page = new DesktopMediaPage;
    AppScope scope(*state, page);
    scope.resize(1100, 760);
    scope.show();
    page->present(state->facades());
    runFor(300);

    const char typed[] = "report 1";
    std::vector<double> openings;
    double longestKeystroke = 0;
    double longestStatusChange = 0;
    double longestUnchanged = 0;
    std::size_t shownAfterTyping = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer opening;
        opening.start();
        page->push(new HistoryScreen);
        auto* history = static_cast<HistoryScreen*>(page->topPage());
        history->repaint();
        QCoreApplication::processEvents();
        openings.push_back(elapsedMs(opening));

        for (const char* key = typed; *key != '\0'; ++key) {
            QElapsedTimer keystroke;
            keystroke.start();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar::fromLatin1(*key)));
            QApplication::sendEvent(&history->searchField(), &press);
            history->repaint();
            QCoreApplication::processEvents();
            longestKeystroke = std::max(longestKeystroke, elapsedMs(keystroke));
        }
        shownAfterTyping = history->list().lines().rowCount();
        // Notifications while the page is open, as during a transfer: one for a message whose status
        // changed (the history is read again) and one for progress only (nothing it shows changed).
        const TransferMessage changed = history->index().messages()[std::size_t(round)];
        state->testAccess().conversations().updateMessageStatus(changed.contactId, changed.id,
                                                   changed.status == TransferStatus::failed ? TransferStatus::received
                                                                                            : TransferStatus::failed);
        QElapsedTimer notification;
        notification.start();
        page->present(state->facades());
        history->repaint();
        longestStatusChange = std::max(longestStatusChange, elapsedMs(notification));
        notification.restart();
        page->present(state->facades());
        history->repaint();
        longestUnchanged = std::max(longestUnchanged, elapsedMs(notification));
        page->pop();
        runFor(100);
    }
    std::sort(openings.begin(), openings.end());
    std::printf("history of %d messages, %d rounds\n", count, kRounds);
    std::printf("opening: median %.1f ms, worst %.1f ms (goal <= %.0f ms)\n", openings[openings.size() / 2],
                openings.back(), kOpenGoalMs);
    std::printf("longest keystroke of \"%s\": %.1f ms (goal < %.0f ms); %zu lines shown after it\n", typed,
                longestKeystroke, kKeystrokeGoalMs, shownAfterTyping);
    std::printf("longest presentation while open: %.1f ms after a status change, %.1f ms when nothing shown "
                "changed\n",
                longestStatusChange, longestUnchanged);
    const bool met = openings.back() <= kOpenGoalMs && longestKeystroke < kKeystrokeGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    state->dispose();
    return met ? 0 : 1;
}
