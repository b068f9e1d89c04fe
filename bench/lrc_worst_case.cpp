// Lyrics files a peer can send beside a song, at the largest size that is read (4 MiB), shaped to cost
// the most: many time tags per line, long lines, more timed lines than are kept. For each: the time to
// load the file (read, check, parse) and the growth of the peak resident size while loading (goal:
// under 200 ms and 32 MiB), then the time to show the lyrics in the player's lyrics view, scrolled to
// the middle line and painted, and the peak growth of loading and showing together (goal: 32 MiB).
// Each file is measured in a process of its own, so one file's freed memory cannot hide another's.
//
// Before the lines shared their text, every time tag kept a copy of its line's text and the view made
// one label per line: the first file asked for 300,000 copies of 2 MiB (about 600 GiB); the 1 MB file
// with 1,000 tags took 1 GB and 20,000 short lines 20,000 labels.
//
// Usage: bench_lrc_worst_case   (Release build; QT_QPA_PLATFORM=offscreen or a display)

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "bench_support.h"
#include "media/lrc_parser.h"
#include "screens/media/player/lyrics_view.h"
#include "screens/media/player/media_player_palette.h"

namespace {

using namespace vantrel;

constexpr double kGoalLoadMs = 200;
constexpr long kGoalPeakKiB = 32 * 1024;
constexpr std::size_t kFileBytes = static_cast<std::size_t>(lrc_parser::kMaxLyricsFileBytes);

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Cut or padded with spaces to the size that is still read.
std::string fullSize(std::string text) {
    text.resize(kFileBytes, ' ');
    return text;
}

struct Shape {
    const char* name;
    std::function<std::string()> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"one line: 300,000 tags, then 2 MiB of text",
         [] { return fullSize(repeated("[00:01]", 300'000) + repeated("la ", 1'000'000)); }},
        {"one line: a tag before every 27 bytes of text",
         [] { return fullSize(repeated("[00:01.5]many tags on one long line ", 120'000)); }},
        {"2,048 lines: 150 tags and 1 KiB of text each",
         [] { return fullSize(repeated(repeated("[01:02.34]", 150) + repeated("word ", 205) + "\n", 2'048)); }},
        {"210,000 lines of one tag (more than are kept)",
         [] { return fullSize(repeated("[03:21.09]la la la\n", 210'000)); }},
        {"1,000 lines of 4 KiB of three-byte characters, 10 tags each",
         [] { return fullSize(repeated(repeated("[00:42]", 10) + repeated("\xE6\xAD\x8C", 1'370) + "\n", 1'000)); }},
        {"the 1 MB file with 1,000 tags of one line",
         [] { return repeated("[00:07]", 1'000) + repeated("x", 1'000'000 - 7'000); }},
    };
    return all;
}

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The peak growth since the last reset, in KiB, from the resident size at that reset.
long peakGrowthKiB(long baseKiB) { return bench::statusKiB("VmHWM") - baseKiB; }

// Measures one file (as the child process) and answers with one line.
int measure(const std::string& audioPath) {
    LyricsView view(MediaPlayerPalette::of(Brightness::dark, false), QStringLiteral("No lyrics"));
    view.resize(392, 520);
    view.show();
    // The first lines shown load fonts and styles once; that is not the file's cost.
    LrcLyrics warmUp;
    warmUp.texts = {"warm up"};
    warmUp.lines = {{0, 0}};
    view.setLyrics(warmUp);
    view.setCurrentIndex(0);
    view.grab();
    view.setLyrics({});

    malloc_trim(0);
    bench::resetPeakRss();
    const long baseKiB = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    LrcLyrics lyrics = QCoro::waitFor(lrc_parser::loadForAudioPath(audioPath));
    const double loadMs = elapsedMs(timer);
    const long loadPeakKiB = peakGrowthKiB(baseKiB);
    const std::size_t lines = lyrics.size();
    const std::size_t texts = lyrics.texts.size();

    // Shown scrolled to the middle line: the scroll's animation runs untimed between the two steps.
    timer.restart();
    view.setLyrics(std::move(lyrics));
    view.setCurrentIndex(static_cast<int>(lines / 2));
    double showMs = elapsedMs(timer);
    bench::runUntil([&view] { return view.scrollArea()->verticalScrollBar()->value() == view.scrollTarget(); },
                    5'000);
    timer.restart();
    view.grab();
    showMs += elapsedMs(timer);
    const long totalPeakKiB = peakGrowthKiB(baseKiB);
    std::printf("RESULT %.1f %ld %.1f %ld %zu %zu\n", loadMs, loadPeakKiB, showMs, totalPeakKiB, lines, texts);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--measure") {
        return measure(argv[2]);
    }
    QTemporaryDir folder;
    bool met = true;
    std::printf("lyrics files of %zu bytes (goal: load < %.0f ms, peak growth < %ld MiB)\n", kFileBytes,
                kGoalLoadMs, kGoalPeakKiB / 1024);
    for (std::size_t index = 0; index < shapes().size(); ++index) {
        const Shape& shape = shapes()[index];
        const std::string audioPath = folder.filePath(QStringLiteral("song%1.mp3").arg(index)).toStdString();
        {
            const std::string text = shape.make();
            std::FILE* file = std::fopen(lrc_parser::lrcPathFor(audioPath).c_str(), "wb");
            if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
                std::fprintf(stderr, "cannot write the lyrics file\n");
                return 2;
            }
        }
        bench::Child child;
        child.start({QStringLiteral("--measure"), QString::fromStdString(audioPath)});
        const std::optional<QByteArray> line = child.line("RESULT", 60'000);
        child.process.waitForFinished(10'000);
        double loadMs = 0;
        double showMs = 0;
        long loadPeakKiB = 0;
        long totalPeakKiB = 0;
        std::size_t lines = 0;
        std::size_t texts = 0;
        if (!line || std::sscanf(line->constData(), "RESULT %lf %ld %lf %ld %zu %zu", &loadMs, &loadPeakKiB, &showMs,
                                 &totalPeakKiB, &lines, &texts) != 6) {
            std::fprintf(stderr, "%s: the measuring process gave no figures\n", shape.name);
            return 2;
        }
        const bool ok = loadMs < kGoalLoadMs && loadPeakKiB < kGoalPeakKiB && totalPeakKiB < kGoalPeakKiB;
        met = met && ok;
        std::printf("%s\n  %zu timed lines over %zu texts; load %.1f ms, peak +%.1f MiB; shown in %.1f ms, "
                    "peak of both +%.1f MiB%s\n",
                    shape.name, lines, texts, loadMs, loadPeakKiB / 1024.0, showMs, totalPeakKiB / 1024.0,
                    ok ? "" : "  GOAL MISSED");
    }
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
