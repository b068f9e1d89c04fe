/*
 * Checks how the files of one message become a zip archive and how its pictures are copied into
 * the Pictures folder. The rules on which message may be exported, and under which name, run on
 * plain messages without an app. The other tests drive a whole AppState whose messenger is joined
 * to a host end, which notes the paths it is asked to open or reveal. Each of them builds a
 * message, waits for the coroutine to finish, and then compares the noted paths, the folders on
 * disk or the bytes of the archive.
 */
#include "app/message_zip_export.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "engine/method_channel.h"
#include "media/media_state_fixture.h"
#include "state/conversations.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::readBytes;
using media_test::writeBytes;

// Id and contact are the same for each message made here, so tests differ in kind, direction and
// status. Name, path, payload and attachments stay unset until the test fills them in.
TransferMessage message(TransferKind kind, TransferDirection direction, TransferStatus status) {
    TransferMessage result;
    result.id = "m";
    result.contactId = "peer-1";
    result.kind = kind;
    result.direction = direction;
    result.status = status;
    return result;
}

TEST(MessageZipExportRulesTest, WhoMayExportAndUnderWhichName) {
    using enum TransferStatus;
    // Two attachments make a received message worth an archive, while the single received file
    // below is refused.
    TransferMessage two = message(TransferKind::image, TransferDirection::incoming, received);
    two.attachments = {{"a.jpg", 1}, {"b.jpg", 1}};
    TransferMessage one = message(TransferKind::file, TransferDirection::incoming, received);
    one.fileName = "a.txt";
    one.bytes = 3;
    // The copy keeps both attachments, so its refusal can come from nothing but the status.
    TransferMessage stillReceiving = two;
    stillReceiving.status = TransferStatus::receiving;
    // The two outgoing folders differ in status alone: a failed one may still be exported, a
    // paused one may not.
    TransferMessage failedOutgoing = message(TransferKind::folderZip, TransferDirection::outgoing, failed);
    TransferMessage pausedOutgoing = message(TransferKind::folderZip, TransferDirection::outgoing, paused);
    EXPECT_TRUE(MessageZipExport::canExportMessageAsZip(two));
    EXPECT_FALSE(MessageZipExport::canExportMessageAsZip(one));
    EXPECT_FALSE(MessageZipExport::canExportMessageAsZip(stillReceiving));
    EXPECT_TRUE(MessageZipExport::canExportMessageAsZip(failedOutgoing));
    EXPECT_FALSE(MessageZipExport::canExportMessageAsZip(pausedOutgoing));

    struct Case {
        TransferKind kind;
        std::optional<std::string> name;
        std::string zip;
    };
    // A folder's name that already ends in ".zip" is kept, but a file of that name gets a second
    // ending. In " a/b:c " the outer spaces go and "/" and ":" each become "_", which gives
    // "a_b_c.zip". A missing name and one of spaces alone both fall back to a name chosen by kind.
    for (const Case& test : std::vector<Case>{
             {TransferKind::folderZip, "photos.zip", "photos.zip"},
             {TransferKind::file, "photos.zip", "photos.zip.zip"},
             {TransferKind::file, " a/b:c ", "a_b_c.zip"},
             {TransferKind::file, std::nullopt, "Vantrel-files.zip"},
             {TransferKind::image, "  ", "Vantrel-images.zip"},
             {TransferKind::folderZip, std::nullopt, "Vantrel-folder.zip"},
         }) {
        TransferMessage named = message(test.kind, TransferDirection::incoming, received);
        named.fileName = test.name;
        EXPECT_EQ(MessageZipExport::zipExportNameForMessage(named), test.zip) << test.name.value_or("(none)");
    }
}

// The stored members of an archive by name, read from their local headers.
std::map<std::string, std::string> storedMembers(const std::string& archive) {
    // Reads a little-endian number by starting at its highest byte: the bytes 2C 01 give (0x01 <<
    // 8) | 0x2C = 300. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended
    // into the higher bits. A read past the end throws from at(), so a cut-off archive fails the
    // test.
    const auto number = [&archive](std::size_t at, int width) {
        std::uint32_t value = 0;
        for (int index = width - 1; index >= 0; --index) {
            value =
                (value << 8) | static_cast<unsigned char>(archive.at(at + static_cast<std::size_t>(index)));
        }
        return static_cast<std::size_t>(value);
    };
    std::map<std::string, std::string> members;
    // Steps from one local header to the next. The central directory that follows the last member
    // begins with another signature, and that ends the loop.
    for (std::size_t at = 0; archive.compare(at, 4, "PK\x03\x04") == 0;) {
        // The field at 18 is the compressed size. It equals the length of the content because the
        // members are stored uncompressed; a compressed member would come back as its packed
        // bytes.
        const std::size_t size = number(at + 18, 4);
        const std::size_t nameLength = number(at + 26, 2);
        // The fixed part of a local header is 30 bytes, then come the name and an extra field
        // whose length stands at 28. For "a.jpg" holding one byte and no extra field, the data
        // starts at 35 and the next header at 36.
        const std::size_t data = at + 30 + nameLength + number(at + 28, 2);
        members[archive.substr(at + 30, nameLength)] = archive.substr(data, size);
        at = data + size;
    }
    return members;
}

// Plays the host side of the file actions for the app under test. Members are destroyed in reverse
// order, so m_host goes before the fixture whose messenger it is joined to.
class MessageZipExportTest : public ::testing::Test {
protected:
    MessageZipExportTest() {
        // The fixture has already built its AppState here. The ends must be joined before a test
        // exports anything, or its calls would not reach the handler below.
        engine::BinaryMessenger::connectEnds(fixture.messenger, m_host);
        // The channel object is a temporary that ends with this statement, so the tests depend on
        // the handler staying registered with m_host.
        engine::MethodChannel(m_host, "tessary/file_actions")
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         std::unique_ptr<engine::MethodResultSink> result) {
                // The answer is read when the call comes in, through the captured this, so a test
                // can still change openAnswer after construction. The path must be present as a
                // string, since it is dereferenced directly.
                if (call.method == "open") {
                    opened.push_back(*call.arguments.find("path")->asString());
                    result->success(openAnswer);
                    return;
                }
                if (call.method == "reveal") {
                    revealed.push_back(*call.arguments.find("path")->asString());
                    result->success(true);
                    return;
                }
                result->notImplemented();
            });
    }

    // Every archive in the receive folders, wherever the kind's folder is.
    std::vector<std::string> archives() const {
        // The walk starts at the root of the platform folders, so it also covers Temporary: an
        // archive left behind there would be counted too. The order of the walk is unspecified,
        // which does not matter while callers expect one archive at most.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(fixture.folders.root())) {
            if (entry.path().extension() == ".zip") {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    media_test::MediaStateFixture fixture;
    // What the host answers to "open": whether an application took the file.
    bool openAnswer = true;
    // Paths in the order of the calls; a path is noted even when the answer is that no application
    // took the file.
    std::vector<std::string> opened;
    std::vector<std::string> revealed;

private:
    engine::BinaryMessenger m_host;
};

TEST_F(MessageZipExportTest, AReceivedFolderBecomesAnArchiveAndNothingIsReplaced) {
    const std::string folder = fixture.folders.downloads() + "/trip";
    writeBytes(folder + "/a.jpg", "a");
    writeBytes(folder + "/day2/b.jpg", "bb");
    TransferMessage trip = message(TransferKind::folderZip, TransferDirection::incoming, TransferStatus::received);
    trip.fileName = "trip";
    trip.localPath = folder;

    // waitFor runs the event loop until the coroutine is done, and the optional it returns counts
    // as true when an archive was made.
    EXPECT_TRUE(QCoro::waitFor(fixture.state->testAccess().messageExport().exportMessageAsZip(trip)));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::path(opened[0]).filename(), "trip.zip");
    EXPECT_TRUE(fs::is_empty(fixture.folders.temporary())); // the export folder is gone

    // A second export takes the next free name; the first archive stays as it was.
    const std::string first = readBytes(opened[0]);
    EXPECT_TRUE(QCoro::waitFor(fixture.state->testAccess().messageExport().exportMessageAsZip(trip)));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[1], opened[0]);
    EXPECT_EQ(readBytes(opened[0]), first);
    // Both archives must match byte for byte, so nothing that differs between two exports of an
    // unchanged folder, such as the time of the export, may enter the bytes.
    EXPECT_EQ(readBytes(opened[1]), first);
    EXPECT_TRUE(revealed.empty()) << "an opened archive needs no showing";
}

// An archive that no application opens is made all the same: the export names where it lies, and the
// file manager is asked to show it there. So nothing is told to try again, and no copy piles up.
TEST_F(MessageZipExportTest, AnArchiveNoApplicationOpensIsMadeAndShownWhereItLies) {
    // The host still answers the call with success, but with the value false, which is different
    // from a call that fails.
    openAnswer = false;
    const std::string folder = fixture.folders.downloads() + "/trip";
    writeBytes(folder + "/a.jpg", "a");
    TransferMessage trip = message(TransferKind::folderZip, TransferDirection::incoming, TransferStatus::received);
    trip.fileName = "trip";
    trip.localPath = folder;

    const std::optional<ExportedArchive> exported =
        QCoro::waitFor(fixture.state->testAccess().messageExport().exportMessageAsZip(trip));

    ASSERT_TRUE(exported) << "the archive was made";
    EXPECT_FALSE(exported->opened);
    EXPECT_EQ(fs::path(exported->path).filename(), "trip.zip");
    // The member is named relative to the exported folder: "a.jpg", not "trip/a.jpg".
    EXPECT_EQ(storedMembers(readBytes(exported->path)), (std::map<std::string, std::string>{{"a.jpg", "a"}}));
    EXPECT_EQ(opened, std::vector<std::string>{exported->path});
    EXPECT_EQ(revealed, std::vector<std::string>{exported->path});
    // One archive in all the folders means that the same file was offered for opening and then
    // shown, with no working copy left in Temporary.
    EXPECT_EQ(archives(), std::vector<std::string>{exported->path});
}

TEST_F(MessageZipExportTest, MessageWithoutFilesExportsNothing) {
    TransferMessage group = message(TransferKind::image, TransferDirection::incoming, TransferStatus::received);
    // Both attachments name paths that were never written and carry no payload, so there is
    // nothing to put into an archive.
    group.attachments = {{"a.jpg", 1, std::nullopt, fixture.folders.root() + "/gone-a.jpg"},
                         {"b.jpg", 1, std::nullopt, fixture.folders.root() + "/gone-b.jpg"}};
    EXPECT_FALSE(QCoro::waitFor(fixture.state->testAccess().messageExport().exportMessageAsZip(group)));
    EXPECT_TRUE(archives().empty());
    EXPECT_TRUE(opened.empty());
    // The temporary area must be empty after a failed export as well as after a good one.
    EXPECT_TRUE(fs::is_empty(fixture.folders.temporary()));
    const SavedPictures saved = QCoro::waitFor(fixture.state->testAccess().messageExport().saveImageToPhotos(group));
    // Saving reports the failure through its counts: none of the two pictures saved, so the result
    // is not complete.
    EXPECT_EQ(saved.saved, 0u);
    EXPECT_FALSE(saved.complete());
}

// A picture group whose second picture has no file of its own (only its payload): each picture is
// written out from its own payload, so every member holds its own picture's bytes.
TEST_F(MessageZipExportTest, EachPictureOfAGroupIsExportedWithItsOwnBytes) {
    const std::string first = fixture.folders.downloads() + "/a.jpg";
    writeBytes(first, "picture a");
    TransferMessage group = message(TransferKind::image, TransferDirection::outgoing, TransferStatus::sent);
    group.fileName = "2 pictures";
    // The message's own payload and path are those of the first picture. An export that fell back
    // on them for "b.jpg" would store the first picture twice.
    group.payloadBase64 = "cGljdHVyZSBh";
    group.localPath = first;
    group.attachments = {{"a.jpg", 9, "cGljdHVyZSBh", first},
                         {"b.jpg", 10, "cGljdHVyZSBiIQ==", std::nullopt}};
    fixture.state->testAccess().conversations().appendMessage(group);

    EXPECT_TRUE(QCoro::waitFor(fixture.state->testAccess().messageExport().exportMessageAsZip(group)));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(storedMembers(readBytes(opened[0])),
              (std::map<std::string, std::string>{{"a.jpg", "picture a"}, {"b.jpg", "picture b!"}}));
}

// Saving a picture group copies each picture that can be had (a file or an inline payload) into the
// Pictures folder and says how many of the group's pictures were saved: two of four is no success. A
// second save takes free names and replaces nothing.
TEST_F(MessageZipExportTest, SavedPicturesGoIntoThePicturesFolderUnderFreeNames) {
    const std::string source = fixture.folders.downloads() + "/a.jpg";
    writeBytes(source, "file bytes");
    TransferMessage group = message(TransferKind::image, TransferDirection::incoming, TransferStatus::received);
    // One picture for each way to have it or not: a file on disk, a payload alone, a path without
    // a file, and a payload that cannot be decoded. The slash in "b/c.png" becomes "_", so the
    // picture lands as "b_c.png" directly in the Pictures folder.
    group.attachments = {{"a.jpg", 10, std::nullopt, source},
                         {"b/c.png", 5, "aW5saW5l", std::nullopt}, // "inline"
                         {"gone.jpg", 1, std::nullopt, fixture.folders.root() + "/gone.jpg"},
                         {"bad.jpg", 1, "not base64!", std::nullopt}};
    const std::string pictures = fixture.folders.pictures();

    const SavedPictures partly = QCoro::waitFor(fixture.state->testAccess().messageExport().saveImageToPhotos(group));
    EXPECT_EQ(partly.folder, pictures);
    EXPECT_EQ(partly.saved, 2u);
    EXPECT_EQ(partly.total, 4u);
    EXPECT_FALSE(partly.complete());
    EXPECT_EQ(readBytes(pictures + "/a.jpg"), "file bytes");
    EXPECT_EQ(readBytes(pictures + "/b_c.png"), "inline");
    // Exactly two entries: the pictures that could not be had leave no empty or partial file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 2);

    group.attachments.resize(2); // the pictures that can be had
    // New content under the same source name lets the checks below tell the second copy from the
    // first.
    writeBytes(source, "changed");
    const SavedPictures whole = QCoro::waitFor(fixture.state->testAccess().messageExport().saveImageToPhotos(group));
    EXPECT_TRUE(whole.complete());
    EXPECT_EQ(whole.folder, pictures);
    EXPECT_EQ(readBytes(pictures + "/a.jpg"), "file bytes") << "nothing is replaced";
    // The free name puts a number before the ending and starts at 1, unlike the member names
    // inside an archive, which start at 2.
    EXPECT_EQ(readBytes(pictures + "/a (1).jpg"), "changed");
    EXPECT_EQ(readBytes(pictures + "/b_c (1).png"), "inline");
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 4);
}

} // namespace
} // namespace vantrel
