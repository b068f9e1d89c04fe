#include "screens/desktop/conversation/desktop_conversation.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "gui_support/png_image.h"

#include "app/facades/media_facade.h"
#include "app/media_library_operations.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "screens/desktop/composer/desktop_composer.h"
#include "screens/desktop/conversation/desktop_conversation_chat_bubble.h"
#include "support/strict_permissions.h"
#include "screens/desktop/conversation/desktop_conversation_header.h"
#include "screens/desktop/conversation/desktop_conversation_message_list.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/desktop/conversation/desktop_message_image_grid.h"
#include "screens/desktop/conversation/desktop_message_image_preview.h"
#include "screens/desktop/conversation/desktop_message_video_preview.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "theme/app_theme.h"
#include "screens/desktop/progress/desktop_transfer_progress_panel.h"
#include "screens/desktop/progress/transfer_details_model.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "storage/receive_locations.h"
#include "state/state_services_fixture.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/app_theme_host.h"
#include "widgets/drawn_colours.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPeer[] = "ts-windows-peer01";
constexpr char kOtherPeer[] = "ts-windows-peer02";

// Runs the event loop (deferred deletions included) until `done` holds or the time is up.
template <class Condition> bool waitUntil(Condition done, int timeoutMs = 5000) {
    return QTest::qWaitFor(done, timeoutMs);
}

void sendClick(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = widget->mapToGlobal(QPointF(position));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(position), global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(position), global, button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// A host serving "tessary/file_actions": "open" and "reveal" with set answers, recording the calls.
struct FileActionsHost {
    explicit FileActionsHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    if (call.method != "open" && call.method != "reveal") {
                        result->notImplemented();
                        return;
                    }
                    const engine::EncodableValue* path = call.arguments.find("path");
                    calls.emplace_back(call.method, path && path->asString() ? *path->asString() : "");
                    result->success(call.method == "open" ? openAnswer : revealAnswer);
                });
    }

    engine::BinaryMessenger host;
    bool openAnswer = true;
    bool revealAnswer = true;
    std::vector<std::pair<std::string, std::string>> calls;
};

struct MessageSpec {
    const char* id;
    TransferKind kind;
    TransferDirection direction;
    TransferStatus status;
};

class DesktopConversationTest : public ::testing::Test {
protected:
    DesktopConversationTest() {
        state->testAccess().settings().setLanguage("en");
        state->testAccess().conversations().addConversationContact(kPeer);
        view->resize(900, 700);
        view->show();
    }

    ~DesktopConversationTest() override {
        view.reset();
        state->dispose();
    }

    TransferMessage message(const MessageSpec& spec) const {
        TransferMessage made;
        made.id = spec.id;
        made.contactId = kPeer;
        made.kind = spec.kind;
        made.direction = spec.direction;
        made.status = spec.status;
        made.timestamp = fixture.clock.now();
        if (spec.kind == TransferKind::text || spec.kind == TransferKind::clipboard) {
            made.text = std::string("  text of ") + spec.id + "  ";
        } else {
            made.fileName = std::string(spec.id) + ".bin";
            made.bytes = 12;
        }
        return made;
    }

    void add(const TransferMessage& made) { state->testAccess().conversations().appendMessage(made); }
    std::optional<Contact> contact(const char* id = kPeer) const { return state->testAccess().peers().contactFor(id); }
    void present(bool active = true, bool showsBack = false) {
        view->present(state->facades(), contact(), active, showsBack);
    }
    std::optional<TransferMessage> stored(const std::string& id) const {
        return state->testAccess().conversations().messageFor(kPeer, id);
    }
    ChatBubble* bubble(const std::string& id) const { return view->messageList()->bubbleFor(id); }
    QString text(TextKey key) const { return QString::fromStdString(texts.text(key)); }
    QString noticeText() const {
        const auto* notice = view->findChild<QLabel*>("notice");
        return notice ? notice->text() : QString();
    }
    // The dialog opened over the message list (the actions' anchor).
    AppDialog* dialog() const { return view->messageList()->findChild<AppDialog*>(); }
    // Opens the message action menu of the bubble and answers it (menus closed earlier may still wait
    // for their deletion).
    QMenu* openMenu(const std::string& id) {
        bubble(id)->showActions(QPoint(10, 10));
        for (QMenu* menu : view->messageList()->findChildren<QMenu*>("messageActionMenu")) {
            if (menu->isVisible()) {
                return menu;
            }
        }
        return nullptr;
    }
    std::string writeReceivedFile(const std::string& name) const {
        const std::string path = fixture.folders.downloads() + "/Vantrel/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "twelve bytes";
        return path;
    }

    StateServicesFixture fixture;
    FileActionsHost host{fixture.messenger};
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(fixture));
    AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    std::unique_ptr<DesktopConversation> view = std::make_unique<DesktopConversation>();
};

TEST_F(DesktopConversationTest, HeaderShowsNameReachabilityAndTheBackButtonOnlyInNarrowMode) {
    PeerLinkEvent linked;
    linked.peerId = kPeer;
    linked.state = PeerLinkState::connected;
    linked.name = "Laptop";
    linked.deviceName = "ThinkPad";
    state->testAccess().connections().handlePeerLinkEvent(linked);
    add(message({"t1", TransferKind::text, TransferDirection::incoming, TransferStatus::received}));
    present();

    const auto* name = view->header()->findChild<DesktopShellElidedLabel*>("conversationName");
    const auto* subtitle = view->header()->findChild<DesktopShellElidedLabel*>("conversationSubtitle");
    auto* back = view->header()->findChild<QToolButton*>("backButton");
    EXPECT_EQ(name->fullText(), "Laptop");
    const std::string signature = contact()->signature;
    EXPECT_EQ(subtitle->fullText(),
              signature.empty() ? QString("ThinkPad") : "ThinkPad · " + QString::fromStdString(signature));
    EXPECT_TRUE(back->isHidden());

    int backs = 0;
    QObject::connect(view.get(), &DesktopConversation::backRequested, [&backs] { ++backs; });
    present(true, true);
    EXPECT_FALSE(back->isHidden());
    EXPECT_FALSE(back->toolTip().isEmpty());
    back->click();
    EXPECT_EQ(backs, 1);

    linked.state = PeerLinkState::disconnected;
    state->testAccess().connections().handlePeerLinkEvent(linked);
    fixture.clock.advance(10s); // past the reconnect grace
    present();
    EXPECT_EQ(subtitle->fullText(), text(TextKey::offlineCannotSend));
    EXPECT_TRUE(back->isHidden());
}

TEST_F(DesktopConversationTest, EmptyStates) {
    view->present(state->facades(), std::nullopt, true, false);
    const auto* noConversation = view->findChild<QLabel*>("noConversation");
    EXPECT_EQ(noConversation->text(), text(TextKey::noMessages));
    EXPECT_TRUE(noConversation->isVisible());
    EXPECT_FALSE(view->header()->isVisible());
    EXPECT_FALSE(view->composer()->isVisible());

    present();
    EXPECT_FALSE(noConversation->isVisible());
    EXPECT_TRUE(view->header()->isVisible());
    EXPECT_TRUE(view->composer()->isVisible());
    const auto* noMessages = view->findChild<QLabel*>("noMessages");
    EXPECT_TRUE(noMessages->isVisible());
    EXPECT_EQ(noMessages->text(), text(TextKey::noMessages));
}

TEST_F(DesktopConversationTest, BubblesShowEachKindAndDirection) {
    view->resize(900, 6000); // every row near the viewport gets its bubble
    const std::string received = writeReceivedFile("r.bin");
    const std::string payload = pngBytes(Qt::red).toBase64().toStdString();
    const auto images = [&payload](int count) {
        std::vector<TransferAttachment> attachments;
        for (int i = 0; i < count; ++i) {
            attachments.push_back({"p" + std::to_string(i) + ".png", 10, payload, std::nullopt});
        }
        return attachments;
    };
    struct Row {
        MessageSpec spec;
        int attachments;
        bool withPath;
        QString mainText;
        QString status;
        const char* preview; // "", "single", "tiles3+2", "tiles2", "video"
        bool saved;
        bool actions;
        bool pending;
    };
    using K = TransferKind;
    using D = TransferDirection;
    using S = TransferStatus;
    const QString imageKind = QString::fromStdString(texts.kindLabel(K::image));
    const QString fileKind = QString::fromStdString(texts.kindLabel(K::file));
    const Row rows[] = {
        {{"text-out", K::text, D::outgoing, S::sent},
         0,
         false,
         "  text of text-out  ",
         "",
         "",
         false,
         false,
         false},
        {{"text-failed", K::text, D::incoming, S::failed},
         0,
         false,
         "  text of text-failed  ",
         text(TextKey::failed),
         "",
         false,
         false,
         false},
        {{"clip-out", K::clipboard, D::outgoing, S::sent}, 0, false, "", "", "", false, false, false},
        {{"image-one", K::image, D::incoming, S::received},
         0,
         true,
         "image-one.bin",
         imageKind + " · " + text(TextKey::received),
         "single",
         true,
         true,
         false},
        {{"image-two", K::image, D::outgoing, S::sent},
         2,
         false,
         "2 " + text(TextKey::images),
         imageKind + " · " + text(TextKey::sent),
         "tiles2",
         false,
         true,
         false},
        {{"image-five", K::image, D::incoming, S::received},
         5,
         false,
         "5 " + text(TextKey::images),
         imageKind + " · " + text(TextKey::received),
         "tiles3+2",
         true,
         true,
         false},
        {{"video-out", K::video, D::outgoing, S::sent},
         0,
         true,
         "video-out.bin",
         QString::fromStdString(texts.kindLabel(K::video)) + " · " + text(TextKey::sent),
         "video",
         false,
         true,
         false},
        {{"file-pending", K::file, D::incoming, S::pending},
         0,
         false,
         "file-pending.bin",
         fileKind + " · " + text(TextKey::pendingConfirm),
         "",
         true,
         false,
         true},
        {{"file-receiving", K::file, D::incoming, S::receiving},
         0,
         false,
         "file-receiving.bin",
         fileKind + " · " + text(TextKey::pendingReceive),
         "",
         true,
         false,
         false},
        {{"folder-rejected", K::folderZip, D::outgoing, S::rejected},
         0,
         false,
         "folder-rejected.bin",
         QString::fromStdString(texts.kindLabel(K::folderZip)) + " · " + text(TextKey::rejectedByPeer),
         "",
         false,
         false,
         false},
        {{"audio-rejected", K::audio, D::incoming, S::rejected},
         0,
         false,
         "audio-rejected.bin",
         QString::fromStdString(texts.kindLabel(K::audio)) + " · " + text(TextKey::rejected),
         "",
         false,
         false,
         false},
    };
    for (const Row& row : rows) {
        TransferMessage made = message(row.spec);
        made.attachments = images(row.attachments);
        if (row.withPath) {
            made.localPath = received;
        }
        if (row.spec.kind == K::clipboard) {
            made.text.reset();
        }
        add(made);
    }
    present();

    const QString clipboardText = text(TextKey::clipboardContent);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec.id);
        ChatBubble* shown = bubble(row.spec.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->findChild<QLabel*>("messageText")->text(),
                  row.spec.kind == K::clipboard ? clipboardText : row.mainText);
        const auto* status = shown->findChild<QLabel*>("messageStatus");
        EXPECT_EQ(status->isHidden() ? QString() : status->text(),
                  row.spec.kind == K::clipboard
                      ? QString::fromStdString(texts.kindLabel(K::clipboard)) + " · " + text(TextKey::sent)
                      : row.status);
        const auto* grid = shown->findChild<DesktopImagePreviewGrid*>();
        const QString preview = !grid            ? (shown->findChild<DesktopVideoPreview*>() ? "video" : "")
                                : grid->single() ? "single"
                                : grid->tiles().size() == 3
                                    ? QStringLiteral("tiles3+%1").arg(grid->tiles().back()->hiddenCount())
                                    : QStringLiteral("tiles%1").arg(grid->tiles().size());
        EXPECT_EQ(preview, QString::fromLatin1(row.preview));
        const auto* saved = shown->findChild<QLabel*>("savedLocation");
        EXPECT_EQ(!saved->isHidden(), row.saved);
        const auto* actions = shown->findChild<QWidget*>("fileActionRow");
        EXPECT_EQ(actions && !actions->isHidden(), row.actions);
        const auto* pending = shown->findChild<QWidget*>("pendingButtons");
        EXPECT_EQ(pending && !pending->isHidden(), row.pending);
        EXPECT_EQ(shown->isOutgoing(), row.spec.direction == D::outgoing);
        // Outgoing bubbles sit on the right, incoming on the left.
        const int middle = view->messageList()->viewport()->width() / 2;
        EXPECT_EQ(shown->geometry().center().x() > middle, shown->isOutgoing());
    }
    // The saved line tells where the file went; the pending item's where it will go.
    EXPECT_TRUE(bubble("image-one")->findChild<QLabel*>("savedLocation")->text().startsWith("Saved to"));
}

TEST_F(DesktopConversationTest, ProgressPanelOnlyWhileATransferMovesWithASize) {
    TransferMessage sending =
        message({"sending", TransferKind::file, TransferDirection::outgoing, TransferStatus::sending});
    sending.transferredBytes = 4;
    TransferMessage failedEarly =
        message({"failed-early", TransferKind::file, TransferDirection::outgoing, TransferStatus::failed});
    TransferMessage noSize =
        message({"no-size", TransferKind::file, TransferDirection::incoming, TransferStatus::receiving});
    noSize.bytes.reset();
    for (const auto& made : {sending, failedEarly, noSize}) {
        add(made);
    }
    present();
    const auto panelShown = [this](const char* id) {
        const auto* panel = bubble(id)->findChild<DesktopTransferProgressPanel*>();
        return panel && !panel->isHidden();
    };
    EXPECT_TRUE(panelShown("sending"));
    EXPECT_FALSE(panelShown("failed-early")) << "nothing moved before it failed";
    EXPECT_FALSE(panelShown("no-size"));
}

// A failed file says why in its bubble's status line and in the details of its transfer panel; a new
// reason redraws the bubble in place, and a failure without a known reason reads as before.
TEST_F(DesktopConversationTest, AFailedFileNamesItsCause) {
    using K = TransferKind;
    using D = TransferDirection;
    using S = TransferStatus;
    TransferMessage unwritable = message({"unwritable", K::file, D::incoming, S::failed});
    unwritable.transferredBytes = 4;
    unwritable.failureReason = TransferFailureReason::receiveFolderNotWritable;
    add(unwritable);
    add(message({"unexplained", K::file, D::incoming, S::failed}));
    present();

    const QString failedFile = QString::fromStdString(texts.kindLabel(K::file)) + " · " + text(TextKey::failed);
    const auto statusOf = [this](const char* id) { return bubble(id)->findChild<QLabel*>("messageStatus")->text(); };
    EXPECT_EQ(statusOf("unwritable"), failedFile + " · " + text(TextKey::transferFailureReceiveFolderNotWritable));
    EXPECT_EQ(statusOf("unexplained"), failedFile);
    EXPECT_TRUE(TransferDetailsContent::of(unwritable, texts, Brightness::light)
                    .summary.endsWith(text(TextKey::transferFailureReceiveFolderNotWritable)));

    ChatBubble* shown = bubble("unexplained");
    state->testAccess().conversations().updateMessageStatus(kPeer, "unexplained", S::failed, 0,
                                                            TransferFailureReason::diskFull);
    present();
    EXPECT_EQ(bubble("unexplained"), shown);
    EXPECT_EQ(statusOf("unexplained"), failedFile + " · " + text(TextKey::transferFailureDiskFull));
}

TEST(DesktopConversationRules, StatusTextsAndTitles) {
    const AppLocalizations en = AppLocalizations::forLanguageCode("en");
    const struct {
        TransferStatus status;
        TextKey outgoing;
        TextKey incoming;
    } table[] = {
        {TransferStatus::sending, TextKey::sending, TextKey::sending},
        {TransferStatus::sent, TextKey::sent, TextKey::sent},
        {TransferStatus::receiving, TextKey::pendingReceive, TextKey::pendingReceive},
        {TransferStatus::received, TextKey::received, TextKey::received},
        {TransferStatus::pending, TextKey::pendingConfirm, TextKey::pendingConfirm},
        {TransferStatus::paused, TextKey::paused, TextKey::paused},
        {TransferStatus::failed, TextKey::failed, TextKey::failed},
        {TransferStatus::rejected, TextKey::rejectedByPeer, TextKey::rejected},
        {TransferStatus::cancelled, TextKey::cancelled, TextKey::cancelled},
        {TransferStatus::queued, TextKey::queued, TextKey::queued},
    };
    for (const auto& row : table) {
        EXPECT_EQ(statusTextLocalized(en, row.status, true), QString::fromStdString(en.text(row.outgoing)));
        EXPECT_EQ(statusTextLocalized(en, row.status, false), QString::fromStdString(en.text(row.incoming)));
    }
    EXPECT_EQ(statusTextLocalized(en, TransferStatus::rejected, true), "Declined by recipient");
    EXPECT_EQ(desktopImageGroupTitle(AppLocalizations::forLanguageCode("zh-Hant"), 3), "3 张图片");
    EXPECT_EQ(desktopImageGroupTitle(en, 3), "3 " + QString::fromStdString(en.text(TextKey::images)));

    // Openable: a file kind, received (incoming) or done sending (outgoing), with something to open.
    TransferMessage file;
    file.kind = TransferKind::file;
    file.direction = TransferDirection::incoming;
    file.status = TransferStatus::received;
    EXPECT_FALSE(desktopCanOpen(file)) << "nothing to open";
    file.localPath = "/x";
    EXPECT_TRUE(desktopCanOpen(file));
    file.status = TransferStatus::receiving;
    EXPECT_FALSE(desktopCanOpen(file));
    file.direction = TransferDirection::outgoing;
    file.status = TransferStatus::queued;
    EXPECT_TRUE(desktopCanOpen(file));
    file.status = TransferStatus::paused;
    EXPECT_FALSE(desktopCanOpen(file));
}

// The desktop's and the phone's message menus offer copy and recall by this one rule.
TEST_F(DesktopConversationTest, TheMenuOffersCopyForATextAndRecallForARecentSentFile) {
    fixture.clock.advance(10min);
    TransferMessage blank =
        message({"blank", TransferKind::text, TransferDirection::outgoing, TransferStatus::sent});
    blank.text = "   ";
    TransferMessage old =
        message({"old", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent});
    old.timestamp = fixture.clock.now().addMilliseconds(-121'000);
    const struct {
        TransferMessage message;
        bool copy, recall;
    } cases[] = {
        {message({"text", TransferKind::text, TransferDirection::incoming, TransferStatus::received}), true,
         false},
        {message({"sent-text", TransferKind::text, TransferDirection::outgoing, TransferStatus::sent}), true,
         false},
        {message({"clip", TransferKind::clipboard, TransferDirection::outgoing, TransferStatus::sent}), true,
         false},
        {blank, false, false},
        {message({"sent-file", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent}), false,
         true},
        {message({"in-file", TransferKind::file, TransferDirection::incoming, TransferStatus::received}),
         false, false},
        {message({"sending", TransferKind::file, TransferDirection::outgoing, TransferStatus::sending}),
         false, false},
        {old, false, false},
    };
    for (const auto& row : cases) {
        const DesktopMessageMenuOffer offer =
            desktopMessageMenuOffer(state->facades().conversations, row.message);
        EXPECT_EQ(offer.copy, row.copy) << row.message.id;
        EXPECT_EQ(offer.recall, row.recall) << row.message.id;
    }
}

TEST_F(DesktopConversationTest, CopyTextAndDeleteAfterConfirm) {
    add(message({"t1", TransferKind::text, TransferDirection::incoming, TransferStatus::received}));
    present();

    QMenu* menu = openMenu("t1");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QAction*>("recall"), nullptr) << "texts cannot be recalled";
    menu->findChild<QAction*>("copy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "text of t1");
    EXPECT_EQ(noticeText(), text(TextKey::messageCopied));
    menu->close();

    openMenu("t1")->findChild<QAction*>("delete")->trigger();
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::deleteMessageConfirm));
    dialog()->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return !stored("t1"); }));
    ASSERT_TRUE(waitUntil([this] { return dialog() && dialog()->findChild<QPushButton*>("dialogDone"); }));
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::deleteLocalRecordSuccess));
    dialog()->findChild<QPushButton*>("dialogDone")->click();

    present();
    EXPECT_EQ(bubble("t1"), nullptr);
    EXPECT_EQ(view->messageList()->rowCount(), 0u);
}

TEST_F(DesktopConversationTest, DeletingAnActiveTransferAsksWithItsOwnWordingAndCancelKeepsIt) {
    add(message({"queued", TransferKind::file, TransferDirection::outgoing, TransferStatus::queued}));
    present();
    openMenu("queued")->findChild<QAction*>("delete")->trigger();
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(),
              text(TextKey::deleteActiveTransferConfirm));
    dialog()->findChild<QPushButton*>("dialogCancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stored("queued"));
}

TEST_F(DesktopConversationTest, RecallIsOfferedForTwoMinutesAndCheckedAgainWhenChosen) {
    fixture.clock.advance(10min);
    TransferMessage atLimit =
        message({"at-limit", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent});
    atLimit.timestamp = fixture.clock.now().addMilliseconds(-120'000);
    TransferMessage tooOld =
        message({"too-old", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent});
    tooOld.timestamp = fixture.clock.now().addMilliseconds(-121'000);
    add(atLimit);
    add(tooOld);
    present();

    // Within the window the user is asked; the peer is not linked, so the recall fails and says so.
    openMenu("at-limit")->findChild<QAction*>("recall")->trigger();
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::recallConfirm));
    dialog()->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return noticeText() == text(TextKey::recallFailed); }));
    EXPECT_TRUE(stored("at-limit"));
    dismissNotice(view.get(), noticeText()); // else the next notice waits behind it
    for (QMenu* open : view->messageList()->findChildren<QMenu*>()) {
        open->close();
    }
    QCoreApplication::processEvents();
    waitUntil([this] { return dialog() == nullptr; });

    EXPECT_EQ(openMenu("too-old")->findChild<QAction*>("recall"), nullptr);
    view->messageList()->findChild<QMenu*>("messageActionMenu")->close();
    QCoreApplication::processEvents();
    QMenu* menu = openMenu("at-limit");
    QAction* recall = menu->findChild<QAction*>("recall");
    ASSERT_NE(recall, nullptr);
    fixture.clock.advance(1s); // the user waits in the menu past the limit
    recall->trigger();
    EXPECT_EQ(noticeText(), text(TextKey::recallExpired));
    EXPECT_EQ(dialog(), nullptr);
}

// A recall whose own copy of the file cannot be deleted (its folder is read-only) is not told as done:
// the notice says the file could not be deleted, and the message stays.
TEST_F(DesktopConversationTest, ARecallWhoseFileCannotBeDeletedSaysSo) {
    TransferMessage sent = message({"own-copy", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent});
    const std::filesystem::path locked = fixture.folders.appSupport() + "/outgoing_queue/locked";
    std::filesystem::create_directories(locked);
    std::ofstream(locked / "own-copy.bin") << "copy";
    sent.localPath = (locked / "own-copy.bin").string();
    add(sent);
    present();
    StrictPermissions strict;
    if (!strict.bindsThisProcess()) {
        GTEST_SKIP() << "permission bits do not bind this process";
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    openMenu("own-copy")->findChild<QAction*>("recall")->trigger();
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    dialog()->findChild<QPushButton*>("dialogConfirm")->click();
    EXPECT_TRUE(waitUntil([this] { return noticeText() == text(TextKey::deleteLocalFileFailed); }))
        << noticeText().toStdString();
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_TRUE(stored("own-copy"));
    EXPECT_TRUE(std::filesystem::exists(locked / "own-copy.bin"));
}

TEST_F(DesktopConversationTest, ReceiveAndRejectDecideAPendingItem) {
    TransferMessage accept =
        message({"accept", TransferKind::file, TransferDirection::incoming, TransferStatus::pending});
    accept.payloadBase64 = QByteArray("twelve bytes").toBase64().toStdString();
    TransferMessage refuse =
        message({"refuse", TransferKind::file, TransferDirection::incoming, TransferStatus::pending});
    refuse.payloadBase64 = accept.payloadBase64;
    add(accept);
    add(refuse);
    present();

    bubble("accept")->findChild<QPushButton*>("receive")->click();
    ASSERT_TRUE(waitUntil([this] { return stored("accept")->status != TransferStatus::pending; }));
    EXPECT_EQ(stored("accept")->status, TransferStatus::received);
    bubble("refuse")->findChild<QPushButton*>("reject")->click();
    ASSERT_TRUE(waitUntil([this] { return stored("refuse")->status != TransferStatus::pending; }));
    EXPECT_EQ(stored("refuse")->status, TransferStatus::rejected);

    present();
    EXPECT_TRUE(bubble("accept")->findChild<QWidget*>("pendingButtons")->isHidden());
    EXPECT_FALSE(bubble("accept")->findChild<QWidget*>("fileActionRow")->isHidden());
}

TEST_F(DesktopConversationTest, OpenAndRevealGoThroughTheHost) {
    TransferMessage file =
        message({"f1", TransferKind::file, TransferDirection::incoming, TransferStatus::received});
    file.localPath = writeReceivedFile("f1.bin");
    add(file);
    add(message({"busy", TransferKind::file, TransferDirection::incoming, TransferStatus::receiving}));
    present();

    bubble("f1")->findChild<QPushButton*>("open")->click();
    ASSERT_TRUE(waitUntil([this] { return !host.calls.empty(); }));
    EXPECT_EQ(host.calls.front(), std::make_pair(std::string("open"), *file.localPath));
    QCoreApplication::processEvents();
    EXPECT_EQ(noticeText(), QString());

    host.revealAnswer = false;
    host.calls.clear();
    bubble("f1")->findChild<QPushButton*>("folder")->click();
    ASSERT_TRUE(waitUntil([this] { return noticeText() == text(TextKey::cannotOpenFile); }));
    EXPECT_EQ(host.calls.front().first, "reveal");

    // A click on the bubble opens it; one on a bubble still receiving does nothing.
    host.calls.clear();
    sendClick(bubble("f1"), QPoint(8, 8));
    ASSERT_TRUE(waitUntil([this] { return !host.calls.empty(); }));
    EXPECT_EQ(host.calls.front().first, "open");
    host.calls.clear();
    sendClick(bubble("busy"), QPoint(8, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.calls.empty());
}

// Two hearts pressed one after the other, then another notice: both undo notices stay to be acted on,
// and each one's cancel takes back its own file's favourite.
TEST_F(DesktopConversationTest, EachHeartsUndoNoticeStaysAndUndoesItsOwnFile) {
    for (const char* id : {"f1", "f2"}) {
        TransferMessage file =
            message({id, TransferKind::file, TransferDirection::incoming, TransferStatus::received});
        file.localPath = writeReceivedFile(std::string(id) + ".bin");
        add(file);
    }
    present();
    QObject::connect(state.get(), &AppState::changed, view.get(), [this] { present(); });
    const auto isFavourite = [this](const char* id) {
        return state->testAccess().mediaLibraryOperations().isFavoriteFile(id);
    };
    // The action of the notice shown now (a notice that stepped aside keeps its button until deleted).
    const auto undoShown = [this]() -> QPushButton* {
        const auto* notice = view->findChild<QLabel*>("notice");
        return notice != nullptr && notice->text() == text(TextKey::addedToFavorites)
                   ? notice->findChild<QPushButton*>("noticeAction")
                   : nullptr;
    };
    bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->click();
    ASSERT_TRUE(waitUntil([&] { return isFavourite("f1") && undoShown() != nullptr; }));
    bubble("f2")->findChild<QToolButton*>("favoriteCornerButton")->click();
    ASSERT_TRUE(waitUntil([&] { return isFavourite("f2"); }));
    showNotice(view.get(), QStringLiteral("Something else"),
               NoticeOptions{.duration = std::chrono::milliseconds(50)});

    ASSERT_TRUE(waitUntil([&] { return undoShown() != nullptr; }))
        << "an undo notice is back after the other one";
    undoShown()->click();
    ASSERT_TRUE(waitUntil([&] { return !isFavourite("f2"); }));
    EXPECT_TRUE(isFavourite("f1"));
    ASSERT_TRUE(waitUntil([&] { return undoShown() != nullptr; })) << "the first heart's undo is still there";
    undoShown()->click();
    EXPECT_TRUE(waitUntil([&] { return !isFavourite("f1"); }));
    EXPECT_FALSE(isFavourite("f2"));
}

// Once the favourite is taken back by other means, the undo notice has nothing left to undo: it goes,
// whether it is shown (the library took it back) or stepped aside for the heart's own notice, and does
// not come back to make the file a favourite again.
TEST_F(DesktopConversationTest, TakingTheFavouriteBackEndsItsUndoNotice) {
    TransferMessage file =
        message({"f1", TransferKind::file, TransferDirection::incoming, TransferStatus::received});
    file.localPath = writeReceivedFile("f1.bin");
    add(file);
    present();
    QObject::connect(state.get(), &AppState::changed, view.get(), [this] { present(); });
    const auto isFavourite = [this] { return state->testAccess().mediaLibraryOperations().isFavoriteFile("f1"); };
    const auto heart = [this] { bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->click(); };
    const auto undoShown = [this] { return noticeText() == text(TextKey::addedToFavorites); };

    heart();
    ASSERT_TRUE(waitUntil([&] { return isFavourite() && undoShown(); }));
    QCoro::waitFor(state->facades().media.toggleFavoriteFile("f1"));
    ASSERT_FALSE(isFavourite());
    EXPECT_TRUE(waitUntil([&] { return noticeText().isEmpty(); })) << "taken back in the library";

    ASSERT_TRUE(waitUntil([this] {
        return bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() == text(TextKey::addToFavorites);
    }));
    heart();
    ASSERT_TRUE(waitUntil([&] { return isFavourite() && undoShown(); }));
    ASSERT_TRUE(waitUntil([this] {
        return bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() ==
               text(TextKey::removeFromFavorites);
    }));
    heart();
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::removedFromFavorites); }));
    // Once the change has been told (the heart shows it), the next notice shows as this one ends: the
    // undo would be back now.
    ASSERT_TRUE(waitUntil([this] {
        return bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() == text(TextKey::addToFavorites);
    }));
    dismissNotice(view.get(), text(TextKey::removedFromFavorites));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(noticeText().isEmpty()) << "the undo does not come back: " << noticeText().toStdString();
    EXPECT_FALSE(isFavourite());
}

TEST_F(DesktopConversationTest, TheHeartFavouritesWithAnUndoAndTheRowOffersPlaylistAndMenu) {
    TransferMessage file =
        message({"f1", TransferKind::file, TransferDirection::incoming, TransferStatus::received});
    file.localPath = writeReceivedFile("f1.bin");
    add(file);
    add(message({"busy", TransferKind::file, TransferDirection::incoming, TransferStatus::receiving}));
    present();
    // As the shell does: every change of the state presents the conversation again. A favourite
    // changes the library, not the message.
    QObject::connect(state.get(), &AppState::changed, view.get(), [this] { present(); });
    EXPECT_EQ(bubble("busy")->findChild<QToolButton*>("favoriteCornerButton"), nullptr);
    auto* heart = bubble("f1")->findChild<QToolButton*>("favoriteCornerButton");
    ASSERT_NE(heart, nullptr);
    EXPECT_EQ(heart->toolTip(), text(TextKey::addToFavorites));
    // The heart stands in the top right corner, clear of the content.
    EXPECT_EQ(heart->geometry().right(), bubble("f1")->width() - 1 - 4);
    EXPECT_EQ(heart->geometry().top(), 4);
    EXPECT_LE(bubble("f1")->findChild<QLabel*>("messageText")->geometry().right(), heart->geometry().left());

    heart->click();
    ASSERT_TRUE(waitUntil([this] { return noticeText() == text(TextKey::addedToFavorites); }));
    EXPECT_TRUE(state->testAccess().mediaLibraryOperations().isFavoriteFile("f1"));
    ASSERT_TRUE(waitUntil([this] { return bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() ==
                                          text(TextKey::removeFromFavorites); }));
    auto* undo = view->findChild<QPushButton*>("noticeAction");
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(waitUntil([this] {
        return !state->testAccess().mediaLibraryOperations().isFavoriteFile("f1") &&
               bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() ==
                   text(TextKey::addToFavorites);
    }));

    // Favourite again, then the heart removes it with its own notice.
    bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->click();
    ASSERT_TRUE(waitUntil([this] {
        return state->testAccess().mediaLibraryOperations().isFavoriteFile("f1") &&
               bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->toolTip() ==
                   text(TextKey::removeFromFavorites);
    }));
    bubble("f1")->findChild<QToolButton*>("favoriteCornerButton")->click();
    ASSERT_TRUE(
        waitUntil([this] { return !state->testAccess().mediaLibraryOperations().isFavoriteFile("f1"); }));

    // "more" opens the file menu of the conversation with the message's rows.
    bubble("f1")->findChild<QPushButton*>("more")->click();
    QWidget* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = view->window()->findChild<QWidget*>("fileActionMenu");
        return menu != nullptr && menu->isVisible();
    }));
    EXPECT_NE(menu->findChild<QPushButton*>("delete"), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &escape);

    // "addToPlaylist" makes the record and opens the playlist picker.
    bubble("f1")->findChild<QPushButton*>("addToPlaylist")->click();
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().mediaLibrary().fileById("f1").has_value(); }));
}

TEST_F(DesktopConversationTest, ReportsTheConversationAsViewedOnlyWhileActive) {
    state->testAccess().conversations().addConversationContact(kOtherPeer);
    state->testAccess().conversations().countIncomingMessage(kPeer);
    ASSERT_EQ(state->testAccess().conversations().unreadCountFor(kPeer), 1);

    present(true);
    ASSERT_TRUE(waitUntil([this] { return state->testAccess().conversations().isViewing(kPeer); }));
    EXPECT_EQ(state->testAccess().conversations().unreadCountFor(kPeer), 0);
    EXPECT_EQ(view->viewedContactId(), kPeer);

    present(false);
    EXPECT_FALSE(state->testAccess().conversations().isViewing(kPeer));
    state->testAccess().conversations().countIncomingMessage(kPeer);
    EXPECT_EQ(state->testAccess().conversations().unreadCountFor(kPeer), 1)
        << "an inactive page does not keep it read";

    view->present(state->facades(), contact(kOtherPeer), true, false);
    ASSERT_TRUE(waitUntil([this] { return state->testAccess().conversations().isViewing(kOtherPeer); }));
    EXPECT_FALSE(state->testAccess().conversations().isViewing(kPeer));

    view.reset();
    EXPECT_FALSE(state->testAccess().conversations().isViewing(kOtherPeer))
        << "the report ends with the view";
}

TEST_F(DesktopConversationTest, RowsAreReusedAndANewMessageScrollsToTheEnd) {
    for (int i = 0; i < 12; ++i) {
        TransferMessage made =
            message({"", TransferKind::text, TransferDirection::outgoing, TransferStatus::sent});
        made.id = "m" + std::to_string(i);
        made.text = "message " + std::to_string(i);
        add(made);
    }
    add(message({"file", TransferKind::file, TransferDirection::incoming, TransferStatus::receiving}));
    present();
    DesktopConversationMessageList* list = view->messageList();
    ASSERT_TRUE(waitUntil([list] { return !list->scrollPending(); }));
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    ChatBubble* fileBubble = bubble("file");
    ChatBubble* last = bubble("m11");
    ASSERT_NE(fileBubble, nullptr);
    present();
    EXPECT_EQ(bubble("file"), fileBubble);
    EXPECT_EQ(bubble("m11"), last);

    // A changed message keeps its bubble, updated in place; the others are untouched.
    state->testAccess().conversations().updateMessageStatus(kPeer, "file", TransferStatus::failed, 0);
    bar->setValue(0);
    present();
    EXPECT_EQ(bubble("file"), fileBubble);
    EXPECT_EQ(bubble("m11"), last);
    EXPECT_TRUE(fileBubble->findChild<QLabel*>("messageStatus")->text().endsWith(text(TextKey::failed)));
    EXPECT_FALSE(list->scrollPending()) << "the same number of messages does not scroll";
    EXPECT_EQ(bar->value(), 0);

    add(message({"new", TransferKind::text, TransferDirection::incoming, TransferStatus::received}));
    present();
    EXPECT_TRUE(list->scrollPending());
    ASSERT_TRUE(waitUntil([list] { return !list->scrollPending(); }));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_NE(bubble("new"), nullptr);
    EXPECT_EQ(bubble("m11"), last);
}

TEST_F(DesktopConversationTest, AThousandMessagesBuildOnlyTheBubblesNearTheView) {
    for (int i = 0; i < 1000; ++i) {
        TransferMessage made = message({"", TransferKind::text,
                                        i % 2 ? TransferDirection::incoming : TransferDirection::outgoing,
                                        TransferStatus::sent});
        made.id = "m" + std::to_string(i);
        made.text = "message number " + std::to_string(i);
        add(made);
    }
    present();
    DesktopConversationMessageList* list = view->messageList();
    EXPECT_EQ(list->rowCount(), 1000u);
    EXPECT_LT(list->builtBubbleCount(), 100u);
    EXPECT_NE(bubble("m999"), nullptr);
    EXPECT_EQ(bubble("m0"), nullptr);
    ASSERT_TRUE(waitUntil([list] { return !list->scrollPending(); }));
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

    // Scrolling to the top builds the first rows and keeps the bubbles already made.
    ChatBubble* last = bubble("m999");
    list->verticalScrollBar()->setValue(0);
    EXPECT_NE(bubble("m0"), nullptr);
    EXPECT_EQ(bubble("m999"), last);
}

TEST_F(DesktopConversationTest, RendersBothLooks) {
    PeerLinkEvent linked;
    linked.peerId = kPeer;
    linked.state = PeerLinkState::connected;
    linked.name = "Studio PC";
    linked.deviceName = "Workstation";
    state->testAccess().connections().handlePeerLinkEvent(linked);
    const std::string payload = pngBytes(QColor(0x4C, 0xAF, 0x50)).toBase64().toStdString();
    TransferMessage hello =
        message({"hello", TransferKind::text, TransferDirection::incoming, TransferStatus::received});
    hello.text = "Hi! Here are the photos from Saturday.";
    add(hello);
    TransferMessage group =
        message({"group", TransferKind::image, TransferDirection::incoming, TransferStatus::received});
    for (int i = 0; i < 4; ++i) {
        group.attachments.push_back({"p" + std::to_string(i) + ".png", 10, payload, std::nullopt});
    }
    add(group);
    TransferMessage reply =
        message({"reply", TransferKind::text, TransferDirection::outgoing, TransferStatus::sent});
    reply.text = "Thanks, they look great!";
    add(reply);
    TransferMessage video =
        message({"video", TransferKind::video, TransferDirection::outgoing, TransferStatus::sent});
    video.fileName = "holiday.mp4";
    video.localPath = writeReceivedFile("holiday.mp4");
    add(video);
    TransferMessage sending =
        message({"big", TransferKind::file, TransferDirection::outgoing, TransferStatus::sending});
    sending.fileName = "project-archive.zip";
    sending.bytes = 50'000'000;
    sending.transferredBytes = 21'000'000;
    add(sending);
    TransferMessage pending =
        message({"pending", TransferKind::file, TransferDirection::incoming, TransferStatus::pending});
    pending.fileName = "report.pdf";
    add(pending);

    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        // The window's real look: the theme's style sheet and palette, as the root view sets them.
        const AppTheme theme = buildAppTheme(brightness);
        view->setStyleSheet(theme.styleSheet);
        view->setPalette(theme.palette);
        present();
        ASSERT_TRUE(waitUntil([this] { return !view->messageList()->scrollPending(); }));
        const QImage shot = view->grab().toImage();
        const char* directory = std::getenv("VANTREL_RENDER_DIR");
        const QString look = brightness == Brightness::dark ? "dark" : "light";
        if (directory) {
            shot.save(QStringLiteral("%1/conversation-%2.png").arg(directory, look));
            QScrollBar* bar = view->messageList()->verticalScrollBar();
            const int end = bar->value();
            bar->setValue(0);
            view->grab().save(QStringLiteral("%1/conversation-%2-top.png").arg(directory, look));
            bar->setValue(end);
            bubble("video")->grab().save(QStringLiteral("%1/conversation-%2-video.png").arg(directory, look));
        }
        // The outgoing bubble is accent-filled; the incoming one has the look's surface colour.
        const ChatBubble* out = bubble("big");
        const ChatBubble* in = bubble("pending");
        ASSERT_NE(out, nullptr);
        ASSERT_NE(in, nullptr);
        const QPoint outPoint = out->mapTo(view.get(), QPoint(6, out->height() / 2));
        const QPoint inPoint = in->mapTo(view.get(), QPoint(in->width() - 6, in->height() / 2));
        EXPECT_EQ(shot.pixelColor(outPoint).rgb(), QColor::fromRgba(AppColors::kAccent).rgb());
        EXPECT_EQ(shot.pixelColor(inPoint).rgb(),
                  QColor::fromRgba(AppColors::colorSet(brightness).surface).rgb());
        // Beside the bubbles the list lets the conversation's own background show, in either look.
        const QPoint besideOut = out->mapTo(view.get(), QPoint(-12, out->height() / 2));
        EXPECT_EQ(shot.pixelColor(besideOut).rgb(),
                  QColor::fromRgba(AppColors::colorSet(brightness).groupedBackground).rgb());
    }
}

// The secondary lines of sent bubbles (a file's kind and status, a failed text's status) stand on the
// accent at 4.5 : 1 or more in both looks, measured on each bubble as it is drawn.
TEST_F(DesktopConversationTest, ASentBubblesSecondaryLinesReadOnTheAccentInBothLooks) {
    add(message({"sent-file", TransferKind::file, TransferDirection::outgoing, TransferStatus::sent}));
    add(message({"sending-file", TransferKind::file, TransferDirection::outgoing, TransferStatus::queued}));
    add(message({"failed-text", TransferKind::text, TransferDirection::outgoing, TransferStatus::failed}));
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        installAppTheme(*view, buildAppTheme(brightness));
        present();
        ASSERT_TRUE(waitUntil([this] { return !view->messageList()->scrollPending(); }));
        for (const char* id : {"sent-file", "sending-file", "failed-text"}) {
            SCOPED_TRACE(id);
            ChatBubble* sent = bubble(id);
            ASSERT_NE(sent, nullptr);
            const QImage drawn = sent->grab().toImage();
            const auto* status = sent->findChild<QLabel*>("messageStatus");
            ASSERT_TRUE(status->isVisibleTo(sent));
            const Drawn line = drawnColours(drawn.copy(QRect(status->mapTo(sent, QPoint(0, 0)), status->size())));
            EXPECT_EQ(line.background.rgb(), QColor::fromRgba(AppColors::kAccent).rgb());
            EXPECT_GE(contrast(line.ink, line.background), 4.5)
                << status->text().toStdString() << " in " << line.ink.name().toStdString() << " on "
                << line.background.name().toStdString();
        }
    }
}

} // namespace
} // namespace vantrel
