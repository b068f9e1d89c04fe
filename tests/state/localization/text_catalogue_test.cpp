/*
 * Checks the catalogue tables for completeness and consistency across languages. The first tests
 * walk every key index, most of them for every language, and read catalogueText directly, which
 * returns nothing for an absent entry instead of falling back to English. That makes gaps visible,
 * and they are compared with an explicit list of permitted ones. English is the reference for
 * placeholders and line breaks. The last two tests go through AppLocalizations instead and pin
 * exact wording that other code depends on.
 */
#include "localization/text_catalogue.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "localization/app_localizations.h"

namespace vantrel {
namespace {

// The keys the eight languages after Chinese and English show in English.
const std::set<std::string_view> kKeysShownInEnglish{
    "importFromAlbumPhotos",
    "importFromAlbumPhotosHint",
    "importFromAlbumVideos",
    "importFromAlbumVideosHint",
    "importFromICloudHint",
    "iCloudAccount",
    "iCloudOnlyApple",
    "iCloudExportSuccess",
    "iCloudExportCancelled",
    "googleDriveDownloadFailed",
    "previousTrack",
    "nowPlayingQueue",
    "playModeSingleLoop",
    "playModeListSequential",
    "playModeListShuffle",
    "playModeSingleLoopHint",
    "playModeListSequentialHint",
    "playModeListShuffleHint",
    "noNextTrack",
    "noPreviousTrack",
    "miniPlayerGuideTitle",
    "miniPlayerGuideBody",
    "deleteActiveTransferConfirm",
    "tapDiscForLyrics",
    "tapLyricsForDisc",
    "noLyricsFound",
    "filePreparing",
};

// Gives the exact gaps allowed for a language. The comparison works both ways, so translating one
// of these keys also requires taking it out of the expected set, just as a new gap requires adding
// it.
std::set<std::string_view> expectedMissingKeys(std::string_view code) {
    if (code == "zh-Hans" || code == "en") {
        return {};
    }
    // These four are also in the larger set; Traditional Chinese has its own text for the other
    // keys there.
    if (code == "zh-Hant") {
        return {"deleteActiveTransferConfirm", "tapDiscForLyrics", "tapLyricsForDisc", "noLyricsFound"};
    }
    // Every code not handled above ends here, so a newly added language is expected to lack
    // exactly these keys until it gets a branch of its own.
    return kKeysShownInEnglish;
}

// Valid only for an index below kTextKeyCount, and only while the enumerators run from 0 without
// gaps; the first test confirms that by matching each name's position with its key.
TextKey keyAt(std::size_t index) {
    return static_cast<TextKey>(index);
}

// Collects placeholders with their braces. A multiset ignores order but counts repeats: a
// translation may move {failed} before {completed}, yet using {failed} twice or dropping it is a
// difference.
std::multiset<std::string> placeholdersOf(std::string_view text) {
    // Only letters may stand between the braces, so a mistyped "{ name }" is not collected and
    // shows up as a missing placeholder. Being static, the pattern is compiled once and not on
    // every call.
    static const std::regex placeholder(R"(\{[A-Za-z]+\})");
    std::multiset<std::string> found;
    // The regex iterator works on std::string iterators and keeps pointing into the text, so this
    // copy has to live until the loop ends.
    const std::string owned(text);
    // A default-constructed sregex_iterator is the end marker, so a text without placeholders
    // skips the loop and returns an empty set.
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(LocalizationCatalogue, HoldsTheKeysOfTheListInOrderWithUniqueNames) {
    // Adding or removing a key changes this number, so it has to be updated together with the key
    // list.
    EXPECT_EQ(kTextKeyCount, 519u);
    const auto& names = EnumNames<TextKey>::kNames;
    EXPECT_EQ(names.front(), "defaultUserName");
    // The word is a C++ keyword and cannot be an enumerator, so the table holds the name as text.
    // The form with an underscore is rejected below.
    EXPECT_EQ(names[9], "delete");
    EXPECT_EQ(names.back(), "kindFolderZip");
    for (std::size_t index = 0; index < kTextKeyCount; ++index) {
        // This round trip also proves that names are unique: if two indexes shared a name, the
        // lookup could return only one of them and the other would fail.
        EXPECT_EQ(textKeyForName(names[index]), keyAt(index)) << names[index];
    }
    EXPECT_EQ(textKeyForName("delete_"), std::nullopt);
    EXPECT_EQ(textKeyForName("Cancel"), std::nullopt);
    // An empty name gives no key instead of matching some default entry.
    EXPECT_EQ(textKeyForName(""), std::nullopt);
}

TEST(LocalizationCatalogue, EveryLanguageHasEveryKeyExceptItsEnglishFallbacks) {
    for (std::size_t language = 0; language < kLanguageCount; ++language) {
        const std::string_view code = kLanguageCodes[language];
        // Starts afresh for each language, so that one language's gaps are not charged to the
        // next.
        std::set<std::string_view> missing;
        for (std::size_t index = 0; index < kTextKeyCount; ++index) {
            const auto text = catalogueText(language, keyAt(index));
            if (!text) {
                missing.insert(enumName(keyAt(index)));
            } else {
                // An empty entry counts as present and would not reach the missing set, so it
                // needs a check of its own.
                EXPECT_FALSE(text->empty()) << code << " " << enumName(keyAt(index));
            }
        }
        // Comparing whole sets prints the offending key names on failure, which a bare count would
        // not.
        EXPECT_EQ(missing, expectedMissingKeys(code)) << code;
    }
}

TEST(LocalizationCatalogue, EveryTranslationKeepsThePlaceholdersOfTheEnglishText) {
    const std::size_t english = languageIndexForCode("en");
    for (std::size_t index = 0; index < kTextKeyCount; ++index) {
        // Dereferencing relies on English having every key, which the completeness test above
        // requires.
        const auto expected = placeholdersOf(*catalogueText(english, keyAt(index)));
        for (std::size_t language = 0; language < kLanguageCount; ++language) {
            // Absent entries are skipped here, since the completeness test already decides which
            // ones may be absent.
            if (const auto text = catalogueText(language, keyAt(index))) {
                EXPECT_EQ(placeholdersOf(*text), expected)
                    << kLanguageCodes[language] << " " << enumName(keyAt(index));
            }
        }
    }
}

// Except the discovery description: its English break balances the English sentence's two lines; a
// translation's words fall elsewhere, so the break there would leave a word alone on a line.
TEST(LocalizationCatalogue, TranslationsKeepTheLineBreaksOfTheEnglishText) {
    const std::size_t english = languageIndexForCode("en");
    for (std::size_t index = 0; index < kTextKeyCount; ++index) {
        const bool englishLayout = keyAt(index) == TextKey::discoveryDescription;
        // Counts break characters, not lines: a two-line text gives 1.
        const auto lines = std::ranges::count(*catalogueText(english, keyAt(index)), '\n');
        for (std::size_t language = 0; language < kLanguageCount; ++language) {
            if (const auto text = catalogueText(language, keyAt(index))) {
                // True only for translations of that one key; the English text is still compared
                // with itself.
                const bool own = englishLayout && language != english;
                // The exempted translations must have no break at all, not merely a different
                // number. For the discovery description English has 1 and German must have 0,
                // whereas for miniPlayerGuideBody English has 3 and each translation present must
                // have 3 too.
                EXPECT_EQ(std::ranges::count(*text, '\n'), own ? 0 : lines)
                    << kLanguageCodes[language] << " " << enumName(keyAt(index));
            }
        }
    }
}

// The English texts other parts of the application rely on (defaults, notices and errors).
TEST(LocalizationCatalogue, EnglishTextsOfDefaultsNoticesAndErrors) {
    // Templates are listed with their placeholders unfilled. The comparison is byte for byte, so
    // typographic characters count: the curly apostrophe, the ellipsis character and the
    // non-breaking hyphen in one of the "Wi‑Fi" texts must not be retyped as plain ASCII.
    const std::vector<std::pair<TextKey, std::string_view>> expected{
        {TextKey::defaultUserName, "Vantrel User"},
        {TextKey::defaultSignature, "Explore peak transfer speed and connect without limits."},
        {TextKey::justNow, "Just now"},
        {TextKey::minutesAgo, "{value}m ago"},
        {TextKey::hoursAgo, "{value}h ago"},
        {TextKey::mePrefix, "Me: "},
        {TextKey::fileSendFailed, "{name} was not sent"},
        {TextKey::savedTo, "Saved to {location}"},
        {TextKey::saveAfterReceive, "Will save to {location} after receiving"},
        {TextKey::selectedCount, "{count} selected"},
        {TextKey::importMediaResult, "Imported {count} file(s)"},
        {TextKey::playlistItemCount, "{count} items"},
        {TextKey::transferFileSummary, "{completed} done · {failed} failed · {total} files"},
        {TextKey::fromPeer, "From {peer}"},
        {TextKey::sentTo, "Sent to {peer}"},
        {TextKey::kindText, "Text"},
        {TextKey::kindImage, "Image"},
        {TextKey::kindVideo, "Video"},
        {TextKey::kindAudio, "Audio"},
        {TextKey::kindFile, "File"},
        {TextKey::kindClipboard, "Clipboard"},
        {TextKey::kindFolderZip, "Folder archive"},
        {TextKey::linkUnavailable, "Unable to open the link"},
        {TextKey::emailUnavailable, "Unable to open the email app"},
        {TextKey::cannotOpenFile, "Cannot open this file"},
        {TextKey::shareUnavailable, "Unable to share this file"},
        {TextKey::shareCopiedToClipboard, "Files copied to clipboard. Paste into another app."},
        {TextKey::chooseFolderCanceled, "No folder selected"},
        {TextKey::fileQueuedForLanDelivery,
         "Queued. It will send automatically when you’re back on the same Wi‑Fi."},
        {TextKey::filePreparing, "Preparing the file. Large videos can take a while…"},
        {TextKey::folderPreparing, "Preparing folder, please wait…"},
        {TextKey::peerOfflineQueueFileHint,
         "Offline: text can’t be sent now; files can be queued for LAN delivery."},
        {TextKey::peerOfflineCannotSendMessage, "The other device is offline. Message not sent."},
        {TextKey::offlineCannotSend, "Offline, cannot send messages"},
        {TextKey::clipboardEmpty, "No text on the clipboard to send"},
        {TextKey::noContentSelected, "No content selected to send"},
        {TextKey::connectionFailedRescan, "Connection failed. Scan again."},
        {TextKey::rejectedByPeer, "Declined by recipient"},
        {TextKey::recallFailed, "Recall failed. Make sure the other device is online."},
        {TextKey::recallExpired, "Recall window expired (available within 2 minutes)"},
        {TextKey::exportAsZipFailed, "Failed to create ZIP. Please try again."},
        {TextKey::webTransferStartFailed,
         "Unable to create a web transfer session. Check network permissions and try again."},
        {TextKey::webTransferQrCodeSaveFailed, "Failed to save QR code"},
        {TextKey::webTransferQrCodeUnavailable,
         "QR code generation is unavailable on this platform. Use the URL or short code to join."},
        {TextKey::mediaPlayerFallbackHint, "In-app playback failed. Try opening with another app."},
        {TextKey::fileRelocateFailed, "Relocate failed. Check size and content match."},
        {TextKey::fileUnavailableHint, "File unavailable. Relocate or re-authorize."},
        {TextKey::noAvatarSelected, "No usable avatar image selected"},
        {TextKey::noLyricsFound, "No lyrics found (place a matching .lrc next to the audio file)"},
        {TextKey::googleDriveDownloadFailed, "Failed to download from Google Drive"},
        {TextKey::transferDiagnosticsCopied,
         "Diagnostics copied. Paste to the developer — also copy from the other device"},
        {TextKey::transferDiagnosticsUnlocked,
         "Diagnostics enabled. Failed transfers now show Copy diagnostics"},
        {TextKey::transferDiagnosticsLocked, "Diagnostics disabled"},
        {TextKey::cacheCleared, "Cache cleared"},
        {TextKey::historyCleared, "History cleared"},
        {TextKey::deleteMessageConfirm,
         "Delete this message? It is removed from this device only. The other side will not be notified."},
        {TextKey::deleteActiveTransferConfirm, "Delete this message? Active transfers will be paused and "
                                               "cancelled; the other side will be notified."},
        {TextKey::deleteLocalFileConfirm,
         "This permanently deletes the file and all related records (chat, history, favorites, playlists)."},
        {TextKey::cancelTransferConfirm,
         "Cancel this transfer? Completed files are kept; remaining files will stop."},
        {TextKey::recallConfirm, "Recall this message? It will be removed from both your chat and the other "
                                 "device. Files they already saved may remain."},
        {TextKey::clearHistoryWarning,
         "This only clears local transfer history. Received files will not be deleted."},
        {TextKey::keepForegroundTip,
         "Keep the app in the foreground during large folder transfers to avoid slowdowns or interruptions"},
    };
    // Reading through AppLocalizations compares what is finally shown, so the expected texts carry
    // the current product name.
    const AppLocalizations english = AppLocalizations::forLanguageCode("en");
    for (const auto& [key, text] : expected) {
        EXPECT_EQ(english.text(key), text) << enumName(key);
    }
    // Here the position of the break is fixed as well, which the counting test above leaves open.
    EXPECT_EQ(english.text(TextKey::discoveryDescription),
              "Scanning nearby Vantrel users. Seamless sharing\nwith P2P Wi-Fi technology.");
    // The last two literals join into a single line ending in "full screen"; only the three \n are
    // breaks in the text.
    EXPECT_EQ(english.text(TextKey::miniPlayerGuideBody),
              "Peeks from the left edge; dims when idle\nTap: expand bar\nTap blank: collapse\nTap bar: full "
              "screen");
}

// The placeholder-name rule of the peer directory lower-cases these and compares them with the names
// earlier versions gave ("pellix 用户", "pellix-benutzer", ...): each language keeps that shape.
TEST(LocalizationCatalogue, DefaultUserNameOfEveryLanguage) {
    // Word order and separator belong to the shape: German joins with a hyphen, while Spanish,
    // French, Portuguese and Russian put the product name last. Lower-casing "Vantrel-Benutzer"
    // gives "vantrel-benutzer", so changing the hyphen to a space would change the compared name.
    const std::vector<std::pair<std::string_view, std::string_view>> expected{
        {"zh-Hans", "Vantrel 用户"}, {"zh-Hant", "Vantrel 用戶"},    {"en", "Vantrel User"},
        {"de", "Vantrel-Benutzer"},  {"es", "Usuario de Vantrel"},   {"fr", "Utilisateur Vantrel"},
        {"hi", "Vantrel उपयोगकर्ता"}, {"ja", "Vantrel ユーザー"},     {"ko", "Vantrel 사용자"},
        {"pt", "Usuário Vantrel"},   {"ru", "Пользователь Vantrel"},
    };
    // The list is written by hand rather than taken from kLanguageCodes, so a new language is
    // checked only once it has a row here.
    for (const auto& [code, name] : expected) {
        // A mistyped code would not raise an error but read Simplified Chinese, and would show up
        // as a wrong name in every row except the zh-Hans one.
        EXPECT_EQ(AppLocalizations::forLanguageCode(code).text(TextKey::defaultUserName), name) << code;
    }
}

} // namespace
} // namespace vantrel
