/*
 * Checks how a peer's received messages become the phone's list, from the plain functions up to
 * the widgets. The first tests feed hand-made messages to the functions that choose an entry's
 * kind, title, filter and order. The page tests put such messages into the conversation store,
 * either before opening the page or followed by a notification, and read the rows back. The last
 * tests drive the thumbnail alone, whose lookup ends later than the call that starts it, so they
 * wait for the result instead of reading it at once.
 */
#include "screens/phone/phone_received_folder_screen.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/app_state_test_access.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_received_entries.h"
#include "screens/phone/phone_received_row.h"
#include "screens/phone/phone_received_thumbnail.h"
#include "screens/phone/phone_test_fixture.h"

namespace vantrel {
namespace {

// Shared by received() and the page fixture: the page is opened for this contact, so the messages
// must carry the same id to turn up in its list.
constexpr char kPeer[] = "ts-android-peer01";

// A received message of the peer, `minutesAgo` minutes old.
TransferMessage received(const std::string& id, TransferKind kind, std::optional<std::string> fileName,
                         std::optional<std::int64_t> bytes = std::nullopt, int minutesAgo = 0) {
    TransferMessage made;
    made.id = id;
    made.contactId = kPeer;
    made.kind = kind;
    made.direction = TransferDirection::incoming;
    made.status = TransferStatus::received;
    // A fixed base time keeps the order independent of the clock. The factor is one minute in
    // microseconds, so minutesAgo = 5 lies 300'000'000 below the base, and a larger value means an
    // older message.
    made.timestamp = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL - 60'000'000LL * minutesAgo);
    made.fileName = std::move(fileName);
    made.bytes = bytes;
    // The path names no real file, which is enough for an entry to be listed. Tests that need a
    // picture or video on disk replace it with a path of their own.
    if (kind != TransferKind::text && kind != TransferKind::clipboard) {
        made.localPath = "/received/" + id;
    }
    return made;
}

// Comparing the ids in sequence checks both which entries are listed and their order, and a
// failure prints short names instead of whole messages.
std::vector<std::string> idsOf(const std::vector<TransferMessage>& messages) {
    std::vector<std::string> ids;
    for (const TransferMessage& message : messages) {
        ids.push_back(message.id);
    }
    return ids;
}

const AppLocalizations kTexts = AppLocalizations::forLanguageCode("en");

TEST(PhoneReceivedEntriesTest, DisplayKindsFollowTheFileNameOfPlainFilesOnly) {
    struct Row {
        TransferKind kind;
        std::optional<std::string> name;
        std::optional<std::string> localPath;
        TransferKind shown;
    };
    // The extension is matched without regard to case (Photo.JPG is an image), and the local path
    // stands in when the message has no file name. Only the kind "file" is refined this way: an
    // archive named photos.png stays an archive.
    const Row rows[] = {
        {TransferKind::file, "Photo.JPG", std::nullopt, TransferKind::image},
        {TransferKind::file, "clip.webm", std::nullopt, TransferKind::video},
        {TransferKind::file, "song.FLAC", std::nullopt, TransferKind::audio},
        {TransferKind::file, "notes.pdf", std::nullopt, TransferKind::file},
        {TransferKind::file, std::nullopt, "/in/scan.heic", TransferKind::image},
        {TransferKind::file, "scan.heif", std::nullopt, TransferKind::file}, // not on the list
        {TransferKind::folderZip, "photos.png", std::nullopt, TransferKind::folderZip},
        {TransferKind::clipboard, std::nullopt, std::nullopt, TransferKind::clipboard},
    };
    for (const Row& row : rows) {
        TransferMessage message;
        message.kind = row.kind;
        message.fileName = row.name;
        message.localPath = row.localPath;
        // A failing row is named by its file name, else by its path, else by a dash, since the
        // loop gives no other hint of which case broke.
        EXPECT_EQ(receivedDisplayKind(message), row.shown) << row.name.value_or(row.localPath.value_or("-"));
    }
}

TEST(PhoneReceivedEntriesTest, TitlesOfTextsAndFiles) {
    // Three blanks count as no text at all, so the title falls back to the general label for text
    // messages. The padded text below is trimmed to "hello" instead.
    TransferMessage blank = received("t1", TransferKind::text, std::nullopt);
    blank.text = "   ";
    EXPECT_EQ(receivedEntryTitle(blank, kTexts), QString::fromStdString(kTexts.text(TextKey::textMessage)));
    TransferMessage padded = received("t2", TransferKind::clipboard, std::nullopt);
    padded.text = "  hello  ";
    EXPECT_EQ(receivedEntryTitle(padded, kTexts), "hello");
    // received() gives this message the path /received/f1, yet the title is the label for unnamed
    // files: the title is not taken from the path.
    EXPECT_EQ(receivedEntryTitle(received("f1", TransferKind::file, std::nullopt), kTexts),
              QString::fromStdString(kTexts.text(TextKey::unnamed)));
}

// Only received incoming entries are listed, text entries without a file and others with one.
TEST(PhoneReceivedEntriesTest, ListsReceivedIncomingEntriesByFilterSearchAndOrder) {
    // The ages fall from 5 minutes to 1, so the vector runs from oldest to newest and the default
    // order, newest first, is exactly its reverse.
    std::vector<TransferMessage> messages{
        received("photo", TransferKind::file, "Photo.JPG", 3000, 5),
        received("zip", TransferKind::folderZip, "Holiday.zip", 90'000, 4),
        received("text", TransferKind::text, std::nullopt, std::nullopt, 3),
        received("clip", TransferKind::clipboard, std::nullopt, std::nullopt, 2),
        received("song", TransferKind::audio, "b-side.mp3", std::nullopt, 1),
    };
    messages[2].text = "see you";
    messages[3].text = "copied";
    // received() always sets a path for a file, so it is emptied here: an empty path must count as
    // no file, just like a missing one.
    TransferMessage noPath = received("nopath", TransferKind::file, "lost.pdf", 10);
    noPath.localPath = "";
    TransferMessage outgoing = received("mine", TransferKind::file, "mine.pdf", 10);
    outgoing.direction = TransferDirection::outgoing;
    messages.push_back(noPath);
    messages.push_back(outgoing);
    // One message for each unfinished status. The status is part of the id, so if one is listed by
    // mistake, the failure shows which.
    for (const TransferStatus status : {TransferStatus::receiving, TransferStatus::pending, TransferStatus::failed,
                                        TransferStatus::rejected}) {
        TransferMessage unfinished = received("u" + std::string(enumName(status)), TransferKind::file, "u.pdf", 10);
        unfinished.status = status;
        messages.push_back(unfinished);
    }
    struct Row {
        ReceivedFolderQuery query;
        std::vector<std::string> ids;
    };
    // Filters go by the displayed kind, not the stored one: Photo.JPG is stored as a file but
    // found under image, so the file filter comes out empty, and the text filter takes clipboard
    // entries too. The search is trimmed and ignores case. It also looks beyond titles: "IMAGE"
    // finds the photo by its kind, and "pix" finds all five by the contact's name, Pixel. By name,
    // Holiday and Photo come before b-side, copied and see you.
    const Row rows[] = {
        {{}, {"song", "clip", "text", "zip", "photo"}},
        {{{}, TransferKind::image, PhoneFolderSort::timeDesc}, {"photo"}},
        {{{}, TransferKind::text, PhoneFolderSort::timeDesc}, {"clip", "text"}},
        {{{}, TransferKind::file, PhoneFolderSort::timeDesc}, {}},
        {{{}, TransferKind::folderZip, PhoneFolderSort::timeDesc}, {"zip"}},
        {{QStringLiteral("  IMAGE "), std::nullopt, PhoneFolderSort::timeDesc}, {"photo"}},
        {{QStringLiteral("pix"), std::nullopt, PhoneFolderSort::timeDesc}, {"song", "clip", "text", "zip", "photo"}},
        {{QStringLiteral("see"), std::nullopt, PhoneFolderSort::timeDesc}, {"text"}},
        // Character-code order: upper case before lower case.
        {{{}, std::nullopt, PhoneFolderSort::nameAsc}, {"zip", "photo", "song", "clip", "text"}},
        // Entries without a size last, in their time order.
        {{{}, std::nullopt, PhoneFolderSort::sizeDesc}, {"zip", "photo", "text", "clip", "song"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(idsOf(receivedFolderEntries(messages, "Pixel", row.query, kTexts)), row.ids)
            << row.query.search.toStdString();
    }
}

// The received folder of the peer pushed over the phone layout.
struct PhoneReceivedFolderScreenTest : PhoneStateFixture {
    // Member initializers run before this body, so the shell is already showing when the peer and
    // its conversation are added. The peer's name is what the rows' subtitles show, and its link
    // may be down: received messages are listed all the same.
    PhoneReceivedFolderScreenTest() {
        addPeer(kPeer, "Pixel", PeerLinkState::disconnected);
        state->testAccess().conversations().addConversationContact(kPeer);
    }

    // Returns the page found on top of the navigator rather than the pointer pushed, so the tests
    // work on the page the user would see. Messages added before this call are in the first list
    // without any notification.
    PhoneReceivedFolderScreen& open() {
        shell.navigator().push(new PhoneReceivedFolderScreen(kPeer));
        return *qobject_cast<PhoneReceivedFolderScreen*>(shell.navigator().topPage());
    }

    PhoneShell& shell = showPhoneShell();
};

TEST_F(PhoneReceivedFolderScreenTest, RowsShowThumbnailsTitlesAndSizesAndFollowTheState) {
    const std::string picture = services.folders.root() + "/Photo.JPG";
    // The format is given explicitly because Qt would otherwise choose it from the .JPG suffix.
    // The thumbnail needs a picture that can really be loaded, unlike the made-up paths used
    // elsewhere.
    QImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(picture), "PNG");
    TransferMessage photo = received("photo", TransferKind::file, "Photo.JPG", 1536, 2);
    photo.localPath = picture;
    state->testAccess().conversations().appendMessage(photo);
    PhoneReceivedFolderScreen& screen = open();
    EXPECT_TRUE(screen.emptyLabel().isHidden());
    ASSERT_EQ(screen.rows().size(), 1u);
    PhoneReceivedRow& row = *screen.rows().front();
    EXPECT_EQ(row.title(), "Photo.JPG");
    // Sizes count in units of 1024: 1536 / 1024 = 1.5 KB.
    EXPECT_EQ(row.subtitle(), "Pixel · 1.5 KB");
    // isVisibleTo() asks whether the button would show if its row did, so the answer does not
    // depend on the windows above the row.
    EXPECT_TRUE(row.menuButton().isVisibleTo(&row));
    EXPECT_TRUE(waitUntil([&] { return row.thumbnail().showsPicture(); })) << "a photo sent as a file shows itself";

    // A message received while the page is open is listed at once.
    TransferMessage note = received("note", TransferKind::text, std::nullopt, std::nullopt, 1);
    note.text = "hi";
    state->testAccess().conversations().appendMessage(note);
    state->notifyListeners();
    // The page takes up the change after the notification, not necessarily within the call, so the
    // row count is waited for. The rows are then asked for afresh, since row widgets can be reused
    // for another entry.
    ASSERT_TRUE(waitUntil([&] { return screen.rows().size() == 2; }));
    EXPECT_EQ(screen.rows().front()->title(), "hi");
    // Without a size the subtitle is the contact's name alone, with no separator left hanging.
    EXPECT_EQ(screen.rows().front()->subtitle(), "Pixel");
    EXPECT_FALSE(screen.rows().front()->menuButton().isVisibleTo(screen.rows().front()));
    EXPECT_FALSE(screen.rows().front()->isTappable()) << "a text row does nothing";

    EXPECT_FALSE(screen.searchField().isClearButtonEnabled()) << "the search field is its text alone";
    // Neither the photo nor the note matches, so the list gives way to the empty label. The rows
    // are read straight after the call: the search takes effect at once.
    screen.searchField().setText("  NOTHING ");
    EXPECT_TRUE(screen.rows().empty());
    EXPECT_FALSE(screen.emptyLabel().isHidden());
    EXPECT_EQ(screen.emptyLabel().text(), text(TextKey::noTransferRecords));
}

TEST_F(PhoneReceivedFolderScreenTest, ChipsSelectOneFilterAndTappingTheSelectedOneKeepsIt) {
    state->testAccess().conversations().appendMessage(received("zip", TransferKind::folderZip, "a.zip", 10));
    PhoneReceivedFolderScreen& screen = open();
    auto& all = child<QPushButton>(screen, "chip_all");
    auto& texts = child<QPushButton>(screen, "chip_text");
    EXPECT_TRUE(all.isChecked());
    texts.click();
    EXPECT_EQ(screen.query().filter, TransferKind::text);
    EXPECT_TRUE(texts.isChecked());
    EXPECT_FALSE(all.isChecked());
    EXPECT_TRUE(screen.rows().empty()) << "an archive shows only under all";
    // A checkable button would normally switch off on a second click. Here one filter has to stay
    // chosen, so the chip must remain checked.
    texts.click();
    EXPECT_TRUE(texts.isChecked());
    all.click();
    EXPECT_EQ(screen.rows().size(), 1u);
}

// Thousands of received files: rows are built for the entries in view (and a few around them) and
// reused while scrolling; a row that stays in view keeps its message, and the last entry is reachable.
TEST_F(PhoneReceivedFolderScreenTest, RowsAreBuiltOnlyForTheEntriesInView) {
    constexpr int kFiles = 3000;
    // File 0 is 3000 minutes old and file 2999 one minute old. Newest first, list position p
    // therefore shows doc(2999 - p): doc2999 at the top, doc0 at the end.
    for (int index = 0; index < kFiles; ++index) {
        state->testAccess().conversations().appendMessage(
            received("f" + std::to_string(index), TransferKind::file, "doc" + std::to_string(index) + ".pdf", 10,
                     kFiles - index));
    }
    PhoneReceivedFolderScreen& screen = open();
    QScrollArea& list = screen.entryList();
    // The bound below is computed from the viewport's height, which is only meaningful once the
    // page has been laid out.
    ASSERT_TRUE(waitUntil([&] { return list.viewport()->height() > 0 && !screen.rows().empty(); }));
    // Whole rows that fit, plus two for rows cut at the top and bottom edges, plus the spare rows
    // on both sides. A viewport 10.5 rows high gives 10 + 2 + 2 * kExtraRows.
    const auto bound = static_cast<std::size_t>(list.viewport()->height() / PhoneReceivedFolderScreen::kRowHeight +
                                                2 + 2 * PhoneReceivedFolderScreen::kExtraRows);
    EXPECT_EQ(screen.entryCount(), static_cast<std::size_t>(kFiles));
    EXPECT_LE(screen.rows().size(), bound);
    EXPECT_EQ(screen.firstRowIndex(), 0u);
    EXPECT_EQ(screen.rows().front()->title(), "doc2999.pdf") << "newest first";
    // findChildren() also finds hidden widgets, so equal counts mean that no row widget exists
    // beside those in use.
    EXPECT_EQ(screen.findChildren<PhoneReceivedRow*>().size(), screen.rows().size());

    QScrollBar& bar = *list.verticalScrollBar();
    // The row at position 2 shows f2997 and lies two row heights down. After scrolling by one row
    // height it must stand one row height below the viewport's top, still with the same message.
    PhoneReceivedRow* third = screen.rows()[2];
    bar.setValue(PhoneReceivedFolderScreen::kRowHeight);
    EXPECT_EQ(third->message().id, "f2997") << "a row still in view keeps its message";
    EXPECT_EQ(third->y() - bar.value(), PhoneReceivedFolderScreen::kRowHeight);

    bar.setValue(bar.maximum());
    EXPECT_LE(screen.rows().size(), bound);
    EXPECT_EQ(screen.rows().back()->title(), "doc0.pdf");
    // The last row must end inside the content widget, or the scroll bar's maximum could not bring
    // it fully into view. bottom() is the last pixel inside the row, hence the strict comparison.
    EXPECT_TRUE(screen.rows().back()->geometry().bottom() < list.widget()->height());
    EXPECT_EQ(screen.findChildren<PhoneReceivedRow*>().size(), screen.rows().size()) << "rows left behind are reused";

    // A file received while scrolled down is listed too (at the top), and the rows follow.
    state->testAccess().conversations().appendMessage(received("new", TransferKind::file, "new.pdf", 10, 0));
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return screen.entryCount() == kFiles + 1u; }));
    // The new entry pushes the older ones down one place, doc0 from index 2999 to 3000, and doc0
    // must still be among the rows built.
    EXPECT_EQ(screen.rows().back()->title(), "doc0.pdf");
    bar.setValue(0);
    EXPECT_EQ(screen.rows().front()->title(), "new.pdf");
}

// The thumbnail looks a preview up only for pictures and videos, and drops an answer for a message
// it no longer shows. A readable video waits for the host to render its thumbnail (this test's host
// renders none).
struct PhoneReceivedThumbnailTest : PhoneStateFixture {
    PhoneReceivedThumbnailTest() {
        QFile video(QString::fromStdString(videoPath));
        video.open(QIODevice::WriteOnly);
        // The bytes are no real video. What counts is that the file exists and can be read, so
        // that the lookup gets as far as asking the host; its size matches the one video() states.
        video.write(QByteArray(4096, 'v'));
        video.close();
        QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(picturePath), "PNG");
        showInScope(thumbnail);
    }

    TransferMessage video() const {
        TransferMessage clip = received("clip", TransferKind::video, "clip.mp4", 4096);
        clip.localPath = videoPath;
        return clip;
    }

    // The initializers run in this order before the constructor's body, which writes files to both
    // paths and then shows the thumbnail.
    std::string videoPath = services.folders.root() + "/clip.mp4";
    std::string picturePath = services.folders.root() + "/first.png";
    PhoneReceivedThumbnail* thumbnail = new PhoneReceivedThumbnail(state->facades().conversations);
};

TEST_F(PhoneReceivedThumbnailTest, AudioShowsItsIconAtOnceAndAVideoWithoutThumbnailFallsBack) {
    thumbnail->setMessage(received("song", TransferKind::audio, "a.mp3", 10), Brightness::light);
    EXPECT_FALSE(thumbnail->isResolving()) << "no lookup for audio";
    EXPECT_EQ(PhoneReceivedThumbnail::fallbackIconName(TransferKind::audio), "file.audio");

    thumbnail->setMessage(video(), Brightness::light);
    EXPECT_TRUE(thumbnail->isResolving()) << "the spinner shows while the host is asked";
    // The host has no thumbnail to give, so the lookup must still end, and end without a picture,
    // instead of leaving the spinner on.
    ASSERT_TRUE(waitUntil([&] { return !thumbnail->isResolving(); }));
    EXPECT_FALSE(thumbnail->showsPicture());
    const std::pair<TransferKind, std::string> icons[] = {{TransferKind::video, "file.video"},
                                                          {TransferKind::image, "file.image"},
                                                          {TransferKind::folderZip, "file.zip"},
                                                          {TransferKind::clipboard, "file.text"},
                                                          {TransferKind::file, "file.text"}};
    for (const auto& [kind, icon] : icons) {
        EXPECT_EQ(PhoneReceivedThumbnail::fallbackIconName(kind), icon);
    }
}

TEST_F(PhoneReceivedThumbnailTest, ANewLocalPathLooksAgainAndOnlyTheCurrentMessagesAnswerCounts) {
    thumbnail->setMessage(video(), Brightness::light);
    // The case needs a lookup that is still open: had the video's answer already come, nothing
    // could arrive late.
    ASSERT_TRUE(thumbnail->isResolving());
    // Replaced by a picture of the same id before the video's answer came.
    TransferMessage photo = video();
    // Only kind and path change while the id stays "clip", so comparing ids alone could not tell
    // the video's answer from the photo's.
    photo.kind = TransferKind::image;
    photo.localPath = picturePath;
    thumbnail->setMessage(photo, Brightness::light);
    ASSERT_TRUE(waitUntil([&] { return !thumbnail->isResolving(); }));
    // Gives the late answer up to about 300 ms (30 turns of at most 10 ms) to arrive. Without this
    // the checks below could pass simply because it had not come yet.
    for (int turn = 0; turn < 30; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(thumbnail->resolvedPath(), picturePath) << "the video's late answer changes nothing";
    EXPECT_TRUE(thumbnail->showsPicture());
    // The same message again keeps what was found.
    thumbnail->setMessage(photo, Brightness::dark);
    // Read right after the call, without waiting: a new lookup would show here as resolving, as it
    // did for the video.
    EXPECT_FALSE(thumbnail->isResolving());
    EXPECT_TRUE(thumbnail->showsPicture());
}

} // namespace
} // namespace vantrel
