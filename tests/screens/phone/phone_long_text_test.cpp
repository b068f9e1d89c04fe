#include <string>

#include <QAbstractScrollArea>
#include <QStringList>

#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-long01";
constexpr char kFailedPeer[] = "ts-android-long02";
// A phone's screen: PinePhone and Librem 5 at their usual scale.
constexpr QSize kSmallPhone{360, 720};

// Every visible widget of `root` that lies beyond the left or right edge of `window`, or below its
// bottom without a scroll area to bring it up. A label that asks for its whole text's width widens
// the page past the screen and pushes such controls out.
std::string outsideTheWindow(const QWidget& window, const QWidget& root) {
    QStringList found;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() == 0 || widget->height() == 0) {
            continue;
        }
        bool scrolls = false;
        for (const QWidget* above = widget->parentWidget(); above != nullptr && above != &window;
             above = above->parentWidget()) {
            scrolls = scrolls || qobject_cast<const QAbstractScrollArea*>(above) != nullptr;
        }
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (box.left() < 0 || box.right() >= window.width() || (!scrolls && box.bottom() >= window.height())) {
            found << QStringLiteral("%1 '%2' at %3,%4 %5x%6")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                         .arg(box.x())
                         .arg(box.y())
                         .arg(box.width())
                         .arg(box.height());
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

// The phone layout on a 360 x 720 screen, a peer and the user each named with 120 characters.
struct PhoneLongTextTest : PhoneStateFixture {
    PhoneLongTextTest() {
        UserProfile::Changes changes;
        changes.name = longName;
        state->identity().updateProfile(state->identity().profile().copyWith(changes));
        addPeer(kPeer, longName, PeerLinkState::disconnected);
        state->conversations().addConversationContact(kPeer);
        // Its row says the connection failed, the longest link state in most languages.
        addPeer(kFailedPeer, longName, PeerLinkState::failed);
        state->conversations().addConversationContact(kFailedPeer);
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

    const std::string longName = std::string(60, 'W') + std::string(60, 'm');
    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneLongTextTest, NoControlLeavesTheScreenWithLongNamesInAnyLanguage) {
    for (const LanguageOption& language : AppLocalizations::languageOptions()) {
        const std::string code(language.code);
        state->settings().setLanguage(code);
        ASSERT_EQ(scope->size(), kSmallPhone) << code << ": the page asks for a larger window";

        EXPECT_EQ(outsideTheWindow(*scope->window(), showTab(PhoneTabIndex::chats)), "") << code;
        EXPECT_EQ(outsideTheWindow(*scope->window(), showTab(PhoneTabIndex::me)), "") << code;

        shell.navigator().push(new PhoneChatScreen(kPeer, [this] { shell.navigator().pop(); }));
        auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
        ASSERT_NE(chat, nullptr);
        state->notifyListeners();
        waitUntil([&] { return chat->isVisible() && chat->width() == kSmallPhone.width(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(outsideTheWindow(*scope->window(), *chat), "") << code;
        shell.navigator().pop();
        waitUntil([&] { return shell.navigator().topPage() != chat; });
    }
}

} // namespace
} // namespace vantrel
