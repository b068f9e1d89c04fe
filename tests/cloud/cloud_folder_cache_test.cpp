/*
 * Checks a folder cache that answers from memory right after a put and writes its JSON file over
 * later turns of the event loop. The tests put made-up listings, turn the loop until a telling
 * piece of text shows up in the file, and then read it back through a second cache on the same
 * folder, so that answer has to come from disk. They cover a listing longer than one piece, puts
 * that arrive during a write, and the bound on stored folders.
 */
#include "cloud/cloud_folder_cache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// Items can be told apart when read back: with the prefix f, index 2 gives the id /f2, the name f2
// "q" and the size 2. The quotes in the name force escaping in the JSON, and the download address
// holds a word the tests can search the file for.
std::vector<CloudDriveItem> listing(const std::string& prefix, std::size_t count) {
    std::vector<CloudDriveItem> items;
    for (std::size_t index = 0; index < count; ++index) {
        CloudDriveItem item;
        item.id = "/" + prefix + std::to_string(index);
        item.name = prefix + std::to_string(index) + " \"q\"";
        item.path = item.id;
        item.sizeBytes = static_cast<std::int64_t>(index);
        item.downloadUrl = "https://h/dl?token=secret" + std::to_string(index);
        items.push_back(std::move(item));
    }
    return items;
}

class CloudFolderCacheTest : public ::testing::Test {
protected:
    // Gives empty bytes when the file cannot be opened, so a wait that starts before the first
    // write finds no match and goes on.
    QByteArray fileText() const {
        QFile file(QString::fromStdString(folder.filePath("cloud_folder_cache.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Turns of the loop until the file holds `needle`.
    bool waitForFileWith(const QByteArray& needle) const {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (fileText().contains(needle)) {
                return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    }
    std::optional<std::vector<CloudDriveItem>> readBack(const std::string& account, const std::string& folderId) {
        CloudFolderCache fresh(folder.path(), clock);
        return QCoro::waitFor(fresh.get(account, folderId));
    }

    FakeClock clock;
    TempFolder folder;
};

TEST_F(CloudFolderCacheTest, AListingLargerThanOnePieceIsReadBackWhole) {
    // Three full pieces and a rest of seven items, so the last piece is a partial one.
    const std::size_t count = CloudFolderCache::kItemsPerTurn * 3 + 7;
    {
        CloudFolderCache cache(folder.path(), clock);
        QCoro::waitFor(cache.put("a", std::string("/big"), listing("f", count)));
        // In memory at once, before any turn of the loop.
        EXPECT_EQ(QCoro::waitFor(cache.get("a", std::string("/big")))->size(), count);
        ASSERT_TRUE(waitForFileWith("f" + QByteArray::number(qulonglong(count - 1))));
    }
    const std::optional<std::vector<CloudDriveItem>> read = readBack("a", "/big");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), count);
    EXPECT_EQ(read->back().name, "f" + std::to_string(count - 1) + " \"q\"");
    EXPECT_EQ(read->back().sizeBytes, static_cast<std::int64_t>(count - 1));
    // Pre-authenticated addresses never reach the file.
    EXPECT_FALSE(fileText().contains("secret"));
    EXPECT_FALSE(read->front().downloadUrl);
}

TEST_F(CloudFolderCacheTest, PutsDuringAWriteAreWrittenAfterIt) {
    CloudFolderCache cache(folder.path(), clock);
    // The first listing takes several turns to serialise; the puts meanwhile replace it and add another.
    QCoro::waitFor(cache.put("a", std::string("/x"), listing("old", CloudFolderCache::kItemsPerTurn * 4)));
    QCoro::waitFor(cache.put("a", std::string("/x"), listing("new", 3)));
    QCoro::waitFor(cache.put("a", std::string("/y"), listing("y", 2)));
    // The leading quote matches the start of a JSON string, so this finds an item's name and not
    // its id, which starts with a slash.
    ASSERT_TRUE(waitForFileWith("\"y1"));
    ASSERT_TRUE(waitForFileWith("\"new2"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fileText().contains("\"old")) << "a stale listing was written last";
    EXPECT_EQ(readBack("a", "/x")->size(), 3u);
    EXPECT_EQ(readBack("a", "/y")->size(), 2u);
}

TEST_F(CloudFolderCacheTest, TheListingsStoredLongestAgoGoPastTheBound) {
    {
        CloudFolderCache cache(folder.path(), clock);
        // Two puts more than the bound: /0 and /1 have to go, and /2 is the oldest listing kept.
        for (std::size_t index = 0; index < CloudFolderCache::kMaxFolders + 2; ++index) {
            // Each listing gets its own second, so there is no tie over which one is oldest.
            clock.advance(std::chrono::seconds(1));
            QCoro::waitFor(cache.put("a", "/" + std::to_string(index), listing("i", 1)));
        }
        EXPECT_FALSE(QCoro::waitFor(cache.get("a", std::string("/0"))));
        EXPECT_FALSE(QCoro::waitFor(cache.get("a", std::string("/1"))));
        ASSERT_TRUE(waitForFileWith("\"a|/" + QByteArray::number(qulonglong(CloudFolderCache::kMaxFolders + 1))));
    }
    EXPECT_FALSE(readBack("a", "/1"));
    EXPECT_TRUE(readBack("a", "/2"));
}

} // namespace
} // namespace vantrel
