/*
 * Runs the ad event reporter against a local HTTP server, or against a socket that accepts and
 * never answers, and watches its queue and the posts that arrive. Tracking a record queues it and
 * starts a post; the record leaves the queue once the service answers 200 or 400, or after its
 * fifth refused try. The work goes on only while Qt events are processed, so the tests pump the
 * event loop until a condition holds before they check anything. The fixture's status sets what
 * the server answers and can be changed between posts.
 */
#include "platform/admob_event_reporter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "cloud/local_http_server.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LocalHttpServer;

// Runs the event loop in slices of at most 10 ms until the condition holds or the limit has
// passed. The condition is evaluated once more at the end, so something that came true in the last
// slice still counts, and a timeout returns false instead of hanging the test.
bool processEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The Json alias above is the ordered variant, so the keys come out in insertion order. The
// library's plain json type would sort them and hide a wrong order.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

class AdMobEventReporterTest : public ::testing::Test {
protected:
    FakeClock clock;
    TempFolder temp;
    QNetworkAccessManager network;
    int status = 200;
    // The handler reads status through the fixture at each request, so assigning to it changes the
    // next answer without restarting the server.
    LocalHttpServer server{[this](const HttpRequest&) { return HttpResponse{status, "{}"}; }};

    AdEventReporterSettings settings(std::string base) const {
        AdEventReporterSettings values;
        values.baseAddress = std::move(base);
        values.temporaryFolder = temp.path();
        values.sdkVersion = "sdk/1.2";
        return values;
    }
    // The event types of every posted record, in order (a batch gives several).
    std::vector<std::string> postedTypes() const {
        std::vector<std::string> types;
        for (const HttpRequest& request : server.requests()) {
            const Json body = Json::parse(request.body.toStdString());
            // A single post's body is wrapped in a one-element array so that one loop serves both
            // forms. The conditional gives a temporary, which the reference keeps alive. A record
            // sent again counts once for each post it was in.
            const Json& events = body.contains("events") ? body["events"] : Json::array({body});
            for (const Json& event : events) {
                types.push_back(event["event_type"]);
            }
        }
        return types;
    }
};

TEST_F(AdMobEventReporterTest, TheRecordHasItsKeysInOrderAndLeavesOutWhatIsNotGiven) {
    AdMobEventReporter reporter(network, clock, settings(server.url()));
    AdEventOptions full;
    full.failure = AdMobEventReporter::failureFromAdError(AdError{2, "offline"}, "load");
    full.latencyMs = 12;
    full.metadata = {{"provider_ad_unit_id", "unit"}};
    full.retryIndex = 3;
    const Json record = reporter.eventRecord("load_failed", full);
    const std::vector<std::string> keys{"app_code",   "event_id",    "event_type",   "ad_format",  "ad_unit_id",
                                        "occurred_at", "platform",   "app_version",  "build_number", "latency_ms",
                                        "retry_index", "failure",    "metadata"};
    // Placement belongs at index 4, between ad_format and ad_unit_id, which makes 14 keys. The
    // install id and SDK version are not among them, although the posted body further down has
    // both.
    std::vector<std::string> expected = keys;
    expected.insert(expected.begin() + 4, "placement");
    EXPECT_EQ(keysOf(record), expected);
    EXPECT_EQ(record["occurred_at"], "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(record["platform"], "linux");
    // Compared as text, so the order inside the failure counts too. The provider's numeric code 2
    // is sent as the string "2".
    EXPECT_EQ(record["failure"].dump(),
              R"({"stage":"load","reason_code":"network_error","provider":"admob","provider_error_code":"2","provider_error_message":"offline"})");

    AdEventOptions bare;
    // Negative numbers are treated differently: a latency of -1 is left out, while a retry index
    // of -4 is sent as 0.
    bare.latencyMs = -1;
    bare.retryIndex = -4;
    const Json plain = reporter.eventRecord("impression", bare);
    EXPECT_FALSE(plain.contains("latency_ms"));
    EXPECT_FALSE(plain.contains("metadata"));
    EXPECT_FALSE(plain.contains("failure"));
    EXPECT_EQ(plain["retry_index"], 0);
}

TEST_F(AdMobEventReporterTest, IdentifiersAndFailureReasons) {
    // The third group must start with 4 and the fourth with 8, 9, a or b. Purely random digits
    // would meet both conditions about once in 64 tries, so fifty ids in a row rule out luck.
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(std::regex_match(AdMobEventReporter::newEventId(), uuid4));
    }
    // Codes 1 and 8 share a reason, and 9 stands for a code without a mapping of its own. The
    // original number is still passed on as text.
    const std::vector<std::pair<int, std::string>> reasons{
        {0, "unknown"}, {1, "invalid_request"}, {2, "network_error"}, {3, "no_fill"}, {8, "invalid_request"}, {9, "unknown"}};
    for (const auto& [code, reason] : reasons) {
        const AdMobEventFailure failure = AdMobEventReporter::failureFromAdError(AdError{code, ""}, "show");
        EXPECT_EQ(failure.reasonCode, reason) << code;
        EXPECT_EQ(failure.providerErrorCode, std::to_string(code));
        EXPECT_FALSE(failure.toJson().contains("provider_error_message")) << "empty messages are left out";
    }
}

TEST_F(AdMobEventReporterTest, RecordsGoOutAloneOrInBatchesWithTheInstallIdAndSdkText) {
    AdMobEventReporter reporter(network, clock, settings(server.url()));
    reporter.track("load_requested");
    ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() == 1; }));
    const HttpRequest& single = server.requests()[0];
    EXPECT_EQ(single.path, "/api/v1/ads/admob/events");
    EXPECT_EQ(single.header("content-type"), "application/json");
    // 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_EQ(single.header("x-request-id").size(), 36);
    const Json record = Json::parse(single.body.toStdString());
    EXPECT_EQ(record["install_id"], *reporter.installId());
    EXPECT_EQ(record["sdk_version"], "sdk/1.2");
    // The request has an id of its own and doesn't reuse the event's.
    EXPECT_NE(single.header("x-request-id").toStdString(), record["event_id"].get<std::string>());

    // The install id is kept for the next run.
    QFile stored(QString::fromStdString(temp.filePath(AdMobEventReporter::kInstallIdFileName)));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll().toStdString(), *reporter.installId());

    // Records tracked while a post runs follow it, together.
    reporter.track("show_requested");
    reporter.track("show_succeeded");
    reporter.track("closed");
    // Waits for an empty queue and for four posted types. How the three records are split over
    // posts is left open; only their order and a batch as the last post are required.
    ASSERT_TRUE(processEventsUntil([&] { return reporter.queuedCount() == 0 && postedTypes().size() == 4; }));
    const std::vector<std::string> expected{"load_requested", "show_requested", "show_succeeded", "closed"};
    EXPECT_EQ(postedTypes(), expected);
    EXPECT_EQ(server.requests().back().path, "/api/v1/ads/admob/events/batch");
    EXPECT_EQ(Json::parse(server.requests().back().body.toStdString())["app_code"], "pellix");
}

TEST_F(AdMobEventReporterTest, ARefusedRecordIsTriedFiveTimesAnd400CountsAsDelivered) {
    AdMobEventReporter reporter(network, clock, settings(server.url()));
    status = 503;
    // Nothing retries by timer: each record tracked starts a flush of everything waiting, which the
    // service refuses. The first record is in all five of those flushes and goes after the fifth.
    const std::vector<std::string> types{"first", "second", "third", "fourth", "fifth"};
    for (std::size_t i = 0; i < types.size(); ++i) {
        reporter.track(types[i]);
        // Waiting for the flush to end as well as for the request gives each record exactly one
        // post. The queue then grows 1, 2, 3, 4 and stays at 4 on the fifth round, when the fifth
        // record joins and the first is dropped.
        ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() == i + 1 && !reporter.isFlushing(); }));
        EXPECT_EQ(reporter.queuedCount(), std::min<std::size_t>(i + 1, 4));
    }
    // Forgets the refused posts, so that postedTypes below lists only what the 400 answer took. By
    // then "second" has been refused four times, and this flush is its fifth try.
    server.clearRequests();
    status = 400; // the service's "bad record" still takes it off our hands
    reporter.track("sixth");
    ASSERT_TRUE(processEventsUntil([&] { return reporter.queuedCount() == 0; }));
    const std::vector<std::string> expected{"second", "third", "fourth", "fifth", "sixth"};
    EXPECT_EQ(postedTypes(), expected);
}

TEST_F(AdMobEventReporterTest, TheQueueKeepsTheNewestHundred) {
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which is then put into the base address.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    AdMobEventReporter reporter(network, clock, settings("http://127.0.0.1:" + std::to_string(silent.serverPort())));
    // The first record's post waits on the silent service; everything after it queues.
    for (int i = 0; i < 150; ++i) {
        reporter.track("event-" + std::to_string(i));
    }
    // The 150 tracked records must stay above kMaxQueued, or the limit would not be reached.
    EXPECT_EQ(reporter.queuedCount(), AdMobEventReporter::kMaxQueued);
}

TEST_F(AdMobEventReporterTest, APostUnderWayEndsWhenTheReporterGoes) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    AdEventReporterSettings values = settings("http://127.0.0.1:" + std::to_string(silent.serverPort()));
    values.requestTimeLimit = 60s; // far beyond the wait below: only the reporter's end may cut the post
    // Held by pointer so that the reporter can be destroyed in the middle of a post while the
    // network manager lives on in the fixture.
    auto reporter = std::make_unique<AdMobEventReporter>(network, clock, values);
    reporter->track("impression");
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    QTcpSocket* connection = silent.nextPendingConnection();
    // Waits until request bytes have arrived, so the post is really under way when the reporter
    // goes.
    ASSERT_TRUE(processEventsUntil([&] { return connection->bytesAvailable() > 0; }));

    reporter.reset();
    // Nothing of the reporter is left waiting: its request is cut, not left to the shared network.
    EXPECT_TRUE(
        processEventsUntil([&] { return connection->state() == QAbstractSocket::UnconnectedState; }, 3000));
}

TEST_F(AdMobEventReporterTest, AServiceThatNeverAnswersIsGivenUp) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    AdEventReporterSettings values = settings("http://127.0.0.1:" + std::to_string(silent.serverPort()));
    values.requestTimeLimit = 300ms;
    AdMobEventReporter reporter(network, clock, values);
    reporter.track("impression");
    // Makes sure the post has started; otherwise the wait for the end of the flush could succeed
    // before anything was sent.
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    // Without the time limit the post would hold the flush for as long as the service stays silent.
    EXPECT_TRUE(processEventsUntil([&] { return !reporter.isFlushing(); }, 5000));
    // Running out of time is not a delivery, so the record stays queued.
    EXPECT_EQ(reporter.queuedCount(), 1u);
}

TEST_F(AdMobEventReporterTest, ABlankInstallIdFileIsReplaced) {
    QFile file(QString::fromStdString(temp.filePath(AdMobEventReporter::kInstallIdFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("  \n");
    // Closing writes the buffered blanks to disk before the reporter looks at the file.
    file.close();
    AdMobEventReporter reporter(network, clock, settings(server.url()));
    // Runs the event loop until the warm-up task has finished, after which the install id must be
    // set without any record having been tracked.
    QCoro::waitFor(reporter.warmUp());
    ASSERT_TRUE(reporter.installId().has_value());
    EXPECT_EQ(reporter.installId()->size(), 36u);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new id must also have replaced the blanks on disk, not just be held in memory.
    EXPECT_EQ(file.readAll().toStdString(), *reporter.installId());
}

} // namespace
} // namespace vantrel
