/*
 * Starts a separate program that keeps saving a library into a folder, kills it during a save, and
 * checks that the library file still reads back whole. A line "saved" on the program's output
 * marks a finished save, and a file with the temporary prefix marks one in progress.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "media/media_library_file.h"
#include "media/media_test_support.h"

namespace vantrel {
namespace {

using media_test::DurableFolder;
using media_test::readBytes;

bool temporaryFileExists(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("media_library.json.tmp-")) {
            return true;
        }
    }
    return false;
}

// A writer killed with SIGKILL while it writes a save leaves the previous library, complete.
TEST(MediaLibraryKillTest, AWriterKilledInTheMiddleOfASaveLeavesACompleteLibrary) {
    const QString writerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/../media_library_writer");
    ASSERT_TRUE(QFileInfo::exists(writerProgram)) << "build the media_library_writer target";
    DurableFolder folder;
    const std::string library = folder.filePath(std::string(media_library_file::kFileName));
    constexpr int kRecords = 4000; // about 2 MB, written in 64 KiB pieces with pauses between them

    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        writer.start(writerProgram, {QString::fromStdString(folder.path()), QString::number(kRecords)});
        ASSERT_TRUE(writer.waitForStarted());
        // A few saves done, then killed as soon as the next one is half written.
        int saves = 0;
        // At least 1, 2 and then 3 finished saves are required in the successive rounds, so a
        // complete library exists before each kill. The loop gives up after 60 seconds.
        bool midSave = false;
        QElapsedTimer waited;
        waited.start();
        while (!midSave && waited.elapsed() < 60000) {
            // Waits at most 5 ms for output, which keeps the folder checks frequent enough to
            // catch a save in progress.
            writer.waitForReadyRead(5);
            saves += static_cast<int>(writer.readAllStandardOutput().count("saved\n"));
            midSave = saves >= 1 + round && temporaryFileExists(folder.path());
        }
        writer.kill();
        writer.waitForFinished();
        ASSERT_TRUE(midSave) << "the writer was never caught in the middle of a save";

        const MediaLibraryReading reading = media_library_file::read(readBytes(library), DateTime());
        ASSERT_TRUE(reading.contents) << "round " << round;
        EXPECT_FALSE(reading.lossy);
        EXPECT_EQ(reading.contents->files.size(), static_cast<std::size_t>(kRecords));
        // All rounds share the folder. A leftover would make temporaryFileExists true at once in
        // the next round and pass for a save in progress.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("media_library.json.tmp-")) {
                std::filesystem::remove(entry.path()); // the killed writer's leftover
            }
        }
    }
}

} // namespace
} // namespace vantrel
