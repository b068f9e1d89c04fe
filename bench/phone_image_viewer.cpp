// The phone's picture viewer opened on a group of 100 photos of 12 MP (4000 x 3000 JPEG) at 360 x 720:
// the time from the push to the first painted frame (goal < 150 ms), to the first picture shown, and
// the growth of the resident size over the whole open, including turning through every page (goal
// < 150 MiB).
// Usage: bench_phone_image_viewer [pictures]   (default 100). Run it from a Release build with
// QT_QPA_PLATFORM=offscreen (or a display). Everything lives in a temporary folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_support.h"
#include "app/app_state_test_access.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_image_viewer.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_shell.h"
#include "widgets/app_scope.h"
#include "widgets/resolved_message_image.h"

namespace {

using namespace vantrel;

constexpr double kOpenGoalMs = 150;
constexpr double kGrowthGoalMiB = 150;

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// A 12 MP photo-like picture: gradients with fine stripes, so it does not compress to nothing.
void writePhoto(const QString& path) {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 180, 90));
    painter.fillRect(photo.rect(), sky);
    painter.setPen(QColor(20, 60, 30, 90));
    for (int x = 0; x < 4000; x += 7) {
        painter.drawLine(x, 0, 4000 - x, 3000);
    }
    painter.end();
    photo.save(path, "JPEG", 90);
}

// The resident size's peak starts again from the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool pageShown(const PhoneImageViewer& viewer, int index) {
    const PhoneZoomView* page = viewer.page(index);
    return page && page->image().phase() != ResolvedMessageImage::Phase::loading;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir root;
    bench::LocalApp app(root.path().toStdString());
    AppState& state = *app.state;
    state.testAccess().settings().setLanguage("en");
    bench::runUntil([] { return false; }, 1000);

    const QString first = QString::fromStdString(app.folders.downloads() + "/IMG_0.jpg");
    writePhoto(first);
    TransferMessage group;
    group.id = "group";
    group.contactId = "ts-android-bench01";
    group.kind = TransferKind::image;
    group.direction = TransferDirection::incoming;
    group.status = TransferStatus::received;
    for (int index = 0; index < count; ++index) {
        const std::string name = "IMG_" + std::to_string(index) + ".jpg";
        const std::string path = app.folders.downloads() + "/" + name;
        if (index > 0) {
            QFile::copy(first, QString::fromStdString(path));
        }
        group.attachments.push_back(TransferAttachment{name, QFileInfo(first).size(), std::nullopt, path});
    }
    std::printf("photo: 4000 x 3000 JPEG, %lld bytes, %d copies\n", static_cast<long long>(QFileInfo(first).size()),
                count);

    auto* home = new HomeShell(AppLayout::phone);
    AppScope scope(state, home);
    scope.resize(360, 720);
    scope.show();
    bench::runUntil([home] { return home->phoneShell() != nullptr; }, 5000);
    PhoneShell& shell = *home->phoneShell();
    bench::runUntil([] { return false; }, 500);

    const long before = bench::statusKiB("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    shell.navigator().push(new PhoneImageViewer(group));
    scope.repaint();
    const double openMs = elapsedMs(timer);
    auto* viewer = qobject_cast<PhoneImageViewer*>(shell.navigator().topPage());
    if (viewer == nullptr || viewer->pageCount() != count) {
        std::fprintf(stderr, "the viewer did not open with %d pages\n", count);
        return 2;
    }
    bench::runUntil([viewer] { return pageShown(*viewer, 0); }, 30000);
    const double firstPictureMs = elapsedMs(timer);
    bench::runUntil([] { return false; }, 1000);
    const double openGrowthMiB = double(bench::statusKiB("VmHWM") - before) / 1024;

    // Turning through every page, each shown before the next turn.
    QElapsedTimer turning;
    turning.start();
    for (int index = 1; index < count; ++index) {
        viewer->showPage(index);
        bench::runUntil([viewer, index] { return pageShown(*viewer, index); }, 30000);
    }
    const double turnMs = elapsedMs(turning) / std::max(1, count - 1);
    const double peakGrowthMiB = double(bench::statusKiB("VmHWM") - before) / 1024;

    std::printf("viewer at 360 x 720, %d pictures of 12 MP\n", count);
    std::printf("push to first painted frame: %.1f ms (goal < %.0f ms)\n", openMs, kOpenGoalMs);
    std::printf("push to first picture shown: %.1f ms\n", firstPictureMs);
    std::printf("turning a page until its picture shows: %.1f ms on average\n", turnMs);
    std::printf("resident size growth: %.1f MiB after opening, %.1f MiB peak over all pages (goal < %.0f MiB)\n",
                openGrowthMiB, peakGrowthMiB, kGrowthGoalMiB);
    const bool met = openMs < kOpenGoalMs && peakGrowthMiB < kGrowthGoalMiB;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
