/*
 * Turns a conversation's messages into the list the received folder shows. A message has to pass
 * one test after another (incoming and received, something to show, the filter, the search), and
 * the ones left are copied and sorted. The kind from receivedDisplayKind(), rather than the stored
 * kind, drives the filter, the search and the title, so the three agree about what an entry is.
 * The functions keep no state and leave the source messages as they are.
 */
#include "screens/phone/phone_received_entries.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "localization/app_localizations.h"
#include "models/enum_names.h"

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 7> kImageEndings{".png", ".jpg", ".jpeg", ".gif", ".webp", ".heic", ".bmp"};
constexpr std::array<std::string_view, 6> kVideoEndings{".mp4", ".mov", ".m4v", ".avi", ".mkv", ".webm"};
constexpr std::array<std::string_view, 6> kAudioEndings{".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg"};

template <std::size_t N> bool endsWithAny(const QString& name, const std::array<std::string_view, N>& endings) {
    return std::ranges::any_of(endings, [&name](std::string_view ending) {
        return name.endsWith(QLatin1String(ending.data(), static_cast<qsizetype>(ending.size())));
    });
}

QString fromStd(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or(std::string())); }

} // namespace

TransferKind receivedDisplayKind(const TransferMessage& message) {
    if (message.kind != TransferKind::file) {
        return message.kind;
    }
    // A file name that is set wins even when it is empty; the local path is used only when there
    // is none. Lower-casing lets the endings match in either case: "Photo.JPG" becomes "photo.jpg"
    // and counts as an image.
    const QString name = (message.fileName ? fromStd(message.fileName) : fromStd(message.localPath)).toLower();
    if (endsWithAny(name, kImageEndings)) {
        return TransferKind::image;
    }
    if (endsWithAny(name, kVideoEndings)) {
        return TransferKind::video;
    }
    if (endsWithAny(name, kAudioEndings)) {
        return TransferKind::audio;
    }
    return TransferKind::file;
}

bool isReceivedTextEntry(TransferKind displayKind) {
    return displayKind == TransferKind::text || displayKind == TransferKind::clipboard;
}

QString receivedEntryTitle(const TransferMessage& message, const AppLocalizations& texts) {
    if (isReceivedTextEntry(receivedDisplayKind(message))) {
        // A text that is set but blank does not fall back to the file name; it trims to nothing
        // and takes the general title.
        const QString title = (message.text ? fromStd(message.text) : fromStd(message.fileName)).trimmed();
        return title.isEmpty() ? QString::fromStdString(texts.text(TextKey::textMessage)) : title;
    }
    return message.fileName ? fromStd(message.fileName) : QString::fromStdString(texts.text(TextKey::unnamed));
}

std::vector<TransferMessage> receivedFolderEntries(const std::vector<TransferMessage>& messages,
                                                   const std::string& contactName, const ReceivedFolderQuery& query,
                                                   const AppLocalizations& texts) {
    const QString search = query.search.trimmed().toLower();
    const QString contact = QString::fromStdString(contactName);
    std::vector<TransferMessage> entries;
    for (const TransferMessage& message : messages) {
        if (message.direction != TransferDirection::incoming || message.status != TransferStatus::received) {
            continue;
        }
        const TransferKind kind = receivedDisplayKind(message);
        const bool text = isReceivedTextEntry(kind);
        // A text entry needs no file; the other kinds are listed only with a non-empty local path.
        if (!text && (!message.localPath || message.localPath->empty())) {
            continue;
        }
        // A filter of file leaves out a plain file named a.png, since its display kind is image.
        if (query.filter && !(*query.filter == TransferKind::text ? text : *query.filter == kind)) {
            continue;
        }
        if (!search.isEmpty()) {
            const std::string_view kindName = enumName(kind);
            // The spaces keep neighbouring parts from running together into a false match. The
            // contact's name is in each haystack, so searching for it keeps the whole filtered
            // list.
            const QString haystack = (fromStd(message.fileName) + u' ' + fromStd(message.text) + u' ' + contact + u' ' +
                                      QString::fromUtf8(kindName.data(), static_cast<qsizetype>(kindName.size())))
                                         .toLower();
            if (!haystack.contains(search)) {
                continue;
            }
        }
        entries.push_back(message);
    }
    switch (query.sort) {
    case PhoneFolderSort::timeDesc:
        std::ranges::stable_sort(entries, [](const TransferMessage& a, const TransferMessage& b) {
            return a.timestamp > b.timestamp;
        });
        break;
    case PhoneFolderSort::nameAsc: {
        // Plain character-code order: upper case before lower case.
        std::ranges::stable_sort(entries, [&texts](const TransferMessage& a, const TransferMessage& b) {
            return receivedEntryTitle(a, texts) < receivedEntryTitle(b, texts);
        });
        break;
    }
    case PhoneFolderSort::sizeDesc:
        std::ranges::stable_sort(entries, [](const TransferMessage& a, const TransferMessage& b) {
            // An entry without a size counts as 0 bytes and sorts with the empty files.
            return a.bytes.value_or(0) > b.bytes.value_or(0);
        });
        break;
    }
    return entries;
}

} // namespace vantrel
