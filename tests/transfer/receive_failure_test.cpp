#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "storage/receive_locations.h"
#include "support/strict_permissions.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_transfer_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

class ReceiveFailureTest : public ChunkedTransferTest {};

// A file received into a folder this user cannot write fails, and its message says why, whether the
// file came inline or in chunks; the sender is told as for any failed receive.
TEST_F(ReceiveFailureTest, AReceiveIntoAReadOnlyFolderFailsSayingTheFolderCannotBeWritten) {
    const std::string receiveFolder =
        b.state->testAccess().receiveLocations().receivedFilesDirectoryForKind(TransferKind::file);
    fs::create_directories(receiveFolder);
    const std::string small = sourceFile("notes.txt", "written nowhere");
    const std::string large = a.fixture.folders.documents() + "/large.bin";
    writeRandomFile(large, 2 * kChunkSize, 5);

    ASSERT_EQ(::chmod(receiveFolder.c_str(), 0555), 0);
    std::vector<TransferMessage> received;
    bool binds = false;
    {
        const StrictPermissions strict;
        binds = strict.bindsThisProcess();
        static_cast<void>(QCoro::waitFor(a.send().sendFile(b.id(), selection(small, "notes.txt"), TransferKind::file)));
        startSend(large, "large.bin");
        runUntil([&] {
            const std::vector<TransferMessage> messages = b.messagesWith(a.id());
            return sendResult->has_value() && messages.size() == 2 && messages[1].status == TransferStatus::failed;
        });
        received = b.messagesWith(a.id());
    }
    ASSERT_EQ(::chmod(receiveFolder.c_str(), 0755), 0);
    if (!binds) {
        GTEST_SKIP() << "permission bits cannot be made to bind root here";
    }

    ASSERT_EQ(received.size(), 2u);
    for (const TransferMessage& message : received) {
        EXPECT_EQ(message.status, TransferStatus::failed) << *message.fileName;
        EXPECT_EQ(message.failureReason, TransferFailureReason::receiveFolderNotWritable) << *message.fileName;
    }
    EXPECT_EQ(received[1].fileName, "large.bin");
    EXPECT_TRUE(fs::is_empty(receiveFolder));
    EXPECT_TRUE(runUntil([&] {
        const std::vector<TransferMessage> sent = a.messagesWith(b.id());
        return sent.size() == 2 && std::none_of(sent.begin(), sent.end(), [](const TransferMessage& message) {
                   return message.status == TransferStatus::sent || message.status == TransferStatus::sending;
               });
    })) << "the sender learns that nothing was received";
}

} // namespace
} // namespace vantrel::transfer_test
