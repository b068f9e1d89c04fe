/*
 * Tests both halves of the separate player window: the channel that opens, replaces and closes it,
 * and the Qt window itself. The channel tests use a fake opener whose windows set a flag when
 * destroyed, and a handler at the application's end that collects the calls sent back. What they
 * pin down is who hears of a close: a close by the user is reported once, while one caused by the
 * application, by a replacement or by the owner is silent. The window tests use the Qt opener and
 * need the event loop to run, because the report arrives from there.
 */
#include "host/media_player_window_channel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "host/media_player_window.h"
#include "host_test_support.h"

namespace vantrel {
namespace {

using engine::EncodableValue;
using engine::MethodResult;

// Records the windows it opens; a window that is destroyed marks itself closed.
class FakePlayerWindowOpener final : public PlayerWindowOpener {
public:
    // Outlives the window it describes, so a test can still read the flag and fire the close
    // callback after the window is gone.
    struct Opened {
        std::string payload;
        std::function<void()> reportUserClose;
        bool closed = false;
    };
    class Window final : public PlayerWindow {
    public:
        explicit Window(bool& closed) : m_closed(closed) {}
        ~Window() override { m_closed = true; }

    private:
        // Refers into an `Opened`, which must therefore live longer than the window. Each one sits
        // in its own heap allocation, so growth of the `opened` vector does not move the flag.
        bool& m_closed;
    };

    std::unique_ptr<PlayerWindow> open(const std::string& payload,
                                       std::function<void()> onUserClosed) override {
        if (refuse) {
            return nullptr;
        }
        opened.push_back(std::make_unique<Opened>(Opened{payload, std::move(onUserClosed)}));
        return std::make_unique<Window>(opened.back()->closed);
    }

    bool refuse = false;
    std::vector<std::unique_ptr<Opened>> opened;
};

// The main engine with the channel on its host end, counting the "onClosed" calls that reach the
// application's end.
class MediaPlayerWindowChannelTest : public ::testing::Test {
protected:
    // The channel object here is a temporary; the handler stays registered with the messenger
    // after it and receives calls during the whole test.
    MediaPlayerWindowChannelTest() {
        engine::MethodChannel(engine.appMessenger(), std::string(MediaPlayerWindowChannel::kName))
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.push_back(call.method);
                    result->success();
                });
    }

    MethodResult open(EncodableValue arguments) {
        return callHost(engine, MediaPlayerWindowChannel::kName, "open", std::move(arguments));
    }

    engine::Engine engine{engine::EntryPointRegistry{}};
    FakePlayerWindowOpener opener;
    std::vector<std::string> calls;
    // Held by pointer so that a test can end the channel early with reset(). Being last, it is
    // also destroyed first, and its window sets its flag while `opener` still exists.
    std::unique_ptr<MediaPlayerWindowChannel> channel =
        std::make_unique<MediaPlayerWindowChannel>(engine.hostMessenger(), &opener);
};

TEST_F(MediaPlayerWindowChannelTest, OpenNeedsATextPayloadInAMap) {
    const MethodResult required = MethodResult::error("invalid_args", "payload required");
    struct Case {
        EncodableValue arguments;
        MethodResult answer;
    };
    // An empty payload counts as missing, and a bare text is refused even if it would be a good
    // payload inside a map. Keep the succeeding row last: its window refers to an entry of
    // `opener.opened`, which is cleared at the start of each row.
    const std::vector<Case> cases = {
        {EncodableValue(), required},
        {EncodableValue(std::string(R"({"file":{}})")), required},
        {mapOf({}), required},
        {mapOf({{"payload", ""}}), required},
        {mapOf({{"payload", 7}}), required},
        {mapOf({{"payload", EncodableValue()}}), required},
        {mapOf({{"other", "{}"}, {"payload", "{}"}}), MethodResult::success()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(engine::describe(row.arguments));
        opener.opened.clear();
        EXPECT_EQ(open(row.arguments), row.answer);
        EXPECT_EQ(opener.opened.size(), row.answer.isSuccess() ? 1u : 0u);
    }
    // The payload reaches the window unchanged, characters outside ASCII included.
    const std::string payload = R"({"file":{"name":"Straße 東京.mp3"},"queue":[]})";
    EXPECT_EQ(open(mapOf({{"payload", payload}})), MethodResult::success());
    EXPECT_EQ(opener.opened.back()->payload, payload);
    EXPECT_TRUE(callHost(engine, MediaPlayerWindowChannel::kName, "onOpened").isNotImplemented());
}

TEST_F(MediaPlayerWindowChannelTest, ASecondOpenReplacesTheWindowAndOnlyAUserCloseIsReported) {
    // The channel passes the payload on as plain text, so it need not be JSON here.
    ASSERT_EQ(open(mapOf({{"payload", "first"}})), MethodResult::success());
    ASSERT_EQ(open(mapOf({{"payload", "second"}})), MethodResult::success());
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_TRUE(opener.opened[0]->closed);
    EXPECT_FALSE(opener.opened[1]->closed);
    // A late report of the replaced window is not the open window's close.
    opener.opened[0]->reportUserClose();
    // A wrongly sent "onClosed" could still be queued, so events are drained before checking that
    // nothing came.
    engine::drainEvents();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(channel->hasWindow());

    // Two reports from the same window must give one "onClosed": the first already ends the
    // window, and the second finds it no longer current.
    opener.opened[1]->reportUserClose();
    opener.opened[1]->reportUserClose();
    ASSERT_TRUE(engine::processEventsUntil([this] { return !calls.empty(); }));
    engine::drainEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"onClosed"});
    EXPECT_TRUE(opener.opened[1]->closed);
    EXPECT_FALSE(channel->hasWindow());
}

TEST_F(MediaPlayerWindowChannelTest, TheApplicationsCloseAndTheChannelsEndCloseWithoutReport) {
    // Closing with no window open is a success, so the application need not know whether one
    // exists.
    EXPECT_EQ(callHost(engine, MediaPlayerWindowChannel::kName, "close"), MethodResult::success());
    ASSERT_EQ(open(mapOf({{"payload", "a"}})), MethodResult::success());
    EXPECT_EQ(callHost(engine, MediaPlayerWindowChannel::kName, "close", mapOf({{"ignored", 1}})),
              MethodResult::success());
    EXPECT_TRUE(opener.opened[0]->closed);
    EXPECT_FALSE(channel->hasWindow());

    ASSERT_EQ(open(mapOf({{"payload", "b"}})), MethodResult::success());
    channel.reset();
    EXPECT_TRUE(opener.opened[1]->closed);
    // The callback outlives the channel it reports to and must then do nothing, without touching
    // the destroyed object.
    opener.opened[1]->reportUserClose();
    engine::drainEvents();
    EXPECT_TRUE(calls.empty());
    // The channel takes its handler with it, so the engine answers for the name as if it had not
    // been registered.
    EXPECT_TRUE(callHost(engine, MediaPlayerWindowChannel::kName, "open", mapOf({{"payload", "c"}}))
                    .isNotImplemented());
}

TEST_F(MediaPlayerWindowChannelTest, AWindowThatCannotBeCreatedAnswersAnErrorSoThePanelTakesOver) {
    ASSERT_EQ(open(mapOf({{"payload", "a"}})), MethodResult::success());
    opener.refuse = true;
    // The old window is closed before the new one is tried, so a failure leaves no window rather
    // than the previous one.
    const MethodResult answer = open(mapOf({{"payload", "b"}}));
    EXPECT_TRUE(answer.isError());
    EXPECT_EQ(answer.errorCode(), MediaPlayerWindowChannel::kWindowFailed);
    // The window it was to replace is gone all the same, without a report.
    EXPECT_TRUE(opener.opened[0]->closed);
    EXPECT_FALSE(channel->hasWindow());

    // A null opener is accepted when the channel is built; opening is then expected to fail with
    // the same code as a refused window.
    const MediaPlayerWindowChannel withoutWindows(engine.hostMessenger(), nullptr);
    EXPECT_EQ(open(mapOf({{"payload", "c"}})).errorCode(), MediaPlayerWindowChannel::kWindowFailed);
    engine::drainEvents();
    EXPECT_TRUE(calls.empty());
}

TEST(MediaPlayerWindowTest, RunsTheSecondEntryPointIn440By720AndReportsAUserCloseOnceFromTheLoop) {
    int reports = 0;
    FakeTitleBarTheme titleBar;
    FakeColorScheme scheme;
    QtPlayerWindowOpener opener(titleBar, scheme);
    std::unique_ptr<PlayerWindow> opened = opener.open("{}", [&reports] { ++reports; });
    ASSERT_NE(opened, nullptr);
    auto& window = dynamic_cast<MediaPlayerWindow&>(*opened);
    QWidget* frame = window.window();
    ASSERT_TRUE(engine::processEventsUntil([frame] { return frame->isVisible(); }));
    EXPECT_EQ(frame->size(), kPlayerWindowSize);
    EXPECT_EQ(frame->windowTitle(), "Vantrel");
    // Closing the player, even as the last visible window, must not make Qt quit the application.
    EXPECT_FALSE(frame->testAttribute(Qt::WA_QuitOnClose));
    // "{}" names no file: the second engine's page says so.
    const auto* unable = frame->findChild<QLabel*>("mediaPlayerWindowUnable");
    ASSERT_NE(unable, nullptr);
    EXPECT_EQ(unable->text(), "Unable to open media file");

    EXPECT_TRUE(frame->close());
    // Nothing is reported from inside close(). A receiver such as the channel destroys the window
    // on the report, which would delete it while it is still handling its own close event.
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(frame->isVisible());
    // The page is torn down with the close itself, before the report and before the window object
    // is destroyed.
    EXPECT_EQ(frame->findChild<QLabel*>("mediaPlayerWindowUnable"), nullptr);
    ASSERT_TRUE(engine::processEventsUntil([&reports] { return reports > 0; }));
    // The wait above stops at the first report; draining gives a second one the chance to show up.
    engine::drainEvents();
    EXPECT_EQ(reports, 1);

    // Destroyed by its owner: no report.
    std::unique_ptr<PlayerWindow> second = opener.open("{}", [&reports] { ++reports; });
    ASSERT_NE(second, nullptr);
    // The counter stays at 1 from the first window, so any report from this one would make it 2.
    second.reset();
    engine::drainEvents();
    EXPECT_EQ(reports, 1);
}

// The player's own close button sends "close" on its engine's channel: the window closes as when the
// user closes it with the title bar, and whoever opened it hears of it once.
TEST(MediaPlayerWindowTest, ThePlayersOwnCloseRequestClosesTheWindowAndIsReportedOnce) {
    int reports = 0;
    FakeTitleBarTheme titleBar;
    FakeColorScheme scheme;
    QtPlayerWindowOpener opener(titleBar, scheme);
    std::unique_ptr<PlayerWindow> opened = opener.open("{}", [&reports] { ++reports; });
    ASSERT_NE(opened, nullptr);
    auto& window = dynamic_cast<MediaPlayerWindow&>(*opened);
    QWidget* frame = window.window();
    ASSERT_TRUE(engine::processEventsUntil([frame] { return frame->isVisible(); }));
    ASSERT_NE(window.engine(), nullptr);

    // An unknown method must leave the window open, since the "close" call below needs the engine
    // to be running.
    EXPECT_TRUE(callHost(*window.engine(), MediaPlayerWindowChannel::kName, "other", EncodableValue())
                    .isNotImplemented());
    // The request ends the very engine it was sent through, so the success answer has to get out
    // before that engine is stopped.
    EXPECT_EQ(callHost(*window.engine(), MediaPlayerWindowChannel::kName, "close", EncodableValue()),
              MethodResult::success());
    ASSERT_TRUE(engine::processEventsUntil([&reports] { return reports > 0; }));
    engine::drainEvents();
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(window.engine(), nullptr) << "the player stopped with its window";
}

} // namespace
} // namespace vantrel
