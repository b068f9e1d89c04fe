// The cloud browser over a WebDAV folder of 10,000 entries: the time from the server's answer to the
// folder's listing to the first painted list (goal: at most 300 ms; reading the answer, sorting,
// caching the listing and painting included), and the longest step of scrolling through the whole
// list, each step painted (goal: under 50 ms), a wheel's three rows at a time and in page jumps. The
// server is an HTTP server of this process on 127.0.0.1 answering PROPFIND, so the moment the answer
// leaves it is known. Usage: bench_cloud_browser [entries]   (default 10000). Run it from a Release
// build; it needs a display (xvfb-run) or QT_QPA_PLATFORM=offscreen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include "bench_support.h"
#include "app/app_state_test_access.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_page_stack.h"
#include "widgets/app_scope.h"

namespace {

using namespace vantrel;
using vantrel::test::HttpRequest;
using vantrel::test::HttpResponse;
using vantrel::test::LocalHttpServer;

constexpr double kFirstPaintGoalMs = 300;
constexpr double kScrollStepGoalMs = 50;
constexpr int kRounds = 5;

double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// A PROPFIND answer for the folder "/dav/" with `entries` files of mixed kinds (names in reverse
// order, so the browser has to sort them) and a few folders.
QByteArray folderAnswer(int entries) {
    static const char* kinds[] = {".jpg", ".mp3", ".pdf", ".txt", ".mp4", ".docx", ".bin"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
                     "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
                     "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    for (int index = 0; index < entries; ++index) {
        const bool folder = index % 500 == 0;
        const QByteArray name = (folder ? "Album " : "file ") + QByteArray::number(entries - index) +
                                (folder ? "" : kinds[index % std::size(kinds)]);
        xml += "<D:response><D:href>/dav/" + name + (folder ? "/" : "") +
               "</D:href><D:propstat><D:prop><D:displayname>" + name + "</D:displayname>";
        xml += folder ? QByteArray("<D:resourcetype><D:collection/></D:resourcetype>")
                      : "<D:getcontentlength>" + QByteArray::number(index * 7919 % 90'000'000) +
                            "</D:getcontentlength><D:resourcetype/>";
        xml += "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop>"
               "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    return xml + "</D:multistatus>";
}

// Scrolls from the top to the end in steps of `step` pixels, painting after each: the longest step.
double longestScrollStep(CloudItemListView& list, int step) {
    QScrollBar& bar = *list.verticalScrollBar();
    bar.setValue(0);
    double longest = 0;
    while (bar.value() < bar.maximum()) {
        QElapsedTimer timer;
        timer.start();
        bar.setValue(bar.value() + step);
        list.viewport()->repaint();
        QCoreApplication::processEvents();
        longest = std::max(longest, elapsedMs(timer));
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const QByteArray answer = folderAnswer(entries);

    // The moment the last folder answer left the server.
    std::optional<QElapsedTimer> answered;
    LocalHttpServer server([&](const HttpRequest& request) {
        if (request.method != "PROPFIND") {
            return HttpResponse{405, {}, "text/plain"};
        }
        answered.emplace();
        answered->start();
        return HttpResponse{207, answer, "application/xml; charset=utf-8"};
    });

    QTemporaryDir root;
    SystemClock clock;
    bench::RootedFolders folders(root.path().toStdString());
    engine::BinaryMessenger messenger;
    TransferDebugLog transferLog{clock};
    DeviceInfoService deviceInfo{messenger, clock};
    bench::NoInterfaces interfaces;
    AppStateDependencies dependencies{clock, folders, messenger, transferLog, deviceInfo, interfaces};
    dependencies.connection.listenPort = 0;
    dependencies.connection.bindAddresses = {"127.0.0.1"};
    dependencies.discovery.beacons = false;
    dependencies.discovery.mdns = false;
    dependencies.discovery.probe = false;
    dependencies.cloud.secrets = std::make_unique<MemorySecretStore>();
    auto state = std::make_unique<AppState>(std::move(dependencies));
    state->testAccess().settings().setLanguage("en");

    const CloudResult<CloudAccount> account = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(
        WebDavAccountConfig{server.url() + "/dav", "ann", "secret", "/", std::nullopt}));
    if (!account) {
        std::fprintf(stderr, "the account was not added: %s\n", account.message().c_str());
        return 1;
    }

    auto* page = new QWidget;
    AppScope scope(*state, page);
    scope.resize(1100, 760);
    scope.show();
    bench::runUntil([] { return false; }, 300);

    std::vector<double> firstPaints;
    double longestWheelStep = 0;
    double longestPageStep = 0;
    for (int round = 0; round < kRounds; ++round) {
        answered.reset();
        openCloudBrowser(page, state->facades().cloud, CloudBrowserOptions{account.value().id});
        auto* browser = qobject_cast<CloudBrowserScreen*>(CloudPageStack::find(page)->top());
        const bool listed = bench::runUntil(
            [&] { return answered && !browser->isLoading() && browser->listView().model()->rowCount() > 0; },
            20000);
        if (!listed) {
            std::fprintf(stderr, "the folder was not listed\n");
            return 1;
        }
        browser->listView().viewport()->repaint();
        firstPaints.push_back(elapsedMs(*answered));
        longestWheelStep = std::max(longestWheelStep, longestScrollStep(browser->listView(), 3 * 60));
        longestPageStep =
            std::max(longestPageStep, longestScrollStep(browser->listView(), browser->listView().viewport()->height()));
        CloudPageStack::close(browser);
        bench::runUntil([] { return false; }, 100);
    }
    std::printf("answer to first painted list per round:");
    for (const double ms : firstPaints) {
        std::printf(" %.1f", ms);
    }
    std::printf(" ms\n");
    std::sort(firstPaints.begin(), firstPaints.end());
    std::printf("cloud browser over a folder of %d entries (%.1f MiB answer), %d rounds\n", entries,
                double(answer.size()) / (1024.0 * 1024.0), kRounds);
    std::printf("answer to first painted list: median %.1f ms, worst %.1f ms (goal <= %.0f ms)\n",
                firstPaints[firstPaints.size() / 2], firstPaints.back(), kFirstPaintGoalMs);
    std::printf("longest scroll step: %.1f ms by three rows, %.1f ms by pages (goal < %.0f ms)\n", longestWheelStep,
                longestPageStep, kScrollStepGoalMs);
    const bool met = firstPaints.back() <= kFirstPaintGoalMs && std::max(longestWheelStep, longestPageStep) < kScrollStepGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    state->dispose();
    return met ? 0 : 1;
}
