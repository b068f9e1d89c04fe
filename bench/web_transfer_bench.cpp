// Browser-transfer throughput over 127.0.0.1 with curl as the client: a 1 GiB upload (`curl -X POST -T`) with
// the peak RSS growth of this process (the server), a 1 GiB download of a shared file, and eight
// parallel uploads of 128 MiB while a 1 ms timer measures the longest event-loop stall, and "download
// all" of the 1 GiB file as a ZIP written straight into the answer (its speed, RSS growth and longest
// stall). Goals: upload and download >= 500 MB/s, RSS growth <= 64 MiB, longest stall < 50 ms. Run it
// from a Release build; everything lives in a temporary folder under /tmp.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "discovery/network_interface_lister.h"
#include "utils/clock.h"
#include "web/web_archive_writer.h"
#include "web/web_transfer_session_service.h"

namespace {

using namespace vantrel;

// The server session runs inside this process and curl children act as its clients, so both share
// one machine but not one address space. One big file serves as the upload source and as the
// shared file for the single and the ZIP download; a smaller one is then sent eight times at once.
// Each phase builds curl argument lists, passes them to runCurls() and turns the returned seconds
// into MB/s. The session must have started before its port and token can go into the URLs, and the
// file must be shared before the downloads.
constexpr std::int64_t kBigFile = 1LL << 30;
constexpr std::int64_t kParallelFile = 128LL << 20;
constexpr int kParallelUploads = 8;

// Reports one fixed address, so the session sees the same network on any machine; the traffic
// itself uses the bind address set in main().
class BenchInterfaces final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {{"eth0", "192.168.1.20", 24}}; }
};

// Finds the line by its prefix and reads the number behind it: for "VmRSS:" and a line "VmRSS:
// 51200 kB", stol() skips the blanks, stops at " kB" and gives 51200. The field has to include the
// colon, which stol() could not parse. A field that is not found gives 0.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

// Repeats one 1 MiB block, so a size is rounded up to whole MiB; both sizes used here are exact
// multiples. Only that block is held in memory, which keeps the file's size out of the RSS
// figures.
void writeFile(const std::string& path, std::int64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 131 + 7);
    }
    for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(block.size())) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Runs the curl commands at once and waits for all of them on the event loop; the seconds it took.
// `started` runs once every curl has been started (starting processes blocks the loop by itself).
double runCurls(const std::vector<QStringList>& commands, const std::function<void()>& started = {}) {
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    // Each finished process lowers this count and the last one quits the loop, so the list must
    // hold at least one command.
    int running = static_cast<int>(commands.size());
    QElapsedTimer elapsed;
    elapsed.start();
    for (const QStringList& arguments : commands) {
        auto process = std::make_unique<QProcess>();
        // curl's error text goes straight to this program's stderr, while its stdout stays in the
        // QProcess for the message printed below.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(process.get(), &QProcess::finished, &loop, [&running, &loop] {
            if (--running == 0) {
                loop.quit();
            }
        });
        process->start(QStringLiteral("curl"), arguments);
        processes.push_back(std::move(process));
    }
    if (started) {
        started();
    }
    // The server the curls talk to lives in this process, so the wait has to keep the event loop
    // turning; a blocking wait for the children could leave their requests unanswered.
    loop.exec();
    const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    for (const auto& process : processes) {
        if (process->exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", process->readAllStandardOutput().constData());
        }
    }
    return seconds;
}

// The URL has to stay the last argument and end in "token=", because callers append the session's
// token to back(). -T streams the file as the request body and would use PUT, which -X POST
// overrides.
QStringList uploadCommand(const std::string& base, const std::string& file, const std::string& name) {
    return {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
            QString::fromStdString("X-Filename: " + name), QStringLiteral("-X"), QStringLiteral("POST"),
            QStringLiteral("-T"), QString::fromStdString(file),
            QString::fromStdString(base + "/api/upload?token=")};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QStringLiteral("/tmp/vantrel-web-bench-XXXXXX"));
    const std::string root = work.path().toStdString();
    SystemClock clock;
    BenchInterfaces interfaces;
    WebTransferConfig config;
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port; session.port() tells which one after the start.
    config.preferredPort = 0;
    WebTransferSessionService session(WebTransferEnvironment{clock, interfaces, zipArchiveWriter()}, config);
    if (!QCoro::waitFor(session.start(root + "/support"))) {
        std::fputs("no session\n", stderr);
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(session.port());
    const std::string code = *session.token();

    const std::string big = root + "/big.bin";
    writeFile(big, kBigFile);
    QCoro::waitFor(session.addSharedFile(big, "big.bin", kBigFile));

    // Growth is the later peak minus the resident size now: 40 MiB here and a peak of 72 MiB give
    // 32 MiB.
    const long rssBefore = statusKiB("VmRSS:");
    QStringList upload = uploadCommand(base, big, "upload.bin");
    upload.back() += QString::fromStdString(code);
    const double uploadSeconds = runCurls({upload});
    const long peakAfter = statusKiB("VmHWM:");
    std::printf("upload 1 GiB: %.0f MB/s, peak RSS growth %.1f MiB (stored %zu uploads)\n",
                static_cast<double>(kBigFile) / 1e6 / uploadSeconds, static_cast<double>(peakAfter - rssBefore) / 1024.0,
                session.receivedFiles().size());

    const std::string id = session.sharedFiles().at(0).id;
    const double downloadSeconds = runCurls({{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                              QString::fromStdString(base + "/api/download/" + id + "?token=" + code)}});
    std::printf("download 1 GiB: %.0f MB/s\n", static_cast<double>(kBigFile) / 1e6 / downloadSeconds);

    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        // restart() returns the time since the last tick and begins the next span in one step.
        // Ticks at 1, 2 and 40 ms leave 38 as the longest gap: the loop was busy for about that
        // long.
        longestStallMs = std::max(longestStallMs, sinceTick.restart());
    });
    const auto measureStalls = [&] {
        longestStallMs = 0;
        sinceTick.restart();
        ticker.start(1);
    };

    // The peak mark never falls and already holds the upload's peak, so this phase compares the
    // resident size before and after instead.
    const long rssBeforeZip = statusKiB("VmRSS:");
    const double zipSeconds = runCurls({{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                         QString::fromStdString(base + "/api/download-zip?token=" + code)}},
                                       measureStalls);
    ticker.stop();
    std::printf("download all (ZIP of 1 GiB): %.0f MB/s, RSS growth %.1f MiB, longest event-loop stall %lld ms\n",
                static_cast<double>(kBigFile) / 1e6 / zipSeconds,
                static_cast<double>(statusKiB("VmRSS:") - rssBeforeZip) / 1024.0, static_cast<long long>(longestStallMs));

    const std::string part = root + "/part.bin";
    writeFile(part, kParallelFile);
    std::vector<QStringList> parallel;
    for (int i = 0; i < kParallelUploads; ++i) {
        // The uploads read the same source file but carry different names, part0.bin to part7.bin.
        parallel.push_back(uploadCommand(base, part, "part" + std::to_string(i) + ".bin"));
        parallel.back().back() += QString::fromStdString(code);
    }
    const double parallelSeconds = runCurls(parallel, measureStalls);
    ticker.stop();
    // The eight parts add up to 1 GiB, and the time runs until the last curl ends, so this is the
    // combined speed and not that of one upload.
    std::printf("%d parallel uploads of 128 MiB: %.0f MB/s in all, longest event-loop stall %lld ms (stored %zu uploads)\n",
                kParallelUploads, static_cast<double>(kParallelFile * kParallelUploads) / 1e6 / parallelSeconds,
                static_cast<long long>(longestStallMs), session.receivedFiles().size());
    // Stopped while the clock, the interface list and the temporary folder, which were all created
    // before the session, still exist.
    session.stop();
    return 0;
}
