/*
 * Checks what a media thumbnail shows, and when it asks the host to render one, against a real app
 * state and a fake host at the other end of the message channel. A view is placed in a shown
 * scope; it either settles at once from files on disk or stays loading until an answer comes. The
 * fake host counts the render requests and can hold them back, which lets a test look at the
 * loading state or swap the file before the answer arrives. Held requests are answered only when
 * release() is called.
 */
#include "widgets/media_file_thumbnail.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QVBoxLayout>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "gui_support/png_image.h"

#include "app/media_library_operations.h"
#include "engine/method_channel.h"
#include "media/media_state_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Shown = MediaFileThumbnail::Shown;

// Creates the parent folders first, since std::ofstream does not create them. The temporary stream
// closes at the end of its statement, so the bytes have been handed to the file before the
// function returns.
void writeFile(const std::string& path, const QByteArray& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// The host's end of "tessary/file_actions": "generateVideoThumbnail" writes a red picture to the
// output path, at once or when the test releases the held calls.
struct ThumbnailHost {
    // The handler captures this, so the object has to stay at its address for as long as calls can
    // arrive. The two ends are connected before the handler is set on the host's side.
    explicit ThumbnailHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    if (call.method != "generateVideoThumbnail") {
                        result->notImplemented();
                        return;
                    }
                    ++calls;
                    // Copied into a string of its own because a held answer is given after the
                    // handler has returned, when the call's arguments may be gone.
                    std::string output = *call.arguments.find("outputPath")->asString();
                    if (hold) {
                        // Both the path and the result sink move into the list: the sink must stay
                        // alive until release() answers through it.
                        held.emplace_back(std::move(output), std::move(result));
                    } else {
                        answer(output, *result);
                    }
                });
    }

    static void answer(const std::string& output, engine::MethodResultSink& result) {
        // The file is written before success is reported, because the app may open the output path
        // as soon as it hears the answer.
        writeFile(output, pngBytes(Qt::red));
        result.success(true);
    }

    // Answers the held calls in the order they came. It leaves hold as it is, so a call arriving
    // later is held again until the next release().
    void release() {
        for (auto& [output, result] : held) {
            answer(output, *result);
        }
        held.clear();
    }

    engine::BinaryMessenger host;
    // Counts only "generateVideoThumbnail" calls, held ones included; other methods are turned
    // away before the count.
    int calls = 0;
    bool hold = false;
    std::vector<std::pair<std::string, std::unique_ptr<engine::MethodResultSink>>> held;
};

class MediaFileThumbnailTest : public ::testing::Test {
protected:
    MediaFileThumbnailTest() {
        // The layout has to exist before the first view() call, which adds its widget through it.
        content = new QWidget;
        new QVBoxLayout(content);
        scope = std::make_unique<AppScope>(*fixture.state, content);
        scope->show();
    }
    ~MediaFileThumbnailTest() override {
        // The scope was built on the app state, so it goes first, while that state is still
        // usable. Left to the members' own destruction, it would go only after dispose().
        scope.reset();
        fixture.state->dispose();
    }

    MediaFileThumbnail* view(const MediaFileRef& file) {
        auto* made = new MediaFileThumbnail(file);
        // The constructor receives only the file. Adding the view to the layout makes it a child
        // of content, which places it within the scope and also gives it an owner, so tests keep
        // plain pointers.
        content->layout()->addWidget(made);
        return made;
    }

    // Makes a record that is not entered in the library; libraryVideo() is for tests that need the
    // stored one.
    MediaFileRef record(const std::string& id, MediaFileKind kind, std::optional<std::string> localPath) {
        MediaFileRef made;
        made.id = id;
        made.displayName = id;
        made.kind = kind;
        made.localPath = std::move(localPath);
        made.createdAt = fixture.clock.now();
        return made;
    }

    // A video in the library (so its thumbnail can be recorded as its preview).
    MediaFileRef libraryVideo(const std::string& name) {
        const std::string picked = fixture.folders.root() + "/Videos/" + name;
        writeFile(picked, "not really a video");
        const auto outcome = QCoro::waitFor(
            fixture.state->testAccess().mediaLibraryOperations().importLocalMedia(18, name, picked));
        return *outcome->createdFile();
    }

    // Writes whatever bytes it is given, so it also serves for files that are no picture, such as
    // the fake song and the broken preview.
    std::string picture(const std::string& name, const QByteArray& bytes) {
        const std::string path = fixture.folders.root() + "/Pictures/" + name;
        writeFile(path, bytes);
        return path;
    }

    // The order matters: host connects to the fixture's messenger during its own construction, so
    // fixture must be declared before it.
    media_test::MediaStateFixture fixture;
    ThumbnailHost host{fixture.messenger};
    QWidget* content = nullptr;
    std::unique_ptr<AppScope> scope;
};

TEST_F(MediaFileThumbnailTest, KindsWithoutAPictureShowTheirTileAndNeverAsk) {
    const std::vector<std::pair<MediaFileKind, std::string>> kinds = {
        {MediaFileKind::audio, "file.audio"},   {MediaFileKind::document, "file.pdf"},
        {MediaFileKind::file, "file.text"},     {MediaFileKind::folder, "file.zip"},
        {MediaFileKind::image, "file.image"},   {MediaFileKind::video, "file.video"},
    };
    for (const auto& [kind, icon] : kinds) {
        EXPECT_EQ(MediaFileThumbnail::kindIconName(kind), icon);
    }
    // The audio file really exists on disk, so the tile is shown because of the kind and not
    // because a file is missing.
    MediaFileThumbnail* audio = view(record("a1", MediaFileKind::audio, picture("song.mp3", "ID3")));
    EXPECT_EQ(audio->shown(), Shown::kindIcon);
    EXPECT_FALSE(audio->isLoading());
    EXPECT_EQ(host.calls, 0);
}

TEST_F(MediaFileThumbnailTest, AnImageOnDiskShowsInTheFirstFrameWithoutAsking) {
    const std::string path = picture("beach.png", pngBytes(Qt::blue));
    MediaFileThumbnail* image = view(record("i1", MediaFileKind::image, path));
    // The event loop has not run since the view was made, so the path and picture must have been
    // found while it was being placed.
    EXPECT_FALSE(image->isLoading());
    EXPECT_EQ(image->resolvedPath(), path);
    EXPECT_EQ(image->shown(), Shown::picture);
    EXPECT_EQ(image->grab().toImage().pixelColor(22, 22), QColor(Qt::blue));

    // A preview file that exists but is no picture falls back to the kind tile.
    MediaFileRef broken = record("i2", MediaFileKind::image, std::nullopt);
    broken.previewPath = picture("broken.png", "not a picture");
    MediaFileThumbnail* undecodable = view(broken);
    EXPECT_FALSE(undecodable->isLoading());
    EXPECT_EQ(undecodable->shown(), Shown::kindIcon);
}

TEST_F(MediaFileThumbnailTest, AnImageKnownOnlyByAContentAddressEndsInItsTile) {
    // This local record hides the fixture's widget of the same name inside the test. view() is a
    // member function and still adds to the widget.
    MediaFileRef content = record("i3", MediaFileKind::image, std::nullopt);
    content.contentUri = "content://media/external/images/7";
    MediaFileThumbnail* image = view(content);
    // The state is asked (nothing on disk to show), and its empty answer leaves the kind tile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !image->isLoading(); }, 5000));
    EXPECT_EQ(image->shown(), Shown::kindIcon);
    EXPECT_EQ(host.calls, 0);
}

TEST_F(MediaFileThumbnailTest, AVideoIsRenderedOnceAndTheNextListShowsItAtOnce) {
    const MediaFileRef video = libraryVideo("clip.mp4");
    // Set before the views are made, so the render stays open and both can be seen waiting for it.
    host.hold = true;
    MediaFileThumbnail* first = view(video);
    MediaFileThumbnail* second = view(video); // two lists at the same time share one render
    EXPECT_EQ(first->shown(), Shown::loading);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.held.size() == 1; }, 5000));
    host.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->isLoading() && !second->isLoading(); }, 5000));
    EXPECT_EQ(first->shown(), Shown::picture);
    EXPECT_EQ(second->shown(), Shown::picture);
    EXPECT_EQ(host.calls, 1);

    // The record in video was copied before the render and has no preview path, so the library's
    // current record is fetched by id.
    const std::optional<MediaFileRef> stored = fixture.state->testAccess().mediaLibrary().fileById(video.id);
    ASSERT_TRUE(stored && stored->previewPath);
    MediaFileThumbnail* later = view(*stored);
    // The host is still holding calls, so a second render would leave this view loading. Being
    // settled at once shows that the recorded preview was used.
    EXPECT_FALSE(later->isLoading());
    EXPECT_EQ(later->shown(), Shown::picture);
    EXPECT_EQ(host.calls, 1);
}

TEST_F(MediaFileThumbnailTest, AViewReusedForAnotherFileIgnoresTheLateAnswer) {
    const MediaFileRef video = libraryVideo("late.mp4");
    host.hold = true;
    MediaFileThumbnail* thumbnail = view(video);
    // The request must have reached the host before the file is changed; otherwise there would be
    // no late answer to ignore.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.held.size() == 1; }, 5000));

    const std::string path = picture("now.png", pngBytes(Qt::green));
    thumbnail->setFile(record("i4", MediaFileKind::image, path));
    EXPECT_EQ(thumbnail->resolvedPath(), path);
    host.release();
    // A fixed wait is used because the right outcome is that nothing changes, which leaves no
    // condition to wait for. It runs the event loop so that the late answer can arrive.
    QTest::qWait(50);
    EXPECT_EQ(thumbnail->resolvedPath(), path);
    // The host's render is red, so a green pixel shows that the late answer did not replace the
    // new picture.
    EXPECT_EQ(thumbnail->grab().toImage().pixelColor(22, 22), QColor(Qt::green));

    // The same record again changes nothing; a new preview path starts over.
    thumbnail->setFile(record("i4", MediaFileKind::image, path));
    EXPECT_EQ(thumbnail->resolvedPath(), path);
    MediaFileRef withPreview = record("i4", MediaFileKind::image, path);
    withPreview.previewPath = picture("preview.png", pngBytes(Qt::yellow));
    thumbnail->setFile(withPreview);
    // Both files exist and are valid pictures, so this also shows that a preview path is preferred
    // to the local path.
    EXPECT_EQ(thumbnail->resolvedPath(), withPreview.previewPath);
}

} // namespace
} // namespace vantrel
