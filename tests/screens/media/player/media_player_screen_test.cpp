#include "screens/media/player/media_player_screen.h"

#include <QApplication>
#include <QPushButton>

#include "app/app_state_test_access.h"
#include "app/player_sessions.h"
#include "app/facades/playback_facade.h"
#include "screens/media/player/lyrics_view.h"
#include "screens/media/player/media_player_controls.h"
#include "screens/presentation/card_parts.h"
#include "screens/media/player/player_button.h"
#include "screens/media/player/player_test_fixture.h"
#include "screens/media/player/video_stage.h"
#include "screens/media/player/vinyl_audio_stage.h"
#include "screens/media/player/vinyl_disc.h"
#include "widgets/media_file_thumbnail.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using player_test::noticeText;
using player_test::runFor;
using player_test::waitUntil;

std::vector<std::string> idsOf(const std::vector<MediaFileRef>& files) {
    std::vector<std::string> ids;
    for (const MediaFileRef& file : files) {
        ids.push_back(file.id);
    }
    return ids;
}

class MediaPlayerScreenTest : public ::testing::Test, protected player_test::PlayerStateFixture {
protected:
    // The player on the shared service (or standalone), shown at the detached window's size, after its
    // start-up.
    MediaPlayerScreen& open(MediaPlayerScreenOptions options, bool standalone = false) {
        if (standalone) {
            screen = std::make_unique<MediaPlayerScreen>(players.factory(), "en", Brightness::dark,
                                                         std::move(options));
        } else {
            screen = std::make_unique<MediaPlayerScreen>(state->facades().media, std::move(options));
        }
        int started = 0;
        QObject::connect(screen.get(), &MediaPlayerScreen::bootstrapped, screen.get(),
                         [&started] { ++started; });
        screen->resize(440, 720);
        screen->show();
        EXPECT_TRUE(waitUntil([&started] { return started == 1; }));
        return *screen;
    }

    std::unique_ptr<MediaPlayerScreen> screen;
};

TEST_F(MediaPlayerScreenTest, TheQueueIsTheGivenOneFromTwoFilesElseTheLibraryAroundTheFileOrTheFileAlone) {
    const MediaFileRef a = writeFile("a.mp3", MediaFileKind::audio, 1);
    const MediaFileRef b = writeFile("b.mp3", MediaFileKind::audio, 3);
    const MediaFileRef c = writeFile("c.mp3", MediaFileKind::audio, 2);
    for (const MediaFileRef& file : {a, b, c}) {
        addToLibrary(file);
    }
    struct Case {
        const char* name;
        bool standalone;
        std::vector<MediaFileRef> given;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one file, shared: the library newest first", false, {a}, {b.id, c.id, a.id}},
        {"no queue, shared", false, {}, {b.id, c.id, a.id}},
        {"one file, standalone: the file alone", true, {a}, {a.id}},
        {"two files: as given", false, {c, a}, {c.id, a.id}},
    };
    for (const Case& row : cases) {
        MediaPlayerScreen& player = open({a, row.given, true}, row.standalone);
        EXPECT_EQ(idsOf(player.playback().queue()), row.expected) << row.name;
        EXPECT_TRUE(player.playback().isPlaying()) << row.name;
        screen.reset();
    }
}

TEST_F(MediaPlayerScreenTest, FailedPlaybackGoesToTheSystemApplicationAndWarnsOnlyWhenThatFailsToo) {
    players.none = true;
    const MediaFileRef clip = writeFile("clip.webm", MediaFileKind::video);
    struct Case {
        bool standalone;
        bool systemOpens;
        QString notice;
        int systemCalls;
    };
    const std::vector<Case> cases = {
        {false, true, QString(), 1},
        {false, false, QStringLiteral("Cannot open this file"), 1},
        {true, true, QStringLiteral("Cannot open this file"), 0},
    };
    for (const Case& row : cases) {
        hostCalls.clear();
        serve("tessary/file_actions", [&row](const engine::MethodCall&, engine::MethodResultSink& result) {
            result.success(engine::EncodableValue(row.systemOpens));
        });
        MediaPlayerScreen& player = open({clip, {}, true}, row.standalone);
        EXPECT_EQ(static_cast<int>(hostCalls.size()), row.systemCalls);
        if (row.notice.isEmpty()) {
            runFor(50);
            EXPECT_EQ(noticeText(&player), QString());
        } else {
            EXPECT_TRUE(waitUntil([&] { return noticeText(&player) == row.notice; }))
                << noticeText(&player).toStdString();
        }
        if (!row.standalone) {
            const std::optional<MiniPlayerSession>& session = state->testAccess().playerSessions().miniPlayerSession();
            ASSERT_TRUE(session.has_value());
            EXPECT_EQ(session->file.id, clip.id);
            EXPECT_EQ(session->isPlaying, row.systemOpens) << "the mini player holds the handed-over file";
        }
        // Also while the system's application has the file (the shared playback keeps its failure).
        ASSERT_NE(player.videoStage(), nullptr);
        EXPECT_EQ(player.videoStage()->content(), VideoStage::Content::fallbackHint) << row.standalone;
        screen.reset();
        state->testAccess().playerSessions().clearMiniPlayerSession();
    }
}

// The start-up waits for the system's application to take a file over; a player closed meanwhile does
// nothing once the answer comes: the mini player does not take the file as playing there.
TEST_F(MediaPlayerScreenTest, APlayerClosedWhileTheSystemApplicationTakesOverLeavesTheMiniPlayerAlone) {
    players.none = true;
    const MediaFileRef clip = writeFile("clip.webm", MediaFileKind::video);
    std::unique_ptr<engine::MethodResultSink> pending;
    engine::MethodChannel(host, "tessary/file_actions")
        .setMethodCallHandler([&pending](const engine::MethodCall&, std::unique_ptr<engine::MethodResultSink> result) {
            pending = std::move(result);
        });
    screen = std::make_unique<MediaPlayerScreen>(state->facades().media, MediaPlayerScreenOptions{clip, {}, true});
    screen->show();
    ASSERT_TRUE(waitUntil([&pending] { return pending != nullptr; }));

    screen.reset();
    pending->success(engine::EncodableValue(true));
    runFor(50);
    const std::optional<MiniPlayerSession>& session = state->testAccess().playerSessions().miniPlayerSession();
    EXPECT_FALSE(session && session->isPlaying) << "the closed player marked the handed-over file as playing";
}

// Every player takes 300 ms of test time to open (a stream from a drive takes seconds), and Next is
// pressed while the first file opens. The first start is overtaken, which is no failure: nothing stops
// the later start, nothing goes to the system's application, no notice shows, and the later file plays.
TEST_F(MediaPlayerScreenTest, AStartOvertakenByNextIsNoFailureAndTheLaterFilePlays) {
    serve("tessary/file_actions", [](const engine::MethodCall&, engine::MethodResultSink& result) {
        result.success(engine::EncodableValue(true));
    });
    players.opening = 300ms;
    const MediaFileRef first = writeFile("first.mp3", MediaFileKind::audio);
    const MediaFileRef second = writeFile("second.mp3", MediaFileKind::audio);
    for (const bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "the detached window" : "the shared player");
        hostCalls.clear();
        const MediaPlayerScreenOptions options{first, {first, second}, true};
        if (standalone) {
            screen = std::make_unique<MediaPlayerScreen>(players.factory(), "en", Brightness::dark, options);
        } else {
            screen = std::make_unique<MediaPlayerScreen>(state->facades().media, options);
        }
        int started = 0;
        QObject::connect(screen.get(), &MediaPlayerScreen::bootstrapped, screen.get(),
                         [&started] { ++started; });
        screen->resize(440, 720);
        screen->show();
        PlaybackFacade& playback = screen->playback();
        ASSERT_TRUE(waitUntil([&] {
            return playback.isLoading() && playback.current() && playback.current()->id == first.id;
        }));

        clock.advance(100ms);
        auto* next = screen->findChild<PlayerButton*>("nextTrack");
        ASSERT_NE(next, nullptr);
        next->click();
        ASSERT_EQ(playback.current()->id, second.id);
        clock.advance(200ms); // the first file has opened, the second not yet
        EXPECT_TRUE(waitUntil([&started] { return started == 1; })) << "the start-up ends";
        EXPECT_EQ(noticeText(screen.get()), QString());
        clock.advance(100ms);

        EXPECT_TRUE(waitUntil([&] { return playback.isPlaying(); }));
        ASSERT_TRUE(playback.current());
        EXPECT_EQ(playback.current()->id, second.id);
        EXPECT_EQ(idsOf(playback.queue()), (std::vector<std::string>{first.id, second.id}));
        EXPECT_EQ(hostCalls, std::vector<std::string>{}) << "nothing went to the system's application";
        EXPECT_EQ(noticeText(screen.get()), QString());
        screen.reset();
    }
}

// The first file cannot play here: it goes to the system's application, and the shared playback keeps
// it with its queue, so Next moves on and the queue sheet lists every file.
TEST_F(MediaPlayerScreenTest, AFailedStartKeepsTheFileAndItsQueueSoNextMovesOnAndTheSheetListsThem) {
    serve("tessary/file_actions", [](const engine::MethodCall&, engine::MethodResultSink& result) {
        result.success(engine::EncodableValue(true));
    });
    const MediaFileRef first = writeFile("first.mp3", MediaFileKind::audio);
    const MediaFileRef second = writeFile("second.mp3", MediaFileKind::audio);
    players.failures[*first.localPath] = "no decoder for this stream";
    MediaPlayerScreen& player = open({first, {first, second}, true});
    EXPECT_EQ(hostCalls, std::vector<std::string>{"open"});
    ASSERT_TRUE(player.playback().current());
    EXPECT_EQ(player.playback().current()->id, first.id);
    EXPECT_EQ(idsOf(player.playback().queue()), (std::vector<std::string>{first.id, second.id}));
    const std::optional<MiniPlayerSession>& session =
        state->testAccess().playerSessions().miniPlayerSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->file.id, first.id);
    EXPECT_TRUE(session->isPlaying) << "opened in the system's application";

    player.showQueueSheet();
    QStringList listed;
    for (const QLabel* row : player.findChildren<QLabel*>("queueRowName")) {
        listed.append(row->text());
    }
    EXPECT_EQ(listed, QStringList({"first.mp3", "second.mp3"}));
    delete player.findChild<QWidget*>("queueSheet");

    player.findChild<PlayerButton*>("nextTrack")->click();
    EXPECT_TRUE(waitUntil([&player, &second] {
        return player.playback().current() && player.playback().current()->id == second.id &&
               player.playback().isPlaying();
    }));
    EXPECT_NE(noticeText(&player), QStringLiteral("Already the last item"));
}

TEST_F(MediaPlayerScreenTest, PreviousOnTheOnlyFileRestartsItAndSaysSoOnlyWithinTheFirstThreeSeconds) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    for (const auto& [at, notice] :
         {std::pair{2s, QStringLiteral("Already the first item")}, std::pair{10s, QString()}}) {
        MediaPlayerScreen& player = open({song, {}, true}, /*standalone=*/true);
        players.last()->moveTo(at);
        player.skipPrevious();
        EXPECT_EQ(player.playback().position(), 0us) << "restarted";
        if (notice.isEmpty()) {
            runFor(50);
        } else {
            EXPECT_TRUE(waitUntil([&] { return noticeText(&player) == notice; }));
        }
        EXPECT_EQ(noticeText(&player), notice);
        screen.reset();
    }
}

TEST_F(MediaPlayerScreenTest, NextOnTheLastFileSaysItIsTheLast) {
    const MediaFileRef first = writeFile("first.mp3", MediaFileKind::audio);
    const MediaFileRef last = writeFile("last.mp3", MediaFileKind::audio);
    MediaPlayerScreen& player = open({last, {first, last}, true}, /*standalone=*/true);
    player.skipNext();
    EXPECT_TRUE(waitUntil([&] { return noticeText(&player) == QStringLiteral("Already the last item"); }));
    EXPECT_EQ(player.playback().current()->id, last.id);
}

TEST_F(MediaPlayerScreenTest, ThreeModeTapsComeBackToTheStartShowingEachNewModesHint) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    MediaPlayerScreen& player = open({song, {}, true}, /*standalone=*/true);
    const MediaPlayMode start = player.playback().playMode();
    auto* mode = player.findChild<PlayerButton*>("playMode");
    ASSERT_NE(mode, nullptr);
    for (const char* hint : {"Shuffle: play tracks in random order", "Single loop: repeat the current track",
                             "List order: play through the queue in order"}) {
        mode->click();
        EXPECT_TRUE(waitUntil([&] { return noticeText(&player) == QString::fromUtf8(hint); })) << hint;
    }
    EXPECT_EQ(player.playback().playMode(), start);
    EXPECT_EQ(mode->toolTip(), QStringLiteral("List order"));
}

TEST_F(MediaPlayerScreenTest, TheSliderRunsToTheDurationAndHoldsAPositionBeyondItAtTheEnd) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    MediaPlayerScreen& player = open({song, {}, true}, /*standalone=*/true);
    QSlider* slider = player.controls()->slider();
    players.last()->length = 0us;
    players.last()->moveTo(0us);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 1) << "a zero duration still gives a slider";
    players.last()->length = 200s;
    players.last()->moveTo(300s);
    EXPECT_EQ(slider->maximum(), 200000);
    EXPECT_EQ(slider->value(), 200000);
    EXPECT_EQ(player.findChild<QLabel*>("playerDuration")->text(), QStringLiteral("03:20"));
}

TEST_F(MediaPlayerScreenTest, CloseAsksItsHostToClose) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    MediaPlayerScreen& player = open({song, {}, true}, /*standalone=*/true);
    int requested = 0;
    QObject::connect(&player, &MediaPlayerScreen::closeRequested, &player, [&requested] { ++requested; });
    player.findChild<PlayerButton*>("playerClose")->click();
    EXPECT_EQ(requested, 1);
    EXPECT_TRUE(player.isVisible()) << "the screen itself stays until its host removes it";
}

TEST_F(MediaPlayerScreenTest, VideoGetsTheVideoStageAndAudioTheVinylStage) {
    const MediaFileRef clip = writeFile("clip.webm", MediaFileKind::video);
    MediaPlayerScreen& video = open({clip, {}, true}, /*standalone=*/true);
    EXPECT_NE(video.videoStage(), nullptr);
    EXPECT_EQ(video.audioStage(), nullptr);
    EXPECT_EQ(video.playback().videoOutput(), video.videoStage()->sink()) << "the pictures go to the stage";
    screen.reset();
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    MediaPlayerScreen& audio = open({song, {}, true}, /*standalone=*/true);
    EXPECT_NE(audio.audioStage(), nullptr);
    EXPECT_EQ(audio.videoStage(), nullptr);
}

TEST_F(MediaPlayerScreenTest, TheFavouriteButtonFollowsTheLibraryOnlyWithTheStateHub) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    addToLibrary(song);
    MediaPlayerScreen& player = open({song, {}, true});
    auto* favorite = player.findChild<PlayerButton*>("playerFavorite");
    ASSERT_NE(favorite, nullptr);
    EXPECT_EQ(favorite->glyph(), QStringLiteral("favorite_border"));
    favorite->click();
    EXPECT_TRUE(waitUntil([&] { return favorite->glyph() == QStringLiteral("favorite"); }));
    EXPECT_EQ(favorite->glyphColor(), QColor::fromRgba(0xFFFF2D55));
    screen.reset();
    MediaPlayerScreen& standalone = open({song, {}, true}, /*standalone=*/true);
    EXPECT_EQ(standalone.findChild<PlayerButton*>("playerFavorite"), nullptr);
}

TEST_F(MediaPlayerScreenTest, TheTopBarCarriesTheFilesActionsOnlyWithTheStateHub) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    addToLibrary(song);
    std::vector<engine::EncodableValue> shared;
    serve("tessary/file_actions",
          [&shared](const engine::MethodCall& call, engine::MethodResultSink& result) {
              shared.push_back(call.arguments);
              result.success(engine::EncodableValue(true));
          });
    MediaPlayerScreen& player = open({song, {}, true});
    const QWidget* bar = player.findChild<QWidget*>("playerTopBar");
    ASSERT_NE(bar, nullptr);
    // In this order from the left: close, then the file's actions at the right.
    int left = -1;
    for (const char* name :
         {"playerClose", "playerFavorite", "playerAddToPlaylist", "playerShare", "playerMore"}) {
        const auto* button = bar->findChild<PlayerButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GT(button->x(), left) << name;
        left = button->x();
    }

    bar->findChild<PlayerButton*>("playerShare")->click();
    ASSERT_TRUE(waitUntil([&shared] { return !shared.empty(); }));
    const engine::EncodableValue* paths = shared.front().find("paths");
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(*paths, engine::EncodableValue(engine::EncodableList{engine::EncodableValue(*song.localPath)}));
    EXPECT_TRUE(waitUntil([&] { return noticeText(&player).contains("copied to clipboard"); }))
        << noticeText(&player).toStdString();

    bar->findChild<PlayerButton*>("playerMore")->click();
    QWidget* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = player.window()->findChild<QWidget*>("fileActionMenu");
        return menu != nullptr && menu->isVisible();
    }));
    EXPECT_NE(menu->findChild<QWidget*>("share"), nullptr);
    menu->close();

    bar->findChild<PlayerButton*>("playerAddToPlaylist")->click();
    QWidget* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "playlistPicker" && top->isVisible()) {
                picker = top;
            }
        }
        return picker != nullptr;
    }));
    picker->close();

    screen.reset();
    MediaPlayerScreen& standalone = open({song, {}, true}, /*standalone=*/true);
    for (const char* name : {"playerFavorite", "playerAddToPlaylist", "playerShare", "playerMore"}) {
        EXPECT_EQ(standalone.findChild<PlayerButton*>(name), nullptr) << name;
    }
}

// File names come from peers: markup in them is shown as the characters it is made of.
TEST_F(MediaPlayerScreenTest, MarkupInFileNamesIsShownLiterallyInTheTitleAndTheQueue) {
    // The names as a peer chose them; the files on disk have plain names ("/" cannot be in a file name).
    MediaFileRef marked = writeFile("marked.mp3", MediaFileKind::audio);
    marked.displayName = "<b>x</b> - <i>y</i>.mp3";
    MediaFileRef picture = writeFile("picture.mp3", MediaFileKind::audio);
    picture.displayName = "<img src=cover.png>.mp3";
    MediaPlayerScreen& player = open({marked, {marked, picture}, true});
    const auto shownLiterally = [](const QLabel* label, const QString& text) {
        return label != nullptr && label->text() == text && label->textFormat() == Qt::PlainText;
    };
    // The title is painted as plain text, always.
    const auto* title = player.findChild<ElidedText*>("playerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(shownLiterally(player.findChild<QLabel*>("playerSubtitle"), QStringLiteral("<i>y</i>.mp3")));

    player.showQueueSheet();
    const QList<QLabel*> rows = player.findChildren<QLabel*>("queueRowName");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(shownLiterally(rows[0], QStringLiteral("<b>x</b> - <i>y</i>.mp3")));
    EXPECT_TRUE(shownLiterally(rows[1], QStringLiteral("<img src=cover.png>.mp3")));
}

// After a hand-over, a start that works again shows the picture stage, not the old failure.
TEST_F(MediaPlayerScreenTest, TheFallbackHintOfAHandOverGoesWhenPlaybackStartsAgain) {
    players.none = true;
    const MediaFileRef clip = writeFile("clip.webm", MediaFileKind::video);
    serve("tessary/file_actions",
          [](const engine::MethodCall&, engine::MethodResultSink& result) { result.success(engine::EncodableValue(true)); });
    MediaPlayerScreen& player = open({clip, {}, true});
    ASSERT_NE(player.videoStage(), nullptr);
    ASSERT_EQ(player.videoStage()->content(), VideoStage::Content::fallbackHint);
    players.none = false;
    EXPECT_TRUE(QCoro::waitFor(player.playback().play(clip, {clip})));
    EXPECT_EQ(player.videoStage()->content(), VideoStage::Content::placeholder);
}

// Each row of the queue shows the file's own thumbnail (a picture shows itself), 44 square with
// rounded corners of 10.
TEST_F(MediaPlayerScreenTest, QueueRowsShowTheFilesThumbnail) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    const MediaFileRef photo = writeFile("photo.png", MediaFileKind::image);
    MediaPlayerScreen& player = open({song, {song, photo}, true});
    player.showQueueSheet();
    const QList<QPushButton*> rows = player.findChildren<QPushButton*>("queueRow");
    ASSERT_EQ(rows.size(), 2);
    for (int index = 0; index < rows.size(); ++index) {
        const auto* thumbnail = rows[index]->findChild<MediaFileThumbnail*>();
        ASSERT_NE(thumbnail, nullptr) << index;
        EXPECT_EQ(thumbnail->size(), QSize(44, 44));
        EXPECT_EQ(thumbnail->cornerRadius(), 10);
        EXPECT_EQ(thumbnail->file().id, index == 0 ? song.id : photo.id);
    }
    EXPECT_EQ(rows[0]->findChild<MediaFileThumbnail*>()->shown(), MediaFileThumbnail::Shown::kindIcon);
    EXPECT_EQ(rows[1]->findChild<MediaFileThumbnail*>()->resolvedPath().value_or(""), *photo.localPath)
        << "a picture shows itself";
}

TEST_F(MediaPlayerScreenTest, ATappedQueueRowPlaysThatFileWithinTheSameQueueAndClosesTheSheet) {
    const MediaFileRef first = writeFile("first.mp3", MediaFileKind::audio);
    const MediaFileRef second = writeFile("second.mp3", MediaFileKind::audio);
    MediaPlayerScreen& player = open({first, {first, second}, true});
    player.showQueueSheet();
    const QList<QLabel*> rows = player.findChildren<QLabel*>("queueRowName");
    ASSERT_EQ(rows.size(), 2);
    auto* row = qobject_cast<QPushButton*>(rows[1]->parentWidget());
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_TRUE(waitUntil([&player, &second] {
        return player.playback().current() && player.playback().current()->id == second.id &&
               player.playback().isPlaying();
    }));
    EXPECT_EQ(idsOf(player.playback().queue()), (std::vector<std::string>{first.id, second.id}));
    const QWidget* sheet = player.findChild<QWidget*>("queueSheet");
    EXPECT_TRUE(sheet == nullptr || !sheet->isVisible()) << "the sheet closes";
}

TEST(PlayerTimeFormatTest, MinutesAreNotWrappedIntoHoursAndSpeedsKeepOneDecimal) {
    EXPECT_EQ(formatPlayerTime(0us), QStringLiteral("00:00"));
    EXPECT_EQ(formatPlayerTime(75min + 7s + 900ms), QStringLiteral("75:07"));
    EXPECT_EQ(formatPlayerTime(-5s), QStringLiteral("00:00"));
    const std::vector<std::pair<double, QString>> speeds = {
        {0.75, "0.75x"}, {1.0, "1.0x"}, {1.25, "1.25x"}, {1.5, "1.5x"}, {2.0, "2.0x"}};
    for (const auto& [speed, text] : speeds) {
        EXPECT_EQ(formatPlayerSpeed(speed), text);
    }
}

} // namespace
} // namespace vantrel
