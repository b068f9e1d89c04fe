/*
 * Checks the logic behind the history list without any widget: messages go into an index, a chip
 * and a query pick positions from it, and those positions are grouped by local day. Filtering and
 * grouping hand out positions into the index's own message list, so the tests turn them back into
 * ids before comparing. The remaining tests call the free functions that give one message its
 * labels, its status text, its title and its answer to whether it can be opened. Times are built
 * in the machine's local zone, because the day borders are local midnights.
 */
#include "screens/media/history_entries.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Goes through Qt's local time so that the expected days hold in whatever zone the tests run. Qt
// gives milliseconds and DateTime takes microseconds, hence the factor 1000.
DateTime localAt(int year, int month, int day, int hour, int minute) {
    const QDateTime time(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    return DateTime::fromMicrosecondsSinceEpoch(time.toMSecsSinceEpoch() * 1000);
}

// Makes a received, incoming message and leaves the timestamp, text, path and attachments at their
// defaults; a test that depends on one of those sets it afterwards. Without a size, bytes stays
// nullopt, which is not the same as a size of 0.
TransferMessage message(std::string id, TransferKind kind, std::optional<std::string> fileName = std::nullopt,
                        std::optional<std::int64_t> bytes = std::nullopt) {
    TransferMessage made;
    made.id = std::move(id);
    made.contactId = "peer-7";
    made.kind = kind;
    made.direction = TransferDirection::incoming;
    made.status = TransferStatus::received;
    made.fileName = std::move(fileName);
    made.bytes = bytes;
    return made;
}

// The positions are valid only for the message list the index holds now, so call this before the
// next setMessages.
std::vector<std::string> idsOf(const HistoryIndex& index, const std::vector<std::size_t>& kept) {
    std::vector<std::string> ids;
    for (std::size_t position : kept) {
        ids.push_back(index.messages()[position].id);
    }
    return ids;
}

TEST(HistoryEntries, DaysCountWholeLocalDaysAndTheFutureIsToday) {
    // Five minutes past midnight tells calendar days from elapsed hours. 23:59 on the 9th is only
    // 6 minutes back and yet yesterday; 00:00 on the 9th is 24 hours 5 minutes back and still
    // yesterday; 23:59 on the 8th, one minute further back, is earlier.
    const DateTime now = localAt(2026, 3, 10, 0, 5);
    struct Case {
        DateTime timestamp;
        HistoryDay day;
    };
    for (const Case& row : {Case{localAt(2026, 3, 10, 0, 0), HistoryDay::today},
                            Case{localAt(2026, 3, 10, 23, 59), HistoryDay::today},
                            Case{localAt(2027, 1, 1, 12, 0), HistoryDay::today}, // in the future
                            Case{localAt(2026, 3, 9, 23, 59), HistoryDay::yesterday},
                            Case{localAt(2026, 3, 9, 0, 0), HistoryDay::yesterday},
                            Case{localAt(2026, 3, 8, 23, 59), HistoryDay::earlier},
                            Case{localAt(2025, 3, 10, 0, 5), HistoryDay::earlier}}) {
        EXPECT_EQ(historyDayOf(row.timestamp, now), row.day) << row.timestamp.toIso8601();
    }

    // Groups follow today, yesterday, earlier; inside, the newest-first order of the history stays.
    HistoryIndex index(AppLocalizations::forLanguageCode("en"), {});
    // "old" stands before "late" on purpose: the groups must come out as today, yesterday, earlier
    // even when the messages are not in that order. "future" lies two days ahead and shares
    // today's group with "morning".
    std::vector<TransferMessage> messages;
    for (const auto& [id, time] : {std::pair{"future", localAt(2026, 3, 12, 9, 0)},
                                   std::pair{"morning", localAt(2026, 3, 10, 0, 1)},
                                   std::pair{"old", localAt(2026, 2, 1, 9, 0)},
                                   std::pair{"late", localAt(2026, 3, 9, 22, 0)}}) {
        messages.push_back(message(id, TransferKind::text));
        messages.back().timestamp = time;
    }
    index.setMessages(messages);
    const std::vector<HistoryGroup> groups = index.group(index.filter(HistoryFilter::all, ""), now);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].day, HistoryDay::today);
    EXPECT_EQ(idsOf(index, groups[0].messages), (std::vector<std::string>{"future", "morning"}));
    EXPECT_EQ(groups[1].day, HistoryDay::yesterday);
    EXPECT_EQ(idsOf(index, groups[1].messages), (std::vector<std::string>{"late"}));
    EXPECT_EQ(groups[2].day, HistoryDay::earlier);
}

TEST(HistoryEntries, ChipsPassMessagesByTheirEffectiveKind) {
    struct Case {
        TransferMessage message;
        std::vector<HistoryFilter> passes; // besides `all`
    };
    // A plain file is sorted by its name's extension, whatever its case: REPORT.PDF passes files
    // and documents, but beach.jpg passes images only and song.MP3 audio only, not files. An
    // extension outside these groups, or no name at all, leaves just files. A clipboard message
    // counts as text and a zipped folder as a file.
    const std::vector<Case> cases{
        {message("text", TransferKind::text), {HistoryFilter::text}},
        {message("clip", TransferKind::clipboard), {HistoryFilter::text}},
        {message("pdf", TransferKind::file, "REPORT.PDF"), {HistoryFilter::files, HistoryFilter::documents}},
        {message("notes", TransferKind::file, "notes.txt"), {HistoryFilter::files, HistoryFilter::documents}},
        {message("key", TransferKind::file, "talk.key"), {HistoryFilter::files}},
        {message("nameless", TransferKind::file), {HistoryFilter::files}},
        {message("jpg", TransferKind::file, "beach.jpg"), {HistoryFilter::images}},
        {message("song", TransferKind::file, "song.MP3"), {HistoryFilter::audio}},
        {message("image", TransferKind::image, "cat.png"), {HistoryFilter::images}},
        {message("video", TransferKind::video, "clip.mp4"), {HistoryFilter::videos}},
        {message("folder", TransferKind::folderZip, "Photos"), {HistoryFilter::files}},
    };
    for (const Case& row : cases) {
        for (HistoryFilter filter : kHistoryFilters) {
            // The chip `all` is added here rather than in each row, so a row lists the other chips
            // it passes, and every chip missing from the row must turn the message away.
            const bool expected = filter == HistoryFilter::all ||
                                  std::find(row.passes.begin(), row.passes.end(), filter) != row.passes.end();
            EXPECT_EQ(passesHistoryFilter(row.message, filter), expected)
                << row.message.id << " under chip " << int(filter);
        }
    }
}

TEST(HistoryEntries, TheSearchReadsNamesTextsContactsSizesAttachmentsAndFolderPaths) {
    // The sizes are picked for their unit in the label: 5 MiB shows as MB, 1025 bytes as 1.0 KB
    // and 3 GiB as GB. The LL suffix matters for the last one, since 3 * 1024 * 1024 * 1024 does
    // not fit a 32-bit int.
    std::vector<TransferMessage> messages{
        message("big-video", TransferKind::video, "holiday.mp4", 5LL * 1024 * 1024),
        message("small-file", TransferKind::file, "tiny.bin", 1025),
        message("greeting", TransferKind::text),
        message("album", TransferKind::image),
        message("folder", TransferKind::folderZip, "Project"),
        message("huge", TransferKind::file, "disk.img", 3LL * 1024 * 1024 * 1024),
    };
    messages[2].text = "Hello Mars";
    messages[2].contactId = "ts-laptop-99";
    messages[3].attachments = {{.name = "Sunset.JPG", .bytes = 10}};
    messages[4].folderFiles = {{.relativePath = "src\\deep\\main.cpp", .bytes = 4}};
    // Records each contact lookup the index makes. The lambda holds it by reference, so it is
    // declared before the index and outlives it.
    std::vector<std::string> asked;
    HistoryIndex index(AppLocalizations::forLanguageCode("en"), [&](const std::string& id) {
        asked.push_back(id);
        return id == "ts-laptop-99" ? std::string("Kitchen Laptop") : std::string("Someone");
    });
    index.setMessages(messages);

    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // The query is trimmed at its ends and compared without regard to case, while the space inside
    // "1.0 kb" counts. "kitchen" finds the greeting through the contact's looked-up name and
    // "laptop-99" through its raw id. A query of blanks alone is trimmed to nothing and keeps
    // every message, in the order of the index.
    for (const Case& row : {Case{"mb", {"big-video"}},
                            Case{"  MB ", {"big-video"}},
                            Case{"1.0 kb", {"small-file"}},
                            Case{"gb", {"huge"}},
                            Case{"mars", {"greeting"}},
                            Case{"kitchen", {"greeting"}},
                            Case{"laptop-99", {"greeting"}},
                            Case{"sunset.jpg", {"album"}},
                            Case{"main.cpp", {"folder"}},
                            Case{"src\\deep", {"folder"}},
                            Case{"   ", {"big-video", "small-file", "greeting", "album", "folder", "huge"}},
                            Case{"nothing like it", {}}}) {
        EXPECT_EQ(idsOf(index, index.filter(HistoryFilter::all, row.query)), row.ids) << row.query;
    }
    // The search texts are made when the messages are set: queries ask for no contact, and setting the
    // same messages again remakes only the text of a message whose searched fields changed.
    const std::size_t lookups = asked.size();
    // The chip and the query apply together, and neither may cause a lookup.
    EXPECT_EQ(idsOf(index, index.filter(HistoryFilter::videos, "mb")), (std::vector<std::string>{"big-video"}));
    EXPECT_EQ(asked.size(), lookups);
    index.setMessages(messages);
    EXPECT_EQ(asked.size(), lookups);
    // Only this message's searched fields differ, so exactly one lookup is added. The old name
    // must also be gone from its search text: "tiny" finds nothing afterwards.
    messages[1].fileName = "renamed.bin";
    index.setMessages(messages);
    EXPECT_EQ(asked.size(), lookups + 1);
    EXPECT_EQ(idsOf(index, index.filter(HistoryFilter::all, "renamed")), (std::vector<std::string>{"small-file"}));
    EXPECT_TRUE(index.filter(HistoryFilter::all, "tiny").empty());
}

TEST(HistoryEntries, LabelsStatusesAndWhatCanBeOpened) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    // 1025 / 1024 is just over 1.0 and shows as "1.0 KB"; below 1024 the bytes are shown as they
    // are. With no known size the label is the kind alone, without the separating dot.
    EXPECT_EQ(historyKindLabel(texts, message("a", TransferKind::file, "a.bin", 1025)), "File · 1.0 KB");
    EXPECT_EQ(historyKindLabel(texts, message("b", TransferKind::image, "b.png", 512)), "Image · 512 B");
    EXPECT_EQ(historyKindLabel(texts, message("c", TransferKind::audio)), "Audio");

    struct StatusCase {
        TransferStatus status;
        TextKey outgoing;
        TextKey incoming;
    };
    // The same stored status reads differently by side: `received` on an outgoing message is shown
    // as sent, and `rejected` names the peer only when the peer was the one to refuse. The second
    // argument of historyStatusKey is true for outgoing.
    for (const StatusCase& row : {StatusCase{TransferStatus::received, TextKey::sent, TextKey::received},
                                  StatusCase{TransferStatus::receiving, TextKey::pendingReceive, TextKey::pendingReceive},
                                  StatusCase{TransferStatus::pending, TextKey::pendingReceive, TextKey::pendingReceive},
                                  StatusCase{TransferStatus::rejected, TextKey::rejectedByPeer, TextKey::rejected},
                                  StatusCase{TransferStatus::queued, TextKey::queued, TextKey::queued}}) {
        EXPECT_EQ(historyStatusKey(row.status, true), row.outgoing) << int(row.status);
        EXPECT_EQ(historyStatusKey(row.status, false), row.incoming) << int(row.status);
    }

    TransferMessage unknown = message("u", TransferKind::file, "u.bin");
    // The contact id "unknown" is a marker, not a name: the line must show the translated text for
    // an unknown device in its place.
    unknown.contactId = "unknown";
    EXPECT_EQ(historyPeerLine(texts, unknown), texts.fromPeer(texts.text(TextKey::unknownDevice)));

    struct OpenCase {
        TransferKind kind;
        TransferDirection direction;
        TransferStatus status;
        bool hasPath;
        bool canOpen;
    };
    // Opening needs a path and a kind other than text. An incoming file must also have been
    // received, as its path may be set while it is still arriving. An outgoing file opens even
    // after a failed transfer, but not while paused.
    for (const OpenCase& row : {
             OpenCase{TransferKind::file, TransferDirection::incoming, TransferStatus::received, true, true},
             OpenCase{TransferKind::file, TransferDirection::incoming, TransferStatus::receiving, true, false},
             OpenCase{TransferKind::file, TransferDirection::incoming, TransferStatus::pending, true, false},
             OpenCase{TransferKind::file, TransferDirection::outgoing, TransferStatus::failed, true, true},
             OpenCase{TransferKind::file, TransferDirection::outgoing, TransferStatus::paused, true, false},
             OpenCase{TransferKind::file, TransferDirection::outgoing, TransferStatus::sent, false, false},
             OpenCase{TransferKind::text, TransferDirection::incoming, TransferStatus::received, true, false},
         }) {
        TransferMessage entry = message("o", row.kind, "o.bin");
        entry.direction = row.direction;
        entry.status = row.status;
        if (row.hasPath) {
            // The test creates no file here, so the answer has to come from the message's fields
            // and not from a look at the disk.
            entry.localPath = "/data/o.bin";
        }
        EXPECT_EQ(canOpenHistoryMessage(entry), row.canOpen)
            << int(row.kind) << " " << int(row.direction) << " " << int(row.status) << " " << row.hasPath;
    }
}

// The row's title and detail line read as the bubble's do: a picture group's stored title ("3 张图片",
// written in one language) follows the chosen language, and a file still waiting for the user tells
// where it will be saved in its own sentence, without "Saved to" in front.
TEST(HistoryEntries, AGroupsTitleFollowsTheLanguageAndAWaitingFileTellsWhereItWillGo) {
    TransferMessage group = message("g", TransferKind::image, "3 张图片");
    for (int i = 0; i < 3; ++i) {
        group.attachments.push_back(TransferAttachment{"p" + std::to_string(i) + ".png", 1, {}, {}});
    }
    TransferMessage single = message("s", TransferKind::image, "beach.png");
    single.attachments.push_back(TransferAttachment{"beach.png", 1, {}, {}});
    struct TitleCase {
        const char* language;
        const TransferMessage* entry;
        std::string title;
    };
    // The group's title is rebuilt for each language, while the single picture keeps its file name
    // in German too: only a group's stored title is replaced.
    for (const TitleCase& row : {TitleCase{"en", &group, "3 Images"}, TitleCase{"de", &group, "3 Bilder"},
                                 TitleCase{"zh-Hans", &group, "3 张图片"}, TitleCase{"de", &single, "beach.png"}}) {
        EXPECT_EQ(historyTitle(AppLocalizations::forLanguageCode(row.language), *row.entry), row.title)
            << row.language << " " << row.entry->id;
    }

    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    TransferMessage waiting = message("w", TransferKind::file, "a.bin", 2048);
    waiting.status = TransferStatus::pending;
    const std::string where = "Will save to Downloads after receiving";
    EXPECT_EQ(historyDetailLine(texts, waiting, where), "File · 2.0 KB · " + where);
    // Only the status differs from the waiting message, so it alone decides whether the place is
    // shown as given or wrapped in the "Saved to" text.
    TransferMessage saved = waiting;
    saved.status = TransferStatus::received;
    EXPECT_EQ(historyDetailLine(texts, saved, "Downloads"), "File · 2.0 KB · " + texts.savedTo("Downloads"));
}

} // namespace
} // namespace vantrel
