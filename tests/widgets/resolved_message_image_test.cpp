#include "widgets/resolved_message_image.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "gui_support/png_image.h"
#include "models/enum_names.h"

#include "storage/app_folders.h"
#include "state/local_file_resolver.h"
#include "storage/media_previews.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs the event loop (deferred deletions included) until `done` holds or the time is up.
template <class Condition> bool waitUntil(Condition done, int timeoutMs = 5000) {
    return QTest::qWaitFor(done, timeoutMs);
}

void writeFile(const std::string& path, const QByteArray& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

class ResolvedMessageImageTest : public ::testing::Test {
protected:
    ResolvedMessageImageTest() : state(std::make_unique<AppState>(loopbackDependencies(fixture))) {}
    ~ResolvedMessageImageTest() override {
        views.clear();
        state->dispose();
    }

    TransferMessage image(const std::string& id) const {
        TransferMessage message;
        message.id = id;
        message.contactId = "ts-windows-peer01";
        message.kind = TransferKind::image;
        message.direction = TransferDirection::incoming;
        message.status = TransferStatus::received;
        message.fileName = id + ".png";
        return message;
    }

    std::string folder() const { return fixture.folders.downloads() + "/pictures"; }

    // A view with a placeholder ("placeholder", unless told otherwise) and an error view ("errorView").
    ResolvedMessageImage& makeView(bool withPlaceholder = true) {
        ResolvedMessageImageStyle style;
        style.box = QSize(20, 20);
        if (withPlaceholder) {
            style.placeholder = [](QWidget* parent) {
                auto* label = new QLabel(parent);
                label->setObjectName("placeholder");
                return label;
            };
        }
        style.errorView = [](QWidget* parent) {
            auto* label = new QLabel(parent);
            label->setObjectName("errorView");
            return label;
        };
        views.push_back(std::make_unique<ResolvedMessageImage>(state->facades().conversations, std::move(style)));
        views.back()->resize(20, 20);
        return *views.back();
    }

    static bool shows(const ResolvedMessageImage& view, const char* child) {
        const QWidget* widget = view.findChild<QWidget*>(child);
        return widget && !widget->isHidden();
    }

    static bool waitForPhase(ResolvedMessageImage& view, ResolvedMessageImage::Phase phase) {
        return waitUntil([&] { return view.phase() == phase; });
    }

    ResolvedImageCaches& caches() { return ResolvedImageCaches::of(state->facades().conversations); }

    StateServicesFixture fixture;
    std::unique_ptr<AppState> state;
    std::vector<std::unique_ptr<ResolvedMessageImage>> views;
};

TEST_F(ResolvedMessageImageTest, SourceKeysNameTheSourceInUse) {
    TransferMessage message = image("m1");
    TransferAttachment attachment{"a.png", 3, "QUJD", std::nullopt};
    EXPECT_EQ(ResolvedMessageImage::sourceKeyFor(message, std::nullopt), "empty:m1:");
    EXPECT_TRUE(ResolvedMessageImage::sourceKeyFor(message, attachment).startsWith("payload:m1:a.png:4:"));
    message.localPath = "/x/m1.png";
    // An attachment without a path of its own falls back to the message's path.
    EXPECT_EQ(ResolvedMessageImage::sourceKeyFor(message, attachment), "file:m1:a.png:/x/m1.png");
    attachment.localPath = "";
    EXPECT_TRUE(ResolvedMessageImage::sourceKeyFor(message, attachment).startsWith("payload:"))
        << "an empty path of the attachment does not fall back";
}

// The file of an incoming transfer that has not ended, or ended part-way (failed, or cancelled by the
// receiver), has a key of its own: the whole file is a new source once its message says it arrived.
TEST_F(ResolvedMessageImageTest, AnIncompleteFileHasAKeyOfItsOwn) {
    enum class Shape { partOfOneFile, wholeFile, group };
    struct Row {
        TransferDirection direction;
        TransferStatus status;
        Shape shape;
        bool incomplete;
    };
    const Row rows[] = {
        {TransferDirection::incoming, TransferStatus::receiving, Shape::partOfOneFile, true},
        {TransferDirection::incoming, TransferStatus::paused, Shape::partOfOneFile, true},
        {TransferDirection::incoming, TransferStatus::failed, Shape::partOfOneFile, true},
        // Failed after its last byte, or a group failed over another of its pictures: what is there is whole.
        {TransferDirection::incoming, TransferStatus::failed, Shape::wholeFile, false},
        {TransferDirection::incoming, TransferStatus::failed, Shape::group, false},
        {TransferDirection::incoming, TransferStatus::cancelled, Shape::partOfOneFile, true},
        {TransferDirection::incoming, TransferStatus::cancelled, Shape::wholeFile, false},
        {TransferDirection::incoming, TransferStatus::cancelled, Shape::group, false},
        {TransferDirection::incoming, TransferStatus::pending, Shape::partOfOneFile, false},
        {TransferDirection::incoming, TransferStatus::received, Shape::wholeFile, false},
        {TransferDirection::outgoing, TransferStatus::sending, Shape::partOfOneFile, false},
        {TransferDirection::outgoing, TransferStatus::paused, Shape::partOfOneFile, false},
        {TransferDirection::outgoing, TransferStatus::failed, Shape::partOfOneFile, false},
        {TransferDirection::outgoing, TransferStatus::cancelled, Shape::partOfOneFile, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(enumName(row.direction)) + " " + std::string(enumName(row.status)) + " shape " +
                     std::to_string(static_cast<int>(row.shape)));
        TransferMessage message = image("m1");
        message.direction = row.direction;
        message.status = row.status;
        message.localPath = "/x/m1.png";
        message.bytes = 2'000'000;
        message.transferredBytes = row.shape == Shape::partOfOneFile ? 1'000'000 : 2'000'000;
        if (row.shape == Shape::group) {
            message.transferredBytes.reset();
            message.attachments = {{"m1.png", 1'000'000, std::nullopt, "/x/m1.png"},
                                   {"lost.png", 1'000'000, "cGljdHVyZQ==", std::nullopt}};
        }
        EXPECT_EQ(ResolvedMessageImage::fileIncomplete(message), row.incomplete);
        EXPECT_EQ(ResolvedMessageImage::sourceKeyFor(message, std::nullopt).toStdString(),
                  row.incomplete ? "file:m1::/x/m1.png:incomplete" : "file:m1::/x/m1.png");
    }
}

// A picture of a group shows only what is its own: its file, its preview copy or its payload, never
// the message's file or payload, which are the group's first picture's.
TEST_F(ResolvedMessageImageTest, AGroupPictureShowsOnlyItsOwnFilePreviewOrPayload) {
    TransferMessage group = image("g1");
    const std::string first = folder() + "/first.png";
    writeFile(first, pngBytes(Qt::red));
    group.localPath = first;
    group.payloadBase64 = pngBytes(Qt::red).toBase64().toStdString();
    group.attachments = {
        {"first.png", 1, std::nullopt, first},
        {"previewed.png", 1, std::nullopt, std::nullopt},
        {"inline.png", 1, pngBytes(Qt::green).toBase64().toStdString(), std::nullopt},
        {"lost.png", 1, std::nullopt, std::nullopt},
    };
    writeFile(state->testAccess().mediaPreviews().mediaPreviewFile(group, "previewed.png"), pngBytes(Qt::blue));
    struct Row {
        std::size_t picture;
        std::optional<QColor> shown; // none: nothing of its own, the placeholder
    };
    const Row rows[] = {{0, QColor(Qt::red)}, {1, QColor(Qt::blue)}, {2, QColor(Qt::green)}, {3, std::nullopt}};
    for (const Row& row : rows) {
        const TransferAttachment& picture = group.attachments[row.picture];
        SCOPED_TRACE(picture.name);
        if (row.picture != 0) {
            EXPECT_FALSE(ResolvedMessageImage::sourceKeyFor(group, picture).contains(QString::fromStdString(first)));
        }
        ResolvedMessageImage& view = makeView();
        view.setSource(group, picture);
        ASSERT_TRUE(waitForPhase(view, row.shown ? ResolvedMessageImage::Phase::shown
                                                 : ResolvedMessageImage::Phase::failed))
            << "phase " << int(view.phase());
        if (row.shown) {
            EXPECT_EQ(view.picture().pixelColor(0, 0).name().toStdString(), row.shown->name().toStdString());
        } else {
            EXPECT_TRUE(view.picture().isNull());
            EXPECT_TRUE(shows(view, "placeholder"));
        }
    }
}

// The viewer hands a single picture over as the attachment TransferMessage::fileAttachments makes of
// the message's own file: whose file gone, the message's own preview copy shows.
TEST_F(ResolvedMessageImageTest, ASinglePictureAsItsAttachmentFindsTheMessagesPreview) {
    TransferMessage single = image("s1");
    single.bytes = 1;
    single.localPath = folder() + "/gone.png";
    writeFile(state->testAccess().mediaPreviews().mediaPreviewFile(single), pngBytes(Qt::darkMagenta));
    const std::vector<TransferAttachment> pictures = single.fileAttachments();
    ASSERT_EQ(pictures.size(), 1U);
    ResolvedMessageImage& view = makeView();
    view.setSource(single, pictures.front());
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::shown));
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::darkMagenta));
}

TEST_F(ResolvedMessageImageTest, LocalFileShowsAtOnceAndIsCachedForOtherViews) {
    TransferMessage message = image("m1");
    message.localPath = folder() + "/m1.png";
    writeFile(*message.localPath, pngBytes(Qt::red));

    ResolvedMessageImage& first = makeView();
    first.setSource(message, std::nullopt);
    EXPECT_EQ(first.phase(), ResolvedMessageImage::Phase::shown);
    ASSERT_FALSE(first.picture().isNull());
    EXPECT_EQ(first.picture().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(shows(first, "placeholder"));
    EXPECT_TRUE(caches().hasSource(first.sourceKey()));

    // The file is gone, but the cached source still serves a second view of the same message.
    fs::remove(*message.localPath);
    ResolvedMessageImage& second = makeView();
    second.setSource(message, std::nullopt);
    EXPECT_EQ(second.phase(), ResolvedMessageImage::Phase::shown);
    EXPECT_EQ(second.picture().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ResolvedMessageImageTest, InlinePayloadIsDecodedOnceAndAttachmentsShowTheirOwnPicture) {
    TransferMessage message = image("m2");
    message.attachments = {
        {"a.png", 1, pngBytes(Qt::blue).toBase64().toStdString(), std::nullopt},
        {"b.png", 1, pngBytes(Qt::green).toBase64().toStdString(), std::nullopt},
    };
    ResolvedMessageImage& a = makeView();
    ResolvedMessageImage& b = makeView();
    a.setSource(message, message.attachments[0]);
    b.setSource(message, message.attachments[1]);
    ASSERT_EQ(a.phase(), ResolvedMessageImage::Phase::shown);
    ASSERT_EQ(b.phase(), ResolvedMessageImage::Phase::shown);
    EXPECT_EQ(a.picture().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(b.picture().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_TRUE(caches().hasPayload(a.sourceKey()));
    EXPECT_TRUE(a.sourceKey().startsWith("payload:m2:a.png:"));
}

// Nothing to show (no file, no payload, or a payload that is no base64): the placeholder stands in
// where one is given; the error view only without one.
TEST_F(ResolvedMessageImageTest, NothingToShowGivesThePlaceholderElseTheErrorView) {
    TransferMessage missing = image("m3");
    missing.localPath = folder() + "/gone.png";
    TransferMessage badPayload = image("m6");
    badPayload.payloadBase64 = "***not base64***";
    for (const TransferMessage& message : {missing, badPayload}) {
        for (const bool withPlaceholder : {true, false}) {
            ResolvedMessageImage& view = makeView(withPlaceholder);
            view.setSource(message, std::nullopt);
            ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::failed));
            EXPECT_EQ(shows(view, "placeholder"), withPlaceholder) << message.id;
            EXPECT_EQ(shows(view, "errorView"), !withPlaceholder) << message.id;
            EXPECT_TRUE(view.picture().isNull());
        }
    }
}

// A picture that does not decode shows the error view, placeholder or not.
TEST_F(ResolvedMessageImageTest, APictureThatDoesNotDecodeShowsTheErrorView) {
    TransferMessage message = image("m9");
    message.localPath = folder() + "/m9.png";
    writeFile(*message.localPath, QByteArray("not a picture at all"));
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    ASSERT_EQ(view.phase(), ResolvedMessageImage::Phase::failed);
    EXPECT_TRUE(shows(view, "errorView"));
    EXPECT_FALSE(shows(view, "placeholder"));
}

// A file that is no picture and no payload to fall back on: after the one retry the view stays failed,
// showing the placeholder where there is one, and later changes of the state neither read the file
// again nor bring the error view back.
TEST_F(ResolvedMessageImageTest, APictureThatCannotBeDecodedStaysFailed) {
    for (const bool withPlaceholder : {true, false}) {
        SCOPED_TRACE(withPlaceholder ? "with a placeholder" : "without one");
        TransferMessage message = image(withPlaceholder ? "m10" : "m11");
        message.localPath = folder() + "/" + message.id + ".png";
        writeFile(*message.localPath, QByteArray("not a picture at all"));
        ResolvedMessageImage& view = makeView(withPlaceholder);
        view.setSource(message, std::nullopt);
        // The retry's lookup found the same file again and left it.
        ASSERT_TRUE(waitUntil([&] {
            return view.phase() == ResolvedMessageImage::Phase::failed && !view.resolvedPath().isEmpty();
        }));
        // Counted only while this round runs: the counters go with it.
        QObject round;
        int phaseChanges = 0;
        QObject::connect(&view, &ResolvedMessageImage::phaseChanged, &round, [&] { ++phaseChanges; });
        // Notifications reach the views once per frame: each one is waited for, then whatever it
        // started (a read of the file and its decode error) is let run.
        int notified = 0;
        QObject::connect(&state->facades().conversations, &ConversationsFacade::changed, &round,
                         [&] { ++notified; });
        for (int notification = 1; notification <= 3; ++notification) {
            state->notifyListeners();
            ASSERT_TRUE(waitUntil([&] { return notified >= notification; }));
            for (int pass = 0; pass < 20; ++pass) {
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::failed);
            EXPECT_EQ(shows(view, "placeholder"), withPlaceholder);
            EXPECT_EQ(shows(view, "errorView"), !withPlaceholder);
        }
        EXPECT_EQ(phaseChanges, 0);
        EXPECT_FALSE(caches().hasSource(view.sourceKey())) << "the file was not taken up again";
    }
}

// A picture received in chunks is written in place under its final name, and its bubble shows from the
// first chunk on. Part of a picture does not decode (and a failed picture stays failed), or decodes
// grey below what arrived: nothing is read from the file, or kept, before the message says it is
// whole; then the whole picture shows at once.
TEST_F(ResolvedMessageImageTest, APartWrittenFileIsReadOnlyOnceItsMessageSaysItIsWhole) {
    const QByteArray whole = pngBytes(Qt::red, QSize(400, 300));
    for (const TransferStatus status : {TransferStatus::receiving, TransferStatus::paused, TransferStatus::failed,
                                        TransferStatus::cancelled}) {
        SCOPED_TRACE(std::string(enumName(status)));
        TransferMessage message = image(std::string("part-") + std::string(enumName(status)));
        message.status = status;
        message.localPath = folder() + "/" + message.id + ".png";
        message.bytes = whole.size();
        message.transferredBytes = whole.size() / 3;
        writeFile(*message.localPath, whole.left(whole.size() / 3));
        ResolvedMessageImage& view = makeView();
        view.setSource(message, std::nullopt);
        EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::loading);
        EXPECT_TRUE(shows(view, "placeholder"));

        // Counted only while this round runs: the counters go with it.
        QObject round;
        int notified = 0;
        QObject::connect(&state->facades().conversations, &ConversationsFacade::changed, &round,
                         [&] { ++notified; });
        state->notifyListeners();
        ASSERT_TRUE(waitUntil([&] { return notified >= 1; }, 60000));
        EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::loading) << "a notification reads no part either";
        EXPECT_FALSE(caches().hasSource(view.sourceKey()));

        writeFile(*message.localPath, whole);
        message.status = TransferStatus::received;
        EXPECT_FALSE(caches().hasSource(ResolvedMessageImage::sourceKeyFor(message, std::nullopt)))
            << "nothing read from the part is kept for the whole file";
        view.setSource(message, std::nullopt);
        ASSERT_EQ(view.phase(), ResolvedMessageImage::Phase::shown) << "phase " << int(view.phase());
        EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::red));
    }
}

// Only the file waits for the transfer: a payload of the message shows meanwhile.
TEST_F(ResolvedMessageImageTest, APayloadShowsWhileTheFileIsIncomplete) {
    TransferMessage message = image("m12");
    message.status = TransferStatus::receiving;
    message.localPath = folder() + "/m12.png";
    writeFile(*message.localPath, pngBytes(Qt::red).left(20));
    message.payloadBase64 = pngBytes(Qt::darkBlue).toBase64().toStdString();
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    ASSERT_EQ(view.phase(), ResolvedMessageImage::Phase::shown);
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::darkBlue));
}

TEST_F(ResolvedMessageImageTest, MissingFileFallsBackToThePayloadUnderTheFileKey) {
    TransferMessage message = image("m4");
    message.localPath = folder() + "/gone.png";
    message.payloadBase64 = pngBytes(Qt::yellow).toBase64().toStdString();
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::shown);
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_TRUE(view.sourceKey().startsWith("file:"));
}

TEST_F(ResolvedMessageImageTest, AFileThatIsNoPictureIsRetriedOnceWithThePayload) {
    TransferMessage message = image("m5");
    message.localPath = folder() + "/m5.png";
    writeFile(*message.localPath, QByteArray("not a picture at all"));
    message.payloadBase64 = pngBytes(Qt::cyan).toBase64().toStdString();
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::failed) << "the decode error shows the error view";
    EXPECT_TRUE(shows(view, "errorView"));
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::shown));
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::cyan));
}

TEST_F(ResolvedMessageImageTest, InvalidPayloadFailsAndCachesNothing) {
    TransferMessage message = image("m6");
    message.payloadBase64 = "***not base64***";
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::failed));
    EXPECT_FALSE(caches().hasSource(view.sourceKey()));
    EXPECT_FALSE(caches().hasPayload(view.sourceKey()));
}

TEST_F(ResolvedMessageImageTest, AFailedPictureAppearsOnTheNextStateChangeOnceItArrives) {
    TransferMessage message = image("m7");
    message.localPath = folder() + "/m7.png";
    ResolvedMessageImage& view = makeView();
    view.setSource(message, std::nullopt);
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::failed));

    writeFile(*message.localPath, pngBytes(Qt::magenta));
    state->notifyListeners();
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::shown));
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::magenta));
}

TEST_F(ResolvedMessageImageTest, ALookupForAReplacedSourceChangesNothing) {
    TransferMessage missing = image("m8");
    missing.localPath = folder() + "/gone.png";
    TransferMessage present = image("m8");
    present.localPath = folder() + "/m8.png";
    writeFile(*present.localPath, pngBytes(Qt::darkGreen));

    ResolvedMessageImage& view = makeView();
    view.setSource(missing, std::nullopt); // starts a lookup
    view.setSource(present, std::nullopt);
    ASSERT_EQ(view.phase(), ResolvedMessageImage::Phase::shown);
    int phaseChanges = 0;
    QObject::connect(&view, &ResolvedMessageImage::phaseChanged, &view, [&] { ++phaseChanges; });
    // The same lookup again ends after the first one, whose result the view drops.
    const auto found = QCoro::waitFor(state->facades().conversations.previewPathFor(missing, std::nullopt));
    EXPECT_FALSE(found);
    EXPECT_EQ(phaseChanges, 0);
    EXPECT_EQ(view.phase(), ResolvedMessageImage::Phase::shown);
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::darkGreen));
}

// A view that decodes in the background shows its placeholder first and the picture once a worker
// decoded it; the decoded picture is kept, so another view of that source and box shows it at once.
TEST_F(ResolvedMessageImageTest, ABackgroundDecodeShowsThePlaceholderUntilThePictureIsThere) {
    TransferMessage large = image("m9");
    large.localPath = folder() + "/m9.png";
    writeFile(*large.localPath, pngBytes(Qt::darkCyan));
    const auto inBackground = [this]() -> ResolvedMessageImage& {
        ResolvedMessageImageStyle style;
        style.cover = false;
        style.decodeInBackground = true;
        style.placeholder = [](QWidget* parent) {
            auto* label = new QLabel(parent);
            label->setObjectName("placeholder");
            return label;
        };
        style.errorView = [](QWidget* parent) { return new QLabel(parent); };
        views.push_back(std::make_unique<ResolvedMessageImage>(state->facades().conversations, std::move(style)));
        return *views.back();
    };

    ResolvedMessageImage& first = inBackground();
    first.setSource(large, std::nullopt);
    EXPECT_EQ(first.phase(), ResolvedMessageImage::Phase::loading) << "nothing is decoded on the window's thread";
    EXPECT_TRUE(shows(first, "placeholder"));
    ASSERT_TRUE(waitForPhase(first, ResolvedMessageImage::Phase::shown));
    EXPECT_FALSE(shows(first, "placeholder"));
    EXPECT_EQ(first.picture().pixelColor(0, 0), QColor(Qt::darkCyan));

    ResolvedMessageImage& second = inBackground();
    second.setSource(large, std::nullopt);
    EXPECT_EQ(second.phase(), ResolvedMessageImage::Phase::shown);

    // A file that is no picture ends in the error view, as a decode on the window's thread does.
    TransferMessage broken = image("m10");
    broken.localPath = folder() + "/m10.png";
    writeFile(*broken.localPath, "not a picture");
    ResolvedMessageImage& third = inBackground();
    third.setSource(broken, std::nullopt);
    EXPECT_TRUE(waitForPhase(third, ResolvedMessageImage::Phase::failed));
}

TEST_F(ResolvedMessageImageTest, VideoShowsItsThumbnailAfterALookup) {
    TransferMessage video = image("v1");
    video.kind = TransferKind::video;
    video.fileName = "clip.mp4";
    const std::string preview = state->testAccess().mediaPreviews().mediaPreviewFile(video);
    writeFile(preview, pngBytes(Qt::darkBlue));

    ResolvedMessageImage& view = makeView();
    view.setSource(video, std::nullopt);
    ASSERT_TRUE(waitForPhase(view, ResolvedMessageImage::Phase::shown));
    EXPECT_EQ(view.picture().pixelColor(0, 0), QColor(Qt::darkBlue));
    EXPECT_EQ(view.resolvedPath(), QString::fromStdString(preview))
        << "videos always look their thumbnail up";
}

} // namespace
} // namespace vantrel
