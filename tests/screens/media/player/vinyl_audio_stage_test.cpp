/*
 * Runs the vinyl player stage and its lyrics view as real, shown widgets and checks what they
 * paint and report. The stage tests put a playback facade over a service that uses test players: a
 * track starts through the facade, pauses and resumes through the service, and changes position
 * through the last player made, and the stage has to follow. Arm swings, scrolling and lyrics
 * loading need the event loop, so their results are waited for; state that must change at once is
 * checked straight after the call.
 */
#include "screens/media/player/vinyl_audio_stage.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/facades/playback_facade.h"
#include "media/lrc_parser.h"
#include "media/media_playback_service.h"
#include "screens/media/player/lyrics_list.h"
#include "screens/media/player/lyrics_view.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/media/player/player_test_fixture.h"
#include "screens/media/player/vinyl_disc.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using player_test::runFor;
using player_test::waitUntil;

TEST(VinylTitleTest, TheFirstSeparatorAfterTheStartSplitsTitleAndSubtitle) {
    // Each row holds a file name, then the title and subtitle expected from it. " - Title.mp3"
    // stays whole because a separator at index 0 would leave an empty title, while "X - " does
    // split and gives an empty subtitle.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"Artist - Title.mp3", "Artist", "Title.mp3"},
        {"A - B - C.mp3", "A", "B - C.mp3"},
        {" - Title.mp3", " - Title.mp3", ""},
        {"Title.mp3", "Title.mp3", ""},
        {"X - ", "X", ""},
    };
    for (const auto& [name, title, subtitle] : cases) {
        const VinylAudioStage::Title split = VinylAudioStage::splitTitle(name);
        EXPECT_EQ(split.title, title) << name.toStdString();
        EXPECT_EQ(split.subtitle, subtitle) << name.toStdString();
    }
}

class VinylAudioStageTest : public ::testing::Test, protected player_test::PlayerStateFixture {
protected:
    VinylAudioStageTest() : service(players.factory()), playback(service) {}

    void start(const MediaFileRef& file) { EXPECT_TRUE(QCoro::waitFor(playback.play(file, {}))); }

    // Replaces the stage of an earlier call, so a reference returned before is no longer valid.
    // The stage is shown because the disc does not spin while hidden.
    VinylAudioStage& showStage(const MediaFileRef& file, MediaFacade* withMedia = nullptr) {
        stage = std::make_unique<VinylAudioStage>(playback, withMedia, file, MediaPlayerPalette::of(Brightness::dark, false),
                                                  AppLocalizations::forLanguageCode("en"));
        stage->resize(440, 560);
        stage->show();
        return *stage;
    }

    MediaPlaybackService service;
    PlaybackFacade playback;
    std::unique_ptr<VinylAudioStage> stage;
};

// The label shows the file's preview picture; a file without one, or whose preview cannot be read,
// keeps the gradient label.
TEST_F(VinylAudioStageTest, TheLabelShowsTheFilesPreviewPicture) {
    // Counts nearly pure red pixels in a picture of the disc as painted. The limits let slightly
    // blended pixels count, while the gradient label must give none.
    const auto redPixels = [](VinylDisc& disc) {
        const QImage shot = disc.grab().toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                red += pixel.red() > 220 && pixel.green() < 30 && pixel.blue() < 30 ? 1 : 0;
            }
        }
        return red;
    };
    const std::string cover = folders.root() + "/cover.png";
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(cover)));
    MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    song.previewPath = cover;
    VinylDisc* disc = showStage(song).disc();
    EXPECT_EQ(disc->labelImage(), QString::fromStdString(cover));
    EXPECT_GT(redPixels(*disc), 1000) << "the picture covers the label";

    MediaFileRef other = writeFile("other.mp3", MediaFileKind::audio);
    other.previewPath = folders.root() + "/missing.png";
    stage->setFile(other);
    // The disc reports the path it was given even when the picture cannot be read; only the
    // painting falls back to the gradient.
    EXPECT_EQ(disc->labelImage(), QString::fromStdString(*other.previewPath));
    EXPECT_EQ(redPixels(*disc), 0) << "an unreadable preview: the gradient label";
    other.previewPath.reset();
    stage->setFile(other);
    EXPECT_TRUE(disc->labelImage().isEmpty());
}

TEST_F(VinylAudioStageTest, PausingKeepsTheLabelsAngleAndSwingsTheArmOffResumingTurnsOnFromThere) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    VinylAudioStage& shown = showStage(song);
    VinylDisc* disc = shown.disc();
    EXPECT_EQ(disc->armProgress(), 0);
    start(song);
    EXPECT_TRUE(disc->isSpinning());
    EXPECT_TRUE(waitUntil([disc] { return disc->armProgress() == 1; })) << "the arm swings onto the record";

    runFor(150);
    service.pause();
    EXPECT_FALSE(disc->isSpinning());
    const qreal stoppedAt = disc->labelAngle();
    EXPECT_GT(stoppedAt, 0);
    // Halfway through the arm's swing the label must already stand still: the turn ends at once on
    // pause, the arm only after its animation.
    runFor(VinylDisc::kArmMs / 2);
    EXPECT_EQ(disc->labelAngle(), stoppedAt);
    EXPECT_GT(disc->armProgress(), 0) << "still swinging off";
    EXPECT_TRUE(waitUntil([disc] { return disc->armProgress() == 0; }));

    service.resume();
    EXPECT_TRUE(disc->isSpinning());
    runFor(100);
    EXPECT_GT(disc->labelAngle(), stoppedAt) << "the turn goes on from where it stopped";
    // The upper limit catches a label that jumps ahead by the time spent paused instead of going
    // on from the stopped angle.
    EXPECT_LT(disc->labelAngle(), stoppedAt + 10);

    shown.hide();
    EXPECT_FALSE(disc->isSpinning()) << "no animation while not visible";
}

TEST_F(VinylAudioStageTest, AStageOpenedOnAPlayingTrackHasTheArmOnTheRecordAtOnce) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    // The track has to play before the stage exists; started afterwards, the arm would swing over
    // time, as in the test above, instead of standing at 1 at once.
    start(song);
    VinylAudioStage& shown = showStage(song);
    EXPECT_EQ(shown.disc()->armProgress(), 1);
    EXPECT_TRUE(shown.disc()->isSpinning());
}

TEST_F(VinylAudioStageTest, LyricsFollowThePositionAndAMissingFileShowsTheNoLyricsText) {
    const MediaFileRef withLyrics = writeFile("sung.mp3", MediaFileKind::audio);
    writeLyrics(withLyrics, "[00:01.00]one\n[00:05.00]two\n[00:09.00]three\n");
    const MediaFileRef without = writeFile("plain.mp3", MediaFileKind::audio);
    start(withLyrics);
    VinylAudioStage& shown = showStage(withLyrics, &state->facades().media);
    EXPECT_TRUE(waitUntil([&] { return shown.lyrics()->lyrics().size() == 3; }));
    shown.toggleLyrics();
    EXPECT_TRUE(shown.lyricsShown());
    // The lines start at 1, 5 and 9 s, so at 6 s the line at index 1 is the latest begun.
    players.last()->moveTo(6s);
    EXPECT_EQ(shown.lyrics()->currentIndex(), 1);
    players.last()->moveTo(500ms);
    EXPECT_EQ(shown.lyrics()->currentIndex(), -1) << "before the first line nothing is highlighted";

    // Connected only after the first file's lyrics are in, so the count covers just the load that
    // setFile starts. The signal also comes when there is no lyrics file.
    int loaded = 0;
    QObject::connect(&shown, &VinylAudioStage::lyricsLoaded, &shown, [&loaded] { ++loaded; });
    shown.setFile(without);
    EXPECT_TRUE(waitUntil([&] { return loaded == 1; }));
    EXPECT_TRUE(shown.lyrics()->lyrics().empty());
    auto* empty = shown.lyrics()->findChild<QLabel*>("noLyrics");
    ASSERT_NE(empty, nullptr);
    // isVisible holds only if the parents are visible too, so this relies on the lyrics having
    // been toggled on above.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("No lyrics found (place a matching .lrc next to the audio file)"));
    shown.toggleLyrics();
    EXPECT_FALSE(shown.lyricsShown());
    EXPECT_TRUE(shown.disc()->isVisible());
}

TEST_F(VinylAudioStageTest, AnotherIdWithTheSameLocalPathDoesNotLoadAgain) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    VinylAudioStage& shown = showStage(song);
    EXPECT_TRUE(waitUntil([&] { return shown.loadedPath() == song.localPath; }));
    int loaded = 0;
    QObject::connect(&shown, &VinylAudioStage::lyricsLoaded, &shown, [&loaded] { ++loaded; });
    MediaFileRef sameFile = song;
    sameFile.id = "message-1";
    shown.setFile(sameFile);
    // A load that must not happen cannot be waited for, so the event loop runs for a while before
    // the count is read.
    runFor(100);
    EXPECT_EQ(loaded, 0);
    // A file with another path does load, which shows that the counter works and the zero above
    // means something.
    const MediaFileRef other = writeFile("other.mp3", MediaFileKind::audio);
    shown.setFile(other);
    EXPECT_TRUE(waitUntil([&] { return loaded == 1; }));
    EXPECT_EQ(shown.loadedPath(), other.localPath);
}

// `count` timed lines a second apart, each with its own text.
LrcLyrics numberedLines(int count, const std::string& text = "line ") {
    LrcLyrics lyrics;
    for (int i = 0; i < count; ++i) {
        lyrics.texts.push_back(text + std::to_string(i));
        lyrics.lines.push_back({i * 1000, static_cast<std::uint32_t>(i)});
    }
    return lyrics;
}

TEST(LyricsViewTest, TheFirstLineScrollsToTheTopAndALineBeyondTheListsEndToItsEnd) {
    LyricsView view(MediaPlayerPalette::of(Brightness::light, false), QStringLiteral("none"));
    view.setLyrics(numberedLines(40));
    view.resize(400, 240);
    view.show();
    QCoreApplication::processEvents();
    const QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // Without a scroll range the targets would be held at 0 and the checks below would show
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    view.setCurrentIndex(0);
    EXPECT_EQ(view.scrollTarget(), 0);
    view.setCurrentIndex(10);
    EXPECT_EQ(view.scrollTarget(), 10 * LyricsList::kLineStep);
    EXPECT_TRUE(waitUntil([&] { return view.list()->linesInSight().first == 10; })) << "the current line at the top";
    view.setCurrentIndex(39);
    const int maximum = bar->maximum(); // the range's end follows the larger current line
    ASSERT_GT(39 * LyricsList::kLineStep, maximum) << "the fixture needs a line past the list's extent";
    EXPECT_EQ(view.scrollTarget(), maximum);
    EXPECT_TRUE(waitUntil([&] { return bar->value() == maximum; }));
    EXPECT_EQ(view.list()->linesInSight().second, 39) << "at the end of the range the last line is in sight";
    view.setCurrentIndex(-1);
    EXPECT_EQ(view.list()->current(), -1) << "before the first line nothing is highlighted";
}

// The lines are painted, not made into widgets: twenty thousand long lines cost the same widgets as
// three, only the lines in sight are laid out, and the current one is still found and highlighted.
TEST(LyricsViewTest, ALongFileCostsNoMoreWidgetsThanAShortOne) {
    const auto widgetsFor = [](LrcLyrics lyrics, int current) {
        auto view = std::make_unique<LyricsView>(MediaPlayerPalette::of(Brightness::dark, false), QStringLiteral("none"));
        view->setLyrics(std::move(lyrics));
        view->resize(400, 480);
        view->show();
        view->setCurrentIndex(current);
        // Counted once the view is shown and has a current line, so widgets made on the way are
        // included. The view is returned too, to stay alive for later checks.
        const qsizetype widgets = view->findChildren<QWidget*>().size();
        return std::make_pair(std::move(view), widgets);
    };
    const auto [shortView, shortWidgets] = widgetsFor(numberedLines(3), 1);
    const std::string longText(900, 'w');
    const auto [longView, longWidgets] = widgetsFor(numberedLines(lrc_parser::kMaxTimedLines, longText), 12'345);
    EXPECT_EQ(longWidgets, shortWidgets);
    EXPECT_TRUE(waitUntil([&] { return longView->list()->linesInSight().first == 12'345; }));
    const auto [first, last] = longView->list()->linesInSight();
    EXPECT_LT(last - first, 10) << "a few long lines fill the view";
    EXPECT_EQ(longView->list()->current(), 12'345);
    EXPECT_EQ(longView->list()->accessibleName(), QString::fromStdString(longText + "12345"));
}

TEST(VinylDiscGeometryTest, TheDiscLabelAndArmRoomFollowTheSpace) {
    const VinylDiscGeometry wide = VinylDiscGeometry::forSpace(QSizeF(400, 2000));
    // The width limits this space. The disc is 0.93 * 352 = 327.36, the label 0.72 of that, about
    // 235.70, and the rim margin half of what the disc leaves of the side, (352 - 327.36) / 2 =
    // 12.32.
    EXPECT_DOUBLE_EQ(wide.side, 352);
    EXPECT_DOUBLE_EQ(wide.disc, 0.93 * 352);
    EXPECT_DOUBLE_EQ(wide.label, 0.72 * 0.93 * 352);
    EXPECT_DOUBLE_EQ(wide.rimMargin, (352 - 0.93 * 352) / 2);
    // Here the height is the limit, and the side has to share it with the headroom for the arm.
    const VinylDiscGeometry low = VinylDiscGeometry::forSpace(QSizeF(1000, 400));
    EXPECT_LE(low.side + low.armHeadroom, 400) << "the arm's pivot stays inside the space";
}

} // namespace
} // namespace vantrel
