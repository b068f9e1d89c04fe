/*
 * Fetches "download all" over a loopback connection with the ZIP writer plugged into the session,
 * then has the external bsdtar program read the archive back. One test compares the names and
 * bytes of an archive that fits the format, the other checks the error answer for one that does
 * not. SetUp has the service running before each test body, so the tests share files and send
 * requests at once.
 */
#include <filesystem>

#include <QProcess>
#include <QStandardPaths>

#include "web/unit/web_session_fixture.h"
#include "web/web_archive_writer.h"

namespace vantrel::test {
namespace {

// A session whose "download all" is the real ZIP writer.
class WebArchiveDownloadTest : public WebSessionFixture {
protected:
    // startSession would build the service with the recording writer, so building and starting are
    // done here as two steps.
    void SetUp() override {
        makeService(testConfig(), zipArchiveWriter());
        ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    }

    // bsdtar's output for the arguments, and whether it succeeded.
    static std::pair<bool, std::string> bsdtar(const QStringList& arguments) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
        if (program.isEmpty()) {
            return {false, "bsdtar missing: run scripts/setup"};
        }
        QProcess tar;
        tar.start(program, arguments);
        const bool ran = tar.waitForFinished(30'000) && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
        // Both streams are joined: a failed run explains itself, and even a warning beside a
        // successful one breaks the exact comparison of the listing.
        return {ran, tar.readAllStandardOutput().toStdString() + tar.readAllStandardError().toStdString()};
    }

    TempFolder received;
};

TEST_F(WebArchiveDownloadTest, AllSharedFilesComeAsOneArchiveWrittenIntoTheAnswer) {
    std::string mixed;
    for (std::uint32_t i = 0; i < 3 * 1024 * 1024; ++i) {
        mixed += static_cast<char>((i * 7919U + i / 4096U) % 253U);
    }
    share("notes.txt", "alpha");
    share("mixed.bin", mixed);
    // share() writes into the files folder under the shared name, so a second notes.txt through it
    // would overwrite the first; a subfolder keeps both.
    std::filesystem::create_directories(files.filePath("other"));
    const std::string secondNotes = files.filePath("other/notes.txt");
    std::ofstream(secondNotes, std::ios::binary) << "beta";
    QCoro::waitFor(service->addSharedFile(secondNotes, "notes.txt", 4));

    const RawHttpReply reply = request("GET", withCode("/api/download-zip"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/zip");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size())) << "the length is known before the body";

    const std::string archive = received.filePath("Vantrel-files.zip");
    std::ofstream(archive, std::ios::binary) << reply.body;
    const auto [listed, listing] = bsdtar({QStringLiteral("-tf"), QString::fromStdString(archive)});
    ASSERT_TRUE(listed) << listing;
    EXPECT_EQ(listing, "notes.txt\nmixed.bin\nnotes (2).txt\n");
    const auto [extracted, bytes] = bsdtar({QStringLiteral("-xOf"), QString::fromStdString(archive), QStringLiteral("mixed.bin")});
    ASSERT_TRUE(extracted);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MiB of binary.
    EXPECT_TRUE(bytes == mixed) << "mixed.bin came back with " << bytes.size() << " bytes";
}

TEST_F(WebArchiveDownloadTest, AnArchiveTooLargeForTheFormatIsRefusedBeforeAnyByte) {
    share("small.txt", "small");
    const std::string big = files.filePath("big.iso");
    std::ofstream(big, std::ios::binary).flush();
    // 5,000,000,000 bytes is more than the 4,294,967,295 that a 32-bit ZIP size field can hold.
    std::filesystem::resize_file(big, 5'000'000'000LL); // sparse: takes no room
    QCoro::waitFor(service->addSharedFile(big, "big.iso", 5'000'000'000LL));

    const RawHttpReply reply = request("GET", withCode("/api/download-zip"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"zip_failed"})");
}

} // namespace
} // namespace vantrel::test
