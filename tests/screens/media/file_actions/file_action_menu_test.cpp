/*
 * Runs the menus, sheets and screens through which a media file is opened, shared, exported,
 * uploaded, imported or deleted, against an application state on test folders and a host that
 * records what it is asked. A test typically makes a library record with a file on disk, starts a
 * flow, finds the sheet or dialog among the window's children, clicks a row, and checks the
 * library, the disk, the host's calls or the notice. Flows that ask the user something are started
 * in the fixture's task lifetime so that the test can go on to answer them; the others are waited
 * for directly. At the end the tasks stop first, then the widgets go, then the state.
 */
#include "screens/media/file_actions/file_action_menu.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QAbstractButton>
#include <QPushButton>
#include <QTextEdit>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/settings_facade.h"
#include "gui_support/png_image.h"

#include "app/facades/media_facade.h"
#include "app/media_library_operations.h"
#include "app/player_sessions.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "media/media_state_fixture.h"
#include "platform/fake_ad_provider.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/file_actions/document_preview_screen.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/file_actions/media_import_flow.h"
#include "screens/media/file_actions/path_info_sheet.h"
#include "state/conversations.h"
#include "support/strict_permissions.h"
#include "utils/task_lifetime.h"
#include "widgets/app_dialog.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Creates missing folders and replaces an existing file. The stream is a temporary that closes at
// the end of the statement, so the bytes can be read back at once.
void writeFile(const std::string& path, const QByteArray& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// The host's end of "tessary/file_actions" ("open", "share") and "tessary/file_selection" ("pick"),
// recording the calls.
struct DesktopHost {
    // The handlers capture `this`, so the object must stay at its address for as long as calls can
    // arrive.
    explicit DesktopHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.emplace_back(call.method, call.arguments);
                    // The answers are read when the call comes in, so a test can change them after
                    // construction. Whatever is not "open" gets the share answer.
                    result->success(call.method == "open" ? openAnswer : shareAnswer);
                });
        engine::MethodChannel(host, "tessary/file_selection")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.emplace_back(call.method, call.arguments);
                    // Like the answers above, `picked` must be set before the flow asks for files.
                    result->success(picked);
                });
    }

    // Only the method names, in order of arrival, for tests that do not care about the arguments.
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& [method, arguments] : calls) {
            names.push_back(method);
        }
        return names;
    }

    engine::BinaryMessenger host;
    // False plays a host that could not start an application for the file.
    bool openAnswer = true;
    bool shareAnswer = true;
    engine::EncodableValue picked;
    // Both channels write to this one list, so its order is the order of arrival across them.
    std::vector<std::pair<std::string, engine::EncodableValue>> calls;
};

class FileActionMenuTest : public ::testing::Test {
protected:
    FileActionMenuTest() {
        // Must match `texts`, from which the expected wording is read.
        fixture.state->testAccess().settings().setLanguage("en");
        window.resize(900, 700);
        // Shown, because the lookups below accept only widgets that are visible, and a child of a
        // hidden window is not.
        window.show();
    }
    ~FileActionMenuTest() override {
        // Flows still waiting for an answer are ended before the widgets they wait on are deleted.
        tasks.end();
        // Direct children only: each deletes its own descendants, so a recursive list would hold
        // pointers that are already dead. The window is a member that outlives this body, so its
        // children are removed here while the state still works.
        for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            delete child;
        }
        fixture.state->dispose();
    }

    AppState& state() { return *fixture.state; }
    MediaFacade& media() { return state().facades().media; }
    MediaLibraryOperations& library() { return state().testAccess().mediaLibraryOperations(); }
    QString text(TextKey key) const { return QString::fromStdString(texts.text(key)); }

    // A library record of a file written under the fixture's folders.
    MediaFileRef file(const std::string& id, MediaFileKind kind, const std::string& name, const QByteArray& bytes) {
        // The path lies under the fixture's own root, and a name used twice in one test would
        // overwrite the earlier file.
        const std::string path = fixture.folders.root() + "/Library/" + name;
        writeFile(path, bytes);
        MediaFileRef made;
        made.id = id;
        made.displayName = name;
        made.kind = kind;
        made.bytes = bytes.size();
        made.localPath = path;
        made.createdAt = fixture.clock.now();
        // Waits until the library has taken the record, so the caller can rely on finding it by
        // id. Tests that later reset the path or change the availability do so on the returned
        // value, not on the library's record.
        QCoro::waitFor(state().testAccess().mediaLibrary().updateFile(made));
        return made;
    }

    // Waits up to 3 seconds with a running event loop. Hidden widgets of the same name are
    // skipped, such as a closed sheet not yet deleted; if several are visible, the last one wins.
    // Returns null on timeout, which the caller has to check.
    template <class Widget> Widget* waitForChild(const char* name) {
        Widget* found = nullptr;
        [[maybe_unused]] const bool arrived = QTest::qWaitFor([&] {
            for (Widget* candidate : window.findChildren<Widget*>(QString::fromLatin1(name))) {
                if (candidate->isVisible()) {
                    found = candidate;
                }
            }
            return found != nullptr;
        }, 3000);
        return found;
    }

    ActionSheet* sheet(const char* name) { return waitForChild<ActionSheet>(name); }
    // The visible dialog whose title reads `title`.
    AppDialog* dialogTitled(const QString& title) {
        // Dialogs are told apart by their title, so one left over from an earlier step is not
        // mistaken for the expected one. Null after 3 seconds without a match.
        AppDialog* found = nullptr;
        [[maybe_unused]] const bool arrived = QTest::qWaitFor([&] {
            for (AppDialog* candidate : window.findChildren<AppDialog*>()) {
                const auto* label = candidate->findChild<QLabel*>("dialogTitle");
                if (candidate->isVisible() && label != nullptr && label->text() == title) {
                    found = candidate;
                }
            }
            return found != nullptr;
        }, 3000);
        return found;
    }
    static std::vector<std::string> rowKeys(ActionSheet* shown) {
        std::vector<std::string> keys;
        for (QPushButton* row : shown->findChildren<QPushButton*>()) {
            // Buttons without the property are not choices of the sheet and are left out.
            if (row->property("sheetKey").isValid()) {
                keys.push_back(row->property("sheetKey").toString().toStdString());
            }
        }
        return keys;
    }
    // A row carries its key as object name as well as in the property read by rowKeys(). A failed
    // ASSERT leaves this method only, so the test runs on without the choice made.
    static void choose(ActionSheet* shown, const char* key) {
        ASSERT_NE(shown, nullptr);
        auto* row = shown->findChild<QPushButton*>(QString::fromLatin1(key));
        ASSERT_NE(row, nullptr) << key;
        row->click();
    }
    // Returns the first visible notice text, or an empty string after 3 seconds. A notice still
    // showing from an earlier step is returned at once, so it has to be dismissed before the next
    // one is awaited.
    QString noticeText() {
        QString shown;
        [[maybe_unused]] const bool arrived = QTest::qWaitFor([&] {
            const auto* notice = window.findChild<QLabel*>("notice");
            // Set anew in each round, so the text of a notice that has since been hidden is not
            // kept.
            shown = notice && notice->isVisible() ? notice->text() : QString();
            return !shown.isEmpty();
        }, 3000);
        return shown;
    }
    // Returns while the menu is still open; the test finds it with sheet() and answers it. The
    // flow lives in `tasks`, which ends it at the latest in the destructor.
    void openMenu(FileActionContext kind, const MediaFileRef& shown, FileActionMenuOptions options = {}) {
        tasks.start(FileActionMenu::show(&window, media(), kind, shown, std::move(options)));
    }

    // The mobile-ads SDK, off unless a test turns it on before the first opening.
    std::unique_ptr<FakeAdProvider> adProvider = [] {
        auto made = std::make_unique<FakeAdProvider>();
        made->isAvailable = false;
        return made;
    }();
    // Bound before the pointer is moved into the fixture below. Moving a unique_ptr leaves the
    // object where it is, so the reference stays valid for as long as the fixture keeps the
    // provider.
    FakeAdProvider& ads = *adProvider;
    // Declared before the host and the window, which are built from its messenger and its state
    // and are therefore destroyed before it.
    media_test::MediaStateFixture fixture{std::move(adProvider)};
    DesktopHost host{fixture.messenger};
    AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    // The views reach the drives and the transfer details through the scope above them.
    AppScope window{*fixture.state, new QWidget};
    // Declared last and so destroyed first, before anything a running flow may use.
    TaskLifetime tasks;
};

TEST_F(FileActionMenuTest, TheMenuListsItsRowsAndAFavouriteTurnsItsLabel) {
    const MediaFileRef photo = file("p1", MediaFileKind::image, "photo.png", pngBytes(Qt::red));
    openMenu(FileActionContext::favorites, photo);
    ActionSheet* menu = sheet("fileActionMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QLabel*>("sheetTitle")->text(), "photo.png");
    // The whole list is compared, so a row that is added, dropped or moved fails here.
    EXPECT_EQ(rowKeys(menu), (std::vector<std::string>{"view", "share", "uploadDrive", "realPath", "guidedPath",
                                                       "favorite", "addPlaylist", "delete"}));
    EXPECT_TRUE(menu->findChild<QPushButton*>("uploadDrive")->isEnabled());
    EXPECT_EQ(menu->findChild<QPushButton*>("uploadDrive")->text(), "Upload to cloud drive") << "in the chosen language";
    EXPECT_EQ(menu->findChild<QPushButton*>("favorite")->text(), text(TextKey::addToFavorites));
    // The row toggles: it adds now, and the second opening offers the removal.
    choose(menu, "favorite");
    EXPECT_EQ(noticeText(), text(TextKey::addedToFavorites));
    EXPECT_TRUE(library().isFavoriteFile("p1"));

    // The same unchanged value is passed again, so the turned label must come from the library and
    // not from the record given.
    openMenu(FileActionContext::favorites, photo);
    ActionSheet* again = sheet("fileActionMenu");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->findChild<QPushButton*>("favorite")->text(), text(TextKey::removeFromFavorites));
    // Finishing without a key is what dismissing the sheet amounts to.
    again->finish(std::nullopt);
    EXPECT_TRUE(library().isFavoriteFile("p1")) << "dismissing does nothing";
}

TEST_F(FileActionMenuTest, OpeningRoutesByKindAndNameToThePlayerThePreviewOrTheSystemApplication) {
    // The three places an opening can end; each row of the table must reach its own and neither of
    // the others.
    enum class Opens { player, preview, system };
    struct Case {
        const char* name;
        MediaFileKind kind;
        Opens opens;
        // Matters only for rows that open the player.
        MediaFileKind playedAs = MediaFileKind::file;
    };
    // The extension decides for records of the general kind, whatever its case: song.MP3 plays as
    // audio, notes.LOG is previewed. Being a document is not enough for a preview, since paper.rtf
    // goes to the system, and only the last extension counts, so notes.txt.pdf goes there too.
    const Case cases[] = {
        {"song.MP3", MediaFileKind::file, Opens::player, MediaFileKind::audio},
        {"clip.webm", MediaFileKind::file, Opens::player, MediaFileKind::video},
        {"voice.ogg", MediaFileKind::audio, Opens::player, MediaFileKind::audio},
        {"notes.LOG", MediaFileKind::file, Opens::preview},
        {"readme.txt", MediaFileKind::document, Opens::preview},
        {"photo.png", MediaFileKind::image, Opens::preview},
        {"report.key", MediaFileKind::file, Opens::system},
        {"data.bin", MediaFileKind::file, Opens::system},
        {"paper.rtf", MediaFileKind::document, Opens::system},
        {"notes.txt.pdf", MediaFileKind::document, Opens::system},
    };
    int id = 0;
    for (const Case& row : cases) {
        // A fresh id for each row ties a player session or a preview to this row. Images get real
        // PNG bytes, the others any content.
        const MediaFileRef shown = file("f" + std::to_string(++id), row.kind, row.name,
                                        row.kind == MediaFileKind::image ? pngBytes(Qt::red) : QByteArray("bytes"));
        // Taken before the opening, so a system call made for an earlier row cannot count for this
        // one.
        const std::size_t calls = host.calls.size();
        QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), shown));
        const std::optional<DesktopMediaPlayerSession>& player =
            state().testAccess().playerSessions().desktopPlayerSession();
        auto* preview = window.findChild<DocumentPreviewScreen*>("documentPreviewScreen");
        EXPECT_EQ(player && player->file.id == shown.id, row.opens == Opens::player) << row.name;
        if (row.opens == Opens::player && player) {
            EXPECT_EQ(player->file.kind, row.playedAs) << row.name;
            // The session has to come with a queue, not only with the file itself.
            EXPECT_FALSE(player->queue.empty()) << row.name;
        }
        EXPECT_EQ(preview != nullptr, row.opens == Opens::preview) << row.name;
        if (preview != nullptr) {
            EXPECT_EQ(preview->file().id, shown.id) << row.name;
            // Deleted at once, or the next row would find this preview and take it for its own.
            delete preview;
        }
        const bool system = host.calls.size() > calls && host.calls.back().first == "open" &&
                            *host.calls.back().second.find("path")->asString() == *shown.localPath;
        EXPECT_EQ(system, row.opens == Opens::system) << row.name;
        // Clears the session for the next row; it does no harm when no player was opened.
        state().testAccess().playerSessions().closeDesktopMediaPlayer(true);
    }
}

TEST_F(FileActionMenuTest, OpeningReportsAFileThatIsGoneOrASystemApplicationThatDidNotStart) {
    const MediaFileRef keynote = file("k1", MediaFileKind::file, "report.key", "zip bytes");
    host.openAnswer = false;
    QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), keynote));
    EXPECT_EQ(noticeText(), text(TextKey::cannotOpenFile));
    // Without this the next noticeText() could return the old message.
    dismissNotice(&window, text(TextKey::cannotOpenFile));

    // A file that is gone is unavailable; nothing is opened.
    const MediaFileRef gone = file("g1", MediaFileKind::audio, "gone.mp3", "x");
    // The library keeps its record; only the file on disk is gone.
    fs::remove(*gone.localPath);
    const std::size_t calls = host.calls.size();
    QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), gone));
    EXPECT_EQ(noticeText(), text(TextKey::fileUnavailableHint));
    // An unchanged count shows that the missing file was caught before the host was asked.
    EXPECT_EQ(host.calls.size(), calls);
    EXPECT_FALSE(state().testAccess().playerSessions().desktopPlayerSession());
}

TEST_F(FileActionMenuTest, ContentOpensOnlyAfterTheRewardedAdGateAndFoldersAndMissingFilesDoNotCount) {
    // Has to be set before the first opening, because that one already loads an ad.
    ads.isAvailable = true;
    const MediaFileRef song = file("s1", MediaFileKind::audio, "song.mp3", "ID3");
    MediaFileRef folder = file("d1", MediaFileKind::folder, "Holiday", "");
    // file() wrote a plain file under this name; a real folder takes its place.
    fs::remove(*folder.localPath);
    fs::create_directories(*folder.localPath);
    const MediaFileRef gone = file("g1", MediaFileKind::audio, "gone.mp3", "x");
    fs::remove(*gone.localPath);
    // Closes the player first, so that a session found afterwards belongs to this opening.
    const auto playerOpens = [&](const MediaFileRef& shown) {
        state().testAccess().playerSessions().closeDesktopMediaPlayer(true);
        QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), shown));
        return state().testAccess().playerSessions().desktopPlayerSession().has_value();
    };

    // The first opening loads the rewarded ad; every third content opening shows it.
    QCoro::Task<> first = MediaFileOperations::openMediaFile(&window, media(), song);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ads.pendingLoads.empty(); }, 3000));
    const AdId ad = ads.finishLoad();
    QCoro::waitFor(std::move(first));
    EXPECT_TRUE(state().testAccess().playerSessions().desktopPlayerSession().has_value()) << "opening 1";
    // A folder and a file that is gone pass no gate, so they do not count as openings.
    QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), folder));
    // Guards back() on the next line, which is undefined on an empty list.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(*host.calls.back().second.find("path")->asString(), *folder.localPath) << "the folder opened";
    QCoro::waitFor(MediaFileOperations::openMediaFile(&window, media(), gone));
    // Had the folder and the missing file counted, they would have been openings 2 and 3 and an ad
    // would have been shown already. The empty `shown` list proves that they did not.
    EXPECT_TRUE(playerOpens(song)) << "opening 2";
    EXPECT_TRUE(ads.shown.empty());

    // Opening 3: the ad shows and the player waits for it to be dismissed.
    state().testAccess().playerSessions().closeDesktopMediaPlayer(true);
    // Kept as a task, so that the moment while the ad is showing can be checked before it ends.
    QCoro::Task<> third = MediaFileOperations::openMediaFile(&window, media(), song);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ads.shown.contains(ad); }, 3000));
    EXPECT_FALSE(state().testAccess().playerSessions().desktopPlayerSession().has_value())
        << "no content behind the ad";
    // Dismissing the ad lets the suspended opening go on to the player.
    ads.callbacksOf(ad).dismissed();
    QCoro::waitFor(std::move(third));
    EXPECT_TRUE(state().testAccess().playerSessions().desktopPlayerSession().has_value())
        << "opening 3, after the ad";
}

TEST_F(FileActionMenuTest, SharingSendsOnlyUsablePathsWithTheFirstFilesName) {
    MediaFileRef moved = file("m1", MediaFileKind::image, "first.png", "a");
    // Its file is still on disk, so it is left out because of the availability alone.
    moved.availability = MediaFileAvailability::moved;
    const MediaFileRef usable = file("u1", MediaFileKind::image, "second.png", "b");
    MediaFileRef remote = file("r1", MediaFileKind::file, "third.bin", "c");
    // A content address without a path gives the host nothing it could share.
    remote.localPath.reset();
    remote.contentUri = "content://x/3";
    QCoro::waitFor(MediaFileOperations::shareLibraryFiles(&window, media(), {moved, usable, remote}));
    ASSERT_EQ(host.methods(), std::vector<std::string>{"share"});
    const engine::EncodableValue& arguments = host.calls.front().second;
    EXPECT_EQ(*arguments.find("path")->asString(), *usable.localPath);
    EXPECT_EQ(arguments.find("paths")->asList()->size(), 1u);
    // The name comes from the first file handed in, even though that file itself is not shared.
    EXPECT_EQ(*arguments.find("name")->asString(), "first.png");
    EXPECT_EQ(noticeText(), text(TextKey::shareCopiedToClipboard));

    QCoro::waitFor(MediaFileOperations::shareLibraryFiles(&window, media(), {moved, remote}));
    // Still the one call from before: with no usable path the flow ends early.
    EXPECT_EQ(host.calls.size(), 1u) << "nothing usable never reaches the host";
}

TEST_F(FileActionMenuTest, TheDeleteChooserOffersItsChoicesAndConfirmsWhatItDeletes) {
    MediaFileRef remote = file("r1", MediaFileKind::image, "remote.png", "x");
    // The library holds this record, but the value passed on has no path, so there is no local
    // file to offer for deletion. Outside a playlist there is no entry to remove either, which
    // leaves the list empty.
    remote.localPath.reset();
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::favorites, std::nullopt,
                                                  remote, std::nullopt));
    ActionSheet* empty = sheet("fileDeleteChooser");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(rowKeys(empty).empty());
    EXPECT_EQ(empty->findChild<QLabel*>("sheetTitle")->text(), text(TextKey::delete_));
    empty->finish(std::nullopt);

    // Removing a playlist entry: no success dialog.
    const MediaFileRef song = file("s1", MediaFileKind::audio, "song.mp3", "ID3");
    const MediaPlaylist playlist = QCoro::waitFor(library().createMediaPlaylist("Road"));
    QCoro::waitFor(library().addFileToPlaylist(playlist.id, "s1"));
    // Set by the callback when the flow has ended, so the checks below do not run too early.
    bool done = false;
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::playlist, playlist.id, song,
                                                  std::nullopt),
                [&done] { done = true; });
    ActionSheet* chooser = sheet("fileDeleteChooser");
    // The playlist context with its id adds the removal of the entry; deleting the file stays on
    // offer beside it.
    EXPECT_EQ(rowKeys(chooser), (std::vector<std::string>{"removeFromPlaylist", "deleteLocalFileAndRecords"}));
    choose(chooser, "removeFromPlaylist");
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    // The playlist itself remains and is merely empty.
    EXPECT_TRUE(library().filesInPlaylist(playlist.id).empty());
    EXPECT_EQ(window.findChild<AppDialog*>(), nullptr);

    // Cancelling the confirmation of deleting the file deletes nothing.
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::favorites, std::nullopt, song,
                                                  std::nullopt));
    choose(sheet("fileDeleteChooser"), "deleteLocalFileAndRecords");
    AppDialog* confirm = dialogTitled(text(TextKey::deleteLocalFileAndRecords));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::deleteLocalFileConfirm));
    confirm->findChild<QPushButton*>("dialogCancel")->click();
    // That nothing happens cannot be waited for, so a wrong deletion is given 50 ms to show
    // itself.
    QTest::qWait(50);
    EXPECT_TRUE(fs::exists(*song.localPath));
    EXPECT_TRUE(state().testAccess().mediaLibrary().fileById("s1"));

    // A file that cannot be deleted is told; it and its record stay, and no success is confirmed.
    {
        StrictPermissions strict;
        // A process that ignores permission bits, such as one run by root, could delete the file
        // anyway and the case would prove nothing.
        ASSERT_TRUE(strict.bindsThisProcess());
        // Removing a file needs write permission on its folder, not on the file, so the folder is
        // what gets locked.
        const fs::path locked = fs::path(*song.localPath).parent_path();
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        // Still true from the removal above, so it has to be reset before it can signal the end of
        // this flow.
        done = false;
        tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::favorites, std::nullopt,
                                                      song, std::nullopt),
                    [&done] { done = true; });
        choose(sheet("fileDeleteChooser"), "deleteLocalFileAndRecords");
        confirm = dialogTitled(text(TextKey::deleteLocalFileAndRecords));
        ASSERT_NE(confirm, nullptr);
        confirm->findChild<QPushButton*>("dialogConfirm")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
        // Given back here because the last part of the test deletes this same file.
        fs::permissions(locked, fs::perms::owner_all);
    }
    EXPECT_EQ(noticeText(), text(TextKey::deleteLocalFileFailed));
    // The button of the success dialog; a failed deletion must not bring it up.
    EXPECT_EQ(window.findChild<QPushButton*>("dialogDone"), nullptr);
    EXPECT_TRUE(fs::exists(*song.localPath));
    EXPECT_TRUE(state().testAccess().mediaLibrary().fileById("s1"));

    // Confirmed: the file and its record go, then the success dialog.
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::favorites, std::nullopt, song,
                                                  std::nullopt));
    choose(sheet("fileDeleteChooser"), "deleteLocalFileAndRecords");
    confirm = dialogTitled(text(TextKey::deleteLocalFileAndRecords));
    ASSERT_NE(confirm, nullptr);
    confirm->findChild<QPushButton*>("dialogConfirm")->click();
    // The file goes some time after the click; the success dialog is waited for separately below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(*song.localPath); }, 3000));
    EXPECT_FALSE(state().testAccess().mediaLibrary().fileById("s1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QPushButton*>("dialogDone") != nullptr; }, 3000));
}

// A drive file opened from the drive browser is a temporary record the library does not hold: its
// menu and its delete chooser offer nothing that would act on the library, which would only change
// nothing. A record that leaves the library while its menu is open is not told as added.
TEST_F(FileActionMenuTest, NothingIsToldDoneForAFileTheLibraryDoesNotHold) {
    // Filled by hand instead of through file(), which would have put it into the library.
    MediaFileRef drive;
    drive.id = "cloud_play_item-1";
    drive.displayName = "song.mp3";
    drive.kind = MediaFileKind::audio;
    drive.localPath = fixture.folders.root() + "/cloud-play/song.mp3";
    writeFile(*drive.localPath, "ID3");
    drive.availability = MediaFileAvailability::temporary;
    drive.isTemporary = true;
    openMenu(FileActionContext::viewer, drive);
    ActionSheet* menu = sheet("fileActionMenu");
    ASSERT_NE(menu, nullptr);
    // Compared with the menu of a held file, "favorite", "addPlaylist" and "delete" are missing.
    EXPECT_EQ(rowKeys(menu), (std::vector<std::string>{"view", "share", "uploadDrive", "realPath", "guidedPath"}));
    menu->finish(std::nullopt);
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::viewer, std::nullopt, drive,
                                                  std::nullopt));
    ActionSheet* chooser = sheet("fileDeleteChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(rowKeys(chooser).empty());
    chooser->finish(std::nullopt);

    const MediaFileRef photo = file("p1", MediaFileKind::image, "photo.png", pngBytes(Qt::red));
    openMenu(FileActionContext::favorites, photo);
    ActionSheet* held = sheet("fileActionMenu");
    ASSERT_NE(held, nullptr);
    // The menu is already open when its record goes, so the row is still there and the click below
    // meets a library without the file.
    QCoro::waitFor(state().testAccess().mediaLibrary().deleteFileRecords({"p1"}));
    choose(held, "favorite");
    // The outcome is judged when the row is chosen, not from what the menu knew when it opened.
    EXPECT_EQ(noticeText(), text(TextKey::addToFavoritesFailed));
    EXPECT_FALSE(library().isFavoriteFile("p1"));
}

// A ZIP export that no application opens is told as made, with where the archive lies.
TEST_F(FileActionMenuTest, AZipNoApplicationOpensIsToldWhereItLies) {
    // The archive is still written; only the opening fails, and the notice then has to say where
    // it lies.
    host.openAnswer = false;
    const QByteArray red = pngBytes(Qt::red);
    const QByteArray blue = pngBytes(Qt::blue);
    const MediaFileRef photo = file("g1", MediaFileKind::image, "a.png", red);
    // On disk only, without a library record, so the export has to find it through the
    // attachment's path.
    writeFile(fixture.folders.root() + "/Library/b.png", blue);
    TransferMessage group;
    // The same id as the photo's record, which ties the library entry to this message.
    group.id = "g1";
    group.contactId = "peer-1";
    group.kind = TransferKind::image;
    group.direction = TransferDirection::incoming;
    group.status = TransferStatus::received;
    // Names the archive: "pair" becomes pair.zip.
    group.fileName = "pair";
    group.attachments = {{"a.png", red.size(), std::nullopt, photo.localPath},
                         {"b.png", blue.size(), std::nullopt, fixture.folders.root() + "/Library/b.png"}};
    state().testAccess().conversations().appendMessage(group);
    openMenu(FileActionContext::chat, photo, {.sourceMessage = group});
    // The row for the ZIP export; the menu gets the message through its options, as the photo
    // alone says nothing of a group.
    choose(sheet("fileActionMenu"), "exportZip");
    const QString notice = noticeText();
    // savedTo with an empty path gives the text that stands before the path, so the notice must
    // start with it and end with the archive's name.
    EXPECT_TRUE(notice.startsWith(QString::fromStdString(texts.savedTo(""))) && notice.endsWith("/pair.zip"))
        << notice.toStdString();
    // What is left after that prefix is the path. The length is in bytes while mid() counts
    // characters, so this holds as long as the English prefix is plain ASCII.
    EXPECT_TRUE(fs::exists(notice.mid(int(texts.savedTo("").size())).toStdString()));
}

// A file the user picked to send stays when its record is deleted: the confirmation does not promise
// to delete it.
TEST_F(FileActionMenuTest, DeletingASentFileConfirmsThatTheFileStays) {
    // Record and message share the id "sent-1" and the path; the deletion has to remove both
    // entries.
    const MediaFileRef picked = file("sent-1", MediaFileKind::audio, "mine.mp3", "ID3");
    TransferMessage sent;
    sent.id = "sent-1";
    sent.contactId = "peer-1";
    sent.kind = TransferKind::audio;
    // The outgoing direction is what sets this apart from a received file, whose deletion would
    // take the file too.
    sent.direction = TransferDirection::outgoing;
    sent.status = TransferStatus::sent;
    sent.fileName = "mine.mp3";
    sent.localPath = picked.localPath;
    state().testAccess().conversations().appendMessage(sent);
    tasks.start(FileActionMenu::showDeleteChooser(&window, media(), FileActionContext::chat, std::nullopt, picked,
                                                  sent));
    choose(sheet("fileDeleteChooser"), "deleteLocalFileAndRecords");
    AppDialog* confirm = dialogTitled(text(TextKey::deleteLocalFileAndRecords));
    ASSERT_NE(confirm, nullptr);
    // A different text from deleteLocalFileConfirm, which the chooser shows for a library file
    // without a message.
    EXPECT_EQ(confirm->findChild<QLabel*>("dialogMessage")->text(), text(TextKey::deleteSentFileConfirm));
    confirm->findChild<QPushButton*>("dialogConfirm")->click();
    // The message's record goes first and is saved, then the library's.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !state().testAccess().conversations().findMessageById("sent-1") &&
                   !state().testAccess().mediaLibrary().fileById("sent-1");
        },
        3000));
    EXPECT_TRUE(fs::exists(*picked.localPath));
}

TEST_F(FileActionMenuTest, TheTextMenuCopiesEvenAnEmptyText) {
    // Filled beforehand, so that an empty clipboard at the end proves the copy took place. The
    // message below never gets a text.
    QGuiApplication::clipboard()->setText("before");
    TransferMessage message;
    message.id = "t1";
    message.contactId = "peer-1";
    message.kind = TransferKind::clipboard;
    tasks.start(FileActionMenu::showForTextMessage(&window, media(), message));
    ActionSheet* menu = sheet("textMessageMenu");
    // Just these two rows, as a text has no file to view, share or upload.
    EXPECT_EQ(rowKeys(menu), (std::vector<std::string>{"copy", "delete"}));
    choose(menu, "copy");
    EXPECT_EQ(noticeText(), text(TextKey::copied));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(FileActionMenuTest, ThePathSheetShowsBothPathsAndCopiesTheShownValue) {
    MediaFileRef record = file("p1", MediaFileKind::image, "p.png", "x");
    // No path, temporary and moved at once, so that the placeholder, the badge and the hint all
    // show up in one sheet.
    record.localPath.reset();
    record.isTemporary = true;
    record.availability = MediaFileAvailability::moved;
    tasks.start(PathInfoSheet::show(&window, media(), record, true));
    ActionSheet* shown = sheet("pathInfoSheet");
    ASSERT_NE(shown, nullptr);
    const QList<PathRow*> rows = shown->findChildren<PathRow*>();
    // Ends the test before the rows are indexed when there are not exactly two.
    ASSERT_EQ(rows.size(), 2u);
    // A missing path is shown as a readable text instead of an empty row.
    EXPECT_EQ(rows[0]->value(), text(TextKey::pathUnavailable));
    EXPECT_FALSE(rows[0]->isEmphasised());
    EXPECT_EQ(rows[1]->value(),
              QString::fromStdString(state().facades().settings.receivedFilesLocationLabel()));
    EXPECT_TRUE(rows[1]->isEmphasised());
    EXPECT_NE(shown->findChild<QLabel*>("temporaryFileBadge"), nullptr);
    EXPECT_NE(shown->findChild<QLabel*>("fileUnavailableHint"), nullptr);
    // The button copies the value as shown, so here the clipboard gets the placeholder text.
    qobject_cast<QAbstractButton*>(rows[0]->findChild<QWidget*>("copyPath"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text(TextKey::pathUnavailable));
    EXPECT_EQ(noticeText(), text(TextKey::copied));
}

TEST_F(FileActionMenuTest, ThePreviewShowsTextImagesAndTheFallback) {
    struct Row {
        const char* name;
        MediaFileKind kind;
        QByteArray bytes;
        // False takes the path away from the record after its file has been written.
        bool withPath;
        DocumentPreviewScreen::Body body;
        QString message;
    };
    // An empty text file is still a text and not a fallback. In "caf\xe9" the letters fill bytes 0
    // to 2, and 0xE9 at byte 3 starts a UTF-8 sequence that never continues, hence the message. A
    // picture that cannot be decoded and one without a path fall back with different hints.
    const std::vector<Row> rows = {
        {"empty.txt", MediaFileKind::file, "", true, DocumentPreviewScreen::Body::text, {}},
        {"latin1.txt", MediaFileKind::file, "caf\xe9", true, DocumentPreviewScreen::Body::fallback,
         "Invalid UTF-8 at byte 3"},
        {"picture.png", MediaFileKind::image, pngBytes(Qt::blue), true, DocumentPreviewScreen::Body::image, {}},
        {"broken.png", MediaFileKind::image, "no picture", true, DocumentPreviewScreen::Body::fallback,
         text(TextKey::fileUnavailableHint)},
        {"nowhere.png", MediaFileKind::image, "", false, DocumentPreviewScreen::Body::fallback,
         text(TextKey::openWithOtherAppHint)},
    };
    for (const Row& row : rows) {
        MediaFileRef shown = file(row.name, row.kind, row.name, row.bytes);
        if (!row.withPath) {
            shown.localPath.reset();
        }
        auto* preview = DocumentPreviewScreen::open(&window, media(), shown);
        // Images and records without a path are settled within open(), so the loading state must
        // not be seen for them. Text files may still be loading at this point.
        if (!row.withPath || row.kind == MediaFileKind::image) {
            EXPECT_NE(preview->body(), DocumentPreviewScreen::Body::loading) << row.name << ": no indicator";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->body() != DocumentPreviewScreen::Body::loading; }, 3000));
        EXPECT_EQ(preview->body(), row.body) << row.name;
        EXPECT_EQ(preview->fallbackMessage(), row.message) << row.name;
        // Closes the preview before the next row opens its own.
        delete preview;
    }
}

TEST_F(FileActionMenuTest, ALongTextShowsItsBeginningWithANote) {
    // Ten bytes over the limit. They are all ASCII, so bytes and characters are equal in number
    // and the shown text must have exactly kMaxBytes characters.
    QByteArray big(TextPreview::kMaxBytes + 10, 'a');
    const MediaFileRef log = file("l1", MediaFileKind::file, "huge.log", big);
    auto* preview = DocumentPreviewScreen::open(&window, media(), log);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->body() == DocumentPreviewScreen::Body::text; }, 5000));
    EXPECT_EQ(preview->findChild<QTextEdit*>("previewText")->toPlainText().size(), TextPreview::kMaxBytes);
    // The note is what tells the user that the text goes on; it is looked up only once the text
    // body is there.
    ASSERT_NE(preview->findChild<QLabel*>("previewTruncatedNote"), nullptr);
    EXPECT_EQ(preview->findChild<QLabel*>("previewTruncatedNote")->text(), text(TextKey::textPreviewTruncated));
}

TEST_F(FileActionMenuTest, UploadingToADriveAsksForTheAccountFirst) {
    // Without any account the picker offers to add one; declining ends the upload.
    openMenu(FileActionContext::favorites, file("p1", MediaFileKind::image, "photo.png", pngBytes(Qt::red)));
    choose(sheet("fileActionMenu"), "uploadDrive");
    AppDialog* offer = dialogTitled(text(TextKey::cloudNoAccountTitle));
    ASSERT_NE(offer, nullptr);
    offer->findChild<QPushButton*>("dialogCancel")->click();
    // Gives the declined flow a turn of the event loop, so that a page opened by mistake would be
    // found below.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<CloudPageStack*>(), nullptr) << "no add page, no browser";
}

TEST_F(FileActionMenuTest, AStoredDriveIsAnImportSourceThatOpensItsBrowserToPickFiles) {
    CloudAccount drive;
    drive.id = "w";
    drive.displayName = "WebDAV";
    drive.label = "NAS";
    // The store is written as a JSON array with one account before the flow starts, so that the
    // import can list it as a source.
    writeFile(fixture.folders.appSupport() + "/cloud_accounts.json",
              QByteArray::fromStdString(nlohmann::ordered_json::array({drive.toJson()}).dump()));
    tasks.start(MediaImportFlow::run(&window, media()));
    ActionSheet* sources = sheet("importSourceSheet");
    ASSERT_NE(sources, nullptr);
    // The key of a drive is "cloud:" followed by the account id.
    EXPECT_EQ(rowKeys(sources), (std::vector<std::string>{"reference", "album_photos", "album_videos", "cloud:w"}));
    // The label given to the account comes first, the display name of its kind on the second line.
    EXPECT_EQ(sources->findChild<QPushButton*>("cloud:w")->text(), QStringLiteral("Import from NAS\nWebDAV"));
    choose(sources, "cloud:w");
    CloudBrowserScreen* browser = waitForChild<CloudBrowserScreen>("cloudBrowserScreen");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->options().accountId, "w");
    // The browser is opened for picking files to fetch, not for free browsing.
    EXPECT_EQ(browser->options().mode, CloudBrowserMode::pickDownload);
    EXPECT_TRUE(browser->requestBack()) << "leaving the browser picks nothing";
    // Gives a wrong import the time to appear; the library was empty at the start and has to stay
    // so.
    QTest::qWait(50);
    EXPECT_TRUE(state().testAccess().mediaLibrary().files().empty());
}

TEST_F(FileActionMenuTest, ImportAsksOnceForADuplicateAndCountsWhatEndedInTheLibrary) {
    const std::string first = fixture.folders.root() + "/Pictures/beach.jpg";
    const std::string second = fixture.folders.root() + "/Pictures/dune.jpg";
    writeFile(first, "sand and sea");
    writeFile(second, "sand dunes");
    // Makes beach.jpg known to the library, so that picking it again is the duplicate. The 12 is
    // the length of "sand and sea".
    QCoro::waitFor(library().importLocalMedia(12, "beach.jpg", first));
    // One picked file in the shape the host answers with: a map of path, name and size.
    const auto entry = [](const std::string& path, const char* name, int bytes) {
        engine::EncodableMap map;
        map.emplace_back(std::string("path"), path);
        map.emplace_back(std::string("name"), std::string(name));
        map.emplace_back(std::string("bytes"), bytes);
        return engine::EncodableValue(std::move(map));
    };
    // The duplicate comes first, so the test also shows that cancelling it does not stop the file
    // after it. The sizes match the contents, 12 and 10 bytes.
    host.picked = engine::EncodableList{entry(first, "beach.jpg", 12), entry(second, "dune.jpg", 10)};
    const MediaPlaylist playlist = QCoro::waitFor(library().createMediaPlaylist("Trip"));
    // Both options are given, so that what is imported must end up among the favourites and in the
    // playlist.
    tasks.start(MediaImportFlow::run(&window, media(), {.addToFavorites = true, .playlistId = playlist.id}));
    ActionSheet* sources = sheet("importSourceSheet");
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(rowKeys(sources), (std::vector<std::string>{"reference", "album_photos", "album_videos", "noCloudAccount"}));
    // Without an account the drive row stays in the list as a disabled hint.
    EXPECT_FALSE(sources->findChild<QPushButton*>("noCloudAccount")->isEnabled());
    EXPECT_TRUE(sources->findChild<QPushButton*>("noCloudAccount")->text().startsWith("No cloud drive account"))
        << sources->findChild<QPushButton*>("noCloudAccount")->text().toStdString();
    choose(sources, "album_photos");
    AppDialog* duplicate = waitForChild<AppDialog>("duplicateDialog");
    ASSERT_NE(duplicate, nullptr);
    // In the chosen language, the name put in as it is.
    EXPECT_EQ(duplicate->findChild<QLabel*>("dialogMessage")->text(), QStringLiteral("The library already has “beach.jpg”."));
    EXPECT_EQ(duplicate->findChild<QPushButton*>("useExisting")->text(), "Use existing");
    EXPECT_EQ(duplicate->findChild<QPushButton*>("keepNewCopy")->text(), "Keep new copy");
    EXPECT_EQ(duplicate->findChild<QPushButton*>("cancelDuplicate")->text(), "Cancel");
    // Cancels this one file, not the whole import: of the two picked files, dune.jpg is imported
    // and the result reads 1.
    duplicate->findChild<QPushButton*>("cancelDuplicate")->click();
    EXPECT_EQ(noticeText(), QString::fromStdString(texts.importMediaResult(1)));
    EXPECT_EQ(library().favoriteMediaFiles().size(), 1u);
    // The skipped beach.jpg does not become a favourite, although the library has held it since
    // before the import.
    EXPECT_EQ(library().favoriteMediaFiles().front().displayName, "dune.jpg");
    EXPECT_EQ(library().filesInPlaylist(playlist.id).size(), 1u);
    EXPECT_EQ(host.calls.front().first, "pick");
    // Choosing photos from the album asks the host's picker for images.
    EXPECT_EQ(*host.calls.front().second.find("kind")->asString(), "image");
}

} // namespace
} // namespace vantrel
