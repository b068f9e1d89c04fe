#include "screens/phone/phone_image_viewer.h"

#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QWheelEvent>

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
    auto* grid = new PhoneImagePreviewGrid(*state, false);
    showInScope(grid);
    struct Row {
        int pictures;
        std::size_t tiles;
        int lastCount;
    };
    const Row rows[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {5, 3, 2}, {7, 3, 4}};
    for (const Row& row : rows) {
        grid->present(pictures(row.pictures), Brightness::light);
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
}

// The viewer pushed over the phone layout for a message of five pictures.
struct PhoneImageViewerTest : PhoneStateFixture {
    PhoneImageViewer& open(const TransferMessage& message) {
        shell.navigator().push(new PhoneImageViewer(message, [this] { shell.navigator().pop(); }));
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
    EXPECT_EQ(child<QLabel>(viewer, "pagePosition").text(), "1 / 5");
    EXPECT_EQ(child<PhoneIconButton>(viewer, "closeButton").toolTip(), text(TextKey::close));
    EXPECT_EQ(viewer.saveButton().toolTip(), text(TextKey::save));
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

// The Linux host keeps no photo library (this test's host answers nothing): saving says it could not,
// and the button is back. A save that ends after its viewer closed says nothing.
TEST_F(PhoneImageViewerTest, ASaveTellsItsOutcomeOnlyWhileTheViewerIsOpen) {
    PhoneImageViewer& closing = open(pictures(2));
    closing.saveButton().click();
    EXPECT_TRUE(closing.isSaving());
    closing.close();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(noticeText(), "");

    PhoneImageViewer& viewer = open(pictures(2));
    viewer.saveButton().click();
    EXPECT_TRUE(viewer.isSaving());
    EXPECT_FALSE(viewer.saveButton().isVisibleTo(&viewer));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::cannotOpenFile); }));
    EXPECT_FALSE(viewer.isSaving());
    EXPECT_TRUE(viewer.saveButton().isVisibleTo(&viewer));
}

// From the conversation: the title bar's folder opens the received folder, a picture bubble the viewer.
TEST_F(PhoneImageViewerTest, TheConversationOpensTheReceivedFolderAndTheViewer) {
    state->conversations().addConversationContact(kPeer);
    state->conversations().appendMessage(pictures(2));
    shell.navigator().push(new PhoneChatScreen(kPeer, [this] { shell.navigator().pop(); }));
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
