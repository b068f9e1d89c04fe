/*
 * Runs the drop stream end to end over two connected messengers: a fake host pushes encoded maps
 * into an event sink, and the service turns them into typed events that the fixture collects in a
 * vector. Events sent through the sink arrive by way of the event loop, so a test pumps it until a
 * counter or the vector reaches the expected value and only then checks the contents. Events given
 * straight to handleEvent are checked without pumping. The last test is a plain table for choosing
 * the transfer kind from a path.
 */
#include "platform/file_drop_service.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/engine_test_support.h"
#include "engine/method_channel.h"

namespace vantrel {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::processEventsUntil;

EncodableValue map(EncodableMap fields) {
    return EncodableValue(std::move(fields));
}

EncodableValue dropOf(EncodableList files) {
    return map({{"event", "drop"}, {"files", EncodableValue(std::move(files))}});
}

// The host end of "tessary/file_drop": keeps the sink of the current listening.
class FileDropServiceTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the service already exists when the two ends
    // are joined. The tests call start() later, when the connection is in place.
    FileDropServiceTest() {
        engine::BinaryMessenger::connectEnds(m_app, m_host);
        QObject::connect(&service, &FileDropService::dropEvent, &service,
                         [this](const FileDropEvent& event) { events.push_back(event); });
    }

    // Not part of the constructor, because one test needs a host that leaves the channel unserved.
    void serveDrops() {
        hostChannel.setStreamHandler(
            [this](const EncodableValue&, std::shared_ptr<engine::EventSink> events) {
                ++listens;
                // Kept beyond the handler so that a test can push events whenever it likes. A
                // second listening replaces the sink of the first.
                sink = std::move(events);
                // An empty optional carries no error, which accepts the listening.
                return std::optional<engine::MethodError>();
            },
            [this](const EncodableValue&) { ++cancels; });
    }

    // The messengers stand before the channel and the service built on them, so they are
    // constructed first and destroyed last.
    engine::BinaryMessenger m_app;
    engine::BinaryMessenger m_host;
    engine::EventChannel hostChannel{m_host, "tessary/file_drop"};
    FileDropService service{m_app};
    std::vector<FileDropEvent> events;
    std::shared_ptr<engine::EventSink> sink;
    int listens = 0;
    int cancels = 0;
};

TEST_F(FileDropServiceTest, HostEventsBecomeTypedEvents) {
    serveDrops();
    service.start();
    service.start(); // already subscribed: no second listening
    ASSERT_TRUE(processEventsUntil([this] { return sink != nullptr; }));

    sink->success(map({{"event", "enter"}}));
    // Of these seven entries four survive. The empty path, the entry without a name and the plain
    // string are left out, while a missing or odd size does not cost an entry its place.
    sink->success(dropOf({
        map({{"path", "/home/ä b/Ferien Foto.JPEG"}, {"name", "Ferien Foto.JPEG"}, {"bytes", 12.6}}),
        map({{"path", ""}, {"name", "empty path"}, {"bytes", 1}}),
        map({{"path", "/no/size"}, {"name", "size"}, {"originalPath", "/orig"}}),
        map({{"path", "/neg"}, {"name", "neg"}, {"bytes", -4}, {"isDirectory", true}}),
        map({{"path", "/dir"}, {"name", "dir"}, {"isDirectory", 1}, {"bytes", 1e30}}),
        map({{"path", "/nameless"}}),
        EncodableValue("not a map"),
    }));
    sink->success(dropOf({map({{"path", ""}, {"name", "x"}})})); // nothing parses: nothing emitted
    sink->success(map({{"event", "drop"}, {"files", "not a list"}}));
    sink->success(map({{"event", "hover"}}));
    sink->success(EncodableValue("exit"));
    sink->success(map({{"event", "exit"}}));
    sink->error("broken", "stream errors are ignored");
    sink->success(map({{"event", "enter"}})); // the last one: everything before it has arrived

    // Four events are enter, drop, exit and enter. Waiting for the last one shows that the
    // malformed messages sent before it added nothing.
    ASSERT_TRUE(processEventsUntil([this] { return events.size() == 4; }));
    EXPECT_EQ(listens, 1);
    EXPECT_EQ(events[0].type, FileDropEventType::enter);
    EXPECT_TRUE(events[0].files.empty());
    EXPECT_EQ(events[2].type, FileDropEventType::exit);
    ASSERT_EQ(events[1].type, FileDropEventType::drop);
    const std::vector<SelectedTransferFile>& files = events[1].files;
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, "/home/ä b/Ferien Foto.JPEG");
    EXPECT_EQ(files[0].name, "Ferien Foto.JPEG");
    // Fractions are rounded, not cut: 12.6 becomes 13.
    EXPECT_EQ(files[0].bytes, 13);
    EXPECT_EQ(files[1].path, "/no/size");
    EXPECT_EQ(files[1].bytes, 0);
    EXPECT_EQ(files[1].originalPath, "/orig");
    EXPECT_EQ(files[2].bytes, 0);
    EXPECT_TRUE(files[2].isDirectory);
    // 1e30 does not fit into 64 bits, so the size is held at 2^62 instead of overflowing.
    EXPECT_EQ(files[3].bytes, std::int64_t{1} << 62);
    EXPECT_FALSE(files[3].isDirectory); // only the boolean true makes a folder
    EXPECT_EQ(files[3].bookmarkBase64, std::nullopt);
}

TEST_F(FileDropServiceTest, StopCancelsAndDisposeEndsForGood) {
    serveDrops();
    service.start();
    // The sink is set in the listen handler, so using it before this wait would dereference null.
    ASSERT_TRUE(processEventsUntil([this] { return listens == 1; }));
    service.stop();
    EXPECT_FALSE(service.isListening());
    ASSERT_TRUE(processEventsUntil([this] { return cancels == 1; }));
    sink->success(map({{"event", "enter"}})); // the host's stream is closed: dropped
    EXPECT_FALSE(sink->isActive());

    service.start(); // subscribes again
    ASSERT_TRUE(processEventsUntil([this] { return listens == 2; }));
    sink->success(map({{"event", "enter"}}));
    // Exactly one event: the enter pushed into the closed sink above was not delivered late.
    ASSERT_TRUE(processEventsUntil([this] { return events.size() == 1; }));

    service.dispose();
    ASSERT_TRUE(processEventsUntil([this] { return cancels == 2; }));
    service.start();
    EXPECT_FALSE(service.isListening());
    // Goes past the channel, so it shows that a disposed service itself ignores events, not merely
    // that the host was cancelled.
    service.handleEvent(map({{"event", "exit"}}));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(listens, 2);
}

TEST_F(FileDropServiceTest, AHostWithoutDropsIsQuiet) {
    service.start(); // nobody serves the channel: the refusal is ignored
    // A later round trip on another channel: the refusal has come back by then.
    QCoro::waitFor(engine::MethodChannel(m_app, "unserved").invokeMethod("ping"));
    service.handleEvent(map({{"event", "enter"}}));
    EXPECT_EQ(events.size(), 1u); // still usable
    service.dispose();
}

TEST(TransferKindForPathTest, ClassifiesByTheLastExtension) {
    struct Case {
        const char* path;
        bool isDirectory;
        TransferKind kind;
    };
    // The folder flag wins over the extension, letter case does not matter, and only the part
    // after the last dot of the file name counts: "clip.backup.MKV" is a video, while the dot in
    // the folder "a.mp3" leaves "notes" a plain file.
    const Case cases[] = {
        {"C:\\Users\\a\\Holiday.JPEG", false, TransferKind::image},
        {"C:\\Users\\a\\Fotos.jpg", true, TransferKind::folderZip},
        {"/home/a/README", false, TransferKind::file},
        {"/home/a/clip.backup.MKV", false, TransferKind::video},
        {"/home/a.mp3/notes", false, TransferKind::file},
        {"/home/ö ü/Lied.flac", false, TransferKind::audio},
        {"/home/a/archive.zip", false, TransferKind::file},
        {"", false, TransferKind::file},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(transferKindForPath(test.path, test.isDirectory), test.kind) << test.path;
    }
}

} // namespace
} // namespace vantrel
