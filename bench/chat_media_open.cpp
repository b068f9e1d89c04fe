// Time from a click on a voice message to a play queue in a chat of 1,000 received audio messages:
// every audio message of the chat becomes a library record on the way (goal: < 100 ms once the chat's
// records exist, that is from the second opening on). Also prints the first opening, which makes the
// 1,000 records. Run it from a Release build; everything lives in a fresh folder below the working
// folder (not the system's temporary folder, which the library treats as a temporary area) and is
// removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/media_file_access.h"
#include "bench_support.h"
#include "state/conversations.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kMessages = 1'000;
constexpr int kRounds = 5;
constexpr char kContact[] = "ts-linux-peer0001";

double elapsedMilliseconds(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

TransferMessage voiceMessage(int index, const std::string& folder) {
    const std::string name = "voice-" + std::to_string(index) + ".m4a";
    const std::string path = folder + "/" + name;
    const std::string bytes(2048 + index, 'v');
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TransferMessage message;
    message.id = "voice-msg-" + std::to_string(index);
    message.contactId = kContact;
    message.kind = TransferKind::audio;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.fileName = name;
    message.bytes = static_cast<std::int64_t>(bytes.size());
    message.localPath = path;
    message.timestamp = DateTime::fromMicrosecondsSinceEpoch(1714564800000000LL + index * 1'000'000LL);
    return message;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir root(QDir::currentPath() + "/bench_chat_media_open-XXXXXX");
    if (!root.isValid()) {
        std::printf("cannot make the benchmark folder\n");
        return 1;
    }
    int status = 0;
    {
        bench::LocalApp app(root.path().toStdString());
        const std::string received = root.path().toStdString() + "/Downloads/Vantrel";
        fs::create_directories(received);
        std::vector<TransferMessage> messages;
        for (int index = 0; index < kMessages; ++index) {
            messages.push_back(voiceMessage(index, received));
            app.state->testAccess().conversations().appendMessage(messages.back());
        }
        const TransferMessage clicked = messages[kMessages / 2];

        auto start = SteadyClock::now();
        std::vector<MediaFileRef> queue =
            QCoro::waitFor(app.state->testAccess().mediaFiles().playableChatQueueAround(clicked));
        const double first = elapsedMilliseconds(start);
        if (queue.size() != static_cast<std::size_t>(kMessages)) {
            std::printf("first opening: wrong queue length %zu\n", queue.size());
            status = 1;
        }
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            start = SteadyClock::now();
            queue = QCoro::waitFor(app.state->testAccess().mediaFiles().playableChatQueueAround(clicked));
            times.push_back(elapsedMilliseconds(start));
            if (queue.size() != static_cast<std::size_t>(kMessages)) {
                std::printf("later opening: wrong queue length %zu\n", queue.size());
                status = 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("chat of %d audio messages: first opening %.1f ms; later openings median %.1f ms, worst %.1f ms "
                    "(goal < 100 ms)\n",
                    kMessages, first, times[times.size() / 2], times.back());
    }
    return status;
}
