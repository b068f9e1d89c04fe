// Measures how long Vantrel takes from its process start to the first painted frame of the main
// window. Runs the executable beside this program several times, each with a fresh home folder, and
// prints every run and the median. The application starts discovery, so this refuses to run outside a
// network namespace of its own; it needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
//
// Usage: unshare -n xvfb-run -a build/bench_startup [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "utils/network_namespace.h"

namespace {

constexpr int kDefaultRuns = 7;
constexpr int kTimeoutMs = 30000;
constexpr char kFirstFrameLine[] = "first frame painted";

// Milliseconds from the start of one Vantrel process to its first frame; -1 when none came.
qint64 measureOnce(const QString& binary) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("QT_LOGGING_RULES", "vantrel.host.info=true");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(binary, {});
    qint64 firstFrameMs = -1;
    QByteArray output;
    while (firstFrameMs < 0 && elapsed.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(100)) {
            output += process.readAll();
            if (output.contains(kFirstFrameLine)) {
                firstFrameMs = elapsed.elapsed();
            }
        }
    }
    process.kill();
    process.waitForFinished();
    if (firstFrameMs < 0) {
        std::fprintf(stderr, "no first frame; output:\n%s\n", output.constData());
    }
    return firstFrameMs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (!vantrel::runsInOwnNetworkNamespace()) {
        std::fputs("bench_startup: run it inside a network namespace of its own (unshare -n)\n", stderr);
        return 3;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const QString binary = QDir(QCoreApplication::applicationDirPath()).filePath("Vantrel");
    std::vector<qint64> times;
    for (int run = 0; run < runs; ++run) {
        const qint64 ms = measureOnce(binary);
        if (ms < 0) {
            return 1;
        }
        std::printf("run %d: first frame after %lld ms\n", run + 1, static_cast<long long>(ms));
        times.push_back(ms);
    }
    std::ranges::sort(times);
    std::printf("startup to first frame: median %lld ms, best %lld ms, worst %lld ms (goal: 500 ms)\n",
                static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.front()),
                static_cast<long long>(times.back()));
    return 0;
}
