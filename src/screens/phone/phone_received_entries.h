#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "models/transfer_records.h"

namespace vantrel {

class AppLocalizations;

// The orders of the received folder's list.
enum class PhoneFolderSort { timeDesc, nameAsc, sizeDesc };

// What the received folder lists a message as: its kind, except that a plain file is known by its
// name (or else its local path): pictures, videos and audio by their endings, anything else a file.
TransferKind receivedDisplayKind(const TransferMessage& message);
// Text and clipboard messages are the text entries.
bool isReceivedTextEntry(TransferKind displayKind);
// A text entry's text trimmed (else its file name), `textMessage` when that leaves nothing; any other
// entry's file name, or `unnamed`.
QString receivedEntryTitle(const TransferMessage& message, const AppLocalizations& texts);

// What the list is asked for: the search text as typed, the kind filter (none: all; text also takes
// clipboard messages) and the order.
struct ReceivedFolderQuery {
    QString search;
    std::optional<TransferKind> filter;
    PhoneFolderSort sort = PhoneFolderSort::timeDesc;
};

// The received entries of a conversation's messages: incoming and received, text entries or with a
// local file, of the filter's kind, and matching the search trimmed and lower-cased in the file name,
// the text, the contact's name and the display kind's name; in the query's order (equal entries keep
// the order of the messages).
std::vector<TransferMessage> receivedFolderEntries(const std::vector<TransferMessage>& messages,
                                                   const std::string& contactName, const ReceivedFolderQuery& query,
                                                   const AppLocalizations& texts);

} // namespace vantrel
