// 1 GiB through the WebDAV provider against a local nginx, beside curl doing the same in the same run.
// Goals: download and upload each at >= 0.8 of curl's speed, with the peak resident memory growing by
// at most 64 MiB while a transfer runs. Each side's best of three rounds counts. Prints the figures;
// exits 1 when a goal is missed.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include "cloud/webdav_provider.h"
#include "cloud/webdav_server.h"

namespace {

constexpr qint64 kFileBytes = 1LL << 30;
constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKib(const std::string& field) {
    // The file is opened anew on each call, so every reading shows the process as it is at that
    // moment.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon and the match at position 0 keep a field from matching a longer name or text
        // further along. std::stoll then skips the blanks before the number and stops at the unit.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Restarts the peak-memory count at the current resident size.
void resetPeak() {
    // Writing 5 makes Linux set VmHWM back to the current resident size. The temporary stream
    // closes at the end of the statement, so the reset has happened before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void writeBigFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    QByteArray block(1 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i) {
        // A pattern that repeats every 253 bytes instead of a constant fill: index 9 gives 279 %
        // 253 = 26.
        block[i] = static_cast<char>(i * 31 % 253);
    }
    // The 1 MiB block divides the file size evenly, so 1,024 writes end exactly at kFileBytes, the
    // size the transfer checks compare with.
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
        file.write(block);
    }
}

// Seconds curl takes with these arguments (after the credentials); negative when it fails.
double curlSeconds(const QStringList& arguments) {
    QProcess curl;
    QElapsedTimer timer;
    // Started before the process, so curl's own startup counts in its time.
    timer.start();
    // With -f curl exits with an error on an HTTP failure, so a refused request does not count as
    // a fast transfer.
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sf"), QStringLiteral("-u"),
                                                   QStringLiteral("%1:%2").arg(QLatin1String(vantrel::WebDavServer::kUser),
                                                                               QLatin1String(vantrel::WebDavServer::kPassword))} +
                                           arguments);
    // -1 lifts QProcess's default limit of 30 seconds, which a slow transfer could exceed.
    curl.waitForFinished(-1);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0 ? seconds : -1;
}

struct Measured {
    double seconds = -1;
    double peakGrowthMiB = 0;
};

// Runs one transfer and takes its time and memory growth. A failed run gets -1 seconds but keeps
// its growth figure. Only this process is measured, which is why the provider runs in it.
template <typename Run>
Measured measure(Run run) {
    // The reset comes before the baseline is read, so an earlier round's peak cannot count as
    // growth: from 40,960 KiB to a peak of 61,440 KiB is 20 MiB.
    resetPeak();
    const qint64 before = statusKib("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const bool ok = run();
    Measured measured;
    measured.seconds = ok ? static_cast<double>(timer.nsecsElapsed()) / 1e9 : -1;
    measured.peakGrowthMiB = static_cast<double>(statusKib("VmHWM") - before) / 1024.0;
    return measured;
}

bool report(const char* what, const Measured& ours, double curl) {
    const double speed = kFileBytes / kMiB / ours.seconds;
    const double curlSpeed = kFileBytes / kMiB / curl;
    // Both sides move the same bytes, so the speed ratio is the inverse ratio of times: curl 2.0 s
    // against 2.5 s gives 0.80, which just passes. A side without a successful round gives 0 and
    // misses the goal.
    const double ratio = ours.seconds > 0 && curl > 0 ? curl / ours.seconds : 0;
    const bool met = ratio >= 0.8 && ours.peakGrowthMiB <= 64;
    std::printf("1 GiB %s: %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 0.80); peak RSS growth %.1f MiB "
                "(goal <= 64)%s\n",
                what, speed, curlSpeed, ratio, ours.peakGrowthMiB, met ? "" : "  MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    vantrel::WebDavServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "nginx with WebDAV is not installed\n");
        return 2;
    }
    vantrel::TempFolder local;
    writeBigFile(server.root() + "/big.bin");
    const QString url = QString::fromStdString(server.baseUrl());

    // Declared before the provider that holds its address, so it is destroyed after it.
    QNetworkAccessManager network;
    vantrel::WebDavProvider provider(
        vantrel::WebDavAccountConfig{server.baseUrl(), vantrel::WebDavServer::kUser, vantrel::WebDavServer::kPassword,
                                     "/", std::nullopt},
        &network);

    // Other work on the machine moves single runs by a factor of two either way: each side gets its
    // best of several alternating rounds.
    constexpr int kRounds = 3;
    double curlDown = -1;
    double curlUp = -1;
    Measured down;
    Measured up;
    // Keeps the fastest successful time but the largest growth of all rounds, failed ones
    // included: 3.0 s with 20 MiB, then 2.5 s with 50 MiB, then 2.8 s with 30 MiB leaves 2.5 s and
    // 50 MiB. The peak is worked out first because the assignment replaces the whole struct.
    const auto keepBest = [](Measured& best, const Measured& round) {
        const double peak = std::max(best.peakGrowthMiB, round.peakGrowthMiB);
        if (round.seconds > 0 && (best.seconds < 0 || round.seconds < best.seconds)) {
            best = round;
        }
        best.peakGrowthMiB = peak;
    };
    const auto keepFastest = [](double& best, double seconds) {
        if (seconds > 0 && (best < 0 || seconds < best)) {
            best = seconds;
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        keepFastest(curlDown, curlSeconds({QStringLiteral("-o"), QString::fromStdString(local.filePath("curl.bin")),
                                           url + QStringLiteral("/big.bin")}));
        QFile::remove(QString::fromStdString(local.filePath("curl.bin")));
        // Cleared before the download, not after it, because the uploads below read this round's
        // ours.bin.
        QFile::remove(QString::fromStdString(local.filePath("ours.bin")));
        keepBest(down, measure([&] {
                     const auto got = QCoro::waitFor(provider.downloadFile(vantrel::CloudConflictStrategy::overwrite,
                                                                           "/big.bin", "ours.bin", std::nullopt,
                                                                           local.path(), {}));
                     // The full size is required, so a download cut short is not recorded as a
                     // quick one.
                     return got.ok() && QFile(QString::fromStdString(got.value())).size() == kFileBytes;
                 }));

        keepFastest(curlUp, curlSeconds({QStringLiteral("-T"), QString::fromStdString(local.filePath("ours.bin")),
                                         url + QStringLiteral("/curl_up.bin")}));
        // Removed so that the next round again uploads to a name that does not exist yet.
        QFile::remove(QString::fromStdString(server.root() + "/curl_up.bin"));
        keepBest(up, measure([&] {
                     const auto put = QCoro::waitFor(provider.uploadFile(vantrel::CloudConflictStrategy::overwrite,
                                                                         "ours_up.bin", "/", local.filePath("ours.bin"),
                                                                         std::nullopt, {}));
                     return put.ok() &&
                            QFile(QString::fromStdString(server.root() + "/ours_up.bin")).size() == kFileBytes;
                 }));
        QFile::remove(QString::fromStdString(server.root() + "/ours_up.bin"));
    }

    // Both reports run before the results are combined, so the upload figures are printed even
    // when the download misses its goal.
    const bool downMet = report("download", down, curlDown);
    const bool upMet = report("upload", up, curlUp);
    return downMet && upMet ? 0 : 1;
}
