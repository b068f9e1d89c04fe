// The phone's received folder of one conversation with 5,000 received files (a photo, a video, a
// song and a document in turn) at 360 x 720: the time from the push to the first painted frame (goal
// < 150 ms), and the time of one scroll step of a row's height, each with its painted frame (goal
// < 16 ms), over a fling through the whole list.
// Usage: bench_phone_received_folder [files]   (default 5000). Run it from a Release build with
// QT_QPA_PLATFORM=offscreen (or a display). Everything lives in a temporary folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "bench_support.h"
#include "app/app_state_test_access.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_received_folder_screen.h"
#include "screens/phone/phone_shell.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "widgets/app_scope.h"

namespace {

using namespace vantrel;

constexpr double kFirstPaintGoalMs = 150;
constexpr double kScrollGoalMs = 16;
constexpr int kScrollSteps = 600;
constexpr int kStep = 64;
constexpr char kPeer[] = "ts-android-bench01";

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median() {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    double percentile95() {
        std::sort(values.begin(), values.end());
        return values[values.size() * 95 / 100];
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

TransferMessage receivedFile(int index, const DateTime& now, const std::string& photo, const std::string& folder) {
    TransferMessage message;
    message.id = "f" + std::to_string(index);
    message.contactId = kPeer;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.timestamp = now.addMilliseconds(-60'000LL * index);
    message.bytes = 2'400'000 + index;
    switch (index % 4) {
    case 0:
        message.kind = TransferKind::image;
        message.fileName = "IMG_" + std::to_string(index) + ".jpg";
        message.localPath = photo;
        break;
    case 1:
        message.kind = TransferKind::video;
        message.fileName = "VID_" + std::to_string(index) + ".mp4";
        message.localPath = folder + "/" + *message.fileName;
        break;
    case 2:
        message.kind = TransferKind::audio;
        message.fileName = "Song " + std::to_string(index) + ".mp3";
        message.localPath = folder + "/" + *message.fileName;
        break;
    default:
        message.kind = TransferKind::file;
        message.fileName = "Quarterly report of the regional offices " + std::to_string(index) + ".pdf";
        message.localPath = folder + "/" + *message.fileName;
    }
    return message;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir root;
    bench::LocalApp app(root.path().toStdString());
    AppState& state = *app.state;
    state.testAccess().settings().setLanguage("en");
    bench::runUntil([] { return false; }, 1000);

    const std::string folder = app.folders.downloads();
    const std::string photo = folder + "/photo.jpg";
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    picture.save(QString::fromStdString(photo), "JPEG", 90);
    state.testAccess().conversations().addConversationContact(kPeer);
    for (int index = 0; index < count; ++index) {
        state.testAccess().conversations().appendMessage(receivedFile(index, app.clock.now(), photo, folder));
    }

    auto* home = new HomeShell(AppLayout::phone);
    AppScope scope(state, home);
    scope.resize(360, 720);
    scope.show();
    bench::runUntil([home] { return home->phoneShell() != nullptr; }, 5000);
    PhoneShell& shell = *home->phoneShell();
    bench::runUntil([] { return false; }, 500);

    QElapsedTimer timer;
    timer.start();
    shell.navigator().push(new PhoneReceivedFolderScreen(kPeer));
    scope.repaint();
    const double firstPaintMs = elapsedMs(timer);
    PhonePage* page = shell.navigator().topPage();
    auto* list = page ? page->findChild<QScrollArea*>(QStringLiteral("entryList")) : nullptr;
    if (list == nullptr) {
        std::fprintf(stderr, "the received folder did not open\n");
        return 2;
    }
    bench::runUntil([] { return false; }, 1000);

    // A fling: one row's height at a time, each step painted, the loop turning in between as it does
    // between frames (thumbnail answers and decodes land there).
    QScrollBar& bar = *list->verticalScrollBar();
    Figures steps;
    for (int step = 0; step < kScrollSteps && bar.value() < bar.maximum(); ++step) {
        QElapsedTimer stepTimer;
        stepTimer.start();
        bar.setValue(bar.value() + kStep);
        scope.repaint();
        steps.add(elapsedMs(stepTimer));
        QApplication::processEvents(QEventLoop::AllEvents, 4);
    }
    // The end of the list.
    QElapsedTimer endTimer;
    endTimer.start();
    bar.setValue(bar.maximum());
    scope.repaint();
    const double jumpToEndMs = elapsedMs(endTimer);

    std::printf("received folder at 360 x 720, %d received files\n", count);
    std::printf("push to first painted frame: %.1f ms (goal < %.0f ms)\n", firstPaintMs, kFirstPaintGoalMs);
    std::printf("scroll step with its frame (%zu steps of %d px): median %.2f ms, 95th %.2f ms, worst %.2f ms"
                " (goal < %.0f ms)\n",
                steps.values.size(), kStep, steps.median(), steps.percentile95(), steps.worst(), kScrollGoalMs);
    std::printf("jump to the end with its frame: %.1f ms\n", jumpToEndMs);
    const bool met = firstPaintMs < kFirstPaintGoalMs && steps.percentile95() < kScrollGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
