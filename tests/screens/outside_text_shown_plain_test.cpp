/*
 * Stores text with HTML tags in it as names and messages, and checks that the screens show the
 * tags as characters. The fixture puts one peer, its messages, a library file and a playlist into
 * the state; the screen test then builds one screen after another on that state and walks each
 * widget tree with shownMarkup. The last test checks the plain label and the tooltip helper on
 * their own.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/media_library_operations.h"
#include "screens/desktop/chats/desktop_chats_page.h"
#include "screens/desktop/conversation/desktop_conversation.h"
#include "screens/desktop/desktop_density.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/playlist_detail_screen.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// A name that reads as markup: bold text and an image that would load a file.
constexpr char kMarkup[] = "<b>Bold</b><img src=x>";
constexpr char kPeer[] = "ts-android-markup";

TransferMessage fileMessage(std::string id, TransferDirection direction, TransferStatus status, DateTime at) {
    TransferMessage made;
    made.id = std::move(id);
    made.contactId = kPeer;
    made.kind = TransferKind::file;
    made.direction = direction;
    made.status = status;
    made.timestamp = at;
    // sizeof counts the closing null, so one is taken off: the 22 characters of the markup and
    // ".txt" make a name of 26.
    std::string name(kMarkup, sizeof kMarkup - 1);
    name.append(".txt", 4);
    made.fileName = std::move(name);
    made.bytes = 2048;
    made.transferredBytes = 512;
    return made;
}

// What a screen makes of the markup name: how many labels show it, which of those would draw it as
// markup, and which widgets carry it unescaped in a tooltip (Qt reads such a tooltip as markup).
struct ShownMarkup {
    int labels = 0;
    QStringList asMarkup;
    QStringList rawToolTips;
};

// Looks only below `root`, since findChildren leaves out the widget it is called on. A text that
// was escaped no longer contains the tag and is not counted.
ShownMarkup shownMarkup(const QWidget& root) {
    ShownMarkup shown;
    for (const QLabel* label : root.findChildren<const QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<b>"))) {
            continue;
        }
        ++shown.labels;
        // Qt's default, AutoText, counts as markup too: it guesses from the text, and this text
        // looks like markup.
        if (label->textFormat() != Qt::PlainText) {
            shown.asMarkup << label->objectName() + QStringLiteral(": ") + label->text();
        }
    }
    for (const QWidget* widget : root.findChildren<const QWidget*>()) {
        if (widget->toolTip().contains(QStringLiteral("<b>"))) {
            shown.rawToolTips << widget->objectName();
        }
    }
    return shown;
}

// A peer, a received and a sending file, a text and a playlist, all named with markup.
struct OutsideTextShownPlainTest : PhoneStateFixture {
    OutsideTextShownPlainTest() {
        addPeer(kPeer, kMarkup, PeerLinkState::connected);
        const DateTime now = services.clock.now();
        state->testAccess().conversations().addConversationContact(kPeer, now);
        state->testAccess().conversations().appendMessage(
            fileMessage("received", TransferDirection::incoming, TransferStatus::received, now));
        TransferMessage text = fileMessage("text", TransferDirection::incoming, TransferStatus::received, now);
        // A text message carries the markup in its text, so the file name the helper set is
        // cleared.
        text.kind = TransferKind::text;
        text.fileName.reset();
        text.text = kMarkup;
        state->testAccess().conversations().appendMessage(text);
        state->testAccess().conversations().appendMessage(
            fileMessage("sending", TransferDirection::outgoing, TransferStatus::sending, now));

        MediaLibraryOperations& library = state->testAccess().mediaLibraryOperations();
        // Only the name given to the library holds the markup; the file on disk has a plain one.
        const std::string path = services.folders.root() + "/Picked/markup.txt";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the 12 bytes are on disk
        // before the import that is told this size.
        std::ofstream(path) << "twelve bytes";
        const auto imported = QCoro::waitFor(library.importLocalMedia(12, std::string(kMarkup) + ".txt", path));
        playlistId = QCoro::waitFor(library.createMediaPlaylist(kMarkup)).id;
        // The conditions stop at the first failure, so the created file is read only when the
        // import gave one. It throws because a fatal gtest assertion cannot be used in a
        // constructor.
        if (!imported || !imported->createdFile() ||
            !QCoro::waitFor(library.addFileToPlaylist(playlistId, imported->createdFile()->id))) {
            throw std::runtime_error("the file named with markup did not reach the playlist");
        }
    }

    std::string playlistId;
};

TEST_F(OutsideTextShownPlainTest, NamesWithMarkupAreShownLiterallyOnEveryScreen) {
    struct Row {
        const char* screen;
        // Builds and shows the screen; returns the widget whose tree shows it.
        std::function<QWidget*()> show;
    };
    // Owned by the test rather than by the rows, so the widget a row returns is still there when
    // its tree is walked.
    auto chats = std::make_unique<DesktopChatsPage>();
    auto conversation = std::make_unique<DesktopConversation>();
    auto media = std::make_unique<DesktopMediaPage>();
    // Set by the phone chat list row and used by the one after it, so those two must keep their
    // order.
    PhoneShell* phone = nullptr;
    const std::vector<Row> rows = {
        {"desktop conversation list",
         [&] {
             chats->resize(1180, 720);
             chats->show();
             chats->present(state->facades(), true, DesktopDensity::expanded);
             return chats.get();
         }},
        {"desktop conversation: header, bubbles, transfer panel",
         [&] {
             conversation->resize(900, 700);
             conversation->show();
             conversation->present(state->facades(), state->testAccess().peers().contactFor(kPeer), true, {});
             return conversation.get();
         }},
        {"media playlist: header and files",
         [&] {
             media->resize(1000, 700);
             media->show();
             media->present(state->facades());
             media->push(new PlaylistDetailScreen(playlistId));
             return media.get();
         }},
        {"phone chat list",
         [&] {
             phone = &showPhoneShell();
             tap(*phone->tabBar().item(PhoneTabBar::kChatsIndex));
             state->notifyListeners();
             return phone;
         }},
        {"phone chat: header and bubbles",
         [&] {
             phone->navigator().push(new PhoneChatScreen(kPeer));
             return phone->navigator().topPage();
         }},
    };
    for (const Row& row : rows) {
        QWidget* root = row.show();
        ASSERT_NE(root, nullptr) << row.screen;
        // The name reaches the screen's labels (an ellipsis may cut it, never its start).
        ASSERT_TRUE(waitUntil([&] { return shownMarkup(*root).labels > 0; })) << row.screen;
        // Read again because the wait only tells that a label has the name. That wait also keeps a
        // screen that never shows the name from passing with two empty lists.
        const ShownMarkup shown = shownMarkup(*root);
        // These checks do not stop the test, so one failing screen does not hide the others.
        EXPECT_TRUE(shown.asMarkup.isEmpty()) << row.screen << ": " << shown.asMarkup.join(", ").toStdString();
        EXPECT_TRUE(shown.rawToolTips.isEmpty()) << row.screen << ": " << shown.rawToolTips.join(", ").toStdString();
    }
}

TEST(PlainTextLabelTest, ShowsMarkupAsWrittenAlsoInItsToolTip) {
    PlainTextLabel label(QString::fromLatin1(kMarkup));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    // A tooltip has no text format to set, so the helper escapes the tags and still has to return
    // a text that Qt takes for markup.
    const QString tip = plainTextToolTip(QString::fromLatin1(kMarkup));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt;&lt;img src=x&gt;"))) << tip.toStdString();
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "an escaped plain tooltip is read as markup, so the escapes show as text";
    EXPECT_TRUE(plainTextToolTip(QString()).isEmpty()) << "no text, no tooltip";
}

} // namespace
} // namespace vantrel
