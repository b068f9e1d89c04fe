// The phone layout under a finger: every scroll area of every page, sheet and dialog it shows scrolls
// by dragging, however the page came on screen, and a finger that moves over a list changes nothing in
// it; a row of the favourites or a playlist moves only when it was held first.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTextEdit>

#include <qcoro/qcorotask.h>

#include "app/media_library_operations.h"
#include "media/media_playback_service.h"
#include "screens/desktop/progress/transfer_details_sheet.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/favorites_screen.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/file_actions/document_preview_screen.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_file_list.h"
#include "screens/media/media_file_list_page.h"
#include "screens/media/media_screen_cards.h"
#include "screens/media/player/queue_sheet.h"
#include "screens/media/playlist_detail_screen.h"
#include "screens/phone/phone_chat_list_row.h"
#include "screens/phone/phone_chat_list_screen.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_media_player_page.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page.h"
#include "screens/phone/phone_profile_screen.h"
#include "screens/phone/phone_received_folder_screen.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "screens/phone/phone_web_transfer_page.h"
#include "screens/presentation/icon_button.h"
#include "support/scoped_environment.h"
#include "web/web_transfer_session_service.h"
#include "widgets/long_press_detector.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-android-peer01";
constexpr int kListLength = 30;

// One private address, as on a home network: the browser transfer has an address to show.
class HomeNetwork final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {{"eth0", "192.168.1.20", 24}}; }
};

// A text field's drag selects and a pop-up's chooses: every other scroll area scrolls by finger.
bool isTextField(const QAbstractScrollArea& area) {
    if (const auto* text = qobject_cast<const QTextEdit*>(&area)) {
        return !text->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(&area)) {
        return !text->isReadOnly();
    }
    return false;
}

// The scroll areas shown now, in every window of the application, that a finger does not scroll.
QStringList areasNotScrollingByFinger() {
    QStringList missing;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->windowType() == Qt::Popup) {
            continue;
        }
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible() && !isTextField(*area) &&
                QScroller::grabbedGesture(area->viewport()) == Qt::GestureType{}) {
                missing.append(QString::fromLatin1(area->metaObject()->className()) + u'#' + area->objectName());
            }
        }
    }
    return missing;
}

// A finger drawn up from low in `area` scrolls it.
void expectFingerScrolls(QAbstractScrollArea& area, const char* what) {
    QScrollBar& bar = *area.verticalScrollBar();
    // Shown and laid out (a body built late keeps its first small size until its layout runs), overflowing.
    ASSERT_TRUE(waitUntil([&] { return area.isVisible() && area.height() > 100 && bar.maximum() > 100; }))
        << what << " is not shown or does not overflow: " << area.height() << ", " << bar.maximum();
    bar.setValue(0);
    QWidget& viewport = *area.viewport();
    const int travel = std::min(300, viewport.height() / 2);
    fingerDrag(viewport, QPoint(viewport.width() / 2, viewport.height() * 3 / 4), QPoint(0, -travel), 12);
    EXPECT_TRUE(waitUntil([&] { return bar.value() > travel / 3; })) << what << " stayed at " << bar.value();
    ASSERT_TRUE(waitUntil([&] { return QScroller::scroller(&viewport)->state() == QScroller::Inactive; }));
}

template <class T> T* shownChild(const QWidget& parent, const QString& name = {}) {
    for (T* found : parent.findChildren<T*>(name)) {
        if (found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

struct PhoneFingerScrollingTest : PhoneStateFixture {
    // The browser transfer serves on 127.0.0.1 only, on a port the system picks.
    PhoneFingerScrollingTest()
        : PhoneStateFixture([this](AppStateDependencies& dependencies) {
              WebTransferConfig config;
              config.bindAddress = "127.0.0.1";
              config.preferredPort = 0;
              dependencies.webTransfer = std::make_unique<WebTransferSessionService>(
                  WebTransferEnvironment{services.clock, homeNetwork, {}}, config);
          }) {
        std::filesystem::create_directories(services.folders.root() + "/Picked");
    }

    MediaLibraryOperations& library() { return state->testAccess().mediaLibraryOperations(); }

    MediaFileRef imported(const std::string& name, const std::string& content) {
        const std::string path = services.folders.root() + "/Picked/" + name;
        std::ofstream(path, std::ios::binary) << content;
        const auto outcome =
            QCoro::waitFor(library().importLocalMedia(std::int64_t(content.size()), name, path));
        if (!outcome || !outcome->createdFile()) {
            throw std::runtime_error("import failed: " + name);
        }
        return *outcome->createdFile();
    }

    // `count` favourites (the newest first in the list), songs unless named otherwise.
    std::vector<MediaFileRef> favourites(int count) {
        std::vector<MediaFileRef> made;
        for (int index = 0; index < count; ++index) {
            const std::string name = "song " + std::to_string(index) + ".mp3";
            made.push_back(imported(name, "not really a song " + name));
            EXPECT_TRUE(QCoro::waitFor(library().toggleFavoriteFile(made.back().id)));
        }
        return made;
    }

    MediaPlaylist playlistOf(const std::vector<MediaFileRef>& files) {
        const MediaPlaylist made = QCoro::waitFor(library().createMediaPlaylist("Mix"));
        for (const MediaFileRef& file : files) {
            EXPECT_TRUE(QCoro::waitFor(library().addFileToPlaylist(made.id, file.id)));
        }
        return made;
    }

    std::vector<std::string> favouriteIds() const {
        std::vector<std::string> ids;
        for (const MediaFileRef& file : state->testAccess().mediaLibraryOperations().favoriteMediaFiles()) {
            ids.push_back(file.id);
        }
        return ids;
    }

    void selectTab(PhoneTabIndex tab) {
        tap(*shell.tabBar().item(int(tab)));
        ASSERT_TRUE(waitUntil([&] { return shell.tabRoot(tab)->isVisible(); }));
    }

    DesktopMediaPage& mediaPage() {
        return static_cast<DesktopMediaPage&>(static_cast<PhoneHostedPage*>(shell.tabRoot(PhoneTabIndex::media))->screen());
    }

    // The media tab's page on top once it is shown, built and laid out.
    template <class T> T& mediaTop() {
        T* shown = nullptr;
        if (!waitUntil([&] {
                shown = qobject_cast<T*>(mediaPage().topPage());
                return shown != nullptr && shown->isVisible() && shown->height() > 0;
            })) {
            throw std::runtime_error(std::string(T::staticMetaObject.className()) + " did not open over the media tab");
        }
        return *shown;
    }

    template <class T> T& navigatorTop() {
        T* shown = nullptr;
        if (!waitUntil([&] {
                shown = qobject_cast<T*>(shell.navigator().topPage());
                return shown != nullptr && shown->isVisible();
            })) {
            throw std::runtime_error(std::string(T::staticMetaObject.className()) + " did not open over the window");
        }
        return *shown;
    }

    template <class T> T& overWindow(const char* what) {
        T* shown = nullptr;
        if (!waitUntil([&] { return (shown = shownChild<T>(*scope->window())) != nullptr; })) {
            throw std::runtime_error(std::string(what) + " did not open");
        }
        return *shown;
    }

    // A long finger drag over the rows of `page`, then a short slow one from a row near the top: both
    // scroll, and neither opens a row nor turns select mode on.
    void dragOverRows(MediaFileListPage& page, const char* what) {
        auto& scroll = child<QScrollArea>(page, "mediaFileScroll");
        expectFingerScrolls(scroll, what);
        scroll.verticalScrollBar()->setValue(0);
        fingerDrag(*page.list().rowView(4), QPoint(0, -60), 30);
        ASSERT_TRUE(waitUntil([] { return QScroller::activeScrollers().isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(page.isSelectMode()) << what;
        EXPECT_EQ(shell.navigator().topPage(), nullptr) << what << ": a song was opened";
    }

    void openFavourites() {
        selectTab(PhoneTabIndex::media);
        child<MediaFavoritesCard>(mediaPage(), "favoritesCard").click();
    }

    static inline const HomeNetwork homeNetwork;
    // The application in its phone layout: a song opens the phone's player page, not the desktop's.
    const ScopedEnvironment phoneLayout{"VANTREL_LAYOUT", "phone"};
    PhoneShell& shell = showPhoneShell();
};

// Every page, sheet and dialog the phone layout shows, opened as the application opens them: each
// scroll area on it scrolls by finger, and those the lists overflow scroll under a real finger.
TEST_F(PhoneFingerScrollingTest, EveryPageSheetAndDialogScrollsByFinger) {
    std::vector<MediaFileRef> songs = favourites(kListLength);
    std::string longText;
    for (int line = 0; line < 300; ++line) {
        longText += "line " + std::to_string(line) + " of a long note\n";
    }
    const MediaFileRef note = imported("note.txt", longText);
    ASSERT_TRUE(QCoro::waitFor(library().toggleFavoriteFile(note.id)));
    playlistOf(songs);
    TransferMessage folder;
    folder.id = "folder";
    folder.contactId = kPeer;
    folder.kind = TransferKind::folderZip;
    folder.direction = TransferDirection::incoming;
    // Failed half-way: its bubble keeps the progress row, with the details button.
    folder.status = TransferStatus::failed;
    folder.fileName = "trip";
    folder.timestamp = services.clock.now();
    for (int index = 0; index < 40; ++index) {
        folder.folderFiles.push_back({"day/" + std::to_string(index) + ".jpg", 1000,
                                      index < 20 ? TransferFileStatus::completed : TransferFileStatus::failed});
    }
    folder.bytes = 40 * 1000;
    folder.transferredBytes = 20 * 1000;
    addPeer(kPeer, "Ada", PeerLinkState::disconnected);
    state->testAccess().conversations().addConversationContact(kPeer);
    state->testAccess().conversations().appendMessage(folder);
    state->notifyListeners();
    const auto everyAreaScrolls = [](const char* where) {
        EXPECT_EQ(areasNotScrollingByFinger(), QStringList()) << where;
    };

    for (const PhoneTabIndex tab : {PhoneTabIndex::discover, PhoneTabIndex::chats, PhoneTabIndex::media,
                                    PhoneTabIndex::cloud, PhoneTabIndex::me}) {
        selectTab(tab);
        everyAreaScrolls("a tab");
    }

    // The browser transfer, pushed from the discovery tab, with a session running: one scrolling page
    // whose stop button and file lists lie below the window.
    selectTab(PhoneTabIndex::discover);
    child<QAbstractButton>(*shell.tabRoot(PhoneTabIndex::discover), "webTransferButton").click();
    PhoneWebTransferPage& web = navigatorTop<PhoneWebTransferPage>();
    QAbstractButton* create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = shownChild<QAbstractButton>(web, "createWebTransferSession")) != nullptr; }));
    create->click();
    ASSERT_TRUE(waitUntil([&] { return web.findChild<QAbstractButton*>("stopWebTransferSession") != nullptr; }))
        << "the session did not start";
    everyAreaScrolls("the browser transfer");
    expectFingerScrolls(child<QScrollArea>(web, "webTransferScroll"), "the browser transfer");
    shell.navigator().pop();

    // A conversation, pushed from its row, and a folder's details sheet with its 40 files.
    selectTab(PhoneTabIndex::chats);
    auto& chats = *qobject_cast<PhoneChatListScreen*>(shell.tabRoot(PhoneTabIndex::chats));
    ASSERT_TRUE(waitUntil([&] { return !chats.rows().empty() && chats.rows().front()->isVisible(); }));
    tap(*chats.rows().front());
    PhoneChatScreen& chat = navigatorTop<PhoneChatScreen>();
    everyAreaScrolls("a conversation");
    QAbstractButton* details = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (details = shownChild<QAbstractButton>(chat, "transferDetails")) != nullptr; }));
    details->click();
    auto& sheet = overWindow<TransferDetailsSheet>("the transfer details");
    everyAreaScrolls("the transfer details");
    expectFingerScrolls(child<QScrollArea>(sheet, "transferFileScroll"), "the folder's file list");
    sheet.close();
    child<QAbstractButton>(chat, "headerAction").click();
    navigatorTop<PhoneReceivedFolderScreen>();
    everyAreaScrolls("the received files");
    shell.navigator().pop();
    shell.navigator().pop();

    // The favourites and a playlist, pushed from the media tab.
    openFavourites();
    FavoritesScreen& favouritesPage = mediaTop<FavoritesScreen>();
    everyAreaScrolls("the favourites");
    expectFingerScrolls(child<QScrollArea>(favouritesPage, "mediaFileScroll"), "the favourites");

    // The text preview, opened from its row over the window.
    MediaFileList& list = favouritesPage.list();
    ASSERT_EQ(list.rowView(0)->row().file.id, note.id);
    child<QScrollArea>(favouritesPage, "mediaFileScroll").verticalScrollBar()->setValue(0);
    list.rowView(0)->click();
    auto& preview = overWindow<DocumentPreviewScreen>("the text preview");
    ASSERT_TRUE(waitUntil([&] { return preview.body() == DocumentPreviewScreen::Body::text; }));
    everyAreaScrolls("the text preview");
    auto& text = child<QTextEdit>(preview, "previewText");
    expectFingerScrolls(text, "the text preview");
    EXPECT_FALSE(text.textCursor().hasSelection()) << "a finger drag scrolls rather than selects";
    preview.close();

    mediaPage().pop();

    child<QAbstractButton>(mediaPage(), "playlistTile").click();
    PlaylistDetailScreen& playlistPage = mediaTop<PlaylistDetailScreen>();
    everyAreaScrolls("a playlist");
    expectFingerScrolls(child<QScrollArea>(playlistPage, "mediaFileScroll"), "a playlist");

    // The player, pushed from a song's row with the playlist as its queue, and its "Now playing" sheet.
    playlistPage.list().rowView(0)->click();
    PhoneMediaPlayerPage& player = navigatorTop<PhoneMediaPlayerPage>();
    QAbstractButton* queueButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (queueButton = shownChild<QAbstractButton>(player, "nowPlayingQueue")) != nullptr; }));
    everyAreaScrolls("the player");
    // The sheet lists what the playback holds, once it took the playlist as its queue.
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().mediaPlayback()->queue().size() == std::size_t(kListLength); }))
        << state->testAccess().mediaPlayback()->queue().size();
    queueButton->click();
    auto& queue = overWindow<QueueSheet>("the queue sheet");
    EXPECT_EQ(queue.findChildren<QAbstractButton*>("queueRow").size(), kListLength) << "the playlist is the queue";
    everyAreaScrolls("the queue sheet");
    expectFingerScrolls(*queue.findChild<QScrollArea*>(), "the queue");
    delete &queue;
    shell.navigator().pop();

    // The file action menu of a row, a sheet over the window.
    ASSERT_NE(playlistPage.list().rowView(0)->moreButton(), nullptr);
    playlistPage.list().rowView(0)->moreButton()->click();
    auto& menu = overWindow<ActionSheet>("the file action menu");
    everyAreaScrolls("the file action menu");
    menu.finish(std::nullopt);
    mediaPage().pop();

    child<QAbstractButton>(mediaPage(), "historyButton").click();
    mediaTop<HistoryScreen>();
    everyAreaScrolls("the history");
    mediaPage().pop();

    // A dialog: the new playlist's name.
    child<QAbstractButton>(mediaPage(), "newPlaylistButton").click();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QDialog*>(window); shown != nullptr && shown->isVisible()) {
                dialog = shown;
            }
        }
        return dialog != nullptr;
    }));
    everyAreaScrolls("a dialog");
    dialog->reject();

    // The settings, pushed from the profile tab.
    selectTab(PhoneTabIndex::me);
    child<QAbstractButton>(*shell.tabRoot(PhoneTabIndex::me), "headerAction").click();
    ASSERT_TRUE(waitUntil([&] { return shell.navigator().topPage() != nullptr && shell.navigator().topPage()->isVisible(); }));
    everyAreaScrolls("the settings");
}

// With 30 favourites or 30 songs in a playlist, a finger drawn over the rows scrolls the list: the
// order, saved or shown, stays as it was, no row is opened and select mode stays off.
TEST_F(PhoneFingerScrollingTest, AFingerDragOverTheFavouritesOrAPlaylistScrollsAndMovesNoRow) {
    const std::vector<MediaFileRef> songs = favourites(kListLength);
    const MediaPlaylist playlist = playlistOf(songs);
    const std::vector<std::string> favouriteOrder = favouriteIds();
    const std::vector<std::string> playlistOrder = library().playlistById(playlist.id)->fileIds;

    openFavourites();
    dragOverRows(mediaTop<FavoritesScreen>(), "the favourites");
    EXPECT_EQ(favouriteIds(), favouriteOrder);
    mediaPage().pop();
    child<QAbstractButton>(mediaPage(), "playlistTile").click();
    dragOverRows(mediaTop<PlaylistDetailScreen>(), "a playlist");
    EXPECT_EQ(library().playlistById(playlist.id)->fileIds, playlistOrder);
}

// By finger a row is held first: held and drawn, it moves where the finger lifts (and the list does not
// scroll under it); held and let go where it was held, select mode turns on with that row selected.
TEST_F(PhoneFingerScrollingTest, AHeldRowMovesWhereTheFingerLiftsAndAHeldRowLetGoSelectsIt) {
    favourites(5);
    const std::vector<std::string> before = favouriteIds();
    openFavourites();
    FavoritesScreen& favouritesPage = mediaTop<FavoritesScreen>();
    MediaFileList& list = favouritesPage.list();
    ASSERT_TRUE(waitUntil([&] { return list.rowCount() == 5 && list.rowView(4)->isVisible(); }));

    QWidget& window = *list.window();
    MediaFileListRowView& held = *list.rowView(1);
    const QPoint start = held.mapTo(&window, held.rect().center());
    QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &phoneTouchScreen(), false);
    finger.press(0, start, &window).commit();
    ASSERT_TRUE(waitUntil([&] { return held.isLifted(); }, 5000)) << "a held row lifts";
    const int rowHeight = MediaFileListRowView::kHeight;
    for (int step = 1; step <= 10; ++step) {
        finger.move(0, start + QPoint(0, rowHeight * 5 / 2 * step / 10), &window).commit();
    }
    finger.release(0, start + QPoint(0, rowHeight * 5 / 2), &window).commit();
    // Row 1 let go past the middle of row 3: it goes below row 3.
    const std::vector<std::string> moved{before[0], before[2], before[3], before[1], before[4]};
    EXPECT_TRUE(waitUntil([&] { return favouriteIds() == moved; }));
    EXPECT_FALSE(favouritesPage.isSelectMode());

    MediaFileListRowView* again = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        again = list.rowCount() == 5 ? list.rowView(2) : nullptr;
        return again != nullptr && again->isVisible() && again->row().file.id == moved[2];
    }));
    const QPoint point = again->mapTo(&window, again->rect().center());
    QTest::QTouchEventWidgetSequence second = QTest::touchEvent(&window, &phoneTouchScreen(), false);
    second.press(0, point, &window).commit();
    ASSERT_TRUE(waitUntil([&] { return again->isLifted(); }, 5000));
    second.release(0, point, &window).commit();
    EXPECT_TRUE(waitUntil([&] { return favouritesPage.isSelectMode(); }));
    EXPECT_EQ(favouritesPage.selectedIds(), std::vector<std::string>{moved[2]});
    EXPECT_EQ(favouriteIds(), moved);
}

// A picture in the document preview zooms as the phone's picture viewer does: a double tap zooms in
// twice at its point and a second one fits it again; two fingers moving apart zoom in.
TEST_F(PhoneFingerScrollingTest, APreviewedPictureZoomsByDoubleTapAndPinch) {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::string path = services.folders.root() + "/Picked/picture.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    MediaFileRef file;
    file.id = "picture";
    file.displayName = "picture.png";
    file.kind = MediaFileKind::image;
    file.localPath = path;
    DocumentPreviewScreen* preview = DocumentPreviewScreen::open(&shell, state->facades().media, file);
    ASSERT_NE(preview, nullptr);
    auto& view = child<ZoomableImageView>(*preview, "previewImage");
    ASSERT_TRUE(waitUntil([&] { return view.isVisible() && view.height() > 0; }));
    QWidget& window = *view.window();
    const QPoint centre = view.mapTo(&window, view.rect().center());
    const auto fingerTap = [&] {
        QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &phoneTouchScreen(), false);
        finger.press(0, centre, &window).commit();
        finger.release(0, centre, &window).commit();
    };
    fingerTap();
    fingerTap();
    EXPECT_TRUE(waitUntil([&] { return view.zoom() == 2; })) << view.zoom();
    fingerTap();
    fingerTap();
    EXPECT_TRUE(waitUntil([&] { return view.zoom() == 1; })) << view.zoom();

    QTest::QTouchEventWidgetSequence fingers = QTest::touchEvent(&window, &phoneTouchScreen(), false);
    fingers.press(0, centre - QPoint(20, 0), &window).press(1, centre + QPoint(20, 0), &window).commit();
    for (int step = 1; step <= 10; ++step) {
        fingers.move(0, centre - QPoint(20 + 8 * step, 0), &window).move(1, centre + QPoint(20 + 8 * step, 0), &window).commit();
    }
    fingers.release(0, centre - QPoint(100, 0), &window).release(1, centre + QPoint(100, 0), &window).commit();
    EXPECT_TRUE(waitUntil([&] { return view.zoom() > 1.5; })) << view.zoom();
    preview->close();
}

} // namespace
} // namespace vantrel
