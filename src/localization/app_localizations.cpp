/*
 * Looks up interface texts by key for one language and fills their placeholders. The language
 * index is worked out once, at construction, and each lookup uses it to try that language first
 * and English second. The text found goes through AppBrand::localize, and only then do the methods
 * with arguments put their values in, so a file name or peer name is shown as given.
 */
#include "localization/app_localizations.h"

#include <utility>

#include "localization/text_catalogue.h"
#include "models/app_brand.h"

namespace vantrel {

namespace {

constexpr std::size_t kEnglishIndex = languageIndexForCode("en");

// `text` with every occurrence of `placeholder` replaced by `value`, scanning only the original text.
std::string replaceAll(std::string text, std::string_view placeholder, std::string_view value) {
    std::string::size_type at = text.find(placeholder);
    while (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // The search goes on behind the inserted value, so a file called "{name}" put in for
        // {name} is not replaced again and the loop ends. The placeholder must not be empty, since
        // an empty one would be found at every position.
        at = text.find(placeholder, at + value.size());
    }
    return text;
}

TextKey kindKey(TransferKind kind) {
    switch (kind) {
    case TransferKind::text:
        return TextKey::kindText;
    case TransferKind::image:
        return TextKey::kindImage;
    case TransferKind::video:
        return TextKey::kindVideo;
    case TransferKind::audio:
        return TextKey::kindAudio;
    case TransferKind::file:
        return TextKey::kindFile;
    case TransferKind::clipboard:
        return TextKey::kindClipboard;
    case TransferKind::folderZip:
        return TextKey::kindFolderZip;
    }
    // Reached only by a value outside the enumerators, which is labelled as a file. The switch has
    // no default, so compilers that check enum switches can point out a kind added later without a
    // label.
    return TextKey::kindFile;
}

} // namespace

AppLocalizations::AppLocalizations() : AppLocalizations(vantrel::localeForCode(kLanguageCodes.front())) {}

// The index is computed from m_locale, because the parameter has already been moved from. This
// relies on m_locale being declared before m_languageIndex, as members are initialized in
// declaration order.
AppLocalizations::AppLocalizations(LocaleCode locale)
    : m_locale(std::move(locale)), m_languageIndex(languageIndexForCode(vantrel::codeForLocale(m_locale))) {}

AppLocalizations AppLocalizations::forLanguageCode(std::string_view code) {
    return AppLocalizations(vantrel::localeForCode(code));
}

// Goes through the language code, so the result holds the locale that localeForCode gives for that
// code, not necessarily the argument itself.
AppLocalizations AppLocalizations::load(const LocaleCode& locale) {
    return forLanguageCode(vantrel::codeForLocale(locale));
}

std::string_view AppLocalizations::code() const {
    return kLanguageCodes[m_languageIndex];
}

std::string_view AppLocalizations::ownOrEnglishText(TextKey key) const {
    if (const auto own = catalogueText(m_languageIndex, key)) {
        return *own;
    }
    // The key's own name is the last resort, so a key missing from both catalogues still shows
    // something readable.
    return catalogueText(kEnglishIndex, key).value_or(enumName(key));
}

std::string AppLocalizations::text(TextKey key) const {
    return AppBrand::localize(ownOrEnglishText(key));
}

std::string AppLocalizations::text(std::string_view keyName) const {
    if (const auto key = textKeyForName(keyName)) {
        return text(*key);
    }
    return AppBrand::localize(keyName);
}

std::string AppLocalizations::withValue(TextKey key, std::string_view placeholder,
                                        std::string_view value) const {
    // The value goes in after text() has applied AppBrand::localize; the other way round, that
    // call would also see the user's file names and paths.
    return replaceAll(text(key), placeholder, value);
}

std::string AppLocalizations::fileSendFailed(std::string_view name) const {
    return withValue(TextKey::fileSendFailed, "{name}", name);
}

std::string AppLocalizations::minutesAgo(std::int64_t value) const {
    return withValue(TextKey::minutesAgo, "{value}", std::to_string(value));
}

std::string AppLocalizations::hoursAgo(std::int64_t value) const {
    return withValue(TextKey::hoursAgo, "{value}", std::to_string(value));
}

std::string AppLocalizations::savedTo(std::string_view location) const {
    return withValue(TextKey::savedTo, "{location}", location);
}

std::string AppLocalizations::picturesPartlySaved(std::int64_t saved, std::int64_t total,
                                                  std::string_view location) const {
    std::string text = withValue(TextKey::picturesPartlySaved, "{saved}", std::to_string(saved));
    text = replaceAll(std::move(text), "{total}", std::to_string(total));
    // The location goes in last because it is free text: a folder named "{total}" would otherwise
    // have its name replaced by the number in the step above. The two numbers contain no braces,
    // so their own order does not matter.
    return replaceAll(std::move(text), "{location}", location);
}

std::string AppLocalizations::saveAfterReceive(std::string_view location) const {
    return withValue(TextKey::saveAfterReceive, "{location}", location);
}

std::string AppLocalizations::selectedCount(std::int64_t count) const {
    return withValue(TextKey::selectedCount, "{count}", std::to_string(count));
}

std::string AppLocalizations::importMediaResult(std::int64_t count) const {
    return withValue(TextKey::importMediaResult, "{count}", std::to_string(count));
}

std::string AppLocalizations::playlistItemCount(std::int64_t count) const {
    return withValue(TextKey::playlistItemCount, "{count}", std::to_string(count));
}

std::string AppLocalizations::imageGroupTitle(std::int64_t count) const {
    return withValue(TextKey::imageGroupTitle, "{count}", std::to_string(count));
}

std::string AppLocalizations::transferFileSummary(std::int64_t completed, std::int64_t failed,
                                                  std::int64_t total) const {
    // All three values are plain numbers, so no inserted value can be mistaken for a later
    // placeholder.
    std::string summary = withValue(TextKey::transferFileSummary, "{completed}", std::to_string(completed));
    summary = replaceAll(std::move(summary), "{failed}", std::to_string(failed));
    return replaceAll(std::move(summary), "{total}", std::to_string(total));
}

std::string AppLocalizations::fromPeer(std::string_view peer) const {
    return withValue(TextKey::fromPeer, "{peer}", peer);
}

std::string AppLocalizations::sentTo(std::string_view peer) const {
    return withValue(TextKey::sentTo, "{peer}", peer);
}

std::string AppLocalizations::kindLabel(TransferKind kind) const {
    return text(kindKey(kind));
}

} // namespace vantrel
