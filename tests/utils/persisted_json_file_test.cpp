#include "utils/persisted_json_file.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "utils/json_document_parts.h"

#include "support/fake_clock.h"
#include "support/strict_permissions.h"
#include "support/temp_folder.h"
#include "utils/worker_thread.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `folder`, sorted.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names = entries(folder);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
    return names;
}

unsigned permissions(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// About `mebibytes` MiB of JSON.
Json bigDocument(int mebibytes) {
    Json document = Json::array();
    for (int i = 0; i < mebibytes * 1024; ++i) {
        document.push_back(std::to_string(i) + std::string(1000, 'x'));
    }
    return document;
}

// Runs the event loop in short slices until `condition` holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class PersistedJsonFileTest : public ::testing::Test {
protected:
    struct Snapshot {
        bool saved = false;
        std::string target;
        std::vector<std::string> entries;
    };

    std::string path(const std::string& name = "doc.json") const { return folder.filePath(name); }

    static bool save(PersistedJsonFile& file, const Json& document) { return QCoro::waitFor(file.save(document)); }

    // Awaits a save and notes what the folder held at the moment the save reported.
    QCoro::Task<> noteWhenSaved(QCoro::Task<bool> saving, Snapshot& snapshot) {
        snapshot.saved = co_await saving;
        snapshot.target = readBytes(path());
        snapshot.entries = entries(folder.path());
    }

    TempFolder folder;
    FakeClock clock;
};

TEST_F(PersistedJsonFileTest, RoundTripWritesCompactUtf8IntoAPrivateFolder) {
    const std::string target = folder.filePath("nested/deeper/doc.json");
    PersistedJsonFile file(target, clock);
    const Json document = Json::parse(R"({"b":1,"a":"Grüße, 日本 🙂","list":[true,null,1.5,{"z":"\u00e9"}]})");

    EXPECT_TRUE(save(file, document));
    EXPECT_EQ(readBytes(target), R"({"b":1,"a":"Grüße, 日本 🙂","list":[true,null,1.5,{"z":"é"}]})");
    EXPECT_EQ(file.load(), document);
    EXPECT_EQ(entries(folder.filePath("nested/deeper")), std::vector<std::string>{"doc.json"});
    EXPECT_EQ(permissions(folder.filePath("nested")), 0700u);
    EXPECT_EQ(permissions(folder.filePath("nested/deeper")), 0700u);
    EXPECT_EQ(permissions(target), 0600u);

    // Invalid UTF-8 inside a string is replaced instead of failing the save.
    EXPECT_TRUE(save(file, Json{{"name", std::string("bad\xFF")}}));
    EXPECT_EQ(readBytes(target), "{\"name\":\"bad\xEF\xBF\xBD\"}");
}

TEST_F(PersistedJsonFileTest, AMissingFileLoadsNothingAndCreatesNothing) {
    PersistedJsonFile file(folder.filePath("missing/doc.json"), clock);
    EXPECT_FALSE(file.load().has_value());
    EXPECT_TRUE(entries(folder.path()).empty());
}

TEST_F(PersistedJsonFileTest, AnUnreadableFileIsKeptAsideBeforeTheNextWrite) {
    const std::vector<std::string> unreadable = {"{\"a\":", "not json", "{\"a\":\"\xFF\"}", ""};
    for (std::size_t row = 0; row < unreadable.size(); ++row) {
        SCOPED_TRACE(row);
        const std::string name = "doc" + std::to_string(row) + ".json";
        writeBytes(path(name), unreadable[row]);
        PersistedJsonFile file(path(name), clock);

        EXPECT_FALSE(file.load().has_value());
        EXPECT_EQ(readBytes(path(name)), unreadable[row]); // reading never changes the file
        EXPECT_TRUE(save(file, Json{{"fresh", true}}));
        EXPECT_EQ(readBytes(path(name)), R"({"fresh":true})");

        const auto asides = namesStartingWith(folder.path(), name + ".unreadable-");
        ASSERT_EQ(asides.size(), 1u);
        EXPECT_TRUE(std::regex_match(asides[0], std::regex(R"(.*\.unreadable-\d{8}-\d{6}-\d{3})"))) << asides[0];
        EXPECT_EQ(readBytes(path(asides[0])), unreadable[row]);

        // Only the first write after the bad load moves a file aside.
        EXPECT_TRUE(save(file, Json{{"fresh", false}}));
        EXPECT_EQ(namesStartingWith(folder.path(), name + ".unreadable-").size(), 1u);
    }
}

TEST_F(PersistedJsonFileTest, AWrongShapeMarkedByTheLoaderIsKeptAsideAndAsidesNeverOverwrite) {
    writeBytes(path(), "[1,2]");
    PersistedJsonFile file(path(), clock);
    const auto loaded = file.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->is_array());
    file.markUnreadable("a list where an object belongs");
    EXPECT_TRUE(save(file, Json{{"v", 1}}));

    // A second bad file at the same clock time gets its own aside name.
    writeBytes(path(), "garbage");
    PersistedJsonFile again(path(), clock);
    EXPECT_FALSE(again.load().has_value());
    EXPECT_TRUE(save(again, Json{{"v", 2}}));

    const auto asides = namesStartingWith(folder.path(), "doc.json.unreadable-");
    ASSERT_EQ(asides.size(), 2u);
    std::vector<std::string> kept = {readBytes(path(asides[0])), readBytes(path(asides[1]))};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"[1,2]", "garbage"}));
    EXPECT_EQ(readBytes(path()), R"({"v":2})");
}

TEST_F(PersistedJsonFileTest, OverlappingSavesRunOneAfterAnotherAndTheLastWins) {
    PersistedJsonFile file(path(), clock);
    const Json big = bigDocument(4);
    const Json small = Json{{"last", true}};
    Snapshot firstEnded;
    Snapshot secondEnded;

    auto first = noteWhenSaved(file.save(big), firstEnded);
    // The big document goes in pieces with returns to the event loop: it is mid-write now.
    EXPECT_FALSE(first.isReady());
    const auto whileFirstWrites = entries(folder.path());
    ASSERT_EQ(whileFirstWrites.size(), 1u);
    EXPECT_TRUE(whileFirstWrites[0].starts_with("doc.json.tmp-"));

    auto second = noteWhenSaved(file.save(small), secondEnded);
    EXPECT_EQ(entries(folder.path()), whileFirstWrites); // the second waits for the first
    QCoro::waitFor(second);

    EXPECT_TRUE(firstEnded.saved);
    EXPECT_EQ(firstEnded.target, big.dump());
    EXPECT_EQ(firstEnded.entries, std::vector<std::string>{"doc.json"});
    EXPECT_TRUE(secondEnded.saved);
    EXPECT_EQ(readBytes(path()), small.dump());
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"doc.json"});
}

// The last write of a stopping owner goes in at once, and writes requested before it that are still
// running or queued end without putting their older content back.
TEST_F(PersistedJsonFileTest, AnImmediateWriteWinsOverEarlierWritesStillRunning) {
    PersistedJsonFile file(path(), clock);
    Snapshot runningEnded;
    Snapshot queuedEnded;
    auto running = noteWhenSaved(file.save(bigDocument(4)), runningEnded);
    auto queued = noteWhenSaved(file.save(Json{{"queued", true}}), queuedEnded);
    ASSERT_FALSE(running.isReady());

    EXPECT_TRUE(file.saveTextNow(R"({"final":true})"));
    EXPECT_EQ(readBytes(path()), R"({"final":true})");
    QCoro::waitFor(queued);
    EXPECT_TRUE(runningEnded.saved);
    EXPECT_TRUE(queuedEnded.saved);
    EXPECT_EQ(readBytes(path()), R"({"final":true})");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"doc.json"});

    // A write requested afterwards is newer and goes in as usual.
    EXPECT_TRUE(save(file, Json{{"later", true}}));
    EXPECT_EQ(readBytes(path()), R"({"later":true})");
}

// A document its owner wrote as text goes the same way as any other: after an unreadable file was kept
// aside, in order with the saves of documents, written exactly as given.
TEST_F(PersistedJsonFileTest, SavedTextTakesTheSameRoadAsSavedDocuments) {
    EXPECT_FALSE(PersistedJsonFile(path("missing.json"), clock).loadText().has_value());
    writeBytes(path(), "{\"half\":");
    PersistedJsonFile file(path(), clock);
    EXPECT_EQ(file.loadText(), "{\"half\":"); // the owner parses it, and finds no JSON
    file.markUnreadable("a list where an object belongs");

    const std::string big = bigDocument(4).dump();
    Snapshot textEnded;
    Snapshot documentEnded;
    auto text = noteWhenSaved(file.saveText(big), textEnded);
    auto document = noteWhenSaved(file.save(Json{{"last", true}}), documentEnded);
    QCoro::waitFor(document);

    EXPECT_TRUE(textEnded.saved);
    EXPECT_EQ(textEnded.target, big);
    EXPECT_EQ(readBytes(path()), R"({"last":true})");
    const auto asides = namesStartingWith(folder.path(), "doc.json.unreadable-");
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(readBytes(path(asides[0])), "{\"half\":");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"doc.json", asides[0]}));
}

// The text a loader parses comes with the spare capacity the parser needs to read it where it lies, so
// a store of many megabytes is not copied once more before it is parsed; empty and large files alike.
TEST_F(PersistedJsonFileTest, LoadedTextLeavesTheParserItsSpareCapacity) {
    for (const std::string& bytes : {std::string(), std::string("[1]"), bigDocument(2).dump()}) {
        writeBytes(path(), bytes);
        const std::optional<std::string> text = PersistedJsonFile(path(), clock).loadText();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, bytes);
        EXPECT_GE(text->capacity() - text->size(), JsonDocumentParts::kSpareCapacity) << bytes.size();
    }
}

TEST_F(PersistedJsonFileTest, AFolderThatRefusesTheTemporaryFileFailsTheSaveAndKeepsTheOldFile) {
    PersistedJsonFile file(path(), clock);
    ASSERT_TRUE(save(file, Json{{"old", true}}));

    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    bool saved = true;
    bool binds = false;
    {
        const StrictPermissions strict;
        binds = strict.bindsThisProcess();
        saved = save(file, Json{{"new", true}});
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    if (!binds) {
        GTEST_SKIP() << "permission bits cannot be made to bind root here";
    }

    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(path()), R"({"old":true})");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"doc.json"});
    // A failed save does not hold up the next one.
    EXPECT_TRUE(save(file, Json{{"new", true}}));
    EXPECT_EQ(readBytes(path()), R"({"new":true})");
}

TEST_F(PersistedJsonFileTest, AWriterKilledHalfWayLeavesThePreviousContent) {
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/../atomic_write_probe");
    ASSERT_TRUE(QFileInfo::exists(probe)) << "build the atomic_write_probe target";
    PersistedJsonFile file(path(), clock);
    const Json previous = Json{{"previous", Json::array({1, 2, 3})}};
    ASSERT_TRUE(save(file, previous));
    const std::string previousBytes = readBytes(path());

    // 8 MiB in 64 KiB pieces with 20 ms between them: seconds of writing, killed after the first piece.
    QProcess writer;
    writer.start(probe, {QString::fromStdString(path()), QStringLiteral("8"), QStringLiteral("20")});
    ASSERT_TRUE(writer.waitForStarted());
    const bool halfWritten = waitUntil(
        [&] {
            const auto temporary = namesStartingWith(folder.path(), "doc.json.tmp-");
            std::error_code error;
            return temporary.size() == 1 && std::filesystem::file_size(path(temporary[0]), error) >= 64 * 1024;
        },
        30s);
    writer.kill();
    writer.waitForFinished();

    ASSERT_TRUE(halfWritten) << "the probe never wrote its temporary file";
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readBytes(path()), previousBytes);
    EXPECT_EQ(file.load(), previous);
}

// Where a persisted file's saves are written, and what is on disk when its owner stops: on the event
// loop by default, or in one task of the owner's own writer pool.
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
