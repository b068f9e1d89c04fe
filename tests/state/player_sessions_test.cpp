/*
 * Checks how PlayerSessions moves playback between a separate window run by the host, a panel in
 * the main window and the mini player. Opening a player sends "open" over the
 * tessary/media_player_window channel; the answer decides whether the player stays detached or
 * moves inline, and "onClosed" from the host ends it. Calls and answers pass through the Qt event
 * loop, so the tests run that loop before they check what a call led to. The last test covers the
 * JSON payload that carries the file, queue and language to the window.
 */
#include "app/player_sessions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state_test_access.h"
#include "engine/method_channel.h"
#include "media/media_state_fixture.h"

namespace vantrel {
namespace {

// Runs the event loop in slices of up to 20 ms until the condition holds or five seconds pass. The
// condition is asked once more at the end, so it must be harmless to call repeatedly.
bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Lets queued host calls and answers go through.
void settle() {
    // Spends the full 100 ms whatever happens. It serves checks that something stays unchanged,
    // where there is no condition to wait for.
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Everything derives from the id, so two calls with "a" give equal records. The test for repeated
// mini player sessions depends on that.
MediaFileRef song(const std::string& id) {
    MediaFileRef file;
    file.id = id;
    file.displayName = id + ".mp3";
    file.kind = MediaFileKind::audio;
    file.localPath = "/music/" + id + ".mp3";
    return file;
}

// The state hub's player sessions against a host that serves the player window channel as each test
// says (or not at all).
class PlayerSessionsTest : public ::testing::Test, protected media_test::MediaStateFixture {
protected:
    // Joins the application's messenger to the host's end. No handler is set yet, so until
    // serveWindow runs the host leaves window calls unserved.
    PlayerSessionsTest() { engine::BinaryMessenger::connectEnds(messenger, host); }

    PlayerSessions& sessions() { return state->testAccess().playerSessions(); }

    // The host's player window: "open" answers as `openAnswer` says; every call is recorded.
    void serveWindow(std::function<void(engine::MethodResultSink&)> openAnswer) {
        // The channel object is a temporary, while the handler stays registered with the host
        // messenger. It therefore holds its own copy of openAnswer, which would otherwise be gone
        // when this method returns.
        engine::MethodChannel(host, "tessary/media_player_window")
            .setMethodCallHandler([this, openAnswer](const engine::MethodCall& call,
                                                     std::unique_ptr<engine::MethodResultSink> result) {
                windowCalls.push_back(call.method);
                if (call.method == "open") {
                    // Kept as raw text, so a test can pass it to the parser just as the window
                    // would.
                    windowPayloads.push_back(*call.arguments.find("payload")->asString());
                    openAnswer(*result);
                } else {
                    // Other calls, such as a close, succeed at once; the tests look at whether
                    // they were made.
                    result->success();
                }
            });
    }
    // The host reports that the user closed the window.
    void userClosesWindow() {
        bool answered = false;
        const engine::MethodChannel channel(host, "tessary/media_player_window");
        // Invoked from the host's end, so the call travels towards the application. Waiting for
        // the answer means PlayerSessions has handled the close by the time this method returns.
        tasks.start(channel.invokeMethod("onClosed"), [&answered](const engine::MethodResult&) { answered = true; });
        EXPECT_TRUE(waitUntil([&answered] { return answered; }));
    }

    engine::BinaryMessenger host;
    std::vector<std::string> windowCalls;
    std::vector<std::string> windowPayloads;
    TaskLifetime tasks;
};

TEST_F(PlayerSessionsTest, AWindowTheHostOpensKeepsThePlayerDetachedAndAUserCloseEndsItWithoutAClose) {
    serveWindow([](engine::MethodResultSink& result) { result.success(); });
    // A mini player is running first, so that the test can show that opening the window ends it.
    sessions().setMiniPlayerSession(song("z"), true, {});
    sessions().openDesktopMediaPlayer(song("a"), {song("a"), song("b")});
    // Checked before any event is processed: the route counts as open from the request on, not
    // from the host's answer.
    EXPECT_TRUE(sessions().mediaPlayerRouteOpen());
    EXPECT_TRUE(waitUntil([this] { return windowCalls.size() == 1; }));
    // The answer arrives after the call; it leaves the player detached.
    settle();
    EXPECT_FALSE(sessions().inlineDesktopPlayer());
    ASSERT_TRUE(sessions().desktopPlayerSession().has_value());
    EXPECT_FALSE(sessions().miniPlayerSession().has_value()) << "the window plays it; the main window stops";

    userClosesWindow();
    EXPECT_FALSE(sessions().desktopPlayerSession().has_value());
    EXPECT_FALSE(sessions().mediaPlayerRouteOpen());
    // The list still holds just the "open" from the start. A close call here would ask the host to
    // close a window that is already gone.
    EXPECT_EQ(windowCalls, std::vector<std::string>{"open"}) << "the host already closed it: no close call";
}

TEST_F(PlayerSessionsTest, ARefusedOrUnservedWindowOpensThePanelInTheMainWindow) {
    // The order matters: the second pass has to remove the handler that the first one registered,
    // since both use the same host messenger.
    for (const bool served : {true, false}) {
        if (served) {
            serveWindow([](engine::MethodResultSink& result) { result.error("window_failed", "no window"); });
        } else {
            engine::MethodChannel(host, "tessary/media_player_window").setMethodCallHandler(nullptr);
        }
        sessions().openDesktopMediaPlayer(song("a"), {});
        // The panel appears only after the failed answer has come back, so this has to be waited
        // for. An error from the host and a missing handler lead to the same result.
        EXPECT_TRUE(waitUntil([this] { return sessions().inlineDesktopPlayer(); })) << served;
        EXPECT_TRUE(sessions().desktopPlayerSession().has_value());
        // Also clears the way for the second pass, which must start without an inline player for
        // its wait to mean anything.
        sessions().closeDesktopMediaPlayer();
        EXPECT_FALSE(sessions().inlineDesktopPlayer());
    }
}

TEST_F(PlayerSessionsTest, ClosingWithoutAPlayerAndRepeatedMarksChangeNothing) {
    serveWindow([](engine::MethodResultSink& result) { result.success(); });
    const int before = notifications;
    sessions().closeDesktopMediaPlayer();
    // There is no mini player session, so there is no playing flag to change and nothing to
    // announce.
    sessions().setMiniPlayerPlaying(true);
    // Gives a close call sent by mistake the time to reach the host, where it would show up in
    // windowCalls.
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(windowCalls.empty()) << "no close call without a player";

    // The second mark of each pair repeats the current state. Four calls thus give two
    // notifications, one for opening and one for closing.
    sessions().markMediaPlayerRouteOpened();
    sessions().markMediaPlayerRouteOpened();
    EXPECT_EQ(notifications, before + 1);
    sessions().markMediaPlayerRouteClosed();
    sessions().markMediaPlayerRouteClosed();
    EXPECT_EQ(notifications, before + 2);
}

TEST_F(PlayerSessionsTest, TheMiniPlayerSessionIsReplacedAsAWholeAndAnEqualOneIsNotAnnouncedAgain) {
    sessions().setMiniPlayerSession(song("a"), true, {song("a"), song("b")});
    const int afterSet = notifications;
    // Built from new objects with the same contents, so the comparison has to go by value.
    sessions().setMiniPlayerSession(song("a"), true, {song("a"), song("b")});
    EXPECT_EQ(notifications, afterSet);
    sessions().setMiniPlayerPlaying(false);
    EXPECT_EQ(notifications, afterSet + 1);
    ASSERT_TRUE(sessions().miniPlayerSession().has_value());
    EXPECT_FALSE(sessions().miniPlayerSession()->isPlaying);
    // Changing the playing flag must leave the rest of the session alone, including its queue of
    // two.
    EXPECT_EQ(sessions().miniPlayerSession()->queue.size(), 2u);
    sessions().clearMiniPlayerSession();
    EXPECT_FALSE(sessions().miniPlayerSession().has_value());
}

// The window's engine has no settings of its own: the payload tells it the language the application shows.
TEST_F(PlayerSessionsTest, TheWindowIsToldTheApplicationsLanguage) {
    serveWindow([](engine::MethodResultSink& result) { result.success(); });
    // Set before opening, because the payload is sent with the "open" call.
    state->testAccess().settings().setLanguage("fr");
    sessions().openDesktopMediaPlayer(song("a"), {});
    // Has to stop the test on failure, since front() below is undefined on an empty vector.
    ASSERT_TRUE(waitUntil([this] { return windowPayloads.size() == 1; }));
    const std::optional<PlayerWindowSession> session =
        player_window_payload::parse(windowPayloads.front(), DateTime::fromMicrosecondsSinceEpoch(1'000'000));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->languageCode, "fr");
}

TEST(PlayerWindowPayloadTest, WritesFileAndQueueCompactlyAndReadsBackWhatItCan) {
    const DateTime now = DateTime::fromMicrosecondsSinceEpoch(1'000'000);
    const MediaFileRef file = song("a");
    const std::string text = player_window_payload::write(file, {});
    EXPECT_TRUE(text.starts_with(R"({"file":{"id":"a",)")) << text;
    EXPECT_TRUE(text.ends_with(R"("queue":[]})")) << text;
    // None of the values in song("a") contains a space, so a space could come only from the
    // formatting.
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
    // song() fills just four fields, so the fields left at their defaults are written out too.
    EXPECT_EQ(nlohmann::ordered_json::parse(text)["file"].size(), 20u) << "every key of the record";

    const Json fileJson = file.toJson();
    struct Case {
        std::string payload;
        std::optional<std::vector<std::string>> queueIds; // none: no session
    };
    // An empty or unreadable queue becomes a queue of the file alone, while a given queue is taken
    // as it is, without adding the file. Entries that are not records are skipped: [1,"two",b]
    // leaves b. Without a complete file record there is no session, and an id alone isn't enough.
    const std::vector<Case> cases = {
        {text, std::vector<std::string>{"a"}},
        {player_window_payload::write(file, {song("b"), song("c")}), std::vector<std::string>{"b", "c"}},
        {R"({"file":)" + fileJson.dump() + R"(,"queue":"x"})", std::vector<std::string>{"a"}},
        {R"({"file":)" + fileJson.dump() + R"(,"queue":[1,"two",)" + song("b").toJson().dump() + "]}",
         std::vector<std::string>{"b"}},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {"not json", std::nullopt},
        {R"({"file":{"id":"a"}})", std::nullopt},
    };
    // A language that is missing or not a string reads as empty and doesn't spoil the session.
    const std::pair<std::string, std::string> languages[] = {
        {player_window_payload::write(file, {}, "ko"), "ko"},
        {text, ""},
        {R"({"file":)" + fileJson.dump() + R"(,"languageCode":7})", ""},
    };
    for (const auto& [payload, language] : languages) {
        const std::optional<PlayerWindowSession> session = player_window_payload::parse(payload, now);
        ASSERT_TRUE(session.has_value()) << payload;
        EXPECT_EQ(session->languageCode, language) << payload;
    }
    for (const Case& row : cases) {
        const std::optional<PlayerWindowSession> session = player_window_payload::parse(row.payload, now);
        // Stops on a mismatch, so inside the branch below queueIds is known to hold a value.
        ASSERT_EQ(session.has_value(), row.queueIds.has_value()) << row.payload;
        if (session) {
            EXPECT_EQ(session->file.id, "a");
            // Comparing whole lists of ids checks the order of the queue as well as its contents.
            std::vector<std::string> ids;
            for (const MediaFileRef& entry : session->queue) {
                ids.push_back(entry.id);
            }
            EXPECT_EQ(ids, *row.queueIds) << row.payload;
        }
    }
}

} // namespace
} // namespace vantrel
