/*
 * Sends a text, a file and a missing file from one application to another and compares the exact
 * analytics events on each side. A recorder hooks the signals of an application's analytics object
 * and turns each event into a line of text, so order, count and arguments are checked in one
 * vector comparison. The recorders have to exist before the first send, as Qt does not replay a
 * signal to later connections.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "models/enum_names.h"
#include "transfer/transfer_analytics.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

// What one application reported to analytics, one line per event.
struct ReportedAnalytics {
    // The application must already be started, since the analytics object is reached through its
    // state.
    explicit ReportedAnalytics(PeerApp& app) {
        const TransferAnalytics* analytics = &app.state->testAccess().transfers().analytics();
        QObject::connect(analytics, &TransferAnalytics::transferStarted, &context,
                         [this](TransferKind kind, std::int64_t bytes) {
                             events.push_back("started " + std::string(enumName(kind)) + " " +
                                              std::to_string(bytes));
                         });
        QObject::connect(analytics, &TransferAnalytics::transferSucceeded, &context,
                         [this](TransferDirection direction, TransferKind kind) {
                             events.push_back("succeeded " + std::string(enumName(direction)) + " " +
                                              std::string(enumName(kind)));
                         });
        QObject::connect(analytics, &TransferAnalytics::transferFailed, &context,
                         [this](TransferDirection direction, TransferKind kind, TransferStatus status) {
                             events.push_back("failed " + std::string(enumName(direction)) + " " +
                                              std::string(enumName(kind)) + " " +
                                              std::string(enumName(status)));
                         });
    }

    // Receiver of the connections: its destruction ends them, so events raised while the fixture
    // stops the applications cannot reach lambdas that hold a dead `this`.
    QObject context;
    std::vector<std::string> events;
};

// File transfers are reported when they start and when they end, on both sides; texts are not.
TEST_F(TwoPeersTest, FileTransfersAreReportedToAnalyticsAndTextsAreNot) {
    ReportedAnalytics atA(a);
    ReportedAnalytics atB(b);
    EXPECT_TRUE(QCoro::waitFor(a.send().sendText(b.id(), "hello")));

    // One byte past the inline limit, the smallest size that exceeds it.
    const std::int64_t chunked = SendOperations::kInlineLimit + 1;
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(
        b.id(), selection(sourceFile("data.bin", randomBytes(chunked, 4)), "data.bin"), TransferKind::file)));
    // Two messages, because the text is recorded as one although it is not reported.
    receivedByB(2);
    // Nothing writes gone.bin; 10 is only its declared size, which the start event still carries.
    EXPECT_FALSE(QCoro::waitFor(a.send().sendFile(
        b.id(),
        SelectedTransferFile{a.fixture.folders.documents() + "/gone.bin", "gone.bin", 10, false, {}, {}},
        TransferKind::file)));
    drainEvents();

    const std::string size = std::to_string(chunked);
    EXPECT_EQ(atA.events, (std::vector<std::string>{"started file " + size, "succeeded outgoing file",
                                                    "started file 10", "failed outgoing file failed"}));
    // The exact list also shows that the missing file raised no event at b.
    EXPECT_EQ(atB.events, (std::vector<std::string>{"started file " + size, "succeeded incoming file"}));
}

} // namespace
} // namespace vantrel::transfer_test
