#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "localization/language_options.h"
#include "localization/text_key.h"
#include "models/transfer_records.h"

namespace vantrel {

// Every text the user reads, in the language of one locale. An immutable value: build one for the
// current language whenever a text is needed (views get theirs from the root view; the state hub
// builds one from its language code).
//
// Texts are named by TextKey: `text(TextKey::cancel)` stands for a getter per key. `text(name)` looks a
// key up by its catalogue name for callers that hold names (the state hub's text lookups). A key the
// language lacks shows its English text, and a name no language has shows the name itself; every
// result passes through AppBrand::localize.
class AppLocalizations {
public:
    // Simplified Chinese: what a view reads where no catalogue has been installed above it.
    AppLocalizations();
    explicit AppLocalizations(LocaleCode locale);

    // The catalogue for a stored language code (an unknown code reads as "zh-Hans").
    static AppLocalizations forLanguageCode(std::string_view code);

    const LocaleCode& locale() const { return m_locale; }
    // One of the eleven codes: codeForLocale(locale()).
    std::string_view code() const;

    std::string text(TextKey key) const;
    std::string text(std::string_view keyName) const;

    // Texts with placeholders: each replaces every occurrence of its placeholder in the text (numbers
    // in plain decimal). A value is put in as it is; placeholders inside it are not expanded.
    std::string fileSendFailed(std::string_view name) const;
    std::string minutesAgo(std::int64_t value) const;
    std::string hoursAgo(std::int64_t value) const;
    std::string savedTo(std::string_view location) const;
    std::string picturesPartlySaved(std::int64_t saved, std::int64_t total, std::string_view location) const;
    std::string saveAfterReceive(std::string_view location) const;
    std::string selectedCount(std::int64_t count) const;
    std::string importMediaResult(std::int64_t count) const;
    std::string playlistItemCount(std::int64_t count) const;
    std::string imageGroupTitle(std::int64_t count) const;
    std::string transferFileSummary(std::int64_t completed, std::int64_t failed, std::int64_t total) const;
    std::string fromPeer(std::string_view peer) const;
    std::string sentTo(std::string_view peer) const;

    // The label of a transfer kind (`kindText`, `kindImage`, ... `kindFolderZip`).
    std::string kindLabel(TransferKind kind) const;

    // The language list of the settings pickers, in order.
    static std::span<const LanguageOption> languageOptions() { return kLanguageOptions; }
    // The row whose code equals `code` exactly, else the "zh-Hans" row.
    static const LanguageOption& languageForCode(std::string_view code) {
        return languageOptionForCode(code);
    }
    static LocaleCode localeForCode(std::string_view code) { return vantrel::localeForCode(code); }
    static std::string_view codeForLocale(const LocaleCode& locale) { return vantrel::codeForLocale(locale); }

    // How the root view installs a catalogue for a locale: it serves every locale whose language is one
    // of the ten (script and region aside), and loads the catalogue of the code the locale reads as.
    static bool isSupported(const LocaleCode& locale) { return isSupportedLocale(locale); }
    static AppLocalizations load(const LocaleCode& locale);

private:
    std::string_view ownOrEnglishText(TextKey key) const;
    std::string withValue(TextKey key, std::string_view placeholder, std::string_view value) const;

    LocaleCode m_locale;
    std::size_t m_languageIndex; // in kLanguageOptions, derived from m_locale
};

} // namespace vantrel
