/*
 * Drives the history page as a user would: messages are put straight into the conversations of a
 * real AppState, the page is opened from the media screen's clock button, and the tests click,
 * search, press and paint. The state's change signal presents the state to the page again, so a
 * test that alters data while the history is open notifies the listeners and then waits for the
 * page to catch up. Flows that ask something are coroutines: start the task, answer its dialogs,
 * and only then wait for it. Positions in the index shift when messages arrive, so messages are
 * identified by id.
 */
#include "screens/media/history_screen.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtCore/qtestsupport_core.h>
#include <QMouseEvent>
#include <QToolTip>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "gui_support/png_image.h"
#include "media/media_state_fixture.h"
#include "screens/media/media_screen_test_support.h"
#include "screens/desktop/desktop_render_checks.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/history_list.h"
#include "screens/media/media_screen.h"
#include "screens/presentation/icon_button.h"
#include "state/conversations.h"
#include "support/ends_stopped.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

using media_screen_test::shownDialog;


// The history pushed from the media screen's clock button, over an AppState in English whose
// conversations hold the seeded messages.
struct HistoryScreenTest : ::testing::Test {
    // The language is set before the first present, so the English texts the tests compare against
    // are there from the start. The page is the connection's context object, which ends the
    // connection when the page is destroyed.
    HistoryScreenTest() {
        fixture.state->testAccess().settings().setLanguage("en");
        page.resize(1000, 700);
        page.show();
        QObject::connect(fixture.state.get(), &AppState::changed, &page, [this] { page.present(fixture.state->facades()); });
        page.present(fixture.state->facades());
    }
    // Dialogs still open after a failed test are closed first, while the page and the state they
    // may use are alive; the members are destroyed only after this body.
    ~HistoryScreenTest() override {
        media_screen_test::closeDialogs();
        fixture.state->dispose();
    }

    // Stores a message `minutesAgo` before the fixture's clock, so a smaller number is newer and
    // stands higher in the list. It adds the contact first and does not notify: a test that seeds
    // after open() calls notifyListeners itself.
    void seed(std::string id, TransferKind kind, std::optional<std::string> name, std::int64_t minutesAgo,
              std::optional<std::int64_t> bytes = std::nullopt, TransferStatus status = TransferStatus::received,
              TransferDirection direction = TransferDirection::incoming) {
        TransferMessage made;
        made.id = std::move(id);
        made.contactId = "ts-peer-1";
        made.kind = kind;
        made.direction = direction;
        made.status = status;
        made.fileName = std::move(name);
        made.bytes = bytes;
        made.timestamp = fixture.clock.now().addMilliseconds(-minutesAgo * 60'000);
        fixture.state->testAccess().conversations().addConversationContact(made.contactId);
        fixture.state->testAccess().conversations().appendMessage(made);
    }

    // Opens the history by its button and returns the page on top. The reference lasts as long as
    // that page, so a test that deletes it must call this again. It throws instead of using
    // ASSERT, which works only in functions returning void.
    HistoryScreen& open() {
        page.mediaScreen().findChild<IconButton*>(QStringLiteral("historyButton"))->click();
        auto* history = qobject_cast<HistoryScreen*>(page.topPage());
        if (history == nullptr) {
            throw std::runtime_error("the history is not on top");
        }
        return *history;
    }

    // Walks the groups rather than the index, so the ids come in the order shown and without the
    // messages that the chip or the search hides.
    std::vector<std::string> shownIds(const HistoryScreen& history) const {
        std::vector<std::string> ids;
        for (const HistoryGroup& group : history.groups()) {
            for (std::size_t message : group.messages) {
                ids.push_back(history.index().messages()[message].id);
            }
        }
        return ids;
    }

    // Members are destroyed in reverse order, so the page goes before the fixture that owns the
    // state it shows.
    media_test::MediaStateFixture fixture;
    DesktopMediaPage page;
};

TEST_F(HistoryScreenTest, AnEmptyHistorySaysSoAndKeepsTheSearchAndTheChips) {
    HistoryScreen& history = open();
    EXPECT_EQ(history.emptyText().text(), "No transfer records yet");
    EXPECT_TRUE(history.emptyText().isVisible());
    EXPECT_TRUE(history.searchField().isVisible());
    EXPECT_EQ(history.searchField().placeholderText(), "Search files or devices");
    EXPECT_TRUE(history.findChild<QPushButton*>(QStringLiteral("historyChip_6"))->isVisible());
}

TEST_F(HistoryScreenTest, EachKeystrokeFiltersAndTheImageChipShowsTiles) {
    // The photo is a plain file 30 hours old, which may fall on yesterday or the day before
    // depending on the clock's hour. The report, three days old, is `earlier` at any hour, so only
    // the last group's day is checked.
    seed("movie", TransferKind::video, "movie.mp4", 5, 8LL * 1024 * 1024);
    seed("photo", TransferKind::file, "beach.jpg", 60 * 30, 2048);
    seed("report", TransferKind::file, "REPORT.PDF", 60 * 24 * 3, 1025);
    HistoryScreen& history = open();
    EXPECT_EQ(shownIds(history), (std::vector<std::string>{"movie", "photo", "report"}));
    ASSERT_FALSE(history.groups().empty());
    EXPECT_EQ(history.groups().back().day, HistoryDay::earlier);

    history.searchField().setText(QStringLiteral("mb"));
    EXPECT_EQ(shownIds(history), (std::vector<std::string>{"movie"}));
    history.searchField().setText(QStringLiteral("zzz"));
    EXPECT_TRUE(shownIds(history).empty());
    EXPECT_EQ(history.emptyText().text(), "No matching records");
    // The search has to be emptied first, since it would go on narrowing the list under the chips
    // chosen next.
    history.searchField().clear();

    // beach.jpg was stored as a file, yet its extension puts it under images, and that chip alone
    // changes the list to a grid.
    history.findChild<QPushButton*>(QStringLiteral("historyChip_4"))->click(); // images
    EXPECT_EQ(history.filter(), HistoryFilter::images);
    EXPECT_EQ(shownIds(history), (std::vector<std::string>{"photo"}));
    EXPECT_TRUE(history.list().lines().isGrid());
    history.findChild<QPushButton*>(QStringLiteral("historyChip_3"))->click(); // documents
    EXPECT_EQ(shownIds(history), (std::vector<std::string>{"report"}));
    EXPECT_FALSE(history.list().lines().isGrid());

    // A new message shows at the next notification, with the chip and the search kept.
    seed("notes", TransferKind::file, "notes.txt", 1, 10);
    // The list may be rebuilt only in a later turn of the event loop, hence the wait. The new
    // record joins the report, and the movie stays hidden because the documents chip still holds.
    fixture.state->notifyListeners();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownIds(history) == std::vector<std::string>{"notes", "report"}; }));
}

TEST_F(HistoryScreenTest, ClearingTheHistoryAsksFirst) {
    seed("one", TransferKind::file, "one.bin", 1, 10);
    HistoryScreen& history = open();
    // The coroutine runs up to its question and stops there. The dialog has to be answered before
    // waitFor, which would otherwise wait for an answer that nobody gives.
    QCoro::Task<> kept = history.clearHistory();
    shownDialog().reject();
    QCoro::waitFor(std::move(kept));
    EXPECT_EQ(fixture.state->testAccess().conversations().historyMessages().size(), 1U);

    QCoro::Task<> cleared = history.clearHistory();
    shownDialog().findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    QCoro::waitFor(std::move(cleared));
    EXPECT_TRUE(fixture.state->testAccess().conversations().historyMessages().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.emptyText().text() == "No transfer records yet"; }));
}

// The header menu's flows wait for the state's work; a history closed meanwhile stops at the end of
// that wait: whoever awaits the flow learns that it stopped, and no notice shows over the window.
TEST_F(HistoryScreenTest, AHistoryClosedWhileItsFlowWaitsStopsTheFlowAndShowsNothing) {
    seed("one", TransferKind::file, "one.bin", 1, 10);
    // Both flows have the same signature, so one loop can run them through a member pointer. Each
    // round opens a new history because the round before deleted its own.
    for (OwnedTask<> (HistoryScreen::*flow)() : {&HistoryScreen::refreshStorage, &HistoryScreen::clearCache}) {
        HistoryScreen& history = open();
        OwnedTask<> running = (history.*flow)();
        // If the flow had already finished, deleting the page would show nothing about stopping;
        // the test counts only when the flow is really suspended here.
        ASSERT_FALSE(running.isReady()) << "the flow waits for the state";
        // Destroys the page under its suspended flow. From here on `history` dangles, so the
        // checks below use only the task and the window.
        delete &history;
        EXPECT_TRUE(endsStopped(std::move(running)));
        EXPECT_EQ(page.window()->findChild<QLabel*>(QStringLiteral("notice")), nullptr);
    }
}

TEST_F(HistoryScreenTest, AnEntryThatCannotBeOpenedSaysSoAndALongPressOnATileDeletesItsRecord) {
    seed("photo", TransferKind::image, "beach.jpg", 2, 2048);
    HistoryScreen& history = open();
    // The host serves no file actions here: opening fails and the page says so.
    QCoro::waitFor(history.openEntry(history.index().messages().front()));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto* notice = page.window()->findChild<QLabel*>(QStringLiteral("notice"));
        return notice != nullptr && notice->text() == "Cannot open this file";
    }));

    history.findChild<QPushButton*>(QStringLiteral("historyChip_4"))->click();
    ASSERT_TRUE(history.list().lines().isGrid());
    // Starts the deletion directly, without a mouse; the test after this one goes through a real
    // press. Rejecting the question must leave the record in place.
    QCoro::Task<> kept = history.confirmDelete(history.index().messages().front());
    shownDialog().reject();
    QCoro::waitFor(std::move(kept));
    EXPECT_EQ(fixture.state->testAccess().conversations().historyMessages().size(), 1U);

    QCoro::Task<> deleted = history.confirmDelete(history.index().messages().front());
    shownDialog().findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    // A confirmed deletion shows a second dialog to report success, and the flow ends only once
    // that one is closed too.
    QDialog& done = shownDialog();
    EXPECT_EQ(done.objectName(), "deleteLocalRecordSuccess");
    done.findChild<QPushButton*>(QStringLiteral("dialogDone"))->click();
    QCoro::waitFor(std::move(deleted));
    EXPECT_TRUE(fixture.state->testAccess().conversations().historyMessages().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.emptyText().text() == "No transfer records yet"; }));
}

// A message that arrives while a tile is held moves the tiles on: the long press still deletes the
// message that was pressed, not the one that came to its place.
TEST_F(HistoryScreenTest, ALongPressDeletesThePressedMessageWhenTheHistoryChangesDuringTheHold) {
    seed("pressed", TransferKind::image, "beach.jpg", 2, 2048);
    HistoryScreen& history = open();
    history.findChild<QPushButton*>(QStringLiteral("historyChip_4"))->click();
    HistoryListView& list = history.list();
    ASSERT_TRUE(list.lines().isGrid());
    // Two lines are the day header and one line of tiles. Without this wait the rectangle taken
    // below could belong to a list not yet filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.lines().rowCount() == 2; }));
    const QRect tiles = list.visualRect(list.lines().index(1));
    // Twenty pixels in from the left edge, at mid height, lands on the first tile of the line;
    // hitAt confirms this before the press is sent.
    const QPoint onFirstTile(tiles.left() + 20, tiles.center().y());
    const HistoryHit hit = list.hitAt(onFirstTile);
    ASSERT_EQ(hit.part, HistoryHit::Part::body);
    ASSERT_EQ(history.index().messages().at(hit.message).id, "pressed");

    // A press is sent without its release, so the tile is held while the history changes. The
    // mouse coordinates are given both in the viewport and on the screen.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onFirstTile), list.viewport()->mapToGlobal(QPointF(onFirstTile)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    // At one minute old it is newer than the pressed picture, so it takes position 0, and the
    // position hit before now names the wrong message. A deletion that remembered the position
    // instead of the message would remove this one.
    seed("arrived", TransferKind::image, "sunset.jpg", 1, 4096);
    fixture.state->notifyListeners();
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.index().messages().size() == 2; }));
    ASSERT_EQ(history.index().messages().at(hit.message).id, "arrived") << "the new message took the place";

    shownDialog().findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    QDialog& done = shownDialog();
    ASSERT_EQ(done.objectName(), "deleteLocalRecordSuccess");
    done.findChild<QPushButton*>(QStringLiteral("dialogDone"))->click();
    // The release comes only after both dialogs are done, so they were opened by the hold and not
    // by a click. No button is down any more, hence Qt::NoButton for the pressed buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(onFirstTile),
                        list.viewport()->mapToGlobal(QPointF(onFirstTile)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &release);
    // Reads the conversations instead of the page, so the check is about what was stored and not
    // about what is drawn.
    const auto kept = [&] {
        std::vector<std::string> ids;
        for (const TransferMessage& message : fixture.state->testAccess().conversations().historyMessages()) {
            ids.push_back(message.id);
        }
        return ids;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return kept() == std::vector<std::string>{"arrived"}; }));
}

// A picture received in chunks is written in place under its final name: its tile reads nothing from
// the part-written file, and keeps nothing of it in the caches the conversations share, until the
// message says the picture arrived; then the tile shows the whole picture.
TEST_F(HistoryScreenTest, APictureStillArrivingGetsItsPreviewOnlyOnceItIsWhole) {
    seed("arriving", TransferKind::image, "beach.png", 1);
    Conversations& conversations = fixture.state->testAccess().conversations();
    // A copy that is edited and put back with replaceMessage; changing the copy alone does not
    // alter the stored message.
    TransferMessage message = *conversations.messageFor("ts-peer-1", "arriving");
    const QByteArray whole = pngBytes(Qt::red, QSize(400, 300));
    const QString path = QString::fromStdString(fixture.folders.downloads()) + QStringLiteral("/beach.png");
    // Replaces the whole file each time. The QFile closes at the end of the lambda, which flushes
    // the bytes before anything paints. A failing ASSERT in a lambda leaves only the lambda, not
    // the test.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // A third of the bytes is on disk under the final name, while the message already carries the
    // path and the full size. Only the status `receiving` tells the tile that the file is not
    // whole.
    write(whole.left(whole.size() / 3));
    message.status = TransferStatus::receiving;
    message.localPath = path.toStdString();
    message.bytes = whole.size();
    conversations.replaceMessage(message.contactId, message.id, message);

    HistoryScreen& history = open();
    history.findChild<QPushButton*>(QStringLiteral("historyChip_4"))->click();
    HistoryListView& list = history.list();
    ASSERT_TRUE(list.lines().isGrid());
    ASSERT_EQ(shownIds(history), (std::vector<std::string>{"arriving"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.lines().rowCount() == 2; }, 60000))
        << "a day header and a line of tiles";
    // grab() paints at once, so whatever a tile does on painting has been started when it returns.
    // The check before it makes sure the line of tiles lies in view; otherwise nothing would be
    // painted for it and the cache check would pass for no reason.
    const auto paintTiles = [&] {
        ASSERT_TRUE(list.viewport()->rect().intersects(list.visualRect(list.lines().index(1))))
            << "the tiles are laid out";
        list.viewport()->grab();
    };
    const ResolvedImageCaches& caches = ResolvedImageCaches::of(fixture.state->facades().conversations);
    paintTiles();
    EXPECT_FALSE(caches.hasSource(ResolvedMessageImage::sourceKeyFor(message, std::nullopt)))
        << "nothing read from a file still being received is kept";

    write(whole);
    message.status = TransferStatus::received;
    conversations.replaceMessage(message.contactId, message.id, message);
    fixture.state->notifyListeners();
    // The tile must not be painted before the index knows the new status, or it would still be
    // treated as arriving and read nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return history.index().messages().front().status == TransferStatus::received; }, 60000));
    paintTiles();
    const std::shared_ptr<MessageImageSource> shown =
        ResolvedImageCaches::of(fixture.state->facades().conversations).source(
            ResolvedMessageImage::sourceKeyFor(message, std::nullopt));
    ASSERT_NE(shown, nullptr) << "the whole picture was read for its tile";
    const QImage picture = shown->picture(QSize(), false);
    ASSERT_FALSE(picture.isNull());
    // The middle of the bottom row is the telling pixel: PNG rows are stored from the top down, so
    // a picture decoded from the cut file would lack its last row. The source is plain red, so
    // scaling does not change the colour.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 1), QColor(Qt::red));
}

TEST_F(HistoryScreenTest, AnEntrysMenuIsTheTextMenuOrTheFileActionMenuOfItsLibraryRecord) {
    seed("note", TransferKind::text, std::nullopt, 1);
    seed("photo", TransferKind::image, "beach.jpg", 2, 2048);
    HistoryScreen& history = open();
    // Waits up to two seconds for a visible sheet of that name and returns null if none came,
    // which is why the wait's own result is dropped. Visibility is checked because a sheet that
    // has finished may still be a child of the window.
    const auto shownSheet = [&](const char* name) {
        ActionSheet* shown = nullptr;
        [[maybe_unused]] const bool opened = QTest::qWaitFor([&] {
            for (ActionSheet* sheet : page.window()->findChildren<ActionSheet*>(name)) {
                if (sheet->isVisible()) {
                    shown = sheet;
                }
            }
            return shown != nullptr;
        }, 2000);
        return shown;
    };
    // Returns a copy, so the menu's flow gets a message that does not depend on the index being
    // rebuilt meanwhile.
    const auto messageNamed = [&](const std::string& id) {
        for (const TransferMessage& message : history.index().messages()) {
            if (message.id == id) {
                return message;
            }
        }
        throw std::runtime_error("no message " + id);
    };

    QCoro::Task<> textMenuShown = history.showEntryMenu(messageNamed("note"));
    ActionSheet* textMenu = shownSheet("textMessageMenu");
    ASSERT_NE(textMenu, nullptr);
    // Finishing with nullopt closes the menu without a choice, which lets the waiting flow end
    // with nothing done.
    textMenu->finish(std::nullopt);
    QCoro::waitFor(std::move(textMenuShown));

    QCoro::Task<> fileMenuShown = history.showEntryMenu(messageNamed("photo"));
    ActionSheet* fileMenu = shownSheet("fileActionMenu");
    ASSERT_NE(fileMenu, nullptr);
    // Opening the menu is what files the message in the media library, under the message's own id;
    // the file actions work on that record.
    EXPECT_TRUE(fixture.state->testAccess().mediaLibrary().fileById("photo").has_value())
        << "the message became a library record";
    // The history's delete chooser deletes the record of the message.
    fileMenu->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    ActionSheet* chooser = shownSheet("fileDeleteChooser");
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->findChild<QPushButton*>(QStringLiteral("deleteRecord")), nullptr);
    chooser->findChild<QPushButton*>(QStringLiteral("deleteRecord"))->click();
    // The flow passes through the menu, the chooser and this report, one after another, and each
    // must be answered before the task can be awaited.
    QDialog& done = shownDialog();
    EXPECT_EQ(done.objectName(), "deleteLocalRecordSuccess");
    done.findChild<QPushButton*>(QStringLiteral("dialogDone"))->click();
    QCoro::waitFor(std::move(fileMenuShown));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownIds(history) == std::vector<std::string>{"note"}; }));
}

// The ellipsis of a row names itself "More" when pointed at, a row and a tile are read out as their
// name and status, and the search field has no control beyond its text.
TEST_F(HistoryScreenTest, TheEllipsisSaysMoreAndEntriesAreReadAsNameAndStatus) {
    seed("report", TransferKind::file, "report.pdf", 5, 1025);
    seed("photo", TransferKind::image, "beach.png", 6, 2048);
    HistoryScreen& history = open();
    EXPECT_FALSE(history.searchField().isClearButtonEnabled());
    HistoryListView& list = history.list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.lines().rowCount() == 3; })); // a day header and two rows

    const QModelIndex row = list.lines().index(1);
    const QRect rect = list.visualRect(row);
    std::optional<QPoint> more;
    // Walks from the right edge to the left, pixel by pixel, until hitAt reports the ellipsis.
    // This finds it wherever the layout puts it, with no fixed offset to keep in step.
    for (int x = rect.right(); x > rect.left() && !more; --x) {
        if (list.hitAt(QPoint(x, rect.center().y())).part == HistoryHit::Part::more) {
            more = QPoint(x, rect.center().y());
        }
    }
    ASSERT_TRUE(more.has_value());
    QHelpEvent help(QEvent::ToolTip, *more, list.viewport()->mapToGlobal(*more));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible() && QToolTip::text() == "More"; }))
        << QToolTip::text().toStdString();
    // The tooltip is a window of its own shared by the application, so it is hidden before the
    // test goes on.
    QToolTip::hideText();
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), "report.pdf, Received");

    history.findChild<QPushButton*>(QStringLiteral("historyChip_4"))->click(); // images: tiles
    ASSERT_TRUE(list.lines().isGrid());
    EXPECT_EQ(list.lines().index(1).data(Qt::AccessibleTextRole).toString(), "beach.png, Received");
}

// A picture group stored with its Chinese title ("2 张图片") is read out in the chosen language on its tile,
// as its row and its bubble show it.
TEST_F(HistoryScreenTest, APictureGroupsTileIsNamedInTheChosenLanguage) {
    // Built by hand because seed() has no attachments, and it is the group of pictures that makes
    // the stored title translatable.
    TransferMessage group;
    group.id = "group";
    group.contactId = "ts-peer-1";
    group.kind = TransferKind::image;
    group.direction = TransferDirection::incoming;
    group.status = TransferStatus::received;
    group.fileName = "2 张图片";
    group.timestamp = fixture.clock.now();
    group.attachments = {TransferAttachment{"a.png", 10, {}, {}}, TransferAttachment{"b.png", 10, {}, {}}};
    fixture.state->testAccess().conversations().addConversationContact(group.contactId);
    fixture.state->testAccess().conversations().appendMessage(group);
    HistoryScreen& history = open();
    // The language changes while the history is open, so the tile's text has to follow the new
    // language and not the one the page was opened with. Both the title and the status are
    // expected in German.
    fixture.state->testAccess().settings().setLanguage("de");
    fixture.state->notifyListeners();
    history.setFilter(HistoryFilter::images);
    const HistoryListView& list = history.list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.lines().rowCount() == 2; })); // a day header and a tile row
    EXPECT_EQ(list.lines().index(1).data(Qt::AccessibleTextRole).toString(), "2 Bilder, Empfangen");
}

// Every status of the longest languages shows whole in a row as narrow as the phone's ("Vom Empfänger
// abgelehnt", the Hindi and Russian refusals): on one line where it fits, else broken between its words
// onto lines that fit, in a row tall enough for them; and the filter chips keep their labels whole:
// when they are wider than the page, their strip scrolls.
TEST_F(HistoryScreenTest, StatusesAndChipsAreShownWholeInTheLongestLanguages) {
    int minutes = 0;
    // Runs through the statuses by number and relies on `queued` being the last one. The counter
    // gives each message its own id and its own minute: the first is status-0 at one minute old,
    // the next status-1 at two.
    for (int status = 0; status <= int(TransferStatus::queued); ++status) {
        for (const TransferDirection direction : {TransferDirection::incoming, TransferDirection::outgoing}) {
            const std::string id = "status-" + std::to_string(minutes);
            seed(id, TransferKind::file, id + ".pdf", ++minutes, 1025, TransferStatus(status), direction);
        }
    }
    HistoryScreen& history = open();
    page.resize(390, 700);
    for (const char* language : {"de", "hi", "ru", "en"}) {
        fixture.state->testAccess().settings().setLanguage(language);
        fixture.state->notifyListeners();
        const AppLocalizations texts = AppLocalizations::forLanguageCode(language);
        // The placeholder turning to the new language is the sign that the page has taken it over;
        // measuring earlier would test the previous language's layout.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return history.searchField().placeholderText().toStdString() == texts.text(TextKey::searchFilesOrDevices);
        })) << language;
        const HistoryListView& list = history.list();
        // The widths below mean something only if this is the font the painter draws a status in,
        // so the size and weight here must change together with the painter's.
        QFont statusFont = list.font();
        statusFont.setPixelSize(11);
        statusFont.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(statusFont);
        // The page's margins of 24 on each side leave at most 390 - 48 = 342 pixels for the list.
        // Waiting for that width keeps the old layout of 1000 pixels out of the measurements.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.viewport()->width() <= 390 - 2 * 24; })) << language;
        const int row = list.viewport()->width();
        const int room = list.painter().statusTextRoom(row);
        int rows = 0;
        for (int line = 0; line < list.lines().rowCount(); ++line) {
            if (list.lines().line(line).type != HistoryLine::Type::row) {
                continue;
            }
            ++rows;
            // A line of type row holds a single message, unlike a line of tiles, so its first
            // position is the one shown.
            const TransferMessage& message = history.index().messages()[list.lines().line(line).messages[0]];
            const QString status = QString::fromStdString(
                texts.text(historyStatusKey(message.status, message.direction == TransferDirection::outgoing)));
            const QStringList lines = list.painter().statusLines(status, row);
            // Joining the lines with single spaces must give back the exact status. That fails if
            // a word was split, and also if text was dropped or shortened with an ellipsis.
            EXPECT_EQ(lines.join(QLatin1Char(' ')), status) << language << ": broken inside a word";
            for (const QString& shown : lines) {
                EXPECT_LE(metrics.horizontalAdvance(shown), room) << language << ": " << shown.toStdString();
            }
            const QRect place = list.visualRect(list.lines().index(line));
            EXPECT_TRUE(place.contains(list.painter().statusRect(place, status)))
                << language << ": " << status.toStdString() << " lower than its row";
        }
        // Two directions for each status. The count guards against a loop that passes because it
        // met too few rows.
        EXPECT_EQ(rows, 2 * (int(TransferStatus::queued) + 1)) << language;
        saveRender(page, QStringLiteral("history_") + QLatin1String(language));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto chips = history.findChildren<QPushButton*>();
            // The search takes in the page's other buttons as well, so the object name picks out
            // the chips. A chip narrower than its size hint would cut its label.
            return std::ranges::all_of(chips, [](const QPushButton* chip) {
                return !chip->objectName().startsWith(QStringLiteral("historyChip_")) ||
                       chip->width() >= chip->sizeHint().width();
            });
        })) << language;
        // The last chip can be scrolled into view.
        const QWidget& chips = *history.findChild<QWidget*>(QStringLiteral("historyFilterBar"));
        // QScrollArea places its widget inside a viewport, so the scroll area is the grandparent
        // of the chips' bar and not its parent.
        const auto* strip = qobject_cast<const QScrollArea*>(chips.parentWidget()->parentWidget());
        ASSERT_NE(strip, nullptr);
        EXPECT_LE(strip->width(), 390) << language;
        // The scroll range must cover what does not fit: with chips 600 wide in a viewport of 342,
        // the maximum has to be at least 258 for the last chip to be reached.
        EXPECT_GE(strip->horizontalScrollBar()->maximum(), chips.width() - strip->viewport()->width()) << language;
    }
}

} // namespace
} // namespace vantrel
