#include "screens/desktop/composer/desktop_composer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/app_state_test_access.h"
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/presentation/icon_button.h"
#include "state/peer_directory.h"
#include "transfer/two_peers_fixture.h"
#include "widgets/notice.h"

namespace vantrel::transfer_test {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

EncodableValue entry(const SelectedTransferFile& file) {
    return EncodableValue(EncodableMap{{"path", file.path}, {"name", file.name}, {"bytes", file.bytes}});
}

EncodableValue entries(const std::vector<SelectedTransferFile>& files) {
    EncodableList list;
    for (const SelectedTransferFile& file : files) {
        list.push_back(entry(file));
    }
    return EncodableValue(std::move(list));
}

void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(&widget, &press);
}

std::string pngBytes(const QColor& color) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A composer on peer a for its conversation with b, with the host ends of the file pickers and the
// file drops served by the test. Over TCP: a drop must meet the previous drop's send still on its way.
class DesktopComposerTest : public TwoPeersTest {
protected:
    DesktopComposerTest() : TwoPeersTest(true) {}
    void SetUp() override {
        TwoPeersTest::SetUp();
        a.state->testAccess().settings().setLanguage("en");
        engine::BinaryMessenger::connectEnds(a.fixture.messenger, host);
        engine::MethodChannel(host, "tessary/file_selection")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    pickKinds.push_back(*call.arguments.find("kind")->asString());
                    if (holdPick) {
                        heldPick = std::move(result);
                        return;
                    }
                    if (pickError) {
                        result->error(pickErrorCode, *pickError);
                        return;
                    }
                    result->success(pickReply);
                });
        drops.setStreamHandler(
            [this](const EncodableValue&, std::shared_ptr<engine::EventSink> events) {
                sink = std::move(events);
                return std::optional<engine::MethodError>();
            },
            [this](const EncodableValue&) { ++dropCancels; });
        composer = std::make_unique<DesktopComposer>();
        composer->resize(720, 180);
        composer->show();
        peer = a.state->testAccess().peers().contactFor(b.id());
        ASSERT_TRUE(peer.isOnline);
        composer->present(a.state->facades(), peer);
    }
    void TearDown() override {
        composer.reset();
        TwoPeersTest::TearDown();
    }

    QString text(TextKey key) const { return QString::fromStdString(texts.text(key)); }
    // The notice shown last, "" when none is shown.
    QString notice() const {
        const auto* label = composer->findChild<QLabel*>("notice", Qt::FindDirectChildrenOnly);
        return label != nullptr ? label->text() : QString();
    }
    template <class Button = IconButton> Button& button(const char* name) const {
        auto* found = composer->findChild<Button*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    SelectedTransferFile file(const std::string& name, const std::string& content) {
        return selection(sourceFile(name, content), name);
    }
    // A file that was chosen but is gone by the time it is sent.
    SelectedTransferFile goneFile(const std::string& name) const {
        return SelectedTransferFile{
            a.fixture.folders.documents() + "/gone/" + name, name, 100, false, {}, {}};
    }
    // Reads the notices as they show, ending each one read (so the next one shows) unless `keep` says
    // it stays, until `enough` holds for those read.
    bool readNotices(QStringList& read, const std::function<bool(const QStringList&)>& enough,
                     const std::function<bool(const QString&)>& keep = {}) {
        return waitUntil([&] {
            const QString shown = notice();
            if (!shown.isEmpty() && (read.isEmpty() || read.back() != shown)) {
                read.append(shown);
            }
            if (!shown.isEmpty() && !(keep && keep(shown))) {
                dismissNotice(composer.get(), shown);
            }
            return enough(read);
        });
    }
    // a's messages to `peerId` once `count` exist and none is still being sent.
    std::vector<TransferMessage> settledMessages(const std::string& peerId, std::size_t count) {
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<TransferMessage> messages = a.messagesWith(peerId);
            return messages.size() == count &&
                   std::none_of(messages.begin(), messages.end(), [](const TransferMessage& message) {
                       return message.status == TransferStatus::sending;
                   });
        }));
        return a.messagesWith(peerId);
    }

    engine::BinaryMessenger host;
    engine::EventChannel drops{host, "tessary/file_drop"};
    std::shared_ptr<engine::EventSink> sink;
    int dropCancels = 0;
    EncodableValue pickReply;
    std::optional<std::string> pickError; // the host's picker fails with this message
    std::string pickErrorCode = "file_selection_failed";
    std::vector<std::string> pickKinds;
    bool holdPick = false; // the picker keeps its answer in `heldPick` until the test gives it
    std::unique_ptr<engine::MethodResultSink> heldPick;
    AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    Contact peer;
    std::unique_ptr<DesktopComposer> composer;
};

TEST_F(DesktopComposerTest, EnterSendsTheTextAndShiftEnterBreaksTheLine) {
    DesktopComposerTextField& field = composer->textField();
    EXPECT_TRUE(field.isEnabled());
    EXPECT_EQ(field.placeholderText(), text(TextKey::sendTextHint));
    EXPECT_TRUE(composer->findChild<QLabel*>("peerOfflineQueueFileHint")->isHidden());

    field.setPlainText("abcd");
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(2);
    field.setTextCursor(cursor);
    pressKey(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), "ab\ncd");
    EXPECT_EQ(field.textCursor().position(), 3);
    EXPECT_FALSE(field.textCursor().hasSelection());

    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    pressKey(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), "a\ncd");
    EXPECT_EQ(field.textCursor().position(), 2);

    // A held key's repeats reach the field as usual.
    pressKey(field, Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(field.toPlainText(), "a\n\ncd");
    drainEvents();
    EXPECT_TRUE(a.messagesWith(b.id()).empty());

    field.setPlainText("   \n ");
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(notice(), text(TextKey::noContentSelected));
    drainEvents();
    EXPECT_TRUE(a.messagesWith(b.id()).empty());

    field.setPlainText("  hello there \n");
    pressKey(field, Qt::Key_Return);
    std::vector<TransferMessage> sent = settledMessages(b.id(), 1);
    EXPECT_EQ(sent[0].kind, TransferKind::text);
    EXPECT_EQ(sent[0].text, "hello there");
    EXPECT_EQ(sent[0].status, TransferStatus::sent);
    EXPECT_TRUE(waitUntil([&] { return field.toPlainText().isEmpty(); }));
    EXPECT_EQ(receivedByB(1)[0].text, "hello there");

    // The send button sends too; narrow composers show only its icon.
    EXPECT_EQ(composer->sendButton().text(), text(TextKey::send));
    field.setPlainText("second");
    composer->sendButton().click();
    sent = settledMessages(b.id(), 2);
    EXPECT_EQ(sent[1].text, "second");
    composer->resize(DesktopComposer::kCompactWidth - 1, 180);
    EXPECT_TRUE(composer->sendButton().text().isEmpty());
}

TEST_F(DesktopComposerTest, ClipboardTextGoesTrimmedAndAnEmptyClipboardIsTold) {
    QGuiApplication::clipboard()->setText("  copied text  ");
    button("clipboard").click();
    const std::vector<TransferMessage> sent = settledMessages(b.id(), 1);
    EXPECT_EQ(sent[0].kind, TransferKind::clipboard);
    EXPECT_EQ(sent[0].text, "copied text");

    QGuiApplication::clipboard()->setText(" ");
    button("clipboard").click();
    EXPECT_EQ(notice(), text(TextKey::clipboardEmpty));
    drainEvents();
    EXPECT_EQ(a.messagesWith(b.id()).size(), 1u);
}

TEST_F(DesktopComposerTest, PickedFilesAreSentWithTheButtonsKind) {
    const SelectedTransferFile red = file("red.png", pngBytes(Qt::red));
    const SelectedTransferFile blue = file("blue.png", pngBytes(Qt::blue));

    // Closing the picker without a choice closes the preparing notice and sends nothing.
    pickReply = EncodableValue();
    button("file").click();
    EXPECT_EQ(notice(), text(TextKey::filePreparing));
    ASSERT_TRUE(waitUntil([&] { return pickKinds.size() == 1 && notice().isEmpty(); }));
    EXPECT_EQ(pickKinds.back(), "file");

    // Two images from the album: one image group.
    pickReply = entries({red, blue});
    button("album").click();
    std::vector<TransferMessage> sent = settledMessages(b.id(), 1);
    EXPECT_EQ(pickKinds.back(), "image");
    EXPECT_EQ(sent[0].kind, TransferKind::image);
    EXPECT_EQ(sent[0].attachments.size(), 2u);
    EXPECT_EQ(sent[0].status, TransferStatus::sent);

    // One file, then three files, with the file button.
    pickReply = entries({file("notes.txt", "some notes")});
    button("file").click();
    sent = settledMessages(b.id(), 2);
    EXPECT_EQ(sent[1].kind, TransferKind::file);
    EXPECT_EQ(sent[1].fileName, "notes.txt");

    pickReply = entries({file("a.txt", "a"), file("b.txt", "bb"), file("c.csv", "1,2")});
    button("file").click();
    sent = settledMessages(b.id(), 5);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(sent[i].kind, TransferKind::file) << i;
        EXPECT_EQ(sent[i].status, TransferStatus::sent) << i;
    }
    EXPECT_EQ(sent[4].fileName, "c.csv");
    EXPECT_TRUE(notice().isEmpty()) << "a successful send to an online peer is not announced";

    // The folder button asks for a directory and announces the folder preparation.
    pickReply = EncodableValue();
    button("folder").click();
    EXPECT_EQ(notice(), text(TextKey::folderPreparing));
    ASSERT_TRUE(waitUntil([&] { return pickKinds.size() == 5 && notice().isEmpty(); }));
    EXPECT_EQ(pickKinds.back(), "directory");

    // The send button's menu (its context menu) picks by kind too.
    const QPoint corner(4, 4);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, corner, composer->sendButton().mapToGlobal(corner));
    QApplication::sendEvent(&composer->sendButton(), &menuKey);
    EXPECT_TRUE(composer->kindMenu().isVisible());
    composer->kindMenu().hide();
    const std::vector<std::pair<const char*, const char*>> entries{
        {"kindVideo", "video"}, {"kindAudio", "audio"}, {"kindFolderZip", "directory"}};
    for (const auto& [entryName, picker] : entries) {
        composer->kindMenu().findChild<QAction*>(entryName)->trigger();
        ASSERT_TRUE(waitUntil([&] { return pickKinds.back() == picker && notice().isEmpty(); })) << entryName;
    }
}

// The host's message is English whatever the language: the notice says it in the chosen language,
// known by the error's code.
TEST_F(DesktopComposerTest, APickerErrorEndsThePreparingNoticeAndShowsTheErrorInTheChosenLanguage) {
    a.state->testAccess().settings().setLanguage("de");
    composer->present(a.state->facades(), peer);
    const AppLocalizations german = AppLocalizations::forLanguageCode("de");
    const struct {
        const char* button;
        std::string code;
        std::string error;
        QString shown;
    } cases[] = {
        {"file", "file_selection_failed", "Unable to open file picker.",
         QString::fromStdString(german.text(TextKey::filePickerUnavailable))},
        {"folder", "file_selection_failed", "Unable to open folder picker.",
         QString::fromStdString(german.text(TextKey::filePickerUnavailable))},
        {"file", "host_failure", "Something broke", QString::fromStdString(german.text(TextKey::failed))},
    };
    for (const auto& row : cases) {
        pickErrorCode = row.code;
        pickError = row.error;
        button(row.button).click();
        ASSERT_TRUE(waitUntil([&] { return notice() == row.shown; })) << row.button << ": " << notice().toStdString();
        dismissNotice(composer.get(), notice());
        EXPECT_TRUE(notice().isEmpty()) << "the preparing notice is gone, not waiting behind";
    }
    EXPECT_TRUE(a.messagesWith(b.id()).empty());
}

TEST_F(DesktopComposerTest, AnOfflinePeerGetsNoTextButItsFilesAreQueued) {
    Contact away = peer;
    away.id = "ts-windows-away";
    away.isOnline = false;
    away.linkState = PeerLinkState::disconnected;
    composer->present(a.state->facades(), away);

    EXPECT_FALSE(composer->findChild<QLabel*>("peerOfflineQueueFileHint")->isHidden());
    EXPECT_EQ(composer->findChild<QLabel*>("peerOfflineQueueFileHint")->text(),
              text(TextKey::peerOfflineQueueFileHint));
    EXPECT_FALSE(composer->textField().isEnabled());
    EXPECT_FALSE(button("clipboard").isEnabled());
    for (const char* name : {"album", "video", "audio", "file", "folder"}) {
        EXPECT_TRUE(button(name).isEnabled()) << name;
    }
    EXPECT_TRUE(composer->sendButton().isEnabled());

    // Every entry of the kind menu only tells that the peer is offline.
    QAction* fileEntry = composer->kindMenu().findChild<QAction*>("kindFile");
    ASSERT_NE(fileEntry, nullptr);
    EXPECT_EQ(fileEntry->text(), QString::fromStdString(texts.kindLabel(TransferKind::file)));
    fileEntry->trigger();
    EXPECT_EQ(notice(), text(TextKey::peerOfflineCannotSendMessage));
    drainEvents();
    EXPECT_TRUE(pickKinds.empty());

    composer->textField().setPlainText("kept");
    composer->sendButton().click();
    ASSERT_TRUE(waitUntil([&] { return notice() == text(TextKey::peerOfflineCannotSendMessage); }));
    EXPECT_EQ(composer->textField().toPlainText(), "kept");

    showNotice(composer.get(), "reset");
    pickReply = entries({file("later.txt", "for later")});
    button("file").click();
    ASSERT_TRUE(waitUntil([&] { return notice() == text(TextKey::fileQueuedForLanDelivery); }));
    const std::vector<TransferMessage> queued = a.messagesWith(away.id);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].status, TransferStatus::queued);
    EXPECT_EQ(queued[0].fileName, "later.txt");
}

TEST_F(DesktopComposerTest, DroppedFilesGoToTheOpenConversationOneSetAtATime) {
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr; }));
    EXPECT_TRUE(composer->isListeningForDrops());
    const SelectedTransferFile pdf = file("doc.pdf", "%PDF-1.4 not much");
    const SelectedTransferFile photo = file("photo.png", pngBytes(Qt::green));
    const SelectedTransferFile other = file("other.txt", "other");
    const auto drop = [](const std::vector<SelectedTransferFile>& files) {
        return EncodableValue(EncodableMap{{"event", "drop"}, {"files", entries(files)}});
    };

    // The image goes first, whatever the dropped order; the second drop comes while the first is sent.
    sink->success(EncodableValue(EncodableMap{{"event", "enter"}}));
    sink->success(drop({pdf, photo}));
    sink->success(drop({other}));
    std::vector<TransferMessage> sent = settledMessages(b.id(), 2);
    ASSERT_TRUE(waitUntil([&] { return !composer->isSendingDrop(); }));
    drainEvents();
    sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 2u) << "a drop during a drop send is not sent";
    EXPECT_EQ(sent[0].kind, TransferKind::image);
    EXPECT_EQ(sent[0].fileName, "photo.png");
    EXPECT_EQ(sent[1].kind, TransferKind::file);
    EXPECT_EQ(sent[1].fileName, "doc.pdf");
    EXPECT_EQ(notice(), "other.txt was not sent") << "but the user hears of it";
    dismissNotice(composer.get(), notice());

    // Once that send ended, drops are taken again: two images make one group.
    sink->success(drop({photo, file("second.png", pngBytes(Qt::yellow))}));
    sent = settledMessages(b.id(), 3);
    EXPECT_EQ(sent[2].kind, TransferKind::image);
    EXPECT_EQ(sent[2].attachments.size(), 2u);

    // A composer out of sight (a conversation without a contact) stops listening, so the host refuses
    // the drag; a drop that still arrives is not taken.
    composer->hide();
    EXPECT_FALSE(composer->isListeningForDrops());
    EXPECT_TRUE(waitUntil([&] { return dropCancels == 1; }));
    sink->success(drop({other}));
    drainEvents();
    EXPECT_EQ(a.messagesWith(b.id()).size(), 3u);
    EXPECT_FALSE(composer->isSendingDrop());
    composer->show();
    EXPECT_TRUE(composer->isListeningForDrops());

    // A composer that goes stops listening.
    composer.reset();
    EXPECT_TRUE(waitUntil([&] { return dropCancels == 2; }));
}

// A drop of pictures and a folder: the pictures go first as one group, and only then is the folder's
// preparation announced, while the folder is sent.
TEST_F(DesktopComposerTest, AMixedDropSendsThePicturesBeforeItAnnouncesTheFolder) {
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr; }));
    const std::string folder = a.fixture.folders.documents() + "/album";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    writeFile(folder + "/inside.txt", "inside");
    EncodableList dropped{entry(file("one.png", pngBytes(Qt::red))), entry(file("two.png", pngBytes(Qt::blue))),
                          EncodableValue(EncodableMap{{"path", folder}, {"name", "album"}, {"bytes", 0},
                                                      {"isDirectory", true}})};
    sink->success(EncodableValue(EncodableMap{{"event", "drop"}, {"files", EncodableValue(std::move(dropped))}}));

    std::optional<std::vector<TransferMessage>> whenAnnounced;
    ASSERT_TRUE(waitUntil([&] {
        if (notice() == text(TextKey::folderPreparing)) {
            whenAnnounced = a.messagesWith(b.id());
        }
        return whenAnnounced.has_value();
    }));
    ASSERT_FALSE(whenAnnounced->empty()) << "the pictures went before the announcement";
    EXPECT_EQ(whenAnnounced->front().kind, TransferKind::image);
    EXPECT_EQ(whenAnnounced->front().attachments.size(), 2u);
    EXPECT_EQ(whenAnnounced->front().status, TransferStatus::sent);

    const std::vector<TransferMessage> sent = settledMessages(b.id(), 2);
    EXPECT_EQ(sent[1].kind, TransferKind::folderZip);
    ASSERT_TRUE(waitUntil([&] { return !composer->isSendingDrop(); }));
    EXPECT_NE(notice(), text(TextKey::folderPreparing)) << "closed once the folder went";
}

// More files fail than notices can wait in line: every one of them is named.
TEST_F(DesktopComposerTest, EveryFileThatWasNotSentIsNamed) {
    std::vector<SelectedTransferFile> gone;
    for (char letter = 'a'; letter <= 'l'; ++letter) {
        gone.push_back(goneFile(std::string("gone-") + letter + ".txt"));
    }
    pickReply = entries(gone);
    button("file").click();
    QStringList read;
    const auto allNamed = [&gone](const QStringList& notices) {
        const QString all = notices.join('\n');
        return std::all_of(gone.begin(), gone.end(), [&all](const SelectedTransferFile& file) {
            return all.contains(QString::fromStdString(file.name));
        });
    };
    EXPECT_TRUE(readNotices(read, allNamed)) << read.join(" | ").toStdString();
}

// However many files were not sent, their one notice stays inside a window of the usual size: the list
// of names is cut with an ellipsis, and the sentence around it is kept.
TEST_F(DesktopComposerTest, ALongListOfFilesNotSentIsCutAndItsNoticeStaysInsideTheWindow) {
    composer->resize(900, 640);
    std::vector<SelectedTransferFile> gone;
    for (int i = 1; i <= 200; ++i) {
        gone.push_back(goneFile(QStringLiteral("holiday-photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0')).toStdString()));
    }
    pickReply = entries(gone);
    button("file").click();
    ASSERT_TRUE(waitUntil([&] { return notice().endsWith(QStringLiteral(" was not sent")); }));
    const auto* label = composer->findChild<QLabel*>("notice", Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(composer->rect().contains(label->geometry())) << "top " << label->geometry().top();
    EXPECT_TRUE(notice().startsWith(QStringLiteral("holiday-photo-001.jpg, holiday-photo-002.jpg, ")));
    EXPECT_TRUE(notice().endsWith(QStringLiteral("\u2026 was not sent"))) << notice().right(40).toStdString();
    EXPECT_FALSE(notice().contains(QStringLiteral("holiday-photo-200.jpg")));
}

// A failure does not wait behind a notice that stays while files are being prepared: it shows at once,
// and the preparing notice comes back after it for as long as its wait lasts.
TEST_F(DesktopComposerTest, AFailureShowsAtOnceWhileFilesAreBeingPrepared) {
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr; }));
    holdPick = true;
    button("folder").click();
    ASSERT_TRUE(waitUntil([&] { return heldPick != nullptr; }));
    EXPECT_EQ(notice(), text(TextKey::folderPreparing));

    sink->success(
        EncodableValue(EncodableMap{{"event", "drop"}, {"files", entries({goneFile("gone.txt")})}}));
    ASSERT_TRUE(waitUntil([&] { return notice() == "gone.txt was not sent"; }));
    ASSERT_TRUE(waitUntil([&] { return notice() == text(TextKey::folderPreparing); }))
        << "back after the failure";

    heldPick->success(EncodableValue());
    EXPECT_TRUE(waitUntil([&] { return notice().isEmpty(); })) << "closed once the picker answered";
}

// A drop's pictures go first: when their group fails, the user hears of it before the folder that
// follows is announced, not once the folder has gone.
TEST_F(DesktopComposerTest, AFailedPictureGroupIsToldBeforeTheFolderIsAnnounced) {
    ASSERT_TRUE(waitUntil([&] { return sink != nullptr; }));
    const std::string folder = a.fixture.folders.documents() + "/album";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    writeFile(folder + "/inside.txt", "inside");
    EncodableList dropped{entry(goneFile("one.png")), entry(goneFile("two.png")),
                          EncodableValue(EncodableMap{
                              {"path", folder}, {"name", "album"}, {"bytes", 0}, {"isDirectory", true}})};
    sink->success(
        EncodableValue(EncodableMap{{"event", "drop"}, {"files", EncodableValue(std::move(dropped))}}));

    QStringList read;
    const QString groupFailed = QStringLiteral("one.png was not sent");
    // The preparing notice stays while it is up: the failure must come first, not by ending it.
    const auto preparing = [this](const QString& shown) { return shown == text(TextKey::folderPreparing); };
    ASSERT_TRUE(readNotices(
        read, [&](const QStringList& notices) { return !notices.isEmpty(); }, preparing));
    EXPECT_EQ(read.front(), groupFailed) << read.join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> sent = a.messagesWith(b.id());
        return !composer->isSendingDrop() && !sent.empty() && sent.back().kind == TransferKind::folderZip &&
               sent.back().status == TransferStatus::sent;
    })) << "the folder went after the pictures";
}

} // namespace
} // namespace vantrel::transfer_test
