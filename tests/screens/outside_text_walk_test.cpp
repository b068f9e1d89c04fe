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
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/facades/browser_transfer_facade.h"
#include "app/facades/cloud_browser_model.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "app/cloud_drives.h"
#include "app/media_library_operations.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_records.h"
#include "cloud/webdav_server.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/desktop/desktop_render_checks.h"
#include "screens/desktop/progress/transfer_details_sheet.h"
#include "screens/desktop/shell/desktop_shell.h"
#include "screens/desktop/shell/desktop_shell_page.h"
#include "screens/home_shell.h"
#include "screens/media/file_actions/document_preview_screen.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/path_info_sheet.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/media_file_list_page.h"
#include "screens/media/media_screen.h"
#include "screens/media/player/desktop_floating_player.h"
#include "screens/media/player/media_player_overlays.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/media/player/queue_sheet.h"
#include "screens/media/playlist_picker_sheet.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_image_viewer.h"
#include "screens/phone/phone_message_list.h"
#include "screens/phone/phone_message_menu.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page.h"
#include "screens/phone/phone_shell.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_web_transfer_page.h"
#include "screens/phone/phone_test_fixture.h"
#include "screens/shown_whole_checks.h"
#include "state/connection_manager.h"
#include "state/peer_directory.h"
#include "support/scoped_environment.h"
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
// folder, a playlist and a favourite song with long names; a served drive named at length that holds a
// file and a folder with long names; and a picture group stored with its Chinese title.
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
        serveDrive();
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
        std::ofstream(picked / kLongFolderName / kLongFileName) << "named at length";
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

    // The file at `path` imported into the library under `name`.
    MediaFileRef imported(const std::string& name, const std::filesystem::path& path) {
        const auto outcome = QCoro::waitFor(state->testAccess().mediaLibraryOperations().importLocalMedia(
            std::int64_t(std::filesystem::file_size(path)), name, path.string()));
        if (!outcome || !outcome->createdFile()) {
            throw std::runtime_error(name + " was not imported");
        }
        return *outcome->createdFile();
    }

    void fillLibraryAndDrive() {
        MediaLibraryOperations& library = state->testAccess().mediaLibraryOperations();
        const std::filesystem::path folder = std::filesystem::path(services.folders.root()) / kLongFolderName;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "song.mp3") << "twelve bytes";
        libraryFile = imported(kLongFileName, folder / "song.mp3");
        std::ofstream(folder / "tune.mp3") << "a tune";
        songId = imported(kLongName + ".mp3", folder / "tune.mp3").id;
        // A note of one long line without a space and a picture, both named at length.
        std::ofstream(folder / "note.txt") << kEnglishText;
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString((folder / "picture.png").string()));
        previewFiles = {imported(kLongName + ".txt", folder / "note.txt"), imported(kLongName + ".png", folder / "picture.png")};
        const std::string playlist = QCoro::waitFor(library.createMediaPlaylist(kLongName)).id;
        for (const std::string& id : {libraryFile.id, songId}) {
            QCoro::waitFor(library.addFileToPlaylist(playlist, id));
            QCoro::waitFor(library.toggleFavoriteFile(id));
        }
        QCoro::waitFor(state->testAccess().cloud().drives().recordRecent(
            kDriveId, "/Music/Albums", kLongFolderName, "根目录 / Music / Albums / " + kLongFolderName));
    }

    // A drive on a WebDAV server on 127.0.0.1, named at length, holding a folder and a file named so;
    // none where the server is not installed.
    void serveDrive() {
        if (!drive.isRunning()) {
            return;
        }
        std::filesystem::create_directories(std::filesystem::path(drive.root()) / kLongFolderName);
        std::ofstream(std::filesystem::path(drive.root()) / kLongFileName) << "on the drive";
        const auto added = QCoro::waitFor(state->testAccess().cloud().drives().addWebDavAccount(
            WebDavAccountConfig{drive.baseUrl(), WebDavServer::kUser, WebDavServer::kPassword, "/", kLongName}));
        if (!added.ok()) {
            throw std::runtime_error("the served drive was not added: " + added.message());
        }
        servedDriveId = added.value().id;
    }

    // The first message of the peer's conversation that `is` picks, as the conversation holds it.
    TransferMessage storedMessage(const std::function<bool(const TransferMessage&)>& is) const {
        for (const TransferMessage& message : state->testAccess().conversations().messagesFor(peerId)) {
            if (is(message)) {
                return message;
            }
        }
        throw std::runtime_error("no such message is stored");
    }
    static bool isText(const TransferMessage& message) { return message.kind == TransferKind::text; }
    static bool isFolder(const TransferMessage& message) { return message.kind == TransferKind::folderZip; }
    static bool isPictureGroup(const TransferMessage& message) { return message.attachments.size() > 1; }

    // The home shell of `layout` alone in a window of its smallest size, with the players the
    // application lays over its window.
    HomeShell& showHome(const LayoutCase& layout) {
        scope.reset();
        auto* home = new HomeShell(layout.layout);
        scope = std::make_unique<AppScope>(*state, home);
        installMediaPlayerOverlays(state->facades().media, scope.get());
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

    void expectWhole(const std::string& where) const { EXPECT_EQ(findings(where), "") << where; }

    // What `open` lays over the window (a sheet, a dialog, a panel), found by `shown` once visible and
    // checked while it is open; then `close` closes it (Escape when none is given).
    void expectOverlayWhole(const std::string& where, const std::function<void()>& open,
                            const std::function<QWidget*()>& shown,
                            const std::function<void(QWidget&)>& close = {}) {
        open();
        QPointer<QWidget> sheet;
        waitUntil([&] { return (sheet = shown()) != nullptr && sheet->isVisible(); });
        if (sheet == nullptr) {
            ADD_FAILURE() << where << ": it did not open";
            return;
        }
        // A dialog is a window of its own; a sheet lies over the application's window.
        QWidget& frame = sheet->isWindow() ? *sheet : *scope->window();
        EXPECT_EQ(settled([&] { return outsideTheWindow(frame, *sheet) + cutLabels(frame, *sheet) + cutButtons(frame, *sheet) + widenedPages(*sheet); }),
                  "")
            << where;
        saveRender(frame, QString::fromStdString(where).replace(QStringLiteral(", "), QStringLiteral("_")));
        if (close) {
            close(*sheet);
        } else {
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); });
    }

    // The widget that came over the window since this was made: a dialog among the application's
    // windows (before the cover it may lay over the window), else a sheet among the window's children.
    std::function<QWidget*()> newOverWindow() const {
        QWidget& window = *scope->window();
        const auto overWindow = [&window] {
            return QApplication::topLevelWidgets() + window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        };
        return [overWindow, before = overWindow()] {
            for (QWidget* widget : overWindow()) {
                if (!before.contains(widget) && widget->isVisible()) {
                    return widget;
                }
            }
            return static_cast<QWidget*>(nullptr);
        };
    }

    // The sheet `open` starts over the window, checked while it is open, then closed.
    void expectSheetWhole(const std::string& where, const std::function<QCoro::Task<>(QWidget*)>& open) {
        expectOverlayWhole(where, [&] { sheets.start(open(scope->window())); }, newOverWindow());
    }

    // The page of the Cloud hub's stack a click on `button` opened, checked once `ready` holds, then
    // closed.
    template <class Page>
    void expectCloudPageWhole(const std::string& where, QAbstractButton& button,
                              const std::function<bool(Page&)>& ready = [](Page&) { return true; }) {
        CloudHubScreen& hub = *scope->findChild<CloudHubScreen*>();
        button.click();
        Page* page = nullptr;
        waitUntil([&] {
            const CloudPageStack* pages = CloudPageStack::find(&hub);
            page = pages != nullptr ? qobject_cast<Page*>(pages->top()) : nullptr;
            return page != nullptr && page->isVisible() && ready(*page);
        });
        if (page == nullptr) {
            ADD_FAILURE() << where << ": it did not open";
            return;
        }
        expectWhole(where);
        CloudPageStack::close(page);
        // The page closes by deleteLater, which a bare processEvents never runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The Cloud hub's pages, with the hub shown: the served drive's browser, opened from its row once
    // it listed the drive's top folder, and the transfer page, opened from its card.
    void walkCloud(const std::string& at) {
        CloudHubScreen& hub = *scope->findChild<CloudHubScreen*>();
        waitUntil([&] { return !hub.isLoading() && hub.findChild<QAbstractButton*>("cloudAccountRow") != nullptr; });
        const QList<QAbstractButton*> rows = hub.findChildren<QAbstractButton*>("cloudAccountRow");
        const auto served = std::ranges::find_if(rows, [&](const QAbstractButton* row) {
            return row->property("accountId").toString().toStdString() == servedDriveId;
        });
        if (served != rows.end()) {
            expectCloudPageWhole<CloudBrowserScreen>(at + ", drive", **served, [](CloudBrowserScreen& browser) {
                return !browser.isLoading() && !browser.model().items().empty();
            });
        }
        expectCloudPageWhole<CloudTransferPage>(at + ", cloud transfers", child<QAbstractButton>(hub, "cloudTransferCard"));
    }

    // The choice each of `openers` (children of `from` the user taps) opens over the window: checked
    // while open, then closed by Escape.
    void expectChoicesWhole(const std::string& at, QWidget& from, std::initializer_list<const char*> openers) {
        for (const char* opener : openers) {
            expectOverlayWhole(at + ", " + opener, [&] { tap(child<QWidget>(from, opener)); }, newOverWindow());
        }
    }

    // The media page's own pages, with the media screen shown: the favourites, the playlist with the
    // player of its song and that player's "Now playing" sheet, and the dialogs that name, rename and
    // delete a playlist (each dismissed).
    void walkMedia(const std::string& at) {
        DesktopMediaPage& media = *scope->findChild<DesktopMediaPage*>();
        MediaScreen& screen = media.mediaScreen();
        expectOverlayWhole(at + ", new playlist", [&] { child<QAbstractButton>(screen, "newPlaylistButton").click(); },
                           newOverWindow());
        for (const char* choice : {"rename", "delete"}) {
            child<QAbstractButton>(screen, "playlistMoreButton").click();
            QWidget* menu = nullptr;
            waitUntil([&] {
                for (QWidget* shown : scope->window()->findChildren<QWidget*>("playlistMenu")) {
                    menu = shown->isVisible() ? shown : menu;
                }
                return menu != nullptr;
            });
            expectOverlayWhole(at + ", " + choice + " playlist", [&] { child<QAbstractButton>(*menu, choice).click(); },
                               newOverWindow());
        }
        const auto pushed = [&](const char* card, const char* name) -> MediaFileListPage& {
            child<QAbstractButton>(screen, card).click();
            auto* page = qobject_cast<MediaFileListPage*>(media.topPage());
            if (page == nullptr || !waitUntil([&] { return page->isVisible() && page->list().rowCount() == 2; })) {
                throw std::runtime_error(std::string(name) + " did not open with its two files");
            }
            expectWhole(at + ", " + name);
            return *page;
        };
        pushed("favoritesCard", "favourites");
        media.pop();
        MediaFileListPage& playlist = pushed("playlistTile", "playlist");
        for (int row = 0; row < playlist.list().rowCount(); ++row) {
            if (playlist.list().rowView(row)->row().file.id == songId) {
                playlist.list().rowView(row)->click();
            }
        }
        walkPlayer(at);
        media.pop();
    }

    // The player the song opened: on the desktop a panel over the window, on the phone a page pushed
    // over the tabs; and its "Now playing" sheet.
    void walkPlayer(const std::string& at) {
        auto* panel = scope->findChild<DesktopFloatingPlayer*>();
        PhoneShell* phone = scope->findChild<PhoneShell*>();
        QWidget* player = nullptr;
        waitUntil([&] {
            player = phone != nullptr ? static_cast<QWidget*>(phone->navigator().topPage())
                                      : static_cast<QWidget*>(panel->screen());
            return player != nullptr && player->isVisible();
        });
        if (player == nullptr) {
            ADD_FAILURE() << at << ": the player did not open";
            return;
        }
        expectWhole(at + ", player");
        expectOverlayWhole(
            at + ", now playing", [&] { child<QAbstractButton>(*player, "nowPlayingQueue").click(); },
            [this] { return static_cast<QWidget*>(scope->findChild<QueueSheet*>()); },
            // A tap on the scrim above its panel closes it.
            [](QWidget& sheet) { tap(sheet, QPoint(sheet.width() / 2, 4)); });
        if (phone != nullptr) {
            phone->navigator().pop();
            waitUntil([&] { return phone->navigator().topPage() == nullptr; });
        } else {
            child<QAbstractButton>(*panel, "desktopPlayerClose").click();
            waitUntil([&] { return !panel->isVisible(); });
        }
    }

    void walkDesktop(const std::string& at) {
        DesktopShell& shell = *scope->findChild<DesktopShell*>();
        for (const char* item : {"discoverItem", "chatsItem", "mediaItem", "cloudItem", "meItem", "settingsItem"}) {
            child<QAbstractButton>(shell, item).click();
            expectWhole(at + ", " + item);
        }
        child<QAbstractButton>(shell, "mediaItem").click();
        walkMedia(at);
        child<QAbstractButton>(shell, "historyButton").click();
        expectWhole(at + ", history");
        scope->findChild<DesktopMediaPage*>()->pop();
        child<QAbstractButton>(shell, "cloudItem").click();
        expectCloudPageWhole<AddCloudAccountPage>(at + ", add account", child<QAbstractButton>(shell, "cloudAddAccount"));
        walkCloud(at);
        expectOverlayWhole(at + ", notifications", [&] { child<QAbstractButton>(shell, "notificationsButton").click(); },
                           newOverWindow());
        child<QAbstractButton>(shell, "settingsItem").click();
        expectChoicesWhole(at, child<QWidget>(shell, "desktopSettingsPage"),
                           {"languageCard", "appearanceCard", "receiveLocationCard"});
        child<QAbstractButton>(shell, "webTransferButton").click();
        expectWhole(at + ", browser transfer");
        child<QAbstractButton>(*scope, "webTransferBack").click();
        // The page closes by deleteLater, which a bare processEvents never runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void walkPhone(const std::string& at) {
        PhoneShell& shell = *scope->findChild<PhoneShell*>();
        const auto showTab = [&](PhoneTabIndex tab) { tap(*shell.tabBar().item(static_cast<int>(tab))); };
        for (int tab = 0; tab < shell.tabBar().count(); ++tab) {
            tap(*shell.tabBar().item(tab));
            expectWhole(at + ", tab " + std::to_string(tab));
        }
        const auto pushed = [&](PhonePage* page, const char* name) -> PhonePage& {
            shell.navigator().push(page);
            waitUntil([&] { return page->isVisible() && page->width() == scope->width(); });
            expectWhole(at + ", " + name);
            return *page;
        };
        // A page a tap on `opener` pushed, checked.
        const auto tapped = [&](QWidget& opener, const char* name) -> QWidget& {
            tap(opener);
            waitUntil([&] { return shell.navigator().topPage() != nullptr && shell.navigator().topPage()->isVisible(); });
            expectWhole(at + ", " + name);
            return *shell.navigator().topPage();
        };
        const auto popped = [&](QWidget& page) {
            shell.navigator().pop();
            waitUntil([&] { return shell.navigator().topPage() != &page; });
        };

        // The conversation with its long-press menu on the long text, its attachment panel and the
        // folder of what the peer sent.
        PhonePage& chat = pushed(new PhoneChatScreen(peerId), "conversation");
        expectSheetWhole(at + ", message menu", [&](QWidget*) {
            auto& list = *chat.findChild<PhoneMessageList*>();
            return showPhoneMessageActions(state->facades(), &list, storedMessage(isText),
                                           list.mapToGlobal(list.rect().center()));
        });
        QAbstractButton& panelToggle = child<QAbstractButton>(chat, "panelToggle");
        panelToggle.click();
        expectWhole(at + ", attachment panel");
        panelToggle.click();
        popped(tapped(child<QWidget>(chat, "headerAction"), "received folder"));
        popped(chat);
        popped(pushed(new PhoneWebTransferPage, "browser transfer"));
        popped(pushed(new PhoneImageViewer(storedMessage(isPictureGroup)), "image viewer"));
        showTab(PhoneTabIndex::media);
        walkMedia(at);
        showTab(PhoneTabIndex::cloud);
        walkCloud(at);
        showTab(PhoneTabIndex::me);
        QWidget& me = *shell.tabRoot(PhoneTabIndex::me);
        popped(tapped(child<QWidget>(me, "historyRow"), "history"));
        popped(tapped(child<QWidget>(me, "profileHeader"), "profile edit"));
        QWidget& settings = tapped(child<QWidget>(me, "headerAction"), "settings");
        expectChoicesWhole(at, settings, {"languageRow", "appearanceRow", "receiveLocationRow"});
        popped(settings);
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
    std::string songId;
    std::vector<MediaFileRef> previewFiles;
    WebDavServer drive;
    std::string servedDriveId;
    std::unique_ptr<AppScope> scope;
    TaskLifetime sheets;
};

TEST_F(OutsideTextWalkTest, NoScreenOfEitherLayoutCutsOrWidensForLongOutsideTextInTheLongestLanguages) {
    for (const LayoutCase& layout : kLayouts) {
        // A song opens the player of the layout the application runs in.
        const ScopedEnvironment route("VANTREL_LAYOUT", layout.layout == AppLayout::phone ? "phone" : "desktop");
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
                expectSheetWhole(at + (guided ? ", guided path" : ", real path"), [&](QWidget* over) {
                    return PathInfoSheet::show(over, media, libraryFile, guided);
                });
            }
            expectSheetWhole(at + ", file menu", [&](QWidget* over) {
                return FileActionMenu::show(over, media, FileActionContext::viewer, libraryFile);
            });
            expectSheetWhole(at + ", playlist picker",
                             [&](QWidget* over) { return PlaylistPickerSheet::show(over, media, {"none"}); });
            expectSheetWhole(at + ", transfer details", [&](QWidget* over) {
                return TransferDetailsSheet::show(over, state->facades(), storedMessage(isFolder));
            });
            for (const MediaFileRef& file : previewFiles) {
                DocumentPreviewScreen* preview = nullptr;
                expectOverlayWhole(
                    at + ", preview of " + file.displayName.substr(file.displayName.size() - 3),
                    [&] { preview = DocumentPreviewScreen::open(scope->window(), media, file); },
                    [&] { return preview->body() != DocumentPreviewScreen::Body::loading ? preview : nullptr; });
            }
        }
    }
}

} // namespace
} // namespace vantrel
