/*
 * Plays small temporary files through a playback service whose players are fakes, then checks what
 * the service reports and what it did to the player. A start goes from the test through the
 * service to the player factory, and the test takes the newest fake from there to set its
 * position, end it or read its seeks. Where starts overlap, a path is put among the held ones
 * beforehand, which keeps its opening unfinished until the test releases that player. Failures are
 * likewise entered per path before the start.
 */
#include "media/media_playback_service.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "media/fake_media_player.h"
#include "media/media_test_support.h"
#include "support/ends_stopped.h"

namespace vantrel {
namespace {

using std::chrono::microseconds;
using media_test::FakeMediaPlayer;

// GoogleTest builds a new fixture for each test, but the rows of a table share one. The factory is
// declared before the service because members are built in that order and the service's
// initializer calls players.factory().
class MediaPlaybackServiceTest : public ::testing::Test {
protected:
    // An audio record whose file exists: "<name>.mp3" in the test's folder.
    MediaFileRef file(const std::string& name) {
        const std::string path = folder.path().toStdString() + "/" + name + ".mp3";
        // The file has to exist on disk, since a start on a path without a file fails with
        // "missing"; one byte of content is enough here.
        media_test::writeBytes(path, "x");
        MediaFileRef ref;
        ref.id = name;
        ref.displayName = name + ".mp3";
        ref.kind = MediaFileKind::audio;
        ref.localPath = path;
        return ref;
    }
    std::vector<MediaFileRef> files(const std::vector<std::string>& names) {
        std::vector<MediaFileRef> refs;
        for (const std::string& name : names) {
            refs.push_back(file(name));
        }
        return refs;
    }
    // The placeholder lets a test compare the id after a stop without first checking that there is
    // a current file.
    std::string currentId() const { return service.current() ? service.current()->id : std::string("<none>"); }

    QTemporaryDir folder;
    media_test::FakePlayerFactory players;
    // The second argument seeds the shuffle, and a fixed value keeps its order the same from run
    // to run.
    MediaPlaybackService service{players.factory(), 7u};
};

enum class Move { next, previous };

struct ModeCase {
    const char* name;
    MediaPlayMode mode;
    std::vector<std::string> queue;
    std::string current;
    microseconds position;
    Move move;
    // The expected return value of the move. A restart counts as moved too; false means there was
    // nowhere to go and the current file stayed.
    bool moved;
    std::string after;  // the current file afterwards
    bool restarted;     // the same player went back to zero and plays
};

TEST_F(MediaPlaybackServiceTest, NextAndPreviousFollowThePlayMode) {
    const std::vector<std::string> abc{"a", "b", "c"};
    // In sequential mode, previous restarts the file only when it is past 3 s: at 3'000'000 us "b"
    // still gives way to "a", one microsecond later "b" starts over. On the first file it restarts
    // from any position, as there is nothing before it. A file that is not in its own queue has no
    // neighbours, so both moves return false.
    const ModeCase cases[] = {
        {"sequential next", MediaPlayMode::listSequential, abc, "b", microseconds(0), Move::next, true, "c", false},
        {"sequential next at the end", MediaPlayMode::listSequential, abc, "c", microseconds(0), Move::next, false,
         "c", false},
        {"sequential previous", MediaPlayMode::listSequential, abc, "b", microseconds(0), Move::previous, true, "a",
         false},
        {"sequential previous at exactly 3 s", MediaPlayMode::listSequential, abc, "b", microseconds(3'000'000),
         Move::previous, true, "a", false},
        {"sequential previous at 3 s + 1 us restarts", MediaPlayMode::listSequential, abc, "b",
         microseconds(3'000'001), Move::previous, true, "b", true},
        {"sequential previous on the first restarts", MediaPlayMode::listSequential, abc, "a", microseconds(0),
         Move::previous, true, "a", true},
        {"sequential next of a file outside its queue", MediaPlayMode::listSequential, {"a", "b"}, "d",
         microseconds(0), Move::next, false, "d", false},
        {"sequential previous of a file outside its queue", MediaPlayMode::listSequential, {"a", "b"}, "d",
         microseconds(0), Move::previous, false, "d", false},
        {"repeat one: next restarts", MediaPlayMode::singleLoop, abc, "b", microseconds(0), Move::next, true, "b",
         true},
        {"repeat one: previous restarts", MediaPlayMode::singleLoop, abc, "b", microseconds(0), Move::previous, true,
         "b", true},
    };
    for (const ModeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Ends the file of the row before, so that its player and position cannot influence this
        // one.
        service.stop();
        service.setPlayMode(row.mode);
        ASSERT_TRUE(QCoro::waitFor(service.play(file(row.current), files(row.queue))));
        FakeMediaPlayer* player = players.last();
        // Set after the start, because the player exists only from then on; this is the position
        // that previous is judged by.
        player->at = row.position;
        // Counted before the move, so that growth afterwards shows that the move itself asked for
        // a player.
        const std::size_t made = players.made.size();

        // Both moves return a plain bool instead of a task. The checks below can follow at once
        // because no path is held here, so the new player opens without waiting.
        const bool moved = row.move == Move::next ? service.playNext() : service.playPrevious();

        EXPECT_EQ(moved, row.moved);
        EXPECT_EQ(currentId(), row.after);
        EXPECT_EQ(players.made.size() > made, row.moved && !row.restarted) << "a new player only for a new file";
        if (row.restarted) {
            ASSERT_FALSE(player->seeks.empty());
            EXPECT_EQ(player->seeks.back(), microseconds(0));
        }
        // Holds for refused moves as well: next on "c" at the end returns false and "c" goes on
        // playing.
        EXPECT_TRUE(service.isPlaying());
    }
}

TEST_F(MediaPlaybackServiceTest, ShuffleStartsWithThePlayingFileAndWalksEveryOtherOnce) {
    const std::vector<MediaFileRef> queue = files({"a", "b", "c", "d", "e", "f"});
    // Several seeds give several orders, so the rules below do not pass through one lucky shuffle.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        MediaPlaybackService shuffled(players.factory(), seed);
        // Playback starts on "c", in the middle of the queue, before shuffle is turned on. The
        // mode change must therefore bring the playing file to the front of the shuffled order,
        // and not merely leave it there.
        ASSERT_TRUE(QCoro::waitFor(shuffled.play(queue[2], queue)));
        shuffled.setPlayMode(MediaPlayMode::listShuffle);
        ASSERT_EQ(shuffled.shuffledQueue().size(), queue.size());
        EXPECT_EQ(shuffled.shuffledQueue().front().id, "c");
        EXPECT_EQ(shuffled.shufflePosition(), 0u);

        std::vector<std::string> walked{"c"};
        // Ends only because playNext() returns false on the last shuffled file; with a wrap-around
        // this loop would never finish.
        while (shuffled.playNext()) {
            walked.push_back(shuffled.current()->id);
        }
        // The set shows that no file was left out but hides repeats, so the size check after it is
        // needed too: six entries and six different ids mean one visit each.
        EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()),
                  (std::set<std::string>{"a", "b", "c", "d", "e", "f"}));
        EXPECT_EQ(walked.size(), queue.size()) << "no file twice, no wrap-around";
        EXPECT_EQ(shuffled.shufflePosition(), queue.size() - 1);

        // Back one step: the file before the last in the walk.
        ASSERT_TRUE(shuffled.playPrevious());
        // After six files the walk stands at index 5, so one step back must give walked[4].
        // Previous follows the shuffled order, not the order of the queue.
        EXPECT_EQ(shuffled.current()->id, walked[walked.size() - 2]);
    }
}

TEST_F(MediaPlaybackServiceTest, SpeedIsClampedAndAppliedAtTheNextStart) {
    // The range is 0.5 to 2.0 with both ends included: 3.0 is stored as 2.0 and 0.1 as 0.5, while
    // 1.25 passes through unchanged.
    const struct {
        double asked;
        double stored;
    } cases[] = {{3.0, 2.0}, {0.1, 0.5}, {2.0, 2.0}, {0.5, 0.5}, {1.25, 1.25}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.asked);
        service.setSpeed(row.asked);
        EXPECT_DOUBLE_EQ(service.speed(), row.stored);
        // The speed is set before the start, so this checks that the stored, clamped value reaches
        // the player, not the one asked for.
        ASSERT_TRUE(QCoro::waitFor(service.play(file("a"), {})));
        EXPECT_DOUBLE_EQ(players.last()->speed, row.stored);
    }
}

TEST_F(MediaPlaybackServiceTest, OverlappingStartsLeaveTheLastOnePlaying) {
    const MediaFileRef first = file("first");
    const MediaFileRef second = file("second");
    // Must come before the start, or the player would open at once and there would be nothing to
    // overlap.
    players.held.insert(*first.localPath);
    // A QCoro task runs as soon as it is called, up to its first real wait. The service is
    // therefore already loading here, although nobody has awaited the task.
    QCoro::Task<bool> earlier = service.play(first, {});
    ASSERT_TRUE(service.isLoading());
    // Kept now, because players.last() gives the second file's player after the next start.
    FakeMediaPlayer* earlierPlayer = players.last();

    EXPECT_TRUE(QCoro::waitFor(service.play(second, {})));
    // The first player becomes ready only when the second file already plays. The resumed start
    // has to notice that it is no longer the current one and must not start its player.
    earlierPlayer->release();
    EXPECT_FALSE(QCoro::waitFor(std::move(earlier))) << "overtaken";

    EXPECT_EQ(currentId(), "second");
    EXPECT_TRUE(service.isPlaying());
    EXPECT_TRUE(players.last()->playing);
    EXPECT_FALSE(earlierPlayer->playing);
    EXPECT_FALSE(service.playbackError().has_value());
}

// Its caller must tell a start that a later start or a stop took over (the file asked for last plays,
// or nothing is wanted any more) from a start that failed.
TEST_F(MediaPlaybackServiceTest, AStartTakenOverWhileOpeningEndsOvertakenAndOnlyItsOwnFailureEndsFailed) {
    enum class Meanwhile { laterStart, stop, nothing };
    const MediaFileRef first = file("first");
    const MediaFileRef second = file("second");
    // Being overtaken outweighs failing: in the second row the first file cannot be decoded, yet
    // the result is overtaken, because a later start had replaced it before the failure arrived.
    const struct {
        const char* name;
        bool firstFails;
        Meanwhile meanwhile;
        PlaybackStart expected;
    } cases[] = {
        {"a later start", false, Meanwhile::laterStart, PlaybackStart::overtaken},
        {"a later start, the first failing late", true, Meanwhile::laterStart, PlaybackStart::overtaken},
        {"a stop", false, Meanwhile::stop, PlaybackStart::overtaken},
        {"its own failure", true, Meanwhile::nothing, PlaybackStart::failed},
        {"its own start", false, Meanwhile::nothing, PlaybackStart::started},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        service.stop();
        // Without this, the decoding failure of the second row would carry over into the stop row
        // and the last row.
        players.failures.clear();
        // Only the first file is held, so the second one opens at once when it takes over.
        players.held = {*first.localPath};
        if (row.firstFails) {
            players.failures[*first.localPath] = "cannot decode";
        }
        // start() tells overtaken, failed and started apart, where play() returns only a bool.
        QCoro::Task<PlaybackStart> earlier = service.start(first, {});
        FakeMediaPlayer* earlierPlayer = players.last();
        if (row.meanwhile == Meanwhile::laterStart) {
            ASSERT_TRUE(QCoro::waitFor(service.play(second, {})));
        } else if (row.meanwhile == Meanwhile::stop) {
            service.stop();
        }
        // Released after the takeover in each row, so the first start always learns of it when it
        // resumes from its wait.
        earlierPlayer->release();
        EXPECT_EQ(QCoro::waitFor(std::move(earlier)), row.expected);
        // With nothing in between, "first" stays current even when it failed, so the file can be
        // shown together with its error.
        EXPECT_EQ(currentId(), row.meanwhile == Meanwhile::laterStart ? "second"
                               : row.meanwhile == Meanwhile::stop     ? "<none>"
                                                                      : "first");
    }
}

// dispose() ends the service's tasks: a start still waiting for its player stops at that wait, so its
// caller learns that the start never finished instead of a plain "not played".
TEST_F(MediaPlaybackServiceTest, DisposeDuringAStartStopsTheStart) {
    const MediaFileRef song = file("song");
    players.held.insert(*song.localPath);
    QCoro::Task<bool> starting = service.play(song, {});
    ASSERT_TRUE(service.isLoading());
    FakeMediaPlayer* player = players.last();

    // Disposing comes before the release, so the start is still suspended when the service ends
    // its tasks.
    service.dispose();
    player->release();
    EXPECT_TRUE(endsStopped(std::move(starting)));
    EXPECT_FALSE(service.isPlaying());
    EXPECT_FALSE(service.shouldSuppressAppOpenAd()) << "nothing after the wait ran";
}

TEST_F(MediaPlaybackServiceTest, AnEarlierStartFailingLateLeavesTheLaterStartAlone) {
    const MediaFileRef first = file("first");
    const MediaFileRef second = file("second");
    // Both files are held, so the first can fail while the second is still opening.
    players.held = {*first.localPath, *second.localPath};
    players.failures[*first.localPath] = "cannot decode";
    QCoro::Task<bool> earlier = service.play(first, {});
    FakeMediaPlayer* earlierPlayer = players.last();
    QCoro::Task<bool> later = service.play(second, {});
    FakeMediaPlayer* laterPlayer = players.last();

    // The first start ends with its error while the second still waits. Loading state and error
    // belong to the newest start, so loading stays true and no error appears.
    earlierPlayer->release();
    EXPECT_FALSE(QCoro::waitFor(std::move(earlier)));
    EXPECT_TRUE(service.isLoading());
    EXPECT_FALSE(service.playbackError().has_value());

    laterPlayer->release();
    EXPECT_TRUE(QCoro::waitFor(std::move(later)));
    EXPECT_TRUE(service.isPlaying());
    EXPECT_EQ(currentId(), "second");
}

TEST_F(MediaPlaybackServiceTest, FailedStartsSayWhy) {
    MediaFileRef content = file("content");
    content.localPath = "content://media/1";
    MediaFileRef noPath = file("nopath");
    noPath.localPath.reset();
    MediaFileRef missing = file("missing");
    missing.localPath = folder.path().toStdString() + "/gone.mp3";
    const MediaFileRef broken = file("broken");
    players.failures[*broken.localPath] = "no decoder for this stream";
    // Two kinds of failure: without a usable local path the start is refused before the current
    // file changes, so "playing" stays current. With a missing file or a player error, the
    // requested file has already become current.
    const struct {
        const char* name;
        MediaFileRef file;
        std::string error;
        std::string currentAfter;
    } cases[] = {
        {"content address", content, "unavailable", "playing"},
        {"no path", noPath, "unavailable", "playing"},
        {"missing file", missing, "missing", "missing"},
        {"player error", broken, "no decoder for this stream", "broken"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        service.stop();
        // Gives each row a known current file, so that currentAfter shows whether the failed start
        // replaced it.
        ASSERT_TRUE(QCoro::waitFor(service.play(file("playing"), {})));

        EXPECT_FALSE(QCoro::waitFor(service.play(row.file, {})));
        EXPECT_EQ(service.playbackError(), row.error);
        EXPECT_EQ(currentId(), row.currentAfter);
        EXPECT_FALSE(service.isLoading());
    }
    // Without a player factory a start cannot succeed, but it ends with an error and with the
    // requested file as current.
    MediaPlaybackService noPlayer(nullptr);
    EXPECT_FALSE(QCoro::waitFor(noPlayer.play(file("a"), {})));
    EXPECT_TRUE(noPlayer.playbackError().has_value());
    EXPECT_EQ(noPlayer.current()->id, "a");
    EXPECT_FALSE(noPlayer.isPlaying());
}

TEST_F(MediaPlaybackServiceTest, TheEndOfAFileMovesOnByThePlayMode) {
    const std::vector<MediaFileRef> queue = files({"a", "b"});
    ASSERT_TRUE(QCoro::waitFor(service.play(queue[0], queue)));
    int ended = 0;
    QObject::connect(&service, &MediaPlaybackService::ended, &service, [&ended] { ++ended; });
    // One end signals ended once and then starts the next file, so "b" already plays when this
    // call returns.
    players.last()->playToEnd();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(currentId(), "b");
    EXPECT_TRUE(service.isPlaying());

    // "b" is the last of the queue: it stays current, but playback stops and is no longer wanted.
    players.last()->playToEnd();
    EXPECT_EQ(currentId(), "b");
    EXPECT_FALSE(service.isPlaying());
    EXPECT_FALSE(service.shouldSuppressAppOpenAd()) << "playback is no longer wanted after the last file";

    service.setPlayMode(MediaPlayMode::singleLoop);
    service.resume();
    // In single-file repeat the end of the file seeks the same player back to zero and keeps
    // playing.
    players.last()->playToEnd();
    EXPECT_EQ(players.last()->seeks.back(), microseconds(0));
    EXPECT_TRUE(service.isPlaying());
}

TEST_F(MediaPlaybackServiceTest, ModesQueueAndNotifications) {
    const MediaPlayMode start = service.playMode();
    // Three steps, one for each of the modes sequential, shuffle and repeat one, must lead back to
    // the starting mode.
    for (int i = 0; i < 3; ++i) {
        service.cyclePlayMode();
    }
    EXPECT_EQ(service.playMode(), start);

    int changed = 0;
    // Connected after the cycling above, so those mode changes are not counted.
    QObject::connect(&service, &MediaPlaybackService::changed, &service, [&changed] { ++changed; });
    service.updateQueue({});
    service.setPlayMode(start);
    EXPECT_EQ(changed, 0) << "an empty queue and an unchanged mode change nothing";
    service.updateQueue(files({"a"}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(service.queue().size(), 1u);
}

TEST_F(MediaPlaybackServiceTest, ReturningToTheForegroundResumesWantedPlaybackUnlessAnAdHoldsIt) {
    ASSERT_TRUE(QCoro::waitFor(service.play(file("a"), {})));
    FakeMediaPlayer* player = players.last();
    // Set on the fake directly, behind the service's back, so the service still wants playback. A
    // call to pause() would withdraw that wish.
    player->playing = false; // stopped by the system while in the background

    service.noteAdWillShow();
    QCoro::waitFor(service.handleAppLifecycle(AppLifecycleState::resumed));
    EXPECT_FALSE(player->playing) << "an ad is showing";
    EXPECT_TRUE(service.shouldSuppressAppOpenAd());

    // The dismissal resumes playback by itself, without another lifecycle call.
    service.noteAdDismissed();
    EXPECT_TRUE(player->playing);

    service.pause();
    QCoro::waitFor(service.handleAppLifecycle(AppLifecycleState::resumed));
    EXPECT_FALSE(player->playing) << "a pause by the user stays";
}

TEST_F(MediaPlaybackServiceTest, StopEndsAStartThatIsStillOpening) {
    const MediaFileRef a = file("a");
    players.held.insert(*a.localPath);
    QCoro::Task<bool> start = service.play(a, {});
    FakeMediaPlayer* player = players.last();
    // The stop comes while the player is still opening. When the release then resumes the start,
    // it must not bring the file back as current or start the player.
    service.stop();
    player->release();
    EXPECT_FALSE(QCoro::waitFor(std::move(start)));
    EXPECT_FALSE(service.current().has_value());
    EXPECT_FALSE(player->playing);
    EXPECT_FALSE(service.isPlaying());
}

} // namespace
} // namespace vantrel
