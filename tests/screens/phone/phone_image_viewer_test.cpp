#include "screens/phone/phone_image_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QWheelEvent>

#include "app/app_state_test_access.h"
#include "screens/desktop/conversation/desktop_message_glyph.h"
#include "screens/desktop/conversation/desktop_message_image_preview.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_message_bubble.h"
#include "screens/phone/phone_message_previews.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_received_folder_screen.h"
#include "screens/phone/phone_test_fixture.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-peer01";

// An image message of `count` pictures (none: a single picture of its own name and size).
TransferMessage pictures(int count) {
    TransferMessage message;
    message.id = "img";
    message.contactId = kPeer;
    message.kind = TransferKind::image;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.fileName = "one.png";
    message.bytes = 100;
    for (int index = 0; index < count; ++index) {
        TransferAttachment picture;
        picture.name = "p" + std::to_string(index) + ".png";
        picture.bytes = 100;
        picture.localPath = "/received/p" + std::to_string(index) + ".png";
        message.attachments.push_back(picture);
    }
    return message;
}

using PhoneMessagePreviewsTest = PhoneStateFixture;

// One picture gives the single 220 x 150 preview; a group the strip of at most three tiles, the last
// one carrying the number of pictures left out.
TEST_F(PhoneMessagePreviewsTest, TheGridShowsOnePictureOrUpToThreeTilesWithTheCountLeftOut) {
    auto* grid = new PhoneImagePreviewGrid(state->facades().conversations, false);
    showInScope(grid);
    struct Row {
        int pictures;
        std::size_t tiles;
        int lastCount;
    };
    const Row rows[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {5, 3, 2}, {7, 3, 4}};
    for (const Row& row : rows) {
        grid->present(pictures(row.pictures));
        ASSERT_EQ(grid->tiles().size(), row.tiles) << row.pictures;
        if (row.tiles == 0) {
            ASSERT_NE(grid->single(), nullptr);
            EXPECT_EQ(grid->size(), PhoneImagePreviewGrid::kSingle);
            EXPECT_FALSE(ResolvedMessageImage::sourceKeyFor(pictures(row.pictures), std::nullopt).isEmpty());
            continue;
        }
        EXPECT_EQ(grid->size(), PhoneImagePreviewGrid::kStrip);
        EXPECT_EQ(grid->tiles().back()->hiddenCount(), row.lastCount) << row.pictures;
        EXPECT_EQ(grid->tiles().front()->hiddenCount(), 0);
        const int width = grid->tiles().front()->width();
        EXPECT_EQ(grid->tiles()[1]->x(), width + PhoneImagePreviewGrid::kGap);
    }
    // A tile's picture cannot be read here: it shows one of the phone's marks (a photo while it loads, a
    // warning triangle once it failed), never the desktop's.
    for (const PhoneImagePreviewTile* tile : grid->tiles()) {
        const auto glyph = [tile] {
            const auto* shown = tile->findChild<DesktopMessageGlyph*>();
            return shown != nullptr && shown->isVisible() ? shown->glyph() : QString();
        };
        EXPECT_TRUE(waitUntil([&] { return glyph() == QStringLiteral("warning_amber") || glyph() == QStringLiteral("photo"); }))
            << glyph().toStdString();
    }
}

// The viewer pushed over the phone layout for a message of five pictures.
struct PhoneImageViewerTest : PhoneStateFixture {
    PhoneImageViewer& open(const TransferMessage& message) {
        shell.navigator().push(new PhoneImageViewer(message));
        return *qobject_cast<PhoneImageViewer*>(shell.navigator().topPage());
    }
    bool closed() const { return shell.navigator().topPage() == nullptr; }

    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneImageViewerTest, OnePagePerPictureAndAMessageWithoutPicturesHasNone) {
    TransferMessage nameless = pictures(0);
    nameless.fileName.reset();
    nameless.bytes.reset();
    EXPECT_EQ(open(nameless).pageCount(), 0);
    shell.navigator().pop();
    PhoneImageViewer& viewer = open(pictures(5));
    EXPECT_EQ(viewer.pageCount(), 5);
    EXPECT_EQ(viewer.currentPage(), 0);
    EXPECT_EQ(child<PhoneIconButton>(viewer, "closeButton").toolTip(), text(TextKey::close));
    EXPECT_EQ(viewer.saveButton().toolTip(), text(TextKey::save));
}

// The bar holds close and save only: no position among the pictures, on any page.
TEST_F(PhoneImageViewerTest, TheBarHoldsCloseAndSaveOnly) {
    PhoneImageViewer& viewer = open(pictures(5));
    const QWidget& bar = child<QWidget>(viewer, "viewerBar");
    for (const int page : {0, 3}) {
        viewer.showPage(page);
        QStringList shown;
        for (const QWidget* part : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (part->isVisibleTo(&viewer)) {
                shown.append(part->objectName());
            }
        }
        EXPECT_EQ(shown.join(", ").toStdString(), "closeButton, saveButton") << page;
        EXPECT_TRUE(bar.findChildren<QLabel*>().isEmpty()) << page;
    }
}

// Only the page shown and its neighbours hold a picture, the neighbours once the page shown has its
// own; turning the page moves that window and empties the pages left far behind.
TEST_F(PhoneImageViewerTest, OnlyThePageShownAndItsNeighboursHoldAPicture) {
    TransferMessage group = pictures(9);
    for (TransferAttachment& picture : group.attachments) {
        picture.localPath = services.folders.downloads() + "/" + picture.name;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        image.save(QString::fromStdString(*picture.localPath));
    }
    PhoneImageViewer& viewer = open(group);
    const auto held = [&] {
        std::vector<int> indexes;
        for (int index = 0; index < viewer.pageCount(); ++index) {
            if (viewer.page(index) != nullptr) {
                indexes.push_back(index);
            }
        }
        return indexes;
    };
    ASSERT_NE(viewer.page(0), nullptr);
    EXPECT_TRUE(waitUntil([&] { return viewer.page(0)->image().phase() == ResolvedMessageImage::Phase::shown; }));
    EXPECT_TRUE(waitUntil([&] { return held() == std::vector<int>{0, 1}; })) << held().size();

    viewer.showPage(5);
    EXPECT_TRUE(waitUntil([&] { return held() == std::vector<int>{4, 5, 6}; })) << held().size();
    EXPECT_TRUE(waitUntil([&] { return viewer.page(5)->image().phase() == ResolvedMessageImage::Phase::shown; }));
    EXPECT_EQ(viewer.page(5)->image().picture().pixelColor(0, 0), QColor(Qt::darkRed));
    viewer.showPage(8);
    EXPECT_TRUE(waitUntil([&] { return held() == std::vector<int>{7, 8}; })) << held().size();
}

// The wheel and a pinch zoom about the pointer between 1 and 4 times; zoomed, a drag pans instead of
// turning the page; unzoomed, a sideways swipe turns it and a swipe down closes the viewer.
TEST_F(PhoneImageViewerTest, ZoomPanSwipeAndClose) {
    PhoneImageViewer& viewer = open(pictures(3));
    PhoneZoomView& page = *viewer.page(0);
    ASSERT_TRUE(waitUntil([&] { return page.isVisible() && page.width() > 0; }));
    const QPointF centre(page.width() / 2.0, page.height() / 2.0);
    const auto wheel = [&](int notches) {
        QWheelEvent event(centre, page.mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&page, &event);
    };
    wheel(1);
    EXPECT_DOUBLE_EQ(page.scale(), 1.25);
    wheel(20);
    EXPECT_DOUBLE_EQ(page.scale(), PhoneZoomView::kMaxScale);
    EXPECT_EQ(page.image().size(), page.size() * 4);
    const auto drag = [&](QPointF by) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, page.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, centre + by, page.mapToGlobal(centre + by), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre + by, page.mapToGlobal(centre + by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &press);
        QApplication::sendEvent(&page, &move);
        QApplication::sendEvent(&page, &release);
    };
    drag({-200, 0});
    EXPECT_EQ(viewer.currentPage(), 0) << "a zoomed picture pans";
    EXPECT_DOUBLE_EQ(page.offset().x(), -200);
    drag({-5000, 0});
    EXPECT_DOUBLE_EQ(page.offset().x(), -1.5 * page.width()) << "it stops at the picture's edge";
    wheel(-40);
    EXPECT_DOUBLE_EQ(page.scale(), 1);
    EXPECT_EQ(page.offset(), QPointF());

    drag({-PhoneImageViewer::kSwipeToTurn, 10});
    EXPECT_EQ(viewer.currentPage(), 1);
    drag({PhoneImageViewer::kSwipeToTurn - 1, 0});
    EXPECT_EQ(viewer.currentPage(), 1) << "too short to turn";
    viewer.page(1)->zoomBy(2, centre);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &left);
    EXPECT_EQ(viewer.currentPage(), 0);
    EXPECT_DOUBLE_EQ(viewer.page(1)->scale(), 1) << "a page left behind is unzoomed";

    drag({0, PhoneImageViewer::kSwipeToClose});
    EXPECT_TRUE(waitUntil([&] { return closed(); }));
}

// Saving copies the pictures into the Pictures folder and names that folder; meanwhile the button
// shows a spinner. A save that ends after its viewer closed says nothing. Pictures that cannot be had
// are not saved, and the notice says so: that none was, or how many of them were.
TEST_F(PhoneImageViewerTest, ASaveTellsWhereItSavedOnlyWhileTheViewerIsOpen) {
    // Large enough to be copied in more than one piece, so the save waits.
    TransferMessage onDisk = pictures(1);
    onDisk.attachments[0].localPath = services.folders.downloads() + "/p0.png";
    QFile large(QString::fromStdString(*onDisk.attachments[0].localPath));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(5 * 1024 * 1024, 'p'));
    large.close();
    const std::string folder = services.folders.pictures();
    const auto savedCount = [&] {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files).size();
    };

    PhoneImageViewer& closing = open(onDisk);
    closing.saveButton().click();
    EXPECT_TRUE(closing.isSaving());
    closing.close();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(QString::fromStdString(folder + "/p0.png")).size() == large.size(); }));
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(noticeText(), "");

    PhoneImageViewer& viewer = open(onDisk);
    viewer.saveButton().click();
    EXPECT_TRUE(viewer.isSaving());
    EXPECT_FALSE(viewer.saveButton().isVisibleTo(&viewer));
    const QString savedTo = QString::fromStdString(AppLocalizations::forLanguageCode("en").savedTo(folder));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == savedTo; })) << noticeText().toStdString();
    EXPECT_FALSE(viewer.isSaving());
    EXPECT_TRUE(viewer.saveButton().isVisibleTo(&viewer));
    EXPECT_EQ(savedCount(), 2) << "a second save takes a free name";
    shell.navigator().pop();

    open(pictures(2)).saveButton().click();
    EXPECT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::notSaved); }, 15000))
        << "a save that failed says so, not that the file cannot be opened: " << noticeText().toStdString();
    EXPECT_EQ(savedCount(), 2);
    shell.navigator().pop();

    // Some of the pictures: never "saved", but how many were.
    TransferMessage partly = pictures(2);
    partly.attachments[0].localPath = onDisk.attachments[0].localPath;
    open(partly).saveButton().click();
    const QString some =
        QString::fromStdString(AppLocalizations::forLanguageCode("en").picturesPartlySaved(1, 2, folder));
    EXPECT_TRUE(waitUntil([&] { return noticeText() == some; }, 15000)) << noticeText().toStdString();
    EXPECT_EQ(savedCount(), 3);
}

// From the conversation: the title bar's folder opens the received folder, a picture bubble the viewer.
TEST_F(PhoneImageViewerTest, TheConversationOpensTheReceivedFolderAndTheViewer) {
    state->testAccess().conversations().addConversationContact(kPeer);
    state->testAccess().conversations().appendMessage(pictures(2));
    shell.navigator().push(new PhoneChatScreen(kPeer));
    PhonePage& chat = *shell.navigator().topPage();
    child<QAbstractButton>(chat, "headerAction").click();
    auto* folder = qobject_cast<PhoneReceivedFolderScreen*>(shell.navigator().topPage());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->contactId(), kPeer);
    shell.navigator().pop();

    ASSERT_TRUE(waitUntil([&] { return chat.findChild<PhoneMessageBubble*>() != nullptr; }));
    auto& bubble = *chat.findChild<PhoneMessageBubble*>();
    EXPECT_NE(bubble.findChild<PhoneImagePreviewGrid*>(), nullptr);
    tap(bubble);
    auto* viewer = qobject_cast<PhoneImageViewer*>(shell.navigator().topPage());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->pageCount(), 2);
}

} // namespace
} // namespace vantrel
