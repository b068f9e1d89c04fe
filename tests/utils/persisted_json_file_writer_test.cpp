// Where a persisted file's saves are written, and what is on disk when its owner stops: on the event
// loop by default, or in one task of the owner's own writer pool.
#include "utils/persisted_json_file.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "utils/worker_thread.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PersistedJsonFileWriterTest : public ::testing::Test {
protected:
    PersistedJsonFileWriterTest() { writer.setMaxThreadCount(1); }
    std::string path() const { return folder.filePath("doc.json"); }

    TempFolder folder;
    FakeClock clock;
    QThreadPool writer;
};

// Settings, the profile and the cloud stores are not flushed at the stop: a save they ask for just
// before the event loop ends for good is on disk all the same, written before the call returns.
TEST_F(PersistedJsonFileWriterTest, ASaveOnTheLoopAskedForRightBeforeTheStopIsOnDisk) {
    std::optional<QCoro::Task<bool>> saving;
    {
        PersistedJsonFile file(path(), clock);
        saving.emplace(file.save(Json{{"theme", "dark"}}));
    }
    EXPECT_EQ(readBytes(path()), R"({"theme":"dark"})");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"doc.json"});
    EXPECT_TRUE(QCoro::waitFor(std::move(*saving)));
}

// The flush at the stop writes the newest state while an older save is still with the writer; the
// writer's end, which waits for that save, leaves the newer content in place and no temporary file,
// though the event loop never turns again.
TEST_F(PersistedJsonFileWriterTest, AFlushWhileTheWriterHoldsAnOlderSaveLeavesTheNewerAndNoTemporary) {
    std::optional<QCoro::Task<bool>> saving;
    {
        PersistedJsonFile file(path(), clock, JsonFileWriteOptions{.writer = &writer});
        saving.emplace(file.saveText(std::string(8 << 20, ' ') + R"({"older":true})"));
        ASSERT_TRUE(file.saveTextNow(R"({"newer":true})"));
    }
    writer.waitForDone();
    EXPECT_EQ(readBytes(path()), R"({"newer":true})");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"doc.json"}) << "the writer's temporary file stays";
    EXPECT_TRUE(QCoro::waitFor(std::move(*saving)));
    EXPECT_EQ(readBytes(path()), R"({"newer":true})");
}

// A write that fails with the writer (a file larger than allowed, as on a full disk) is reported,
// the previous content stays, and its temporary file is gone by the time the failure is told.
TEST_F(PersistedJsonFileWriterTest, AFailedWriteIsToldWithItsTemporaryFileGone) {
    PersistedJsonFile file(path(), clock, JsonFileWriteOptions{.writer = &writer});
    ASSERT_TRUE(QCoro::waitFor(file.saveText(R"({"kept":true})")));
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int failuresTold = 0;
    int temporariesSeenWhenTold = 0;
    for (int i = 0; i < 50; ++i) {
        failuresTold += QCoro::waitFor(file.saveText(std::string(64 * 1024, ' ') + "{}")) ? 0 : 1;
        temporariesSeenWhenTold += entries(folder.path()).size() > 1 ? 1 : 0;
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(failuresTold, 50);
    EXPECT_EQ(temporariesSeenWhenTold, 0);
    EXPECT_EQ(readBytes(path()), R"({"kept":true})");
}

// The application's shared pool runs long jobs (a ZIP export, an archive being unpacked): a save with
// a writer of its own never waits for them.
TEST_F(PersistedJsonFileWriterTest, ASaveNeverWaitsForTheSharedPoolsLongJobs) {
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int previousMax = shared.maxThreadCount();
    shared.setMaxThreadCount(1);
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    auto longJob = onWorkerThread<bool>([&release, &started] {
        started = true;
        while (!release) {
            QThread::yieldCurrentThread();
        }
        return true;
    });
    const QDeadlineTimer startDeadline(5000);
    while (!started && !startDeadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    ASSERT_TRUE(started);

    PersistedJsonFile file(path(), clock, JsonFileWriteOptions{.writer = &writer});
    std::optional<bool> saved;
    auto saving = [](PersistedJsonFile& target, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await target.saveText(R"({"n":1})");
    }(file, saved);
    const QDeadlineTimer deadline(10000);
    while (!saved && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const bool savedWhileTheJobRan = saved.has_value() && *saved;
    release = true;
    EXPECT_TRUE(QCoro::waitFor(std::move(longJob)));
    QCoro::waitFor(std::move(saving));
    shared.setMaxThreadCount(previousMax);
    EXPECT_TRUE(savedWhileTheJobRan) << "the save waited for the shared pool's long job";
    EXPECT_EQ(readBytes(path()), R"({"n":1})");
}

} // namespace
} // namespace vantrel
