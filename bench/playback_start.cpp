// From "play" to the first position update of a local WAV through the desktop's player (goal: at
// most 300 ms). Each run starts a fresh playback service, as opening a file from the library does.
// Usage: bench_playback_start [runs]   (default 20)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "host/qt_media_player.h"
#include "media/media_playback_service.h"

namespace {

// Writes one short tone file, then plays it through a new service in each run and times the first
// position past zero. The position arrives through the service's changed signal, so
// playToFirstPosition turns the event loop itself while it waits. It gives a negative time when no
// position came, which ends main at once with code 1. Otherwise main sorts the times and lets the
// slowest decide between code 0 and 2.
constexpr double kGoalMs = 300.0;

bool writeToneWav(const QString& path, int seconds) {
    constexpr std::uint32_t kRate = 44100;
    const std::uint32_t samples = kRate * static_cast<std::uint32_t>(seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QDataStream out(&file);
    // RIFF numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData puts down the bare characters; the stream operator for strings would add a
    // length in front.
    out.writeRawData("RIFF", 4);
    // This size leaves out the eight bytes up to its own end, so 36 header bytes remain. Five
    // seconds are 220,500 samples, or 441,000 data bytes, and the field holds 441,036.
    out << std::uint32_t(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // In order: a 16-byte format block, PCM, one channel, the sample rate, 88,200 bytes per
    // second, 2 bytes per frame and 16 bits per sample.
    out << std::uint32_t(16) << std::uint16_t(1) << std::uint16_t(1) << kRate << std::uint32_t(kRate * 2)
        << std::uint16_t(2) << std::uint16_t(16);
    out.writeRawData("data", 4);
    out << std::uint32_t(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // A peak of 8000 is about a quarter of the 16-bit range, so the cast cannot overflow.
        out << static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
    }
    return file.error() == QFile::NoError;
}

// Milliseconds from play() to the first change that shows a position past zero; negative on failure.
double playToFirstPosition(const vantrel::MediaFileRef& file) {
    vantrel::MediaPlaybackService service(vantrel::QtMediaPlayer::factory());
    QElapsedTimer clock;
    double firstPositionMs = -1;
    QObject::connect(&service, &vantrel::MediaPlaybackService::changed, &service, [&] {
        // The first test keeps the earliest time, as later changes must not overwrite it.
        if (firstPositionMs < 0 && service.isPlaying() && service.position().count() > 0) {
            firstPositionMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
    });
    // Started before play() is called, so opening the file and setting up the player count too.
    clock.start();
    bool failed = false;
    vantrel::TaskLifetime tasks;
    // A successful start does not end the wait below; only a position, a failure or the ten-second
    // limit does.
    tasks.start(service.play(file, {}), [&failed](bool started) { failed = !started; });
    while (firstPositionMs < 0 && !failed && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (failed) {
        std::fprintf(stderr, "play failed: %s\n", service.playbackError().value_or("").c_str());
    }
    return firstPositionMs;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before the application object is built, which is when Qt picks its
        // platform plugin. A platform chosen by the caller is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // At least one run is forced, since front() and back() below need a non-empty list.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("tone.wav"));
    if (!writeToneWav(wav, 5)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }
    vantrel::MediaFileRef file;
    file.id = "bench";
    file.displayName = "tone.wav";
    file.kind = vantrel::MediaFileKind::audio;
    file.localPath = wav.toStdString();

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = playToFirstPosition(file);
        if (ms < 0) {
            std::fprintf(stderr, "run %d: no position update within 10 s\n", i + 1);
            return 1;
        }
        times.push_back(ms);
    }
    // Taken before the sort, which loses the order of the runs.
    const double first = times.front();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("play to first position update, local WAV, %d runs: first %.1f ms, median %.1f ms, max %.1f ms "
                "(goal <= %.0f ms): %s\n",
                runs, first, median, worst, kGoalMs, worst <= kGoalMs ? "met" : "NOT met");
    return worst <= kGoalMs ? 0 : 2;
}
