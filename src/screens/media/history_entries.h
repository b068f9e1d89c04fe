#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

#include "localization/app_localizations.h"
#include "localization/text_key.h"
#include "models/transfer_records.h"
#include "utils/date_time.h"

namespace vantrel {

// The chips of the history, in their order.
enum class HistoryFilter { all, text, files, documents, images, videos, audio };
inline constexpr std::array kHistoryFilters{HistoryFilter::all,    HistoryFilter::text,   HistoryFilter::files,
                                            HistoryFilter::documents, HistoryFilter::images, HistoryFilter::videos,
                                            HistoryFilter::audio};
TextKey historyFilterLabel(HistoryFilter filter);

// The filters that show a grid of previews instead of rows.
inline bool isHistoryGridFilter(HistoryFilter filter) {
    return filter == HistoryFilter::images || filter == HistoryFilter::videos;
}

// A name ending (case aside) in .pdf, .doc, .docx, .xls, .xlsx, .ppt, .pptx or .txt; none: false.
bool isDocumentFileName(const std::optional<std::string>& name);
// Whether a message passes a chip, by its effective kind (a file takes the kind its name gives).
bool passesHistoryFilter(const TransferMessage& message, HistoryFilter filter);

enum class HistoryDay { today, yesterday, earlier };
TextKey historyDayTitle(HistoryDay day);

// The day group of a timestamp: the whole days from its local midnight to today's, truncated (a day of
// 23 hours counts as none): none or fewer (a time in the future too) is today, one is yesterday, more
// is earlier. Only the last three dates can count fewer than two days, so their midnights are worked
// out once and each timestamp is placed by comparison, without a calendar lookup per message.
class HistoryCalendar {
public:
    explicit HistoryCalendar(const DateTime& now);
    HistoryDay dayOf(const DateTime& timestamp) const;

private:
    struct RecentDate {
        std::int64_t midnightMs;
        HistoryDay day;
    };
    std::array<RecentDate, 3> m_recent; // today, yesterday, the day before, newest first
};

inline HistoryDay historyDayOf(const DateTime& timestamp, const DateTime& now) {
    return HistoryCalendar(now).dayOf(timestamp);
}

// Failed, rejected or cancelled.
bool isFailedHistoryMessage(const TransferMessage& message);
// Not text or clipboard; received when incoming, not sending, paused or pending when outgoing; with a
// local path or an inline payload.
bool canOpenHistoryMessage(const TransferMessage& message);
TextKey historyStatusKey(TransferStatus status, bool outgoing);
// "HH:mm" of the local time.
QString historyClockText(const DateTime& timestamp);
// The label of the message's own kind, then " · " and its size when the size is known.
std::string historyKindLabel(const AppLocalizations& texts, const TransferMessage& message);
// "Sent to {peer}" or "From {peer}"; the id "unknown" reads as "Unknown device".
std::string historyPeerLine(const AppLocalizations& texts, const TransferMessage& message);
// The kind label with the folder's file summary, or with where an incoming file was saved.
std::string historyDetailLine(const AppLocalizations& texts, const TransferMessage& message,
                              const std::string& savedLocation);
// The row's title: the text of a text message ("Text message" without one), else the file name, else
// the kind label.
std::string historyTitle(const AppLocalizations& texts, const TransferMessage& message);

// A hash of everything the history shows or searches of these messages (their progress aside), so a
// page can tell without copying them that a notification changed nothing it shows.
std::size_t historyContentHash(const std::vector<const TransferMessage*>& messages);

// One day group: the positions of its messages in the history, newest first.
struct HistoryGroup {
    HistoryDay day;
    std::vector<std::size_t> messages;
};

// The history's messages with what the search reads of each. The search text of a message (its
// names, text, contact id and name, kind label with size, attachment names, folder paths and their
// last segments) is made when the messages are set, so each keystroke only compares; a message whose
// searched fields are unchanged since the previous set keeps its text, so setting the history again
// at every notification of a transfer stays cheap.
class HistoryIndex {
public:
    using ContactName = std::function<std::string(const std::string& contactId)>;

    HistoryIndex(AppLocalizations texts, ContactName contactName);

    // The language of the kind labels; every search text is made again.
    void setTexts(AppLocalizations texts);
    // Newest first.
    void setMessages(std::vector<TransferMessage> messages);
    const std::vector<TransferMessage>& messages() const { return m_messages; }

    // The positions of the messages that pass the chip and contain the trimmed, lower-cased query.
    std::vector<std::size_t> filter(HistoryFilter filter, std::string_view query) const;
    // Today, yesterday and earlier, each only when it holds a message, in the order given.
    std::vector<HistoryGroup> group(const std::vector<std::size_t>& kept, const DateTime& now) const;

private:
    struct SearchText {
        std::size_t fields; // a hash of the fields it was made from
        QString text;
    };

    // Keeps the text of each message whose id and searched fields `previous` had too.
    void makeSearchTexts(const std::vector<TransferMessage>& previous);
    QString searchTextOf(const TransferMessage& message);
public:
    // A hash of the fields the search text is made from.
    static std::size_t searchedFieldsHash(const TransferMessage& message);

private:

    AppLocalizations m_texts;
    ContactName m_contactName;
    std::vector<TransferMessage> m_messages;
    std::vector<SearchText> m_searchTexts; // by position in m_messages
    // Contact names by id, looked up once per contact for the search texts of these messages.
    std::unordered_map<std::string, std::string> m_contactNames;
};

} // namespace vantrel
