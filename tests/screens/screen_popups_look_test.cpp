// Every popup the application opens, opened on its own screen as a user opens it (a click on its
// button, a right click on its widget, a pointer resting on a control), in the light look, after a
// switch to the dark look and after a switch back: each stands on the look's elevated surface in the
// look's text colour. The screens and their menus are built once, so menus made before a switch follow
// it.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QtTest/qtestkeyboard.h>

#include <gtest/gtest.h>

#include "app/cloud_drives.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/webdav_server.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/desktop/chats/desktop_chats_contact_row.h"
#include "screens/desktop/chats/desktop_chats_page.h"
#include "screens/desktop/chats/desktop_conversation_list.h"
#include "screens/desktop/composer/desktop_composer.h"
#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/desktop/conversation/desktop_conversation.h"
#include "screens/desktop/conversation/desktop_conversation_chat_bubble.h"
#include "screens/desktop/conversation/desktop_conversation_message_list.h"
#include "screens/desktop/desktop_render_checks.h"
#include "screens/desktop/shell/desktop_shell.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_screen.h"
#include "screens/phone/phone_chat_list_row.h"
#include "screens/phone/phone_chat_list_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_received_folder_screen.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "theme/app_theme.h"
#include "widgets/app_theme_host.h"
#include "widgets/drawn_colours.h"
#include "widgets/window_system_click.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-ann";

// A click (or a right click) on `widget` at `at`, its middle when not given, through the window system.
void click(QWidget& widget, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = std::nullopt) {
    QWidget& window = *widget.window();
    clickThroughWindowSystem(*window.windowHandle(), widget.mapTo(&window, at.value_or(widget.rect().center())),
                             button);
}

// The pointer resting on `widget`: the tooltip request the application sends once the pointer stays.
void hover(QWidget& widget) {
    const QPoint at = widget.rect().center();
    QHelpEvent rest(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &rest);
}

// A right click on a text field the user typed into: its own menu then offers its entries, not only
// greyed ones.
template <class Field> void rightClickTyped(Field& field) {
    const QString typed = [&field] {
        if constexpr (std::is_base_of_v<QLineEdit, Field>) {
            return field.text();
        } else {
            return field.toPlainText();
        }
    }();
    if (typed.isEmpty()) {
        QTest::keyClicks(&field, QStringLiteral("Ann"));
    }
    click(field, Qt::RightButton);
}

// The popup a user's act opened: a menu, a combo box's list or a tooltip, once shown.
QWidget* shownPopup() {
    QWidget* popup = nullptr;
    waitUntil([&popup] {
        popup = visiblePopup(Qt::Popup);
        if (popup == nullptr) {
            popup = visiblePopup(Qt::ToolTip);
        }
        return popup != nullptr;
    });
    return popup;
}

// Saves the window with `popup` over it as <name>.png in VANTREL_RENDER_DIR when that is set, for a look
// at it.
void saveScene(QWidget& window, QWidget& popup, QString name) {
    const QString directory = qEnvironmentVariable("VANTREL_RENDER_DIR");
    if (directory.isEmpty()) {
        return;
    }
    QImage scene = window.grab().toImage();
    QPainter painter(&scene);
    painter.drawPixmap(popup.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), popup.grab());
    painter.end();
    name.remove(QLatin1Char('\'')).replace(QLatin1Char(' '), QLatin1Char('-'));
    scene.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The shown child of that name, once there is one: a screen rebuilt for a new look leaves its old
// widgets hidden until their deletion.
template <class T> T& shown(const QWidget& parent, const char* name) {
    T* found = nullptr;
    waitUntil([&] {
        for (T* candidate : parent.findChildren<T*>(QString::fromLatin1(name))) {
            if (candidate->isVisible()) {
                found = candidate;
                return true;
            }
        }
        return false;
    });
    if (found == nullptr) {
        throw std::runtime_error(std::string("no shown ") + name);
    }
    // Placed where a pointer finds it: layouts still to run have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return *found;
}

template <class T> T& ensure(T* found, const char* what) {
    if (found == nullptr) {
        throw std::runtime_error(std::string("no ") + what);
    }
    return *found;
}

struct PopupOpening {
    const char* name;
    std::function<void()> open;
};

// The screens over an AppState from fakes in English, in a window that takes the look as the
// application's root view gives it: the stored theme mode, and the theme installed on the window.
struct ScreenPopupsLookTest : PhoneStateFixture {
    ScreenPopupsLookTest() {
        // Online: the composer's text field takes text only then.
        addPeer(kPeer, "Ann", PeerLinkState::connected);
        addMessage("from-ann", TransferDirection::incoming, "Hello from Ann");
        addMessage("to-ann", TransferDirection::outgoing, "Hello Ann");
    }

    void addMessage(const std::string& id, TransferDirection direction, const std::string& text) {
        TransferMessage message;
        message.id = id;
        message.contactId = kPeer;
        message.kind = TransferKind::text;
        message.direction = direction;
        message.status = direction == TransferDirection::incoming ? TransferStatus::received : TransferStatus::sent;
        message.timestamp = services.clock.now();
        message.text = text;
        state->testAccess().conversations().addConversationContact(kPeer, message.timestamp);
        state->testAccess().conversations().appendMessage(message);
    }

    void applyLook(Brightness brightness) {
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                    : ThemeMode::light);
        state->notifyListeners();
        installAppTheme(*scope, buildAppTheme(brightness));
        QApplication::processEvents();
    }

    // Each opening, in light, dark and light again: the popup it opens is drawn in the look.
    void expectEveryPopupInTheLook(const std::vector<PopupOpening>& openings) {
        for (const Brightness brightness : {Brightness::light, Brightness::dark, Brightness::light}) {
            applyLook(brightness);
            const AppTheme theme = buildAppTheme(brightness);
            for (const PopupOpening& opening : openings) {
                SCOPED_TRACE(std::string(brightness == Brightness::dark ? "dark: " : "light: ") + opening.name);
                // Whatever the previous popup left (its closing, focus changes) is over first: a tooltip
                // hides on any of it.
                QApplication::processEvents();
                opening.open();
                QPointer<QWidget> popup = shownPopup();
                ASSERT_NE(popup, nullptr) << "nothing opened";
                expectDrawnInLook(*popup, theme);
                saveScene(*scope, *popup, lookName(brightness) + QLatin1Char('-') + QLatin1String(opening.name));
                if (popup->windowType() == Qt::ToolTip) {
                    QToolTip::hideText();
                } else {
                    popup->close();
                }
                waitUntil([] { return visiblePopup(Qt::Popup) == nullptr; });
            }
        }
    }
};

// The desktop layout at a desktop window's size.
struct DesktopScreenPopupsLookTest : ScreenPopupsLookTest {
    DesktopScreenPopupsLookTest() {
        auto* home = new HomeShell(AppLayout::desktop);
        showInScope(home);
        scope->resize(1280, 720);
        if (!waitUntil([home] { return home->desktopShell() != nullptr; })) {
            throw std::runtime_error("the home shell built no desktop layout");
        }
        shell = home->desktopShell();
    }

    // The page of that sidebar item, chosen by a click on it once the cloud pages stacked over the
    // window are closed.
    template <class Page> Page& goTo(const char* item, DesktopPage page) {
        while (CloudPageStack* pages = CloudPageStack::find(shell)) {
            CloudPageStack::close(pages->top());
        }
        click(shown<QAbstractButton>(*shell, item));
        auto& shown = ensure(qobject_cast<Page*>(shell->pageWidget(page)), item);
        waitUntil([&shown] { return shown.isVisible(); });
        return shown;
    }

    DesktopChatsPage& chats() { return goTo<DesktopChatsPage>("chatsItem", DesktopPage::chats); }

    // Ann's conversation, opened by a click on her row.
    DesktopConversation& conversation() {
        DesktopChatsPage& page = chats();
        click(ensure(page.list().rowFor(kPeer), "row of Ann"));
        DesktopConversation& shown = page.conversation();
        waitUntil([&shown] { return shown.messageList()->bubbleFor("from-ann") != nullptr; });
        return shown;
    }

    HistoryScreen& history() {
        auto& media = goTo<DesktopMediaPage>("mediaItem", DesktopPage::media);
        if (qobject_cast<HistoryScreen*>(media.topPage()) == nullptr) {
            click(shown<QAbstractButton>(media.mediaScreen(), "historyButton"));
        }
        return ensure(qobject_cast<HistoryScreen*>(media.topPage()), "history");
    }

    CloudHubScreen& cloudHub() {
        auto& hub = goTo<CloudHubScreen>("cloudItem", DesktopPage::cloud);
        waitUntil([&hub] { return !hub.isLoading(); });
        return hub;
    }

    template <class Page> Page& pushedOver(CloudHubScreen& hub) {
        Page* page = nullptr;
        waitUntil([&] {
            CloudPageStack* pages = CloudPageStack::find(&hub);
            page = pages != nullptr ? qobject_cast<Page*>(pages->top()) : nullptr;
            return page != nullptr && page->isVisible();
        });
        return ensure(page, "page over the hub");
    }

    DesktopShell* shell = nullptr;
};

TEST_F(DesktopScreenPopupsLookTest, EveryPopupOfTheDesktopScreensTakesTheLookAndFollowsASwitch) {
    expectEveryPopupInTheLook({
        {"the chat list's contact menu",
         [this] { click(ensure(chats().list().rowFor(kPeer), "row of Ann").menuButton()); }},
        {"the message menu of a received bubble",
         [this] { click(*conversation().messageList()->bubbleFor("from-ann"), Qt::RightButton); }},
        {"the message menu of a sent bubble",
         [this] { click(*conversation().messageList()->bubbleFor("to-ann"), Qt::RightButton); }},
        {"the composer's send-kind menu",
         [this] { click(conversation().composer()->sendButton(), Qt::RightButton); }},
        {"the composer's text field's own menu",
         [this] { rightClickTyped(conversation().composer()->textField()); }},
        {"the tooltip of a composer attachment",
         [this] { hover(shown<QAbstractButton>(*conversation().composer(), "album")); }},
        {"the history's menu", [this] { click(shown<QAbstractButton>(history(), "historyMenuButton")); }},
        {"the history search field's own menu", [this] { rightClickTyped(history().searchField()); }},
        {"the add-account page's template list",
         [this] {
             CloudHubScreen& hub = cloudHub();
             click(shown<QAbstractButton>(hub, "cloudAddAccount"));
             auto& page = pushedOver<AddCloudAccountPage>(hub);
             click(shown<QAbstractButton>(page, "providerWebDav"));
             auto& templates = shown<QComboBox>(page, "webDavTemplate");
             waitUntil([&templates] { return templates.isVisible(); });
             click(templates);
         }},
    });
}

// The desktop layout with a WebDAV account on a real server (nginx on 127.0.0.1).
struct CloudScreenPopupsLookTest : DesktopScreenPopupsLookTest {
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with its DAV modules is not installed";
        }
        QFile notes(QString::fromStdString(server.root() + "/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("hello");
        notes.close();
        const auto added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(
            WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", std::nullopt}));
        ASSERT_TRUE(added.ok()) << added.message();
        state->notifyListeners();
    }

    CloudHubScreen& hubWithAccount() {
        CloudHubScreen& hub = cloudHub();
        shown<QAbstractButton>(hub, "cloudAccountMenu");
        return hub;
    }

    WebDavServer server;
};

TEST_F(CloudScreenPopupsLookTest, TheAccountMenuAndTheDriveItemMenuTakeTheLookAndFollowASwitch) {
    expectEveryPopupInTheLook({
        {"the cloud hub's account menu",
         [this] { click(shown<QAbstractButton>(hubWithAccount(), "cloudAccountMenu")); }},
        {"the drive item menu",
         [this] {
             CloudHubScreen& hub = hubWithAccount();
             click(shown<QAbstractButton>(hub, "cloudAccountRow"));
             auto& browser = pushedOver<CloudBrowserScreen>(hub);
             waitUntil([&browser] { return !browser.isLoading() && !browser.model().items().empty(); });
             CloudItemListView& list = browser.listView();
             const QRect row = list.visualRect(list.model()->index(0, 0));
             click(*list.viewport(), Qt::RightButton, QPoint(row.left() + row.width() / 3, row.center().y()));
         }},
    });
}

// The phone layout at the phone's size.
struct PhoneScreenPopupsLookTest : ScreenPopupsLookTest {
    // The chats tab, chosen by a tap, with nothing pushed over it.
    PhoneChatListScreen& chatList() {
        while (shell.navigator().canPop()) {
            shell.navigator().pop();
        }
        click(*shell.tabBar().item(PhoneTabBar::kChatsIndex));
        auto& list = ensure(qobject_cast<PhoneChatListScreen*>(shell.tabRoot(PhoneTabIndex::chats)), "chat list");
        waitUntil([&list] { return list.isVisible() && !list.rows().empty(); });
        return list;
    }

    PhoneReceivedFolderScreen& receivedFolder() {
        auto* folder = qobject_cast<PhoneReceivedFolderScreen*>(shell.navigator().topPage());
        if (folder == nullptr) {
            shell.navigator().push(new PhoneReceivedFolderScreen(kPeer));
            folder = qobject_cast<PhoneReceivedFolderScreen*>(shell.navigator().topPage());
        }
        waitUntil([folder] { return folder->isVisible(); });
        return *folder;
    }

    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneScreenPopupsLookTest, EveryPopupOfThePhoneScreensTakesTheLookAndFollowsASwitch) {
    expectEveryPopupInTheLook({
        {"a chat row's menu", [this] { click(chatList().rows().front()->menuButton()); }},
        {"the received folder's sort menu",
         [this] { click(shown<QAbstractButton>(receivedFolder(), "headerAction")); }},
        {"the received folder's search field's own menu",
         [this] { rightClickTyped(shown<QLineEdit>(receivedFolder(), "searchField")); }},
    });
}

} // namespace
} // namespace vantrel
