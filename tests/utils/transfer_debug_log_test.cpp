#include "utils/transfer_debug_log.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace vantrel {
namespace {

class TransferDebugLogTest : public ::testing::Test {
protected:
    // The timestamp part differs by time zone; lines are compared after it.
    static std::string afterTime(const std::string& line) { return line.substr(line.find(" role=") + 1); }

    std::size_t countContaining(std::string_view text) const {
        return std::count_if(m_log.lines().begin(), m_log.lines().end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    FakeClock m_clock;
    TransferDebugLog m_log{m_clock};
};

TEST_F(TransferDebugLogTest, FormatsLinesWithTimeRoleEventIdsAndFields) {
    m_log.conn("drop", "ts-windows-k3x9q2", {{"reason", "explicit"}});
    m_log.tx("send", "peer-a", "local-1",
             {{"name", "my file.txt"}, {"eq", "a=b"}, {"empty", ""}, {"none", std::nullopt}, {"quote", "x\"y"},
              {"n", 42}, {"ok", true}, {"no", false}});
    m_log.rx("recv", {}, "", "");

    ASSERT_EQ(m_log.lines().size(), 3u);
    const std::string first = m_log.lines()[0];
    EXPECT_TRUE(first.starts_with("[OrvaneXfer] t=" + m_clock.now().toLocal().toIso8601() + " role=CONN")) << first;
    EXPECT_EQ(afterTime(first), "role=CONN event=drop peer=ts-windows-k3x9q2 reason=explicit");
    EXPECT_EQ(afterTime(m_log.lines()[1]), "role=TX event=send id=local-1 peer=peer-a name=\"my file.txt\" "
                                            "eq=\"a=b\" empty= quote=x\"y n=42 ok=true no=false");
    EXPECT_EQ(afterTime(m_log.lines()[2]), "role=RX event=recv");
}

TEST_F(TransferDebugLogTest, RingKeepsTheNewestLinesWithinItsLimit) {
    for (int i = 0; i < 81; ++i) {
        m_log.conn("e" + std::to_string(i), {});
    }
    ASSERT_EQ(m_log.lines().size(), 80u);
    EXPECT_TRUE(m_log.lines().front().ends_with("event=e1"));

    m_log.setDiagnosticsEnabled(true);
    for (int i = 81; i < 401; ++i) {
        m_log.conn("e" + std::to_string(i), {});
    }
    ASSERT_EQ(m_log.lines().size(), 400u);
    EXPECT_TRUE(m_log.lines().front().ends_with("event=e1"));
    m_log.conn("e401", {});
    EXPECT_TRUE(m_log.lines().front().ends_with("event=e2"));
}

TEST_F(TransferDebugLogTest, SwitchingDiagnosticsOffKeepsTheNewestEightyNonProgressLines) {
    m_log.setDiagnosticsEnabled(true);
    int progressLines = 0;
    for (int i = 0; i < 400; ++i) {
        if (i % 8 == 0) {
            m_log.clear("t" + std::to_string(i));
            m_log.progress(0, 0, "p", "TX", 10, "t" + std::to_string(i));
            ++progressLines;
        } else {
            m_log.conn("line" + std::to_string(i), {});
        }
    }
    ASSERT_EQ(progressLines, 50);
    ASSERT_EQ(m_log.lines().size(), 400u);
    m_log.setDiagnosticsEnabled(false);
    ASSERT_EQ(m_log.lines().size(), 80u);
    EXPECT_EQ(countContaining(" event=progress "), 0u);
    EXPECT_TRUE(m_log.lines().back().ends_with("event=line399"));
    EXPECT_TRUE(m_log.lines().front().ends_with("event=line309"));
}

TEST_F(TransferDebugLogTest, ProgressLogsOncePerTenPercentBucket) {
    m_log.progress(0, 0, "p", "RX", 1000, "t1");
    EXPECT_EQ(m_log.lines().size(), 0u) << "nothing while diagnostics are off";

    m_log.setDiagnosticsEnabled(true);
    for (int step = 0; step <= 100; ++step) {
        m_log.progress(step, step * 10, "p", "RX", 1000, "t1", "a.bin");
    }
    EXPECT_EQ(countContaining("event=progress"), 11u);
    EXPECT_EQ(afterTime(m_log.lines().back()), "role=RX event=progress id=t1 peer=p done=1000 total=1000 pct=100.0 "
                                               "chunk=100 file=a.bin");

    m_log.progress(0, 0, "p", "TX", 0, "t2");
    m_log.progress(1, 5, "p", "TX", 0, "t2");
    EXPECT_EQ(countContaining("id=t2"), 1u);
    EXPECT_NE(m_log.lines().back().find("pct=? "), std::string::npos);

    m_log.progress(3, 375, "p", "TX", 1000, "t3");
    EXPECT_NE(m_log.lines().back().find("pct=37.5 "), std::string::npos);
}

TEST_F(TransferDebugLogTest, AckSupportedIsLoggedOncePerTransferUntilCleared) {
    m_log.ackSupportedOnce(0, "p", "t1");
    m_log.ackSupportedOnce(1, "p", "t1");
    EXPECT_EQ(countContaining("event=ack_supported"), 1u);
    m_log.clear("t1");
    m_log.ackSupportedOnce(2, "p", "t1");
    EXPECT_EQ(countContaining("event=ack_supported"), 2u);
    EXPECT_NE(m_log.lines().back().find("chunk=2"), std::string::npos);
}

TEST_F(TransferDebugLogTest, ExportTakesTheTransferLinesAndTheSamePeersConnectionLines) {
    m_log.conn("drop", "peer-a", {{"reason", "explicit"}});
    m_log.conn("drop", "peer-b", {{"reason", "explicit"}});
    m_log.tx("ack_timeout", "peer-a", "local-7");
    m_log.tx("ack_timeout", "peer-b", "local-8");

    const std::string text = m_log.exportText("a.bin", "ts-windows-aaaaaa", "peer-a", "local-7");
    const std::string header = "=== Vantrel Transfer Diagnostics ===\napp=Vantrel\nversion=1.0.9\nplatform=windows\n"
                               "localPeer=ts-windows-aaaaaa\npeer=peer-a\ntransferId=local-7\nfile=a.bin\n"
                               "exportedAt=" + m_clock.now().toIso8601() + "\nlineCount=2\n---\n";
    EXPECT_TRUE(text.starts_with(header)) << text;
    EXPECT_NE(text.find("peer=peer-a reason=explicit"), std::string::npos);
    EXPECT_NE(text.find("id=local-7"), std::string::npos);
    EXPECT_EQ(text.find("peer-b"), std::string::npos);

    const std::string all = m_log.exportText(std::nullopt, "me", "", "");
    EXPECT_NE(all.find("lineCount=4\n"), std::string::npos);
    EXPECT_NE(all.find("\nfile=\n"), std::string::npos);

    const std::string none = m_log.exportText(std::nullopt, "me", "", "local-99");
    EXPECT_NE(none.find("lineCount=0\n"), std::string::npos);
    EXPECT_TRUE(none.ends_with("(no diagnostics in memory — reopen app after update, then reproduce once)\n"));
}

} // namespace
} // namespace vantrel
