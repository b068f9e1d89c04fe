/*
 * Plays generated media through a MediaPlaybackService built on the QtMediaPlayer factory, and
 * checks what the service reports. Helpers write a WAV by hand or have GStreamer encode a WebM
 * into the fixture's temporary folder, and libraryFile wraps the path for play(). QCoro::waitFor
 * blocks on the play task. Position, duration and the end arrive later through the event loop, so
 * the tests must keep turning it with runUntil before they look at them.
 */
#include "host/qt_media_player.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "media/media_playback_service.h"

// These tests need no sound card and no sound server, so none is started for them: on a machine
// without /dev/snd and without PulseAudio or PipeWire, Qt's GStreamer back end logs that it cannot
// reach PulseAudio and still plays, silently, with the position advancing in real time and the end
// reported as on a desktop with speakers.

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A mono 16-bit PCM WAV of a 440 Hz tone.
void writeToneWav(const QString& path, std::chrono::milliseconds length) {
    constexpr std::uint32_t kRate = 22050;
    const auto samples = static_cast<std::uint32_t>(kRate * length.count() / 1000);
    QFile file(path);
    // A fatal assertion needs a void function, and it leaves this helper only: the calling test
    // runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while RIFF numbers are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    const std::uint32_t dataBytes = samples * 2;
    // Raw writes keep the tags bare; streaming a C string with << would add a length and a
    // terminating zero.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. For 1500 ms, 33075 samples give 66150 data bytes and a size of
    // 66186.
    out << std::uint32_t(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The width of each type fixes the layout, so the casts matter: a 16-byte chunk with PCM, one
    // channel, the rate, bytes per second, bytes per frame and bits per sample.
    out << std::uint32_t(16) << std::uint16_t(1) << std::uint16_t(1) << kRate << std::uint32_t(kRate * 2)
        << std::uint16_t(2) << std::uint16_t(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (std::uint32_t i = 0; i < samples; ++i) {
        out << static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
    }
}

// A small VP8 WebM made by GStreamer's own tools (45 frames at 15 per second: 3 s).
bool writeTestWebm(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "gst-launch-1.0 is missing: scripts/setup installs gstreamer1.0-tools";
        return false;
    }
    QProcess gst;
    gst.start(tool, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=45"),
                     QStringLiteral("!"), QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"),
                     QStringLiteral("!"), QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("!"),
                     QStringLiteral("webmmux"), QStringLiteral("!"), QStringLiteral("filesink"),
                     QStringLiteral("location=") + path});
    // waitForFinished is false both when the tool did not start and when 30 s pass, so the exit
    // status and code are read only from a finished run.
    return gst.waitForFinished(30000) && gst.exitStatus() == QProcess::NormalExit && gst.exitCode() == 0 &&
           QFile(path).size() > 0;
}

// Runs the event loop until `done` holds or `limit` passes; whether it holds.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // Asked once more after the loop, so a condition met in the last turn counts even when the
    // limit has passed.
    return done();
}

MediaFileRef libraryFile(const QString& path, MediaFileKind kind) {
    MediaFileRef file;
    file.id = path.toStdString();
    // The last path section: "/tmp/x/tone.wav" gives "tone.wav".
    file.displayName = path.section(QLatin1Char('/'), -1).toStdString();
    file.kind = kind;
    file.localPath = path.toStdString();
    return file;
}

class QtMediaPlayerTest : public ::testing::Test {
protected:
    QString inFolder(const QString& name) const { return folder.filePath(name); }

    // Declared before the service and so destroyed after it: the files outlast the player that may
    // have them open.
    QTemporaryDir folder;
    MediaPlaybackService service{QtMediaPlayer::factory()};
};

TEST_F(QtMediaPlayerTest, PlaysAWavAndAWebmToTheirEnd) {
    const QString wav = inFolder(QStringLiteral("tone.wav"));
    writeToneWav(wav, 1500ms);
    const QString webm = inFolder(QStringLiteral("clip.webm"));
    ASSERT_TRUE(writeTestWebm(webm));

    const struct {
        QString path;
        MediaFileKind kind;
    } cases[] = {{wav, MediaFileKind::audio}, {webm, MediaFileKind::video}};
    // Both rows use the same service, so the video also shows that a new file plays after an
    // earlier one ended.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.toStdString());
        int ends = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&service, &MediaPlaybackService::ended, &service, [&ends] { ++ends; });

        ASSERT_TRUE(QCoro::waitFor(service.play(libraryFile(row.path, row.kind), {})))
            << service.playbackError().value_or("");
        EXPECT_TRUE(runUntil([this] { return service.isPlaying() && service.position() > 300ms; }, 10s))
            << "position " << service.position().count() << " us";
        // A bound below both lengths, 1.5 s and 3 s, leaves room for rounding by the container or
        // decoder.
        EXPECT_GT(service.duration(), 1s);
        EXPECT_TRUE(runUntil([&ends] { return ends > 0; }, 15s)) << "the end was not reported";
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(service.isPlaying());
        // The lambda refers to this round's counter, which dies here while the service lives on.
        QObject::disconnect(counting);
    }
}

TEST_F(QtMediaPlayerTest, AFileThatIsNoMediaFailsWithTheReason) {
    const QString notMedia = inFolder(QStringLiteral("notes.mp3"));
    QFile file(notMedia);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are plain words, not sound");
    // Closing flushes the buffered text, so the player finds it on disk.
    file.close();

    EXPECT_FALSE(QCoro::waitFor(service.play(libraryFile(notMedia, MediaFileKind::audio), {})));
    ASSERT_TRUE(service.playbackError().has_value());
    EXPECT_FALSE(service.playbackError()->empty());
    // The file exists, so the error has to concern its content.
    EXPECT_NE(*service.playbackError(), MediaPlaybackService::kErrorMissing);
    EXPECT_NE(*service.playbackError(), "Internal data stream error.") << "the first error says why";
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.isPlaying());
}

} // namespace
} // namespace vantrel
