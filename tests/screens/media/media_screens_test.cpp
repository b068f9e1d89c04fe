/*
 * Drives the media page the way a user would and checks the result in the widgets and in the
 * library. Tests seed files and playlists through the library operations, then click buttons, emit
 * list signals or answer dialogs. A change in the state comes back through AppState::changed,
 * which presents the page again, so most results arrive only after the event loop has run and are
 * polled with qWaitFor. Helpers that return references throw when their object is missing, which
 * ends the test at that point instead of dereferencing null.
 */
#include <filesystem>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/facades/media_facade.h"
#include "app/media_library_operations.h"
#include "app/player_sessions.h"
#include "engine/method_channel.h"
#include "media/media_state_fixture.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/favorites_screen.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/media_file_list.h"
#include "screens/media/media_page_header.h"
#include "screens/media/media_screen.h"
#include "screens/media/media_screen_cards.h"
#include "screens/media/media_screen_test_support.h"
#include "screens/media/playlist_detail_screen.h"
#include "screens/media/playlist_picker_sheet.h"
#include "screens/presentation/icon_button.h"
#include "theme/app_colors.h"
#include "widgets/media_file_thumbnail.h"

namespace vantrel {
namespace {

using media_screen_test::shownDialog;

// The shown dialog of that name, or nullptr.
QDialog* openDialog(const char* name) {
    // Hidden windows are skipped because a closed dialog can stay in the top-level list until it
    // is deleted. The cast gives nullptr if the visible window of that name is no QDialog.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible()) {
            return qobject_cast<QDialog*>(window);
        }
    }
    return nullptr;
}

// Dialogs open from coroutines, so one may not exist yet when the click that asked for it returns.
// The wait runs the event loop for up to two seconds, then the dialog is looked up again.
QDialog& waitForDialog(const char* name) {
    if (!QTest::qWaitFor([name] { return openDialog(name) != nullptr; }, 2000)) {
        throw std::runtime_error(std::string("no dialog ") + name);
    }
    return *openDialog(name);
}

// findChild searches the whole tree below the parent, not just direct children, and returns the
// first match. The name and the type must both fit.
template <class T> T& child(const QWidget& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (found == nullptr) {
        throw std::runtime_error("no child named " + name.toStdString());
    }
    return *found;
}


// Answers the name dialog with `text` (saved) or cancels it (no text).
void answerNameDialog(std::optional<QString> text) {
    // Call this after the action that opens the dialog. The text replaces whatever the field was
    // filled with, so a rename is answered with the full new name.
    QDialog& dialog = waitForDialog("playlistNameDialog");
    if (text) {
        child<QLineEdit>(dialog, "playlistNameField").setText(*text);
        child<QPushButton>(dialog, "dialogConfirm").click();
    } else {
        child<QPushButton>(dialog, "dialogCancel").click();
    }
}

// The media page in a shown window over an AppState with the real library in English; every
// notification of the state presents the page, as the shell does.
struct MediaScreensTest : ::testing::Test {
    // The language is set before the first present, so the texts compared below are English from
    // the start. The page must be shown because isVisible() on a child is false while its window
    // is hidden. The explicit present at the end is needed since the signal only reports later
    // changes. Passing the page as context drops the connection when the page is destroyed.
    MediaScreensTest() {
        fixture.state->testAccess().settings().setLanguage("en");
        page.resize(1000, 700);
        page.show();
        QObject::connect(fixture.state.get(), &AppState::changed, &page, [this] { page.present(fixture.state->facades()); });
        page.present(fixture.state->facades());
    }
    // Dialogs are rejected first, and their events processed, while the state is still usable, so
    // a flow waiting on a dialog can end. Only then is the state disposed.
    ~MediaScreensTest() override {
        media_screen_test::closeDialogs();
        fixture.state->dispose();
    }

    MediaLibraryOperations& library() { return fixture.state->testAccess().mediaLibraryOperations(); }

    // A library file of `bytes` bytes made a favourite.
    MediaFileRef favourite(const std::string& name, std::size_t bytes) {
        // The call toggles, so it adds only because a freshly imported file is not a favourite
        // yet. Used on a file that already is one, it would take it out.
        const MediaFileRef file = imported(name, bytes);
        EXPECT_TRUE(QCoro::waitFor(library().toggleFavoriteFile(file.id)));
        return file;
    }

    // Writes the file below the fixture's root, then imports it. Its content is `bytes` copies of
    // a letter followed by the name, so the real size is larger than the argument: "song.mp3" with
    // 10 gives 18 bytes. The same sum is passed to the import as the size. The letter moves on
    // with each import, from a to z and round again, so files of equal length still differ.
    MediaFileRef imported(const std::string& name, std::size_t bytes) {
        const std::string path = fixture.folders.root() + "/Picked/" + name;
        media_test::writeBytes(path, std::string(bytes, char('a' + (counter++ % 26))) + name);
        const auto outcome = QCoro::waitFor(library().importLocalMedia(std::int64_t(bytes + name.size()), name, path));
        if (!outcome || !outcome->createdFile()) {
            throw std::runtime_error("import failed: " + name);
        }
        return *outcome->createdFile();
    }

    // Files are added one by one, so the entries stand in the order of `files`. `made` was
    // returned before the additions and does not show them, hence the second lookup for the
    // returned value.
    MediaPlaylist playlistWith(const std::string& name, const std::vector<MediaFileRef>& files) {
        const MediaPlaylist made = QCoro::waitFor(library().createMediaPlaylist(name));
        for (const MediaFileRef& file : files) {
            EXPECT_TRUE(QCoro::waitFor(library().addFileToPlaylist(made.id, file.id)));
        }
        return *library().playlistById(made.id);
    }

    // Checks the type of the page on top as well as fetching it, so a test that expected a page to
    // open, or to stay open, fails here if another one is there.
    template <class T> T& top() {
        auto* shown = qobject_cast<T*>(page.topPage());
        if (shown == nullptr) {
            throw std::runtime_error("another page is on top");
        }
        return *shown;
    }

    // Reads the names from the row views, not from the library, so a comparison covers the order
    // on the screen.
    std::vector<std::string> shownNames(const MediaFileList& list) const {
        std::vector<std::string> names;
        for (int index = 0; index < list.rowCount(); ++index) {
            names.push_back(list.rowView(index)->row().file.displayName);
        }
        return names;
    }

    // An empty string stands for no notice, so callers can poll this before one has appeared.
    QString noticeText() const {
        const auto* notice = page.window()->findChild<QLabel*>(QStringLiteral("notice"));
        return notice != nullptr ? notice->text() : QString();
    }

    // The file action menu opened over the page, once it shows.
    ActionSheet* fileActionMenu() const {
        // Visible sheets are picked out because a sheet closed earlier may still be a child of the
        // window. A timeout is not reported here: the result is then nullptr, and callers must
        // assert on it.
        ActionSheet* shown = nullptr;
        [[maybe_unused]] const bool opened = QTest::qWaitFor([&] {
            for (ActionSheet* sheet : page.window()->findChildren<ActionSheet*>("fileActionMenu")) {
                if (sheet->isVisible()) {
                    shown = sheet;
                }
            }
            return shown != nullptr;
        }, 2000);
        return shown;
    }

    // Declared before the page, so it is built first and destroyed last. The page is presented
    // with facades of this state and must not outlive it.
    media_test::MediaStateFixture fixture;
    DesktopMediaPage page;
    // Number of imports so far in this test; it selects the fill letter in imported().
    int counter = 0;
};

// Depth 1 is the media screen alone: the favourites page goes on top of it and the back button
// takes it off again. The last step adds a favourite through the library, not through the page, so
// the card can only learn of it from the state's notification.
TEST_F(MediaScreensTest, TheMediaScreenShowsTheFavouritesCardAndSaysWhenThereAreNoPlaylists) {
    MediaScreen& screen = page.mediaScreen();
    EXPECT_EQ(child<MediaFavoritesCard>(screen, "favoritesCard").countText(), "0 items");
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(screen, "noPlaylistsYet").isVisible(); }));

    child<MediaFavoritesCard>(screen, "favoritesCard").click();
    FavoritesScreen& favourites = top<FavoritesScreen>();
    EXPECT_EQ(favourites.header().title(), "Favorites");
    EXPECT_EQ(favourites.emptyText().text(), "No favorites yet. Add from chats, history, or import.");
    EXPECT_FALSE(favourites.selectButton().isEnabled());
    favourites.header().backButton().click();
    EXPECT_EQ(page.depth(), 1);

    // A favourite added elsewhere counts at the next notification.
    favourite("song.mp3", 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<MediaFavoritesCard>(screen, "favoritesCard").countText() == "1 items"; }));
}

// Both buttons lead to the same name dialog, so one is used for cancelling and the other for a
// blank name. Names are trimmed: four spaces count as empty, and "  Road trip " is stored as "Road
// trip".
TEST_F(MediaScreensTest, NewPlaylistsOpenAtOnceAndEmptyOrCancelledNamesChangeNothing) {
    MediaScreen& screen = page.mediaScreen();
    child<IconButton>(screen, "newPlaylistButton").click();
    answerNameDialog(std::nullopt);
    child<QPushButton>(screen, "newPlaylistTextButton").click();
    answerNameDialog(QStringLiteral("    "));
    // There is no result to wait for when nothing should happen, so pending events are run once
    // before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(library().mediaPlaylists().empty());
    EXPECT_EQ(page.depth(), 1);

    child<IconButton>(screen, "newPlaylistButton").click();
    answerNameDialog(QStringLiteral("  Road trip "));
    // The dialog's answer creates the playlist and then opens its page; depth 2 means that this
    // page lies on the media screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.depth() == 2; }));
    PlaylistDetailScreen& detail = top<PlaylistDetailScreen>();
    ASSERT_EQ(library().mediaPlaylists().size(), 1U);
    EXPECT_EQ(library().mediaPlaylists()[0].name, "Road trip");
    EXPECT_EQ(detail.playlistId(), library().mediaPlaylists()[0].id);
    EXPECT_EQ(detail.header().title(), "Road trip");
    EXPECT_EQ(detail.emptyText().text(), "This playlist is empty. Import or add files.");
}

TEST_F(MediaScreensTest, PlaylistsAreRenamedAndDeletedOnlyWhenConfirmed) {
    const MediaPlaylist older = playlistWith("Older", {});
    const MediaPlaylist newer = playlistWith("Newer", {});
    MediaScreen& screen = page.mediaScreen();
    // Collects the tiles in child order, which the comparisons below take as the order of display.
    const auto tileNames = [&] {
        std::vector<QString> names;
        for (const MediaPlaylistTile* tile : screen.findChildren<MediaPlaylistTile*>()) {
            names.push_back(tile->name());
        }
        return names;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return tileNames() == std::vector<QString>{"Newer", "Older"}; }));

    // A QCoro task starts running when it is called, so the dialog opens without anyone awaiting
    // the task. The dialog must be answered before waitFor(), which otherwise would wait for an
    // answer that never comes. The other flows in this file follow the same order: start, answer,
    // wait.
    QCoro::Task<> rename = screen.renamePlaylist(older.id);
    answerNameDialog(QStringLiteral("   "));
    QCoro::waitFor(std::move(rename));
    EXPECT_EQ(library().playlistById(older.id)->name, "Older");

    QCoro::Task<> renameAgain = screen.renamePlaylist(older.id);
    // The rename dialog starts with the current name. It is also still "Older" after the blank
    // answer above.
    EXPECT_EQ(child<QLineEdit>(waitForDialog("playlistNameDialog"), "playlistNameField").text(), "Older");
    answerNameDialog(QStringLiteral("Oldest"));
    QCoro::waitFor(std::move(renameAgain));
    // The tiles follow the store's order (newest change first); this clock stands still, so the order
    // stays as it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileNames() == std::vector<QString>{"Newer", "Oldest"}; }));

    // Cancelling must let the task finish normally and leave the playlist in the library.
    QCoro::Task<> kept = screen.deletePlaylist(newer.id);
    QDialog& question = shownDialog();
    EXPECT_EQ(child<QLabel>(question, "dialogMessage").text(), "Deleting a playlist removes links only. Files are kept.");
    child<QPushButton>(question, "dialogCancel").click();
    QCoro::waitFor(std::move(kept));
    EXPECT_TRUE(library().playlistById(newer.id));

    // An open playlist page deleted from the media screen's menu turns into the missing page.
    page.push(new PlaylistDetailScreen(newer.id));
    // The delete runs from the media screen while the playlist's own page covers it, so that page
    // hears of it only through the state.
    QCoro::Task<> removed = page.mediaScreen().deletePlaylist(newer.id);
    child<QPushButton>(shownDialog(), "dialogConfirm").click();
    QCoro::waitFor(std::move(removed));
    EXPECT_FALSE(library().playlistById(newer.id));
    // The cast in top() shows that the page was not popped: it stays on the stack and changes its
    // content instead.
    PlaylistDetailScreen& missing = top<PlaylistDetailScreen>();
    EXPECT_TRUE(QTest::qWaitFor([&] { return missing.emptyText().text() == "Playlist missing or deleted"; }));
    EXPECT_TRUE(missing.emptyText().isVisible());
    EXPECT_FALSE(missing.searchField().isVisible());
    EXPECT_TRUE(missing.header().title().isEmpty());
}

// The tile's ellipsis opens a sheet with a drag handle: rename with a pencil, delete with a trash can,
// the delete row in the danger colour. Each row runs its flow; dismissing it runs none.
TEST_F(MediaScreensTest, APlaylistsEllipsisOpensASheetToRenameOrDeleteIt) {
    const MediaPlaylist playlist = playlistWith("Road trip", {});
    MediaScreen& screen = page.mediaScreen();
    // openSheet captures this pointer by reference, so assigning it again further down makes later
    // calls click the current tile.
    MediaPlaylistTile* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        tile = screen.findChild<MediaPlaylistTile*>();
        return tile != nullptr;
    }));
    // Clicks the ellipsis and returns the visible sheet. A hidden sheet leaves `shown` as it was,
    // so one dismissed earlier neither counts nor replaces the open one. Each call opens a new
    // sheet.
    const auto openSheet = [&] {
        tile->moreButton().click();
        ActionSheet* shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (ActionSheet* sheet : page.window()->findChildren<ActionSheet*>("playlistMenu")) {
                shown = sheet->isVisible() ? sheet : shown;
            }
            return shown != nullptr;
        }, 2000));
        return shown;
    };
    // The colour most of an icon's drawn pixels have.
    const auto iconColor = [](const QPushButton& row) {
        // Scans the rendered icon from the top left and returns the first fully opaque pixel.
        // Partly transparent pixels, such as smoothed edges, are passed over. The 0 returned when
        // there is none has alpha 0 and cannot equal the expected colours, whose alpha is 255.
        const QImage icon = row.icon().pixmap(row.iconSize()).toImage();
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (icon.pixelColor(x, y).alpha() == 255) {
                    return icon.pixelColor(x, y).rgb();
                }
            }
        }
        return QRgb(0);
    };

    ActionSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>("sheetHandle"), nullptr);
    const QList<QPushButton*> rows = sheet->findChildren<QPushButton*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->objectName(), "rename");
    EXPECT_EQ(rows[0]->text(), "Rename playlist");
    EXPECT_EQ(rows[1]->objectName(), "delete");
    EXPECT_EQ(rows[1]->text(), "Delete playlist");
    EXPECT_EQ(iconColor(*rows[0]), QColor::fromRgba(AppColors::kAccent).rgb()) << "the pencil";
    // 0xFF, 0x3B, 0x30 is 255, 59, 48 in decimal, the same colour the style sheet check below
    // looks for.
    EXPECT_EQ(iconColor(*rows[1]), QColor(0xFF, 0x3B, 0x30).rgb()) << "the trash can in the danger colour";
    EXPECT_TRUE(rows[1]->styleSheet().contains("color: rgba(255, 59, 48, 255)")) << "its text too";
    EXPECT_FALSE(rows[0]->styleSheet().contains("rgba(255, 59, 48, 255)"));

    // Escape goes straight to the sheet, so the result does not depend on which widget has the
    // focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialog("playlistNameDialog"), nullptr) << "dismissed: no flow";

    child<QPushButton>(*openSheet(), "rename").click();
    EXPECT_EQ(child<QLineEdit>(waitForDialog("playlistNameDialog"), "playlistNameField").text(), "Road trip");
    answerNameDialog(QStringLiteral("Long drive"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return library().playlistById(playlist.id)->name == "Long drive"; }));

    // The tile is looked up again rather than assumed to survive the rename, and the wait lasts
    // until it carries the new name.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        tile = screen.findChild<MediaPlaylistTile*>();
        return tile != nullptr && tile->name() == "Long drive";
    }));
    child<QPushButton>(*openSheet(), "delete").click();
    child<QPushButton>(shownDialog(), "dialogConfirm").click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !library().playlistById(playlist.id); }));
}

// Follows one list of four favourites through pinning, unpinning, a move and the select mode.
// Every step starts from the order the previous one left, so changing one step shifts the row
// numbers after it.
TEST_F(MediaScreensTest, FavouritesPinMoveAndShowRoundedUpSizes) {
    const MediaFileRef first = favourite("first.txt", 1016); // 1,025 bytes with its name
    favourite("second.txt", 100);
    const MediaFileRef third = favourite("third.txt", 100);
    const MediaFileRef fourth = favourite("fourth.txt", 100);
    page.push(new FavoritesScreen);
    FavoritesScreen& screen = top<FavoritesScreen>();
    // This reference is used through all later updates, so the screen has to keep the same list
    // object while its rows change. Row views are fetched anew for each use.
    MediaFileList& list = screen.list();
    // A new favourite goes first.
    ASSERT_EQ(shownNames(list), (std::vector<std::string>{"fourth.txt", "third.txt", "second.txt", "first.txt"}));
    // 1,025 bytes is one more than a full kilobyte, which makes the rounding up visible; 1,024
    // would still read "1 KB".
    EXPECT_EQ(list.rowView(3)->row().subtitle, "2 KB");
    EXPECT_FALSE(list.rowView(3)->row().subtitleIsWarning);

    // Pinning puts a favourite first; unpinning puts it after the last pinned one.
    list.rowView(3)->pinButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames(list).front() == "first.txt"; }));
    EXPECT_EQ(list.rowView(0)->pinButton()->toolTip(), "Unpin");
    // After the first pin the order is first, fourth, third, second, so row 2 is third.txt.
    // Pinning it puts it ahead of first.txt, the earlier pin.
    list.rowView(2)->pinButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownNames(list) == std::vector<std::string>{"third.txt", "first.txt", "fourth.txt", "second.txt"}; }));
    // Row 0 is now third.txt. With its pin gone it lands behind first.txt, the one still pinned,
    // and ahead of the files that were never pinned.
    list.rowView(0)->pinButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownNames(list) == std::vector<std::string>{"first.txt", "third.txt", "fourth.txt", "second.txt"}; }));

    // The row at 0 moved to the reported position 3 becomes the third.
    Q_EMIT list.moveRequested(0, 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownNames(list) == std::vector<std::string>{"third.txt", "fourth.txt", "first.txt", "second.txt"}; }));

    // A long press selects; in the select mode a move changes nothing and the title counts.
    Q_EMIT list.longPressed(1);
    EXPECT_TRUE(screen.isSelectMode());
    EXPECT_EQ(screen.header().title(), "1 selected");
    EXPECT_EQ(screen.selectedIds(), std::vector<std::string>{fourth.id});
    EXPECT_TRUE(screen.addToPlaylistButton().isEnabled());
    // The same move that reordered the list above must now be ignored.
    Q_EMIT list.moveRequested(0, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNames(list), (std::vector<std::string>{"third.txt", "fourth.txt", "first.txt", "second.txt"}));
    ASSERT_NE(list.rowView(0)->checkBox(), nullptr);
    list.rowView(0)->checkBox()->click();
    // Ids are kept in the order of selection: fourth.txt was chosen first, though third.txt stands
    // above it.
    EXPECT_EQ(screen.selectedIds(), (std::vector<std::string>{fourth.id, third.id}));
    screen.header().closeButton().click();
    EXPECT_FALSE(screen.isSelectMode());
    screen.selectButton().click();
    // Leaving the mode also cleared the two selected files, so entering it again starts from zero.
    EXPECT_EQ(screen.header().title(), "0 selected");
    EXPECT_FALSE(screen.addToPlaylistButton().isEnabled());
}

TEST_F(MediaScreensTest, APlaylistSearchFiltersByNameAndAMoveKeepsTheHiddenEntriesInPlace) {
    const MediaFileRef songA = imported("Song A.mp3", 20);
    const MediaFileRef talk = imported("Talk.m4a", 20);
    const MediaFileRef songB = imported("song B.mp3", 20);
    const MediaFileRef notes = imported("notes.txt", 20);
    const MediaFileRef songC = imported("SONG C.mp3", 20);
    const MediaPlaylist playlist = playlistWith("Mix", {songA, talk, songB, notes, songC});
    page.push(new PlaylistDetailScreen(playlist.id));
    PlaylistDetailScreen& screen = top<PlaylistDetailScreen>();
    MediaFileList& list = screen.list();
    ASSERT_EQ(list.rowCount(), 5);
    EXPECT_FALSE(screen.searchField().isClearButtonEnabled()) << "the search field is its text alone";

    // The query is trimmed and compared without regard to case, so it finds all three songs. The
    // filter is applied during setText(), which is why the rows are checked without a wait.
    screen.searchField().setText(QStringLiteral("  SONG "));
    ASSERT_EQ(shownNames(list), (std::vector<std::string>{"Song A.mp3", "song B.mp3", "SONG C.mp3"}));
    // Alt+Down on the first song moves it below the second one.
    list.rowView(0)->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    QApplication::sendEvent(list.rowView(0), &down);
    // The songs hold slots 0, 2 and 4 of the playlist. Moving the first below the second makes
    // their order B, A, C, written back into the same slots, so the talk stays at 1 and the notes
    // at 3.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return library().playlistById(playlist.id)->fileIds ==
               std::vector<std::string>{songB.id, talk.id, songA.id, notes.id, songC.id};
    }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shownNames(list) == std::vector<std::string>{"song B.mp3", "Song A.mp3", "SONG C.mp3"}; }));

    screen.searchField().setText(QStringLiteral("jazz"));
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_TRUE(screen.emptyText().isVisible());
    EXPECT_FALSE(screen.playAllButton().isEnabled());
    screen.searchField().clear();
    EXPECT_EQ(list.rowCount(), 5);

    // Removing the selected files goes in selection order and ends the select mode.
    Q_EMIT list.longPressed(4);
    Q_EMIT list.tapped(1);
    ASSERT_EQ(screen.selectedIds(), (std::vector<std::string>{songC.id, talk.id}));
    screen.removeButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isSelectMode(); }));
    EXPECT_EQ(library().playlistById(playlist.id)->fileIds, (std::vector<std::string>{songB.id, songA.id, notes.id}));
}

TEST_F(MediaScreensTest, PlayAllWithoutAudioOrVideoSaysSo) {
    const MediaPlaylist playlist = playlistWith("Papers", {imported("a.pdf", 5), imported("b.txt", 5)});
    page.push(new PlaylistDetailScreen(playlist.id));
    PlaylistDetailScreen& screen = top<PlaylistDetailScreen>();
    // click() does nothing on a disabled button, so the notice also shows that the button is
    // enabled for a playlist that has rows but nothing to play.
    screen.playAllButton().click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText() == "No playable audio or video"; }));
}

TEST_F(MediaScreensTest, ThePickerMarksFullPlaylistsAndReportsAFailedAddInsteadOfSuccess) {
    const MediaFileRef song = imported("song.mp3", 10);
    const MediaFileRef other = imported("other.mp3", 10);
    const MediaPlaylist holding = playlistWith("Holding", {song});
    const MediaPlaylist excluded = playlistWith("Excluded", {});

    // One file already in "Holding": that row is disabled and marked.
    MediaFacade& media = fixture.state->facades().media;
    // The last argument names the playlist to leave out of the picker, so only "Holding" can
    // appear.
    QCoro::Task<> single = PlaylistPickerSheet::show(&page, media, {song.id}, excluded.id);
    QDialog& picker = waitForDialog("playlistPicker");
    const QList<QPushButton*> rows = picker.findChildren<QPushButton*>(QStringLiteral("pickerPlaylistRow"));
    ASSERT_EQ(rows.size(), 1) << "the excluded playlist is not listed";
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_NE(rows[0]->findChild<QLabel*>(QStringLiteral("alreadyInPlaylist")), nullptr);
    child<QPushButton>(picker, "dialogCancel").click();
    QCoro::waitFor(std::move(single));

    // Two files of which one is in it: the row is enabled and only the other one is added.
    QCoro::Task<> pair = PlaylistPickerSheet::show(&page, media, {song.id, other.id}, excluded.id);
    QDialog& second = waitForDialog("playlistPicker");
    QPushButton* row = second.findChild<QPushButton*>(QStringLiteral("pickerPlaylistRow"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isEnabled());
    row->click();
    QCoro::waitFor(std::move(pair));
    // The song appears once: a file already in the playlist is not added a second time.
    EXPECT_EQ(library().playlistById(holding.id)->fileIds, (std::vector<std::string>{song.id, other.id}));
    EXPECT_EQ(noticeText(), "Added to playlist");

    // A file the library does not know cannot be added: the picker says so.
    QCoro::Task<> gone = PlaylistPickerSheet::show(&page, media, {"import-gone"}, holding.id);
    QDialog& third = waitForDialog("playlistPicker");
    child<QPushButton>(third, "pickerPlaylistRow").click();
    QCoro::waitFor(std::move(gone));
    EXPECT_TRUE(library().playlistById(excluded.id)->fileIds.empty());
    // The label may still carry "Added to playlist" from the step before, so the text is polled
    // until it changes, with a longer limit than the other waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText() == "Could not add to playlist"; }, 6000));
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(MediaScreensTest, RowsShowThumbnailsAndTheirEllipsisOpensTheFileActionMenuOfTheirPlace) {
    const MediaFileRef song = favourite("song.mp3", 10);
    page.push(new FavoritesScreen);
    FavoritesScreen& favourites = top<FavoritesScreen>();
    ASSERT_EQ(favourites.list().rowCount(), 1);
    auto* thumbnail = favourites.list().rowView(0)->findChild<MediaFileThumbnail*>();
    ASSERT_NE(thumbnail, nullptr);
    // An audio file has the icon of its kind here, not a picture.
    EXPECT_EQ(thumbnail->shown(), MediaFileThumbnail::Shown::kindIcon);
    EXPECT_EQ(thumbnail->size(), QSize(44, 44));

    // In the favourites the menu's heart row takes the file out of them.
    favourites.list().rowView(0)->moreButton()->click();
    ActionSheet* menu = fileActionMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(child<QPushButton>(*menu, "favorite").text(), "Remove favorite");
    EXPECT_EQ(menu->findChild<QPushButton*>("removePlaylist"), nullptr);
    child<QPushButton>(*menu, "favorite").click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return favourites.list().rowCount() == 0; }));
    EXPECT_FALSE(library().isFavoriteFile(song.id));
    // Takes the favourites page off, so the playlist page below opens on the media screen. The
    // song is no favourite now but is still in the library and can go into the playlist.
    page.pop();

    // In a playlist it offers taking the file out of this playlist instead of adding it to one.
    const MediaFileRef clip = imported("clip.mp4", 10);
    const MediaFileRef paper = imported("paper.pdf", 10);
    const MediaPlaylist playlist = playlistWith("Mix", {paper, song, clip});
    page.push(new PlaylistDetailScreen(playlist.id));
    PlaylistDetailScreen& screen = top<PlaylistDetailScreen>();
    ASSERT_EQ(screen.list().rowCount(), 3);
    screen.list().rowView(0)->moreButton()->click();
    menu = fileActionMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->findChild<QPushButton*>("removePlaylist"), nullptr);
    EXPECT_EQ(menu->findChild<QPushButton*>("addPlaylist"), nullptr);
    child<QPushButton>(*menu, "removePlaylist").click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.list().rowCount() == 2; }));
    EXPECT_EQ(library().playlistById(playlist.id)->fileIds, (std::vector<std::string>{song.id, clip.id}));

    // A tap on a song plays it with the shown audio and video as its queue.
    screen.Q_EMIT list().tapped(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.state->testAccess().playerSessions().desktopPlayerSession().has_value(); }));
    // Refers into the stored session, so all checks on it come before the player is closed.
    const DesktopMediaPlayerSession& player =
        *fixture.state->testAccess().playerSessions().desktopPlayerSession();
    EXPECT_EQ(player.file.id, song.id);
    ASSERT_EQ(player.queue.size(), 2U);
    EXPECT_EQ(player.queue[1].id, clip.id);
    fixture.state->testAccess().playerSessions().closeDesktopMediaPlayer(true);
}

TEST_F(MediaScreensTest, SelectedFilesAreSharedInListOrderAndImportsGoWhereThePageShows) {
    // The host's end of the file actions, recording the shared paths.
    engine::BinaryMessenger host;
    // Joins the state's messenger to `host`, so calls the file actions make on the channel arrive
    // at the handler below.
    engine::BinaryMessenger::connectEnds(fixture.messenger, host);
    std::vector<std::string> shared;
    // The channel object is a temporary; the handler has to stay registered with `host` after it
    // is gone. `shared` is captured by reference and filled while the event loop runs.
    engine::MethodChannel(host, "tessary/file_actions")
        .setMethodCallHandler([&shared](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            for (const engine::EncodableValue& path : *call.arguments.find("paths")->asList()) {
                shared.push_back(*path.asString());
            }
            // Replies to the call, so the sharing flow is not left waiting for the host.
            result->success(true);
        });
    for (const char* name : {"first.mp3", "second.mp3", "third.mp3"}) {
        favourite(name, 10);
    }
    page.push(new FavoritesScreen);
    FavoritesScreen& favourites = top<FavoritesScreen>();
    ASSERT_EQ(favourites.list().rowCount(), 3);
    EXPECT_TRUE(favourites.importButton().isVisible());
    EXPECT_FALSE(favourites.shareButton().isVisible());

    // New favourites go first, so row 2 is first.mp3 and row 0 is third.mp3. Selected in that
    // order, they must still be shared as third, then first.
    favourites.Q_EMIT list().longPressed(2);
    favourites.Q_EMIT list().tapped(0);
    EXPECT_FALSE(favourites.importButton().isVisible()) << "no import while selecting";
    // Asserted before the click, because clicking a disabled button would do nothing and only show
    // up as a timeout below.
    ASSERT_TRUE(favourites.shareButton().isVisible() && favourites.shareButton().isEnabled());
    favourites.shareButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.size() == 2; }));
    const std::string firstShown = favourites.list().rowView(0)->row().file.localPath.value_or("");
    const std::string lastShown = favourites.list().rowView(2)->row().file.localPath.value_or("");
    EXPECT_EQ(shared, (std::vector<std::string>{firstShown, lastShown})) << "list order, not selection order";
    EXPECT_TRUE(favourites.isSelectMode()) << "sharing keeps the selection";
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText() == "Files copied to clipboard. Paste into another app."; }));
    // The import button is hidden while selecting, so the mode has to end before the next step.
    favourites.setSelectMode(false);

    // Importing starts from the source sheet.
    favourites.importButton().click();
    ActionSheet* sources = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sources = page.window()->findChild<ActionSheet*>("importSourceSheet");
        return sources != nullptr && sources->isVisible();
    }));
    // Ends the sheet with no source chosen, so the import goes no further.
    sources->finish(std::nullopt);
    page.pop();

    // An empty playlist offers the import below its text; a deleted one offers none.
    const MediaPlaylist empty = playlistWith("Empty", {});
    page.push(new PlaylistDetailScreen(empty.id));
    PlaylistDetailScreen& playlist = top<PlaylistDetailScreen>();
    EXPECT_TRUE(playlist.emptyImportButton().isVisible());
    // Deleted through the library while its page is open; the page finds out from the state's
    // notification and hides both import buttons.
    QCoro::waitFor(library().deleteMediaPlaylist(empty.id));
    EXPECT_TRUE(QTest::qWaitFor([&] { return playlist.emptyText().text() == "Playlist missing or deleted"; }));
    EXPECT_FALSE(playlist.emptyImportButton().isVisible());
    EXPECT_FALSE(playlist.importButton().isVisible());
}

} // namespace
} // namespace vantrel
