/*
 * Turns transfer messages into what the history page shows: chip and status labels, row texts, day
 * groups and search results. The free functions judge or describe messages and hold no reference
 * to them. HistoryIndex owns the messages together with a parallel vector of search texts:
 * setMessages() and setTexts() rebuild that vector, filter() reads both by position, and group()
 * sorts the positions it is given under their days. Those positions are plain indexes into the
 * current messages, so after a new setMessages() both filter() and group() have to run again.
 */
#include "screens/media/history_entries.h"

#include <algorithm>
#include <utility>

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/presentation/format.h"
#include "models/media_format_utils.h"

namespace vantrel {
namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

QDateTime localTime(const DateTime& time) {
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), Qt::LocalTime);
}

} // namespace

TextKey historyFilterLabel(HistoryFilter filter) {
    switch (filter) {
    case HistoryFilter::all:
        return TextKey::all;
    case HistoryFilter::text:
        return TextKey::textMessages;
    case HistoryFilter::files:
        return TextKey::files;
    case HistoryFilter::documents:
        return TextKey::documents;
    case HistoryFilter::images:
        return TextKey::images;
    case HistoryFilter::videos:
        return TextKey::videos;
    case HistoryFilter::audio:
        break;
    }
    return TextKey::audio;
}

bool isDocumentFileName(const std::optional<std::string>& name) {
    // A missing name is compared as an empty string, which matches no ending. Only the very end
    // counts: "Report.PDF" passes, "report.pdf.zip" does not.
    const QString lower = QString::fromStdString(name.value_or(std::string())).toLower();
    static const QStringList kEndings{QStringLiteral(".pdf"), QStringLiteral(".doc"), QStringLiteral(".docx"),
                                      QStringLiteral(".xls"), QStringLiteral(".xlsx"), QStringLiteral(".ppt"),
                                      QStringLiteral(".pptx"), QStringLiteral(".txt")};
    return std::any_of(kEndings.begin(), kEndings.end(), [&](const QString& ending) { return lower.endsWith(ending); });
}

bool passesHistoryFilter(const TransferMessage& message, HistoryFilter filter) {
    if (filter == HistoryFilter::all) {
        return true;
    }
    // The effective kind decides here, not the stored one, so a message kept as a file can pass
    // another chip. Titles, labels and tile looks go by `message.kind` instead.
    const TransferKind kind = effectiveTransferKind(message);
    switch (filter) {
    case HistoryFilter::text:
        return kind == TransferKind::text || kind == TransferKind::clipboard;
    case HistoryFilter::files:
        return kind == TransferKind::file || kind == TransferKind::folderZip;
    case HistoryFilter::documents:
        // The documents chip is a subset of the files chip: "notes.txt" of kind file passes both,
        // a zipped folder only the latter.
        return kind == TransferKind::file && isDocumentFileName(message.fileName);
    case HistoryFilter::images:
        return kind == TransferKind::image;
    case HistoryFilter::videos:
        return kind == TransferKind::video;
    case HistoryFilter::audio:
        return kind == TransferKind::audio;
    case HistoryFilter::all:
        break;
    }
    return true;
}

TextKey historyDayTitle(HistoryDay day) {
    switch (day) {
    case HistoryDay::today:
        return TextKey::today;
    case HistoryDay::yesterday:
        return TextKey::yesterday;
    case HistoryDay::earlier:
        break;
    }
    return TextKey::earlier;
}

// Fills the three midnights newest first, the order dayOf() depends on. The day count is an
// integer division: a gap of 24 hours gives 1 (yesterday), 47 hours across a spring clock change
// also gives 1, and 48 hours give 2 (earlier).
HistoryCalendar::HistoryCalendar(const DateTime& now) {
    const QDate today = localTime(now).date();
    // startOfDay() rather than a fixed 00:00, because in some zones a clock change skips midnight
    // and the day begins later.
    const std::int64_t todayMidnightMs = today.startOfDay().toMSecsSinceEpoch();
    for (std::size_t back = 0; back < m_recent.size(); ++back) {
        // `back` is unsigned, so it is made signed before the minus; negated first, it would wrap
        // to a huge number.
        const std::int64_t midnightMs = today.addDays(-qint64(back)).startOfDay().toMSecsSinceEpoch();
        const std::int64_t days = (todayMidnightMs - midnightMs) * 1000 / kMicrosPerDay;
        m_recent[back] = {midnightMs, days <= 0 ? HistoryDay::today
                                                 : (days == 1 ? HistoryDay::yesterday : HistoryDay::earlier)};
    }
}

// The first midnight at or before the timestamp wins. With now at 09:00, a message from 23:59 the
// evening before misses today's midnight and meets the second entry; a future time already meets
// the first.
HistoryDay HistoryCalendar::dayOf(const DateTime& timestamp) const {
    const std::int64_t ms = timestamp.millisecondsSinceEpoch();
    for (const RecentDate& date : m_recent) {
        if (ms >= date.midnightMs) {
            return date.day;
        }
    }
    // Three or more dates back: at least 71 hours, always two days or more.
    return HistoryDay::earlier;
}

bool isFailedHistoryMessage(const TransferMessage& message) {
    return message.status == TransferStatus::failed || message.status == TransferStatus::rejected ||
           message.status == TransferStatus::cancelled;
}

// Looks at the stored fields, not at the disk: a path counts without a check that the file is
// still there. An outgoing message that failed or is queued can be opened too, given a path or
// payload.
bool canOpenHistoryMessage(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        return false;
    }
    if (message.direction == TransferDirection::incoming) {
        if (message.status != TransferStatus::received) {
            return false;
        }
    } else if (message.status == TransferStatus::sending || message.status == TransferStatus::paused ||
               message.status == TransferStatus::pending) {
        return false;
    }
    return message.localPath.has_value() || (message.payloadBase64 && !message.payloadBase64->empty());
}

// Some states share a text: receiving and pending read alike, and an outgoing message marked
// received reads as sent. The list sizes its status column by these texts, so a longer one can
// widen it.
TextKey historyStatusKey(TransferStatus status, bool outgoing) {
    switch (status) {
    case TransferStatus::sending:
        return TextKey::sending;
    case TransferStatus::sent:
        return TextKey::sent;
    case TransferStatus::receiving:
    case TransferStatus::pending:
        return TextKey::pendingReceive;
    case TransferStatus::received:
        return outgoing ? TextKey::sent : TextKey::received;
    case TransferStatus::paused:
        return TextKey::paused;
    case TransferStatus::failed:
        return TextKey::failed;
    case TransferStatus::rejected:
        return outgoing ? TextKey::rejectedByPeer : TextKey::rejected;
    case TransferStatus::cancelled:
        return TextKey::cancelled;
    case TransferStatus::queued:
        break;
    }
    return TextKey::queued;
}

QString historyClockText(const DateTime& timestamp) {
    return localTime(timestamp).toString(QStringLiteral("HH:mm"));
}

std::string historyKindLabel(const AppLocalizations& texts, const TransferMessage& message) {
    std::string label = texts.kindLabel(message.kind);
    // A size of zero is known and is shown. The label also goes into the search text, so a query
    // can match the size as written here.
    if (message.bytes) {
        label += " · " + formatBytes(*message.bytes).toStdString();
    }
    return label;
}

std::string historyPeerLine(const AppLocalizations& texts, const TransferMessage& message) {
    const std::string peer = message.contactId == "unknown" ? texts.text(TextKey::unknownDevice) : message.contactId;
    return message.direction == TransferDirection::outgoing ? texts.sentTo(peer) : texts.fromPeer(peer);
}

std::string historyDetailLine(const AppLocalizations& texts, const TransferMessage& message,
                              const std::string& savedLocation) {
    const std::string label = historyKindLabel(texts, message);
    if (!message.folderFiles.empty()) {
        return label + " · " +
               texts.transferFileSummary(message.completedFileCount(), message.failedFileCount(),
                                         std::int64_t(message.folderFiles.size()));
    }
    const bool textual = message.kind == TransferKind::text || message.kind == TransferKind::clipboard;
    if (message.direction == TransferDirection::incoming && !textual && !isFailedHistoryMessage(message)) {
        // A pending file's label is already a sentence ("Will save to ... after receiving").
        return label + " · " +
               (message.status == TransferStatus::pending ? savedLocation : texts.savedTo(savedLocation));
    }
    return label;
}

std::string historyTitle(const AppLocalizations& texts, const TransferMessage& message) {
    // Only the text kind shows its text; a clipboard message goes on to the file name and then the
    // kind label.
    if (message.kind == TransferKind::text) {
        return message.text && !message.text->empty() ? *message.text : texts.text(TextKey::textMessage);
    }
    // A picture group's stored name was written in one language; its title follows the chosen one.
    if (const std::size_t pictures = message.kind == TransferKind::image ? message.fileAttachments().size() : 0;
        pictures >= 2) {
        return desktopImageGroupTitle(texts, static_cast<int>(pictures)).toStdString();
    }
    if (message.fileName && !message.fileName->empty()) {
        return *message.fileName;
    }
    return texts.kindLabel(message.kind);
}

// Equal hashes are read as nothing changed, so whatever a row or tile starts to show has to be
// mixed in here too. The running seed enters each step, which makes the order of the messages
// count as well.
std::size_t historyContentHash(const std::vector<const TransferMessage*>& messages) {
    const std::hash<std::string_view> hash;
    std::size_t seed = messages.size();
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (const TransferMessage* message : messages) {
        mix(hash(message->id));
        mix(HistoryIndex::searchedFieldsHash(*message));
        // Packs both enums into one number; pairs stay distinct as long as the direction's value
        // is below 4.
        mix(std::size_t(message->status) * 4 + std::size_t(message->direction));
        mix(std::size_t(message->timestamp.microsecondsSinceEpoch()));
        mix(hash(message->localPath.value_or(std::string())));
        // Only the presence of a payload counts; hashing whole base64 texts at each notification
        // would be costly.
        mix(message->payloadBase64 && !message->payloadBase64->empty());
        for (const TransferFileRecord& file : message->folderFiles) {
            mix(std::size_t(file.status));
        }
    }
    return seed;
}

HistoryIndex::HistoryIndex(AppLocalizations texts, ContactName contactName)
    : m_texts(std::move(texts)), m_contactName(std::move(contactName)) {}

void HistoryIndex::setTexts(AppLocalizations texts) {
    m_texts = std::move(texts);
    // Emptied first, so makeSearchTexts() finds nothing to reuse: the kind labels inside the old
    // texts are in the old language, yet their field hashes would still match.
    m_searchTexts.clear();
    makeSearchTexts({});
}

void HistoryIndex::setMessages(std::vector<TransferMessage> messages) {
    // The old messages must live until makeSearchTexts() returns: its map holds views of their
    // ids, and m_searchTexts still follows their order.
    const std::vector<TransferMessage> previous = std::exchange(m_messages, std::move(messages));
    makeSearchTexts(previous);
}

// Whatever searchTextOf() reads from a message must be mixed in here, or a change to that field
// would leave an outdated text in use.
std::size_t HistoryIndex::searchedFieldsHash(const TransferMessage& message) {
    const std::hash<std::string_view> hash;
    // An unknown size counts as -1, which keeps it apart from a size of 0.
    std::size_t seed = std::size_t(message.kind) * 31 + std::size_t(message.bytes.value_or(-1));
    const auto mix = [&seed, &hash](std::string_view text) { seed ^= hash(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(message.fileName.value_or(std::string()));
    mix(message.text.value_or(std::string()));
    mix(message.contactId);
    for (const TransferAttachment& attachment : message.attachments) {
        mix(attachment.name);
    }
    for (const TransferFileRecord& file : message.folderFiles) {
        mix(file.relativePath);
    }
    return seed;
}

void HistoryIndex::makeSearchTexts(const std::vector<TransferMessage>& previous) {
    // The texts made for the previous messages, by message id (ids are unique within the history as a
    // rule; a repeated id only costs a new text).
    std::unordered_map<std::string_view, std::size_t> previousPositions;
    previousPositions.reserve(previous.size());
    for (std::size_t index = 0; index < previous.size() && index < m_searchTexts.size(); ++index) {
        previousPositions.emplace(previous[index].id, index);
    }
    std::vector<SearchText> made;
    made.reserve(m_messages.size());
    m_contactNames.clear();
    for (const TransferMessage& message : m_messages) {
        const std::size_t fields = searchedFieldsHash(message);
        const auto kept = previousPositions.find(message.id);
        if (kept != previousPositions.end() && m_searchTexts[kept->second].fields == fields) {
            made.push_back(std::move(m_searchTexts[kept->second]));
            // Moving the text out leaves its hash in place, so a second message with the same id
            // would match and take a moved-from text; with the entry gone it gets a new one.
            previousPositions.erase(kept);
        } else {
            made.push_back({fields, searchTextOf(message)});
        }
    }
    m_searchTexts = std::move(made);
}

QString HistoryIndex::searchTextOf(const TransferMessage& message) {
    std::vector<std::string> pieces;
    if (message.fileName) {
        pieces.push_back(*message.fileName);
    }
    if (message.text) {
        pieces.push_back(*message.text);
    }
    pieces.push_back(message.contactId);
    auto name = m_contactNames.find(message.contactId);
    if (name == m_contactNames.end()) {
        name = m_contactNames.emplace(message.contactId, m_contactName ? m_contactName(message.contactId) : std::string())
                   .first;
    }
    pieces.push_back(name->second);
    pieces.push_back(historyKindLabel(m_texts, message));
    for (const TransferAttachment& attachment : message.attachments) {
        pieces.push_back(attachment.name);
    }
    for (const TransferFileRecord& file : message.folderFiles) {
        pieces.push_back(file.relativePath);
        // Either separator is accepted: "docs\plans\a.txt" adds the path as it stands and then
        // "a.txt". A bare name is simply added twice.
        std::string path = file.relativePath;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::size_t slash = path.rfind('/');
        pieces.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    std::string joined;
    // Pieces are parted by a blank, so a query can run across neighbours: without a text in
    // between, "a.pdf bob" finds the file a.pdf of contact id bob.
    for (const std::string& piece : pieces) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += piece;
    }
    return QString::fromStdString(joined).toLower();
}

std::vector<std::size_t> HistoryIndex::filter(HistoryFilter filter, std::string_view query) const {
    // A query of blanks trims to nothing and lets all messages of the chip pass; blanks inside the
    // query are matched literally.
    const QString needle = QString::fromUtf8(query.data(), qsizetype(query.size())).trimmed().toLower();
    std::vector<std::size_t> kept;
    for (std::size_t index = 0; index < m_messages.size(); ++index) {
        if (!passesHistoryFilter(m_messages[index], filter)) {
            continue;
        }
        if (needle.isEmpty() || m_searchTexts[index].text.contains(needle)) {
            kept.push_back(index);
        }
    }
    return kept;
}

std::vector<HistoryGroup> HistoryIndex::group(const std::vector<std::size_t>& kept, const DateTime& now) const {
    // The day serves as the array index below, so these entries must stand in the order of the
    // HistoryDay enumerators.
    std::array<HistoryGroup, 3> groups{HistoryGroup{HistoryDay::today, {}}, HistoryGroup{HistoryDay::yesterday, {}},
                                       HistoryGroup{HistoryDay::earlier, {}}};
    const HistoryCalendar calendar(now);
    for (std::size_t index : kept) {
        groups[std::size_t(calendar.dayOf(m_messages[index].timestamp))].messages.push_back(index);
    }
    std::vector<HistoryGroup> shown;
    for (HistoryGroup& group : groups) {
        if (!group.messages.empty()) {
            shown.push_back(std::move(group));
        }
    }
    return shown;
}

} // namespace vantrel
