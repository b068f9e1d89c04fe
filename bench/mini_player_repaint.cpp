// The mini player over one minute of playback: how often its tab is painted and how often its cover is
// read from disk while a four-minute track plays and reports its position several times a second.
// The ring moves a hundredth every 2.4 s, so one minute needs 25 paints (goal: at most 26, one for
// where the minute's edges fall) and no cover read after the first.
// Usage: bench_mini_player_repaint [notifications per second]   (default 10). It needs a display
// (xvfb-run) or runs offscreen. Everything lives in a temporary folder; the state listens on 127.0.0.1
// only and discovery is off.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include "app/facades/media_facade.h"
#include "app/facades/playback_facade.h"
#include "bench_support.h"
#include "paint_counter.h"
#include "media/media_player.h"
#include "screens/media/player/floating_mini_player.h"

namespace {

using namespace std::chrono_literals;
using namespace vantrel;

constexpr std::chrono::microseconds kTrackLength = 240s;
constexpr std::chrono::seconds kPlayed = 60s;
constexpr int kPaintGoal = 26;

// A player that opens at once and reports the position the benchmark gives it.
class SimulatedPlayer final : public MediaPlayer {
public:
    QCoro::Task<std::optional<std::string>> initialize() override { co_return std::nullopt; }
    void setSpeed(double) override {}
    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    void seek(std::chrono::microseconds to) override { m_at = to; }
    bool isPlaying() const override { return m_playing; }
    std::chrono::microseconds position() const override { return m_at; }
    std::chrono::microseconds duration() const override { return kTrackLength; }
    void advance(std::chrono::microseconds by) {
        m_at += by;
        Q_EMIT changed();
    }

private:
    bool m_playing = false;
    std::chrono::microseconds m_at{0};
};

// Counts the times a file is opened (each decode of the cover opens it once).
class OpenCount {
public:
    explicit OpenCount(const std::string& path) : m_fd(inotify_init1(IN_NONBLOCK)) {
        if (m_fd >= 0) {
            inotify_add_watch(m_fd, path.c_str(), IN_OPEN);
        }
    }
    ~OpenCount() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;
    bool watching() const { return m_fd >= 0; }
    // Opens since the last call.
    int take() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return opens;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int perSecond = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1000) : 10;

    QTemporaryDir root;
    SimulatedPlayer* player = nullptr;
    bench::LocalApp app(root.path().toStdString(), [&player](const MediaSource&) -> std::unique_ptr<MediaPlayer> {
        auto made = std::make_unique<SimulatedPlayer>();
        player = made.get();
        return made;
    });

    const std::string cover = root.filePath(QStringLiteral("cover.png")).toStdString();
    QImage picture(512, 512, QImage::Format_RGB32);
    picture.fill(QColor(0x2F, 0x7D, 0xFF));
    picture.save(QString::fromStdString(cover));
    const std::string song = root.filePath(QStringLiteral("song.mp3")).toStdString();
    if (!QFile(QString::fromStdString(song)).open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", song.c_str());
        return 1;
    }
    MediaFileRef file;
    file.id = "bench-song";
    file.displayName = "song.mp3";
    file.kind = MediaFileKind::audio;
    file.localPath = song;
    file.previewPath = cover;

    QWidget host;
    host.resize(1280, 720);
    // Painted at once after each notification, it paints whatever else of the window waits.
    QWidget flush(&host);
    flush.setGeometry(0, 0, 4, 4);
    host.show();
    MediaFacade& media = app.state->facades().media;
    FloatingMiniPlayer mini(media, &host);
    bench::PaintCounter paints(mini);
    if (!QCoro::waitFor(media.player().play(file, {})) || player == nullptr) {
        std::fprintf(stderr, "playback did not start\n");
        return 1;
    }
    // From here on the tab changes only with playback.
    if (!bench::runUntil([&] { return mini.isVisible() && mini.isIdle(); }, 15000)) {
        std::fprintf(stderr, "the mini player did not settle\n");
        return 1;
    }
    flush.repaint();
    OpenCount opens(cover);
    if (!opens.watching()) {
        std::fprintf(stderr, "cannot watch the cover file\n");
        return 1;
    }
    opens.take();
    const int paintsBefore = paints.count;

    const int notifications = perSecond * static_cast<int>(kPlayed.count());
    const std::chrono::microseconds step = std::chrono::microseconds(std::chrono::seconds(1)) / perSecond;
    int coverReads = 0;
    for (int i = 0; i < notifications; ++i) {
        player->advance(step);
        flush.repaint();
        coverReads += opens.take();
    }
    const int painted = paints.count - paintsBefore;

    std::printf(
        "one minute of a %lld s track, %d progress notifications (%d a second)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kTrackLength).count()),
        notifications, perSecond);
    std::printf("mini player paints per minute: %d (goal <= %d)\n", painted, kPaintGoal);
    std::printf("cover decodes per minute: %d (goal 0)\n", coverReads);
    const bool met = painted <= kPaintGoal && coverReads == 0;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
