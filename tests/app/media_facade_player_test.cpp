/*
 * Checks who controls playback when several facades exist: one built over the shared playback
 * service only follows it, while one built from a player factory stops its player when destroyed.
 * The mini player's session is checked along with it. Its button pauses and resumes the facade's
 * player, and once that player is stopped it asks the host over a method channel to open the file.
 * The last test covers which view may take the video output away.
 */
#include <memory>

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/media_facade.h"
#include "app/facades/playback_facade.h"
#include "media/media_playback_service.h"
#include "screens/media/player/player_test_fixture.h"

namespace vantrel {
namespace {

using player_test::waitUntil;

class MediaFacadePlayerTest : public ::testing::Test, protected player_test::PlayerStateFixture {
protected:
    MediaFacade& media() { return state->facades().media; }
    // Also false when there is no session at all, not just when one is paused.
    bool sessionPlays() { return media().miniPlayerSession() && media().miniPlayerSession()->isPlaying; }
};

TEST_F(MediaFacadePlayerTest, ThePlayerFollowsTheSharedServiceWhichPlaysOnWhenAFacadeOverItGoes) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    PlaybackFacade& player = media().player();
    EXPECT_EQ(&media().player(), &player) << "one player for every view";
    // Started on the service and not through the facade, so the file seen below shows that the
    // facade follows the service.
    ASSERT_TRUE(QCoro::waitFor(state->testAccess().mediaPlayback()->play(song, {})));
    ASSERT_TRUE(player.current());
    EXPECT_EQ(player.current()->id, song.id);
    EXPECT_TRUE(player.isPlaying());

    {
        // A second facade over the same service (as a view's own would be) leaves it playing when it goes.
        PlaybackFacade follower(*state->testAccess().mediaPlayback());
        // The first toggle pauses the shared service, which the other facade must see; the second
        // resumes it, so that something is playing when follower is destroyed at the end of the
        // block.
        follower.togglePlayPause();
        EXPECT_FALSE(player.isPlaying());
        follower.togglePlayPause();
    }
    EXPECT_TRUE(state->testAccess().mediaPlayback()->isPlaying());
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(MediaFacadePlayerTest, TheMiniPlayersButtonPausesWhatPlaysOrOpensAHandedOverFileAgain) {
    const MediaFileRef song = writeFile("song.mp3", MediaFileKind::audio);
    ASSERT_TRUE(QCoro::waitFor(media().player().play(song, {})));
    media().setMiniPlayerSession(song, true, {});

    media().toggleMiniPlayerPlayback();
    EXPECT_FALSE(media().player().isPlaying());
    EXPECT_FALSE(sessionPlays()) << "the session follows the pause at once";
    media().toggleMiniPlayerPlayback();
    EXPECT_TRUE(media().player().isPlaying());
    EXPECT_TRUE(sessionPlays());

    // Handed to the system's application: nothing plays here, and the button opens the file there again;
    // the session plays as long as the host opened it.
    bool hostOpens = true;
    // Captures hostOpens by reference, so flipping it later changes the host's answer without a
    // new handler.
    serve("tessary/file_actions", [&hostOpens](const engine::MethodCall&, engine::MethodResultSink& result) {
        result.success(engine::EncodableValue(hostOpens));
    });
    media().player().stop();
    media().setMiniPlayerSession(song, false, {});
    media().toggleMiniPlayerPlayback();
    // The session changes only after the host has answered, so this waits, unlike the pause above.
    EXPECT_TRUE(waitUntil([this] { return sessionPlays(); }));
    EXPECT_EQ(hostCalls, std::vector<std::string>{"open"});
    EXPECT_FALSE(media().player().current()) << "nothing starts here";

    hostOpens = false;
    media().toggleMiniPlayerPlayback();
    EXPECT_TRUE(waitUntil([this] { return !sessionPlays(); }));
    // The session counted as playing, yet the button asked the host again instead of pausing; the
    // refusal then ended it.
    EXPECT_EQ(hostCalls.size(), 2U);
}

TEST(PlaybackFacadeTest, AFacadeOfItsOwnStopsItsPlayerWhenItGoes) {
    player_test::ScriptedPlayers players;
    player_test::PlayerStateFixture files;
    const MediaFileRef clip = files.writeFile("clip.mp4", MediaFileKind::video);
    auto own = std::make_unique<PlaybackFacade>(players.factory());
    ASSERT_TRUE(QCoro::waitFor(own->play(clip, {})));
    // Becomes null if the facade deletes the player, so the last check can accept either a deleted
    // or a stopped one.
    const QPointer<player_test::ScriptedPlayer> player = players.last();
    ASSERT_TRUE(player && player->playing);
    own.reset();
    EXPECT_TRUE(!player || !player->playing) << "the detached window's playback ends with it";
}

TEST(PlaybackFacadeTest, AViewReleasesTheVideoOutputOnlyWhileThePicturesStillGoToIt) {
    PlaybackFacade playback(MediaPlayerFactory{});
    QObject first;
    QObject second;
    playback.setVideoOutput(&first);
    playback.releaseVideoOutput(&second);
    EXPECT_EQ(playback.videoOutput(), &first) << "a stage that no longer shows the pictures takes nothing away";
    playback.setVideoOutput(&second);
    // The second view has already taken over, so the late release by the first must leave the
    // output alone.
    playback.releaseVideoOutput(&first);
    EXPECT_EQ(playback.videoOutput(), &second);
    playback.releaseVideoOutput(&second);
    EXPECT_EQ(playback.videoOutput(), nullptr);
}

} // namespace
} // namespace vantrel
