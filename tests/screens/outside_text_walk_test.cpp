#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/facades/browser_transfer_facade.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "app/cloud_drives.h"
#include "app/media_library_operations.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_records.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/desktop/desktop_render_checks.h"
#include "screens/desktop/shell/desktop_shell.h"
#include "screens/desktop/shell/desktop_shell_page.h"
#include "screens/home_shell.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/path_info_sheet.h"
#include "screens/media/playlist_picker_sheet.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_shell.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_web_transfer_page.h"
#include "screens/phone/phone_test_fixture.h"
#include "screens/shown_whole_checks.h"
#include "state/connection_manager.h"
#include "state/peer_directory.h"
#include "utils/task_lifetime.h"
#include "widgets/app_state_builder.h"
#include "web/web_transfer_session_service.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// One private address, as on a home network: the browser transfer offers its page there. Nothing is
// sent: the session serves on 127.0.0.1.
class HomeNetwork final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {{"eth0", "192.168.1.20", 24}}; }
};

// Texts as long as outside text gets, none with a space: a name, a message in two scripts.
const std::string kLongName = std::string(60, 'W') + std::string(60, 'm');
const std::string kEnglishText = [] {
    std::string text;
    while (text.size() < 247) {
        text += "Unbreakable";
    }
    return text.substr(0, 247);
}();
const std::string kChineseText = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "这是一条没有空格的长消息";
    }
    return text;
}();
// A file name takes at most 255 bytes on disk.
const std::string kLongFileName = std::string(200, 'F') + ".pdf";
const std::string kLongFolderName = std::string(120, 'D') + "文件夹";

constexpr char kDriveId[] = "webdav-walk";

// The smallest window of each layout.
struct LayoutCase {
    const char* name;
    AppLayout layout;
    QSize window;
};
constexpr LayoutCase kLayouts[] = {{"desktop", AppLayout::desktop, {720, 500}},
                                   {"phone", AppLayout::phone, {390, 844}}};
// Every language: which one is longest differs from text to text.
constexpr const char* kLanguages[] = {"en", "zh", "de", "hi", "ru", "fr", "es", "pt", "ja", "ko", "zh-Hant"};

// A peer on the loopback link that sends a long text in both scripts, a file and a folder with long
// names, all waiting for the user; a browser that uploads a file with a long name; a drive's recent
// folder and a playlist with long names; and a picture group stored with its Chinese title.
struct OutsideTextWalkTest : ::testing::Test {
    OutsideTextWalkTest() {
        storeDriveAccount();
        AppStateDependencies dependencies = loopbackDependencies(services);
        WebTransferConfig config;
        config.bindAddress = "127.0.0.1";
        config.preferredPort = 0;
        auto service =
            std::make_unique<WebTransferSessionService>(WebTransferEnvironment{services.clock, network, {}}, config);
        session = service.get();
        dependencies.webTransfer = std::move(service);
        state = std::make_unique<AppState>(std::move(dependencies));
        peer = std::make_unique<AppState>(loopbackDependencies(peerServices));
        services.clock.advance(0ms);
        peerServices.clock.advance(0ms);
        state->testAccess().settings().setLanguage("en");
        if (!waitUntil([&] {
                return state->testAccess().connectionService().port() != 0 &&
                       peer->testAccess().connectionService().port() != 0;
            })) {
            throw std::runtime_error("the link did not listen");
        }
        localId = state->testAccess().identity().localPeerId();
        peerId = peer->testAccess().identity().localPeerId();
        UserProfile::Changes named;
        named.name = kLongName;
        peer->testAccess().identity().updateProfile(peer->testAccess().identity().profile().copyWith(named));
        receiveFromPeer();
        uploadFromBrowser();
        fillLibraryAndDrive();
    }
    ~OutsideTextWalkTest() override {
        scope.reset();
        state->dispose();
        peer->dispose();
    }

    // A drive account named at length, stored where the state reads its accounts.
    void storeDriveAccount() {
        CloudAccount drive;
        drive.id = kDriveId;
        drive.displayName = "WebDAV";
        drive.label = kLongName;
        std::filesystem::create_directories(services.folders.appSupport());
        std::ofstream(std::filesystem::path(services.folders.appSupport()) / "cloud_accounts.json")
            << nlohmann::ordered_json::array({drive.toJson()}).dump();
    }

    void receiveFromPeer() {
        DiscoveredPeer local;
        local.id = localId;
        local.stableDeviceId = state->testAccess().identity().localStableDeviceId();
        local.name = "Local";
        local.address = "127.0.0.1";
        local.port = state->testAccess().connectionService().port();
        local.lastSeen = peerServices.clock.now();
        peer->testAccess().peers().handleDiscoveredPeers({local});
        if (!QCoro::waitFor(peer->testAccess().connections().connectToPeer(localId))) {
            throw std::runtime_error("the peer did not connect");
        }
        ConversationsFacade& sender = peer->facades().conversations;
        QCoro::waitFor(sender.sendText(localId, kEnglishText));
        QCoro::waitFor(sender.sendText(localId, kChineseText));

        const std::filesystem::path picked = peerServices.folders.root() + "/Picked";
        std::filesystem::create_directories(picked / kLongFolderName);
        std::ofstream(picked / kLongFileName) << "a file named at length";
        std::ofstream(picked / kLongFolderName / "inside.txt") << "in the folder";
        QCoro::waitFor(sender.sendFiles(localId, {SelectedTransferFile{(picked / kLongFileName).string(), kLongFileName, 22}}));
        QCoro::waitFor(sender.sendFiles(
            localId, {SelectedTransferFile{(picked / kLongFolderName).string(), kLongFolderName, 0, true}}));
        const auto arrived = [&] {
            int texts = 0;
            int files = 0;
            for (const TransferMessage& message : state->testAccess().conversations().messagesFor(peerId)) {
                texts += message.kind == TransferKind::text ? 1 : 0;
                files += message.kind != TransferKind::text ? 1 : 0;
            }
            return texts == 2 && files == 2;
        };
        if (!waitUntil(arrived)) {
            throw std::runtime_error("the peer's messages did not arrive");
        }

        // A message received from the peer, as the store holds it.
        const auto received = [&](std::string id, TransferKind kind, std::string fileName) {
            TransferMessage message;
            message.id = std::move(id);
            message.contactId = peerId;
            message.kind = kind;
            message.direction = TransferDirection::incoming;
            message.status = TransferStatus::received;
            message.timestamp = services.clock.now();
            message.fileName = std::move(fileName);
            return message;
        };
        // A picture group as an older version stored it: its title in Chinese, whatever the language.
        TransferMessage group = received("picture-group", TransferKind::image, "3 张图片");
        for (int i = 0; i < 3; ++i) {
            group.attachments.push_back(TransferAttachment{"picture" + std::to_string(i) + ".png", 10, {}, {}});
        }
        state->testAccess().conversations().appendMessage(group);

        // A file the user keeps in a folder named at length: its "Saved to" line names that folder.
        const std::filesystem::path kept = std::filesystem::path(services.folders.root()) / kLongFolderName / "kept.txt";
        std::filesystem::create_directories(kept.parent_path());
        std::ofstream(kept) << "kept";
        TransferMessage keptFile = received("kept-file", TransferKind::file, "kept.txt");
        keptFile.bytes = 4;
        keptFile.localPath = kept.string();
        state->testAccess().conversations().appendMessage(keptFile);
        state->facades().conversations.selectContact(peerId);
    }

    void uploadFromBrowser() {
        if (!QCoro::waitFor(state->facades().browserTransfer.startSession())) {
            throw std::runtime_error("the browser transfer did not start");
        }
        QTcpSocket browser;
        browser.connectToHost(QStringLiteral("127.0.0.1"), session->port());
        if (!browser.waitForConnected(5000)) {
            throw std::runtime_error("no browser reached the session");
        }
        browser.write(QByteArray("GET /s/") + QByteArray::fromStdString(session->token().value_or("")) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        if (!waitUntil([&] { return session->browserConnected(); })) {
            throw std::runtime_error("the browser did not join");
        }
        // What the upload handler records once a browser's file is written.
        session->recordUpload(WebTransferReceivedFile{session->nextFileId(), kLongFileName, 22,
                                                      services.folders.root() + "/upload.bin", services.clock.now()});
    }

    void fillLibraryAndDrive() {
        MediaLibraryOperations& library = state->testAccess().mediaLibraryOperations();
        const std::filesystem::path folder = std::filesystem::path(services.folders.root()) / kLongFolderName;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "song.mp3") << "twelve bytes";
        const auto imported = QCoro::waitFor(library.importLocalMedia(12, kLongFileName, (folder / "song.mp3").string()));
        if (!imported || !imported->createdFile()) {
            throw std::runtime_error("the file was not imported");
        }
        libraryFile = *imported->createdFile();
        const std::string playlist = QCoro::waitFor(library.createMediaPlaylist(kLongName)).id;
        QCoro::waitFor(library.addFileToPlaylist(playlist, libraryFile.id));
        QCoro::waitFor(state->testAccess().cloud().drives().recordRecent(
            kDriveId, "/Music/Albums", kLongFolderName, "根目录 / Music / Albums / " + kLongFolderName));
    }

    // The home shell of `layout` alone in a window of its smallest size.
    HomeShell& showHome(const LayoutCase& layout) {
        scope.reset();
        auto* home = new HomeShell(layout.layout);
        scope = std::make_unique<AppScope>(*state, home);
        scope->resize(layout.window);
        scope->show();
        if (!waitUntil([&] { return home->isVisible() && home->width() == layout.window.width(); })) {
            throw std::runtime_error("the home shell was not shown");
        }
        return *home;
    }

    // The views rebuild a frame after the state changed: the walk looks at what they show once every one
    // has rebuilt, not at the screen of the language before.
    void presentChanges() const {
        std::vector<std::pair<QPointer<AppStateBuilder>, int>> builders;
        for (AppStateBuilder* builder : scope->findChildren<AppStateBuilder*>()) {
            builders.emplace_back(builder, builder->buildCount());
        }
        state->notifyListeners();
        // A builder that went with the view it was part of has nothing more to show.
        waitUntil([&] {
            return std::ranges::all_of(builders, [](const auto& builder) {
                return builder.first.isNull() || builder.first->buildCount() != builder.second;
            });
        });
    }

    // What is wrong with the window as it is shown now, once its layout settled; the window is saved as
    // a picture named after `where` when VANTREL_RENDER_DIR is set.
    std::string findings(const std::string& where) const {
        QWidget& window = *scope->window();
        presentChanges();
        std::string found = settled([&] { return outsideTheWindow(window, window) + cutLabels(window, window) + cutButtons(window, window) + widenedPages(window); });
        saveRender(window, QString::fromStdString(where).replace(QStringLiteral(", "), QStringLiteral("_")));
        return found;
    }

    // The sheet `open` starts over the window, checked while it is open, then closed.
    std::string sheetFindings(const std::string& where, const std::function<QCoro::Task<>(QWidget*)>& open) {
        QWidget& window = *scope->window();
        const QList<QWidget*> before = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        sheets.start(open(&window));
        QWidget* sheet = nullptr;
        waitUntil([&] {
            for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!before.contains(child) && child->isVisible()) {
                    sheet = child;
                }
            }
            return sheet != nullptr;
        });
        if (sheet == nullptr) {
            return "the sheet did not open";
        }
        // A dialog is a window of its own; a sheet lies over the application's window.
        QWidget& frame = sheet->isWindow() ? *sheet : window;
        const std::string found = settled([&] { return outsideTheWindow(frame, *sheet) + cutLabels(frame, *sheet) + cutButtons(frame, *sheet) + widenedPages(*sheet); });
        saveRender(frame, QString::fromStdString(where).replace(QStringLiteral(", "), QStringLiteral("_")));
        QTest::keyClick(sheet, Qt::Key_Escape);
        waitUntil([&] { return !sheet->isVisible(); });
        return found;
    }

    void walkDesktop(const std::string& at) {
        DesktopShell& shell = *scope->findChild<DesktopShell*>();
        for (const char* item : {"discoverItem", "chatsItem", "mediaItem", "cloudItem", "meItem", "settingsItem"}) {
            child<QAbstractButton>(shell, item).click();
            EXPECT_EQ(findings(at + ", " + item), "") << at << ", " << item;
        }
        child<QAbstractButton>(shell, "mediaItem").click();
        child<QAbstractButton>(shell, "historyButton").click();
        EXPECT_EQ(findings(at + ", history"), "") << at << ", history";
        child<QAbstractButton>(shell, "cloudItem").click();
        child<QAbstractButton>(shell, "cloudAddAccount").click();
        EXPECT_EQ(findings(at + ", add account"), "") << at << ", add a drive account";
        CloudPageStack::close(scope->findChild<AddCloudAccountPage*>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        child<QAbstractButton>(shell, "webTransferButton").click();
        EXPECT_EQ(findings(at + ", browser transfer"), "") << at << ", browser transfer";
        child<QAbstractButton>(*scope, "webTransferBack").click();
        // The page closes by deleteLater, which a bare processEvents never runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void walkPhone(const std::string& at) {
        PhoneShell& shell = *scope->findChild<PhoneShell*>();
        for (int tab = 0; tab < shell.tabBar().count(); ++tab) {
            tap(*shell.tabBar().item(tab));
            EXPECT_EQ(findings(at + ", tab " + std::to_string(tab)), "") << at << ", tab " << tab;
        }
        const auto pushed = [&](PhonePage* page, const char* name) {
            shell.navigator().push(page);
            waitUntil([&] { return page->isVisible() && page->width() == scope->width(); });
            EXPECT_EQ(findings(at + ", " + name), "") << at << ", " << name;
            shell.navigator().pop();
            waitUntil([&] { return shell.navigator().topPage() != page; });
        };
        pushed(new PhoneChatScreen(peerId), "conversation");
        pushed(new PhoneWebTransferPage, "browser transfer");
        tap(*shell.tabBar().item(static_cast<int>(PhoneTabIndex::me)));
        tap(child<QWidget>(*shell.tabRoot(PhoneTabIndex::me), "historyRow"));
        EXPECT_EQ(findings(at + ", history"), "") << at << ", history";
        shell.navigator().pop();
    }

    StateServicesFixture services;
    StateServicesFixture peerServices;
    HomeNetwork network;
    WebTransferSessionService* session = nullptr;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppState> peer;
    std::string localId;
    std::string peerId;
    MediaFileRef libraryFile;
    std::unique_ptr<AppScope> scope;
    TaskLifetime sheets;
};

TEST_F(OutsideTextWalkTest, NoScreenOfEitherLayoutCutsOrWidensForLongOutsideTextInTheLongestLanguages) {
    for (const LayoutCase& layout : kLayouts) {
        showHome(layout);
        for (const char* language : kLanguages) {
            state->facades().settings.setLanguage(language);
            const std::string at = std::string(layout.name) + ", " + language;
            if (layout.layout == AppLayout::desktop) {
                walkDesktop(at);
            } else {
                walkPhone(at);
            }
            MediaFacade& media = state->facades().media;
            for (const bool guided : {false, true}) {
                const std::string sheet = at + (guided ? ", guided path" : ", real path");
                EXPECT_EQ(sheetFindings(sheet, [&](QWidget* over) {
                              return PathInfoSheet::show(over, media, libraryFile, guided);
                          }),
                          "")
                    << sheet;
            }
            EXPECT_EQ(sheetFindings(at + ", file menu",
                                    [&](QWidget* over) {
                                        return FileActionMenu::show(over, media, FileActionContext::viewer, libraryFile);
                                    }),
                      "")
                << at << ", file menu";
            EXPECT_EQ(sheetFindings(at + ", playlist picker",
                                    [&](QWidget* over) { return PlaylistPickerSheet::show(over, media, {"none"}); }),
                      "")
                << at << ", playlist picker";
        }
    }
}

} // namespace
} // namespace vantrel
