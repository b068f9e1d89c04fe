// A picture received in chunks into an open conversation, between two applications over the
// in-process link, in both layouts: the bubble shows the whole picture once it has arrived.

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include <QAbstractButton>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>

#include "screens/desktop/shell/desktop_shell.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_shell.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_transfer_fixture.h"
#include "widgets/app_scope.h"
#include "widgets/resolved_message_image.h"

namespace vantrel::transfer_test {
namespace {

// The picture's upper half is blue and its lower half red, both under noise that no compression takes
// away, so the file is well over the inline limit and goes in chunks.
QByteArray noisyPicture(const char* format) {
    QImage image(1024, 768, QImage::Format_RGB32);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-50, 50);
    const auto channel = [&](int base) { return std::clamp(base + noise(random), 0, 255); };
    for (int y = 0; y < image.height(); ++y) {
        const bool lower = y >= image.height() / 2;
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, lower ? qRgb(channel(210), channel(40), channel(30))
                                       : qRgb(channel(30), channel(60), channel(200)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// The average colour of the rows between `from` and `to` (fractions of the height).
QColor averageColour(const QImage& image, double from, double to) {
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    qint64 count = 0;
    for (int y = int(image.height() * from); y < int(image.height() * to); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++count;
        }
    }
    if (count == 0) {
        return {};
    }
    return QColor(int(red / count), int(green / count), int(blue / count));
}

bool isRed(const QColor& colour) { return colour.red() > 150 && colour.green() < 90 && colour.blue() < 90; }
bool isBlue(const QColor& colour) { return colour.blue() > 150 && colour.red() < 90; }

std::string describe(const QColor& colour) {
    return colour.name().toStdString();
}

// Holds the receiver's reading of the sender's lines once the chunk of `chunkIndex` reaches the test,
// until release(): the picture's file stays part-written as long as the test wants. Events reach the
// test a turn after the line was read, so lines already on their way then are read too.
struct HeldAfterChunk {
    HeldAfterChunk(PeerApp& receiver, std::string senderId, std::int64_t chunkIndex)
        : link(*receiver.loopback), sender(std::move(senderId)),
          subscription(receiver.link().events().subscribe(&context, [this, chunkIndex](const PeerLinkEvent& event) {
              if (event.fileTransfer && event.fileTransfer->chunkIndex == chunkIndex) {
                  link.setReadingHeld(sender, true);
              }
          })) {}
    void release() { link.setReadingHeld(sender, false); }

    LoopbackPeerLink& link;
    std::string sender;
    QObject context;
    BroadcastStream<PeerLinkEvent>::Subscription subscription;
};

struct PictureCase {
    const char* name;
    AppLayout layout;
    const char* format;
    // The conversation is opened while the picture is part-written (else before it is sent).
    bool openedMidway;
};

void PrintTo(const PictureCase& row, std::ostream* out) { *out << row.name; }

// b shows its home shell in a layout; a sends b a picture.
class ReceivedPictureTest : public ChunkedTransferTest, public ::testing::WithParamInterface<PictureCase> {
protected:
    // b stops reading at the first chunk: the sender waits for its acknowledgement before it sends
    // more, so the picture's file holds that chunk alone, less than half of the picture.
    static constexpr std::int64_t kHeldChunk = 0;
    // A conversation b has open while the picture comes, until the test opens a's.
    static constexpr char kOtherPeer[] = "ts-windows-other01";
    // Limits of the waits: generous, a sanitized build under load moves data many times slower.
    static constexpr int kWaitMs = 60000;

    void SetUp() override {
        ChunkedTransferTest::SetUp();
        b.state->testAccess().settings().setLanguage("en");
        home = new HomeShell(GetParam().layout);
        scope = std::make_unique<AppScope>(*b.state, home);
        scope->resize(GetParam().layout == AppLayout::phone ? QSize(390, 844) : QSize(1280, 800));
        scope->show();
        ASSERT_TRUE(runUntil([&] { return home->desktopShell() != nullptr || home->phoneShell() != nullptr; }, {},
                             kWaitMs));
        // The desktop's chats page shows the selected conversation even while another page is shown.
        b.state->testAccess().conversations().addConversationContact(kOtherPeer);
        b.state->facades().conversations.selectContact(kOtherPeer);
    }
    void TearDown() override {
        scope.reset();
        ChunkedTransferTest::TearDown();
    }

    void openConversation() {
        b.state->testAccess().conversations().addConversationContact(a.id());
        if (DesktopShell* desktop = home->desktopShell()) {
            b.state->facades().conversations.selectContact(a.id());
            desktop->findChild<QAbstractButton*>(QStringLiteral("chatsItem"))->click();
        } else {
            home->phoneShell()->navigator().push(new PhoneChatScreen(a.id()));
        }
    }

    // The shown picture of the message's bubble, nullptr while there is none.
    ResolvedMessageImage* bubbleImage(const std::string& messageId) const {
        for (ResolvedMessageImage* image : scope->findChildren<ResolvedMessageImage*>()) {
            if (image->isVisible() && image->sourceKey().section(QLatin1Char(':'), 1, 1).toStdString() == messageId) {
                return image;
            }
        }
        return nullptr;
    }

    HomeShell* home = nullptr;
    std::unique_ptr<AppScope> scope;
};

TEST_P(ReceivedPictureTest, APictureReceivedInChunksShowsWholeOnceItHasArrived) {
    const PictureCase& row = GetParam();
    const QByteArray bytes = noisyPicture(row.format);
    ASSERT_GT(bytes.size(), SendOperations::kInlineLimit) << "the picture goes in chunks";
    ASSERT_GT(bytes.size(), 2 * (kHeldChunk + 1) * kChunkSize) << "less than half of it comes before b stops reading";
    const std::string name = std::string("photo.") + QByteArray(row.format).toLower().toStdString();
    const std::string path = sourceFile(name, bytes.toStdString());
    if (!row.openedMidway) {
        openConversation();
    }

    HeldAfterChunk held(b, a.id(), kHeldChunk);
    startSend(path, name, TransferKind::image);
    std::string id;
    ASSERT_TRUE(runUntil(
        [&] {
            const std::optional<TransferMessage> message = only(b, a);
            if (!message || !message->localPath) {
                return false;
            }
            id = message->id;
            return QFileInfo(QString::fromStdString(*message->localPath)).size() >= (kHeldChunk + 1) * kChunkSize;
        },
        {}, kWaitMs));
    ASSERT_EQ(only(b, a)->status, TransferStatus::receiving);
    ASSERT_LT(QFileInfo(QString::fromStdString(*only(b, a)->localPath)).size(), bytes.size());
    if (row.openedMidway) {
        openConversation();
    }
    ASSERT_TRUE(runUntil([&] { return bubbleImage(id) != nullptr; }, {}, kWaitMs)) << "the bubble is shown";
    // The bubble's picture is done with the part-written file once it holds nothing of it, or once it
    // has decoded it (to a picture, or to an error).
    const ResolvedImageCaches& caches = ResolvedImageCaches::of(b.state->facades().conversations);
    ASSERT_TRUE(runUntil(
        [&] {
            const ResolvedMessageImage* image = bubbleImage(id);
            return image != nullptr &&
                   (!caches.hasSource(image->sourceKey()) || image->phase() != ResolvedMessageImage::Phase::loading);
        },
        {}, kWaitMs));
    EXPECT_FALSE(caches.hasSource(bubbleImage(id)->sourceKey()))
        << "nothing read from a file still being received is kept";
    EXPECT_NE(bubbleImage(id)->phase(), ResolvedMessageImage::Phase::shown) << "part of the picture is shown";

    held.release();
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && statusIs(b, a, TransferStatus::received); }, {},
                         kWaitMs));
    EXPECT_TRUE(**sendResult);
    // Done once the bubble's picture is no longer looking: shown, or failed for good.
    ASSERT_TRUE(runUntil(
        [&] {
            const ResolvedMessageImage* image = bubbleImage(id);
            return image != nullptr && image->phase() != ResolvedMessageImage::Phase::loading;
        },
        {}, kWaitMs));
    ResolvedMessageImage* image = bubbleImage(id);
    ASSERT_EQ(image->phase(), ResolvedMessageImage::Phase::shown)
        << "the bubble shows its placeholder or error view after the picture arrived";
    const QImage picture = image->picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(isBlue(averageColour(picture, 0.05, 0.45))) << describe(averageColour(picture, 0.05, 0.45));
    EXPECT_TRUE(isRed(averageColour(picture, 0.8, 1.0)))
        << "the lower part is " << describe(averageColour(picture, 0.8, 1.0)) << ", not the picture's red";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReceivedPictureTest,
    ::testing::Values(PictureCase{"DesktopPng", AppLayout::desktop, "PNG", false},
                      PictureCase{"DesktopPngOpenedMidway", AppLayout::desktop, "PNG", true},
                      PictureCase{"DesktopJpeg", AppLayout::desktop, "JPG", false},
                      PictureCase{"DesktopJpegOpenedMidway", AppLayout::desktop, "JPG", true},
                      PictureCase{"PhonePng", AppLayout::phone, "PNG", false},
                      PictureCase{"PhonePngOpenedMidway", AppLayout::phone, "PNG", true},
                      PictureCase{"PhoneJpeg", AppLayout::phone, "JPG", false},
                      PictureCase{"PhoneJpegOpenedMidway", AppLayout::phone, "JPG", true}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::transfer_test
