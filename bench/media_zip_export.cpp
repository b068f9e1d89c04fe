// The ZIP export of a received folder of 1 GiB against a plain copy of the same bytes, measured in
// the same run: goal >= 0.8 of the copy's speed, peak RSS growth <= 32 MiB and no event-loop stall of
// 50 ms or more while the export runs. Run it from a Release build; the data lives in a fresh folder
// below the working folder and is removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "media/zip_export_service.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr int kFiles = 8;                  // a folder of eight 128 MiB videos
constexpr std::size_t kFileMebibytes = 128;
// An odd count, so the sorted element at index 3 / 2 = 1 is the true median; an even count would
// pick the slower of the two middle times.
constexpr int kRounds = 3;

// The kernel's figure for this process, in KiB ("VmRSS", "VmHWM").
long statusKib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            // For "VmRSS:" the line "VmRSS:\t  5120 kB" loses six key characters and the tab, is
            // trimmed to "5120 kB", and its first word gives 5120.
            return line.mid(static_cast<qsizetype>(std::strlen(key)) + 1).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

// Makes the peak figure start again from the current one.
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Copies through one 1 MiB buffer and returns true only when the read reached the end of the file
// and each write took its whole count.
bool plainCopy(const std::string& from, const std::string& to) {
    const int input = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(kMebibyte);
    // A failed open leaves -1 here, which skips the loop; closing -1 below merely fails.
    bool ok = input >= 0 && output >= 0;
    while (ok) {
        const ssize_t count = ::read(input, buffer.data(), buffer.size());
        if (count <= 0) {
            // Zero means the end of the file and so success; a negative count is a read error.
            ok = count == 0;
            break;
        }
        ok = ::write(output, buffer.data(), static_cast<std::size_t>(count)) == count;
    }
    ::close(input);
    ::close(output);
    return ok;
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The folder sits below the working folder, so the disk under test is the one the program is
    // started from. Its destructor removes the data on the early returns too.
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/media-zip-bench-XXXXXX"));
    if (!root.isValid()) {
        std::fputs("cannot create the benchmark folder\n", stderr);
        return 1;
    }
    const std::string folder = root.path().toStdString() + "/received";
    fs::create_directories(folder);
    std::vector<ZipFileEntry> entries;
    std::string piece(kMebibyte, '\0');
    for (int file = 0; file < kFiles; ++file) {
        const std::string path = folder + "/clip-" + std::to_string(file) + ".mp4";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t mebibyte = 0; mebibyte < kFileMebibytes; ++mebibyte) {
            for (std::size_t index = 0; index < piece.size(); index += 64) {
                // Only one byte in 64 is set, the rest stay zero. Within a file each mebibyte
                // differs: index 64, mebibyte 3, file 1 gives 64 ^ 3 ^ 1 = 66, and mebibyte 4
                // gives 69.
                piece[index] = static_cast<char>(index ^ mebibyte ^ file);
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        entries.push_back({"clip-" + std::to_string(file) + ".mp4", path});
    }
    // 8 * 128 / 1024.0 = 1.0; the floating divisor keeps the fraction if the constants change.
    const double gibibytes = kFiles * kFileMebibytes / 1024.0;

    std::vector<double> copyTimes;
    std::vector<double> zipTimes;
    long worstRssGrowthKib = 0;
    qint64 worstStallMs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string copies = root.path().toStdString() + "/copies";
        fs::create_directories(copies);
        auto start = SteadyClock::now();
        for (const ZipFileEntry& entry : entries) {
            if (!plainCopy(entry.file, copies + "/" + entry.name)) {
                std::fputs("plain copy failed\n", stderr);
                return 1;
            }
        }
        copyTimes.push_back(secondsSince(start));
        // Removed after the time is taken, so the deletion is not charged to the copy and the
        // copies are gone before the export writes.
        fs::remove_all(copies);

        // The loop's longest gap between 1 ms ticks while the export runs.
        qint64 longestGapMs = 0;
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        // restart() returns the time since the previous tick and begins the next gap, so a loop
        // blocked for 30 ms shows up as a gap of about 30. The captured locals are declared before
        // the timer and so outlive it.
        QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
        });
        const std::string archive = root.path().toStdString() + "/received.zip";
        // Reset before the baseline is read, so that the later peak covers this export and not the
        // folder's creation or an earlier round.
        resetPeakRss();
        const long rssBefore = statusKib("VmRSS:");
        start = SteadyClock::now();
        // Must run before the first tick, because restart() on a timer that was never started is
        // undefined.
        sinceTick.start();
        ticks.start(1);
        // waitFor runs an event loop until the task ends, which is what lets the ticks fire; a
        // plain blocking wait would deliver none.
        const ZipResult result = QCoro::waitFor(ZipExportService::createZipFromFiles(entries, archive));
        ticks.stop();
        zipTimes.push_back(secondsSince(start));
        worstRssGrowthKib = std::max(worstRssGrowthKib, statusKib("VmHWM:") - rssBefore);
        worstStallMs = std::max(worstStallMs, longestGapMs);
        if (!result.ok()) {
            std::fprintf(stderr, "export failed: %s\n", result.message.c_str());
            return 1;
        }
        fs::remove(archive);
    }
    std::sort(copyTimes.begin(), copyTimes.end());
    std::sort(zipTimes.begin(), zipTimes.end());
    const double copyMedian = copyTimes[copyTimes.size() / 2];
    const double zipMedian = zipTimes[zipTimes.size() / 2];
    std::printf("plain copy of %.2f GiB: median %.2f s (%.0f MiB/s)\n", gibibytes, copyMedian,
                gibibytes * 1024 / copyMedian);
    // Speed is the inverse of time, so the ratio is copy over ZIP: 1.0 s against 1.25 s gives
    // 0.80.
    std::printf("ZIP export of %.2f GiB: median %.2f s (%.0f MiB/s), %.2f of the copy's speed (goal >= 0.8)\n",
                gibibytes, zipMedian, gibibytes * 1024 / zipMedian, copyMedian / zipMedian);
    std::printf("peak RSS growth during the export: %.1f MiB (goal <= 32 MiB)\n", worstRssGrowthKib / 1024.0);
    std::printf("longest event-loop stall during the export: %lld ms (goal < 50 ms)\n",
                static_cast<long long>(worstStallMs));
    // The goals are only printed beside the figures; the exit code tells whether the runs worked,
    // not whether the goals were met.
    return 0;
}
