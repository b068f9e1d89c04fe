// The desktop window on the Discover page while it scans: the CPU time the whole process spends in
// 10 seconds of the radar's sweep (goal: at most 1 s), with the frames the radar painted and their
// rate; then the same with the scan stopped, for reference. No discovery runs: the scan is only the
// state the page shows.
// Usage: bench_discovery_radar [seconds]   (default 10). Run it from a Release build; it needs a
// display (xvfb-run) or QT_QPA_PLATFORM=offscreen. Everything lives in a temporary folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/app_state_test_access.h"
#include "bench_support.h"
#include "paint_counter.h"
#include "screens/desktop/discovery/desktop_discovery_page.h"
#include "screens/desktop/discovery/desktop_radar.h"
#include "screens/home_shell.h"
#include "state/peer_directory.h"
#include "widgets/app_scope.h"

namespace {

using namespace vantrel;

constexpr double kGoalSeconds = 1.0;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Phase {
    double cpuSeconds = 0;
    int frames = 0;
};

Phase measure(bench::PaintCounter& paints, int seconds) {
    const int framesBefore = paints.count;
    const double before = processCpuSeconds();
    bench::runUntil([] { return false; }, seconds * 1000);
    return {processCpuSeconds() - before, paints.count - framesBefore};
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir root;
    bench::LocalApp app(root.path().toStdString());
    AppState& state = *app.state;
    state.testAccess().settings().setLanguage("en");
    bench::runUntil([] { return false; }, 1000);

    auto* home = new HomeShell(AppLayout::desktop);
    AppScope scope(state, home);
    scope.resize(1280, 900);
    scope.show();
    DesktopDiscoveryPage* page = nullptr;
    bench::runUntil(
        [&] {
            page = scope.findChild<DesktopDiscoveryPage*>();
            return page != nullptr && page->isVisible();
        },
        5000);
    if (page == nullptr || !page->isVisible()) {
        std::fprintf(stderr, "the Discover page did not show\n");
        return 2;
    }
    DesktopRadar& radar = *page->findChild<DesktopRadar*>();
    bench::PaintCounter paints(radar);

    state.testAccess().peers().setScanning(true);
    state.notifyListeners();
    bench::runUntil([&] { return radar.isAnimating(); }, 2000);
    bench::runUntil([] { return false; }, 500);
    const Phase scanning = measure(paints, seconds);

    state.testAccess().peers().setScanning(false);
    state.notifyListeners();
    bench::runUntil([&] { return !radar.isAnimating(); }, 2000);
    const Phase stopped = measure(paints, seconds);

    const double limit = kGoalSeconds * seconds / 10.0;
    std::printf("radar side: %.0f px in a %dx%d window\n", radar.radarGeometry().side, scope.width(),
                scope.height());
    std::printf("scanning %d s: CPU %.2f s (goal <= %.2f s), %d radar frames (%.1f per second)\n", seconds,
                scanning.cpuSeconds, limit, scanning.frames, scanning.frames / double(seconds));
    std::printf("stopped  %d s: CPU %.2f s, %d radar frames\n", seconds, stopped.cpuSeconds, stopped.frames);
    std::printf("%s\n", scanning.cpuSeconds <= limit ? "PASS" : "FAIL");
    return scanning.cpuSeconds <= limit ? 0 : 1;
}
