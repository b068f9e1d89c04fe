#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtMath>
#include <QStringList>

#include "app/app_state_test_access.h"
#include "engine/method_channel.h"
#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/phone/phone_attachment_panel.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_composer.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "screens/shown_whole_checks.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-long01";
constexpr char kFailedPeer[] = "ts-android-long02";
constexpr char kOnlinePeer[] = "ts-android-long03";
// A phone's screen: PinePhone and Librem 5 at their usual scale.
constexpr QSize kSmallPhone{360, 720};

// The width an empty text field gives its placeholder's line.
int placeholderRoom(const QPlainTextEdit& field) {
    return field.viewport()->width() - 2 * qCeil(field.document()->documentMargin());
}

// What the conversation shows above and below its composer's row: the offline hint while the peer is
// not online, the attachment panel while it is open, the banner while picked files are prepared.
struct ChatState {
    const char* name;
    const char* peer;
    bool panelOpen;
    bool preparing;
};

constexpr ChatState kChatStates[] = {
    {"online", kOnlinePeer, false, false},
    {"offline", kPeer, false, false},
    {"offline, panel open", kPeer, true, false},
    {"offline, files being prepared", kPeer, true, true},
    {"online, files being prepared", kOnlinePeer, true, true},
    {"connection failed, panel open", kFailedPeer, true, false},
};

// The phone layout on a 360 x 720 screen, a peer and the user each named with 120 characters.
struct PhoneLongTextTest : PhoneStateFixture {
    PhoneLongTextTest() {
        UserProfile::Changes changes;
        changes.name = longName;
        state->testAccess().identity().updateProfile(state->testAccess().identity().profile().copyWith(changes));
        addPeer(kPeer, longName, PeerLinkState::disconnected);
        state->testAccess().conversations().addConversationContact(kPeer);
        // Its row says the connection failed, the longest link state in most languages.
        addPeer(kFailedPeer, longName, PeerLinkState::failed);
        state->testAccess().conversations().addConversationContact(kFailedPeer);
        addPeer(kOnlinePeer, longName, PeerLinkState::connected);
        state->testAccess().conversations().addConversationContact(kOnlinePeer);
        // The picker never answers: files stay "being prepared" for as long as the test looks.
        engine::MethodChannel(host, "tessary/file_selection")
            .setMethodCallHandler([this](const engine::MethodCall&, std::unique_ptr<engine::MethodResultSink> result) {
                pendingPicks.push_back(std::move(result));
            });
        scope->resize(kSmallPhone);
    }

    // Shows tab `index` and waits until it was laid out at the screen's size.
    QWidget& showTab(PhoneTabIndex index) {
        tap(*shell.tabBar().item(static_cast<int>(index)));
        QWidget& root = *shell.tabRoot(index);
        state->notifyListeners();
        waitUntil([&] { return root.isVisible() && root.width() == kSmallPhone.width(); });
        QCoreApplication::processEvents();
        return root;
    }

    // Opens the conversation in `chatState` and waits until it was laid out.
    PhoneChatScreen& openChat(const ChatState& chatState) {
        shell.navigator().push(new PhoneChatScreen(chatState.peer));
        auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
        if (chat == nullptr) {
            throw std::runtime_error("no conversation was pushed");
        }
        state->notifyListeners();
        waitUntil([&] { return chat->isVisible() && chat->width() == kSmallPhone.width(); });
        if (chatState.panelOpen) {
            tap(chat->composer().panelToggle());
        }
        if (chatState.preparing) {
            tap(*chat->composer().panel().action(TransferKind::file));
            waitUntil([&] { return chat->preparingBanner().isVisible(); });
        }
        QCoreApplication::processEvents();
        return *chat;
    }

    void closeChat(const PhoneChatScreen& chat) {
        shell.navigator().pop();
        waitUntil([&] { return shell.navigator().topPage() != &chat; });
        for (std::unique_ptr<engine::MethodResultSink>& pick : pendingPicks) {
            pick->success(engine::EncodableValue(engine::EncodableList{}));
        }
        pendingPicks.clear();
    }

    const std::string longName = std::string(60, 'W') + std::string(60, 'm');
    std::vector<std::unique_ptr<engine::MethodResultSink>> pendingPicks;
    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneLongTextTest, NoControlLeavesTheScreenWithLongNamesInAnyLanguage) {
    for (const LanguageOption& language : AppLocalizations::languageOptions()) {
        const std::string code(language.code);
        state->testAccess().settings().setLanguage(code);
        ASSERT_EQ(scope->size(), kSmallPhone) << code << ": the page asks for a larger window";

        for (const PhoneTabIndex tab : {PhoneTabIndex::chats, PhoneTabIndex::me}) {
            const QWidget& root = showTab(tab);
            EXPECT_EQ(settled([&] { return outsideTheWindow(*scope->window(), root); }), "") << code;
            EXPECT_EQ(settled([&] { return cutLabels(*scope->window(), root); }), "") << code;
        }

        for (const ChatState& chatState : kChatStates) {
            PhoneChatScreen& chat = openChat(chatState);
            EXPECT_EQ(chat.composer().offlineHint().isVisible(), chatState.peer != kOnlinePeer)
                << code << ", " << chatState.name;
            EXPECT_EQ(chat.preparingBanner().isVisible(), chatState.preparing) << code << ", " << chatState.name;
            EXPECT_EQ(scope->size(), kSmallPhone) << code << ", " << chatState.name << ": the page asks for a larger window";
            EXPECT_EQ(settled([&] { return outsideTheWindow(*scope->window(), chat); }), "") << code << ", " << chatState.name;
            EXPECT_EQ(settled([&] { return cutLabels(*scope->window(), chat); }), "") << code << ", " << chatState.name;
            // The hint in the empty field is one line: a second would be cut by the field's height.
            const DesktopComposerTextField& field = chat.composer().textField();
            EXPECT_TRUE(waitUntil([&] { return placeholderRoom(field) >= field.fontMetrics().horizontalAdvance(field.placeholderText()); }, 1000))
                << code << ", " << chatState.name << ": '" << field.placeholderText().toStdString() << "'";
            closeChat(chat);
        }
    }
}

// A short device name fits a row of the chat list beside the longest link state in every language:
// the link state and the menu take their width from the preview's line, not from the name's.
TEST_F(PhoneLongTextTest, ARowShowsAShortDeviceNameWholeBesideTheLinkState) {
    const QString name = QStringLiteral("Pixel 8 Pro");
    addPeer("ts-android-short", name.toStdString(), PeerLinkState::failed);
    state->testAccess().conversations().addConversationContact("ts-android-short");
    for (const LanguageOption& language : AppLocalizations::languageOptions()) {
        state->testAccess().settings().setLanguage(std::string(language.code));
        const QWidget& list = showTab(PhoneTabIndex::chats);
        const auto shownWhole = [&] {
            for (const auto* label : list.findChildren<DesktopShellElidedLabel*>(QStringLiteral("contactName"))) {
                if (label->fullText() == name) {
                    return label->isVisible() && label->text() == name;
                }
            }
            return false;
        };
        EXPECT_TRUE(waitUntil(shownWhole, 1000)) << language.code;
    }
}

} // namespace
} // namespace vantrel
