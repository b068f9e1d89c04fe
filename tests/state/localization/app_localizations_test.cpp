/*
 * Pins which language AppLocalizations picks for a locale or code, what text a key gives there,
 * and how values enter the texts. A locale goes through codeForLocale and load, a code through
 * forLanguageCode, and the resulting object is then asked for texts that are compared with literal
 * strings. The last tests reach the same catalogues through lookup functions that take a key name.
 * No fixture is used: the tests share only constant tables. Rewording a catalogue text quoted here
 * means changing the expectation as well.
 */
#include "localization/app_localizations.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "localization/text_lookup.h"

namespace vantrel {
namespace {

// Each row pairs an input with the catalogue code it must resolve to. Braces fill language, script
// and region in that order, so an empty script stands in the middle when only a region is given.
struct LocaleCase {
    LocaleCode locale;
    std::string_view code;
};

// How a locale reads, as the root view's loader and codeForLocale see it.
const std::vector<LocaleCase> kLocaleCases{
    {{"zh"}, "zh-Hans"},           {{"zh", "Hans"}, "zh-Hans"},
    {{"zh", "", "CN"}, "zh-Hans"}, {{"zh", "", "SG"}, "zh-Hans"},
    {{"zh", "Hant"}, "zh-Hant"},   {{"zh", "Hant", "CN"}, "zh-Hant"},
    {{"zh", "", "TW"}, "zh-Hant"}, {{"zh", "Hans", "TW"}, "zh-Hant"},
    {{"zh", "", "HK"}, "zh-Hant"}, {{"zh", "", "MO"}, "zh-Hant"},
    {{"zh", "", "tw"}, "zh-Hant"}, {{"en", "", "GB"}, "en"},
    {{"pt", "", "PT"}, "pt"},      {{"ru"}, "ru"},
    {{"nl"}, "zh-Hans"},           {{"iw"}, "zh-Hans"},
    {{"EN"}, "zh-Hans"},           {{""}, "zh-Hans"},
    {{"zh-Hans"}, "zh-Hans"},      {{"zh-Hant"}, "zh-Hant"},
};

// For "zh", the script Hant or a region TW, HK or MO is enough for zh-Hant, so {"zh", "Hans",
// "TW"} is Traditional despite its script. The region ignores case ("tw"), the language does not
// ("EN" falls to zh-Hans).
TEST(AppLocalizations, CodeForLocaleAndTheLoader) {
    for (const LocaleCase& row : kLocaleCases) {
        const std::string label = row.locale.language + "/" + row.locale.script + "/" + row.locale.region;
        EXPECT_EQ(AppLocalizations::codeForLocale(row.locale), row.code) << label;
        const AppLocalizations loaded = AppLocalizations::load(row.locale);
        EXPECT_EQ(loaded.code(), row.code) << label;
        // The loaded object reports the locale of its catalogue, not the one passed in: {"zh", "",
        // "TW"} comes back as {"zh", "Hant"}.
        EXPECT_EQ(loaded.locale(), AppLocalizations::localeForCode(row.code)) << label;
    }
}

// Ten languages serve eleven codes, because "zh" covers both Chinese catalogues.
TEST(AppLocalizations, LoaderSupportsTheTenLanguagesWhateverScriptOrRegion) {
    for (const std::string_view language : {"zh", "en", "de", "es", "fr", "hi", "ja", "ko", "pt", "ru"}) {
        EXPECT_TRUE(AppLocalizations::isSupported({std::string(language), "Latn", "XX"})) << language;
    }
    // A refused language still gets a code from codeForLocale: "nl" gives zh-Hans there, so that
    // result does not show that the language is supported.
    for (const std::string_view language : {"nl", "iw", "he", "EN", "zh-Hans", ""}) {
        EXPECT_FALSE(AppLocalizations::isSupported({std::string(language)})) << language;
    }
}

TEST(AppLocalizations, LanguageForCodeMatchesExactlyElseTheFirstRow) {
    const auto options = AppLocalizations::languageOptions();
    // The count is asserted first, since an empty list would let the loop below pass without
    // checking a row.
    ASSERT_EQ(options.size(), 11u);
    for (const LanguageOption& option : options) {
        // Addresses are compared, not contents: languageOptions must expose the same storage that
        // languageForCode refers into, and returning copies would fail here.
        EXPECT_EQ(&AppLocalizations::languageForCode(option.code), &option);
    }
    // Near misses get no partial matching: "en-US" does not find "en" but lands on the first row.
    for (const std::string_view code : {"EN", "zh", "zh-hans", "en-US", "", "xx"}) {
        EXPECT_EQ(AppLocalizations::languageForCode(code).code, "zh-Hans") << code;
    }
    const LanguageOption& english = AppLocalizations::languageForCode("en");
    EXPECT_EQ(english.nativeRegion, "United States");
    EXPECT_EQ(english.nativeLanguage, "English");
    EXPECT_EQ(english.englishName, "English");
    const LanguageOption& traditional = AppLocalizations::languageForCode("zh-Hant");
    EXPECT_EQ(traditional.nativeRegion, "台灣");
    EXPECT_EQ(traditional.nativeLanguage, "繁體中文");
    EXPECT_EQ(traditional.englishName, "Traditional Chinese");
}

TEST(AppLocalizations, LocaleForCodeReadsBackAsTheSameCode) {
    EXPECT_EQ(AppLocalizations::localeForCode("zh-Hans"), (LocaleCode{"zh", "Hans"}));
    EXPECT_EQ(AppLocalizations::localeForCode("zh-Hant"), (LocaleCode{"zh", "Hant"}));
    EXPECT_EQ(AppLocalizations::localeForCode("ko"), (LocaleCode{"ko"}));
    EXPECT_EQ(AppLocalizations::localeForCode("KO"), (LocaleCode{"zh", "Hans"}));
    // The round trip depends on the script in the locale: "zh-Hant" becomes {"zh", "Hant"}, while
    // {"zh"} alone would read back as zh-Hans.
    for (const std::string_view code : kLanguageCodes) {
        EXPECT_EQ(AppLocalizations::codeForLocale(AppLocalizations::localeForCode(code)), code);
        EXPECT_EQ(AppLocalizations::forLanguageCode(code).code(), code);
    }
}

TEST(AppLocalizations, WithoutAnInstalledCatalogueTextsAreSimplifiedChinese) {
    const AppLocalizations texts;
    EXPECT_EQ(texts.code(), "zh-Hans");
    EXPECT_EQ(texts.text(TextKey::cancel), "取消");
    EXPECT_EQ(texts.text("settings"), "设置");
}

TEST(AppLocalizations, LookupFallsBackToEnglishThenToTheKey) {
    const AppLocalizations german = AppLocalizations::forLanguageCode("de");
    EXPECT_EQ(german.text(TextKey::cancel), "Abbrechen");
    // German has no entry for this key, so the English text appears; Traditional Chinese has its
    // own, checked below.
    EXPECT_EQ(german.text(TextKey::playModeListShuffle), "Shuffle");
    EXPECT_EQ(german.text("filePreparing"), "Preparing the file. Large videos can take a while…");
    const AppLocalizations traditional = AppLocalizations::forLanguageCode("zh-Hant");
    EXPECT_EQ(traditional.text(TextKey::noLyricsFound),
              "No lyrics found (place a matching .lrc next to the audio file)");
    EXPECT_EQ(traditional.text(TextKey::playModeListShuffle), "隨機播放");
    // A name no language has (a typing error) shows itself, still through the brand rewrite.
    EXPECT_EQ(german.text("noSuchKey"), "noSuchKey");
    // Key names are case-sensitive: "cancel" exists, "Cancel" is echoed.
    EXPECT_EQ(german.text("Cancel"), "Cancel");
    // The echoed name is rewritten too, whereas the name one letter shorter is a real key and
    // yields its German text.
    EXPECT_EQ(german.text("aboutOrvaneX"), "aboutVantrelX");
    EXPECT_EQ(german.text("aboutOrvane"), "Über Vantrel");
}

TEST(AppLocalizations, PlaceholderMethodsPutTheirValuesIn) {
    const AppLocalizations english = AppLocalizations::forLanguageCode("en");
    // The total is taken as given and not derived: 3 and 1 do not add up to 5.
    EXPECT_EQ(english.transferFileSummary(3, 1, 5), "3 done · 1 failed · 5 files");
    EXPECT_EQ(english.minutesAgo(1), "1m ago");
    EXPECT_EQ(english.hoursAgo(23), "23h ago");
    EXPECT_EQ(english.selectedCount(0), "0 selected");
    // This number exceeds 32 bits (4294967295 at most), so a narrower parameter would change the
    // printed value.
    EXPECT_EQ(english.importMediaResult(12345678901), "Imported 12345678901 file(s)");
    // Counts are not clamped; a negative one is printed with its sign.
    EXPECT_EQ(english.playlistItemCount(-2), "-2 items");
    EXPECT_EQ(english.savedTo("/home/u/Downloads"), "Saved to /home/u/Downloads");
    EXPECT_EQ(english.saveAfterReceive("Pictures"), "Will save to Pictures after receiving");
    EXPECT_EQ(english.fromPeer("ts-android-1"), "From ts-android-1");
    EXPECT_EQ(english.sentTo("Desk"), "Sent to Desk");
    // Values go in as they are: a placeholder or a former product name inside one stays.
    EXPECT_EQ(english.fileSendFailed("{name} Orvane.txt"), "{name} Orvane.txt was not sent");

    const AppLocalizations chinese = AppLocalizations::forLanguageCode("zh-Hans");
    EXPECT_EQ(chinese.transferFileSummary(3, 1, 5), "完成 3 · 失败 1 · 共 5 个文件");
    EXPECT_EQ(AppLocalizations::forLanguageCode("de").minutesAgo(5), "vor 5 Min.");
    EXPECT_EQ(AppLocalizations::forLanguageCode("ru").selectedCount(2), "Выбрано: 2");
}

TEST(AppLocalizations, EveryLanguageFillsEveryPlaceholderMethod) {
    for (const std::string_view code : kLanguageCodes) {
        const AppLocalizations texts = AppLocalizations::forLanguageCode(code);
        // Each number or name differs from the others, so a value found in a text must come from
        // that method's own argument.
        const std::vector<std::pair<std::string, std::string_view>> filled{
            {texts.fileSendFailed("clip.mp4"), "clip.mp4"},
            {texts.minutesAgo(41), "41"},
            {texts.hoursAgo(42), "42"},
            {texts.savedTo("/srv/in"), "/srv/in"},
            {texts.saveAfterReceive("/srv/later"), "/srv/later"},
            {texts.selectedCount(43), "43"},
            {texts.importMediaResult(44), "44"},
            {texts.playlistItemCount(45), "45"},
            {texts.fromPeer("peer-a"), "peer-a"},
            {texts.sentTo("peer-b"), "peer-b"},
        };
        for (const auto& [text, value] : filled) {
            EXPECT_NE(text.find(value), std::string::npos) << code << ": " << text;
            // A leftover brace means that a translation spells a placeholder differently from the
            // name the method replaces.
            EXPECT_EQ(text.find('{'), std::string::npos) << code << ": " << text;
        }
        const std::string summary = texts.transferFileSummary(46, 47, 48);
        // npos is the largest value of its type, so "less than npos" means found. The order of the
        // three numbers is left open, as languages may arrange them differently.
        EXPECT_LT(summary.find("46"), std::string::npos) << code;
        EXPECT_LT(summary.find("47"), std::string::npos) << code;
        EXPECT_LT(summary.find("48"), std::string::npos) << code;
        EXPECT_EQ(summary.find('{'), std::string::npos) << code << ": " << summary;
    }
}

TEST(AppLocalizations, KindLabels) {
    const AppLocalizations english = AppLocalizations::forLanguageCode("en");
    const std::vector<std::pair<TransferKind, std::string_view>> expected{
        {TransferKind::text, "Text"},
        {TransferKind::image, "Image"},
        {TransferKind::video, "Video"},
        {TransferKind::audio, "Audio"},
        {TransferKind::file, "File"},
        {TransferKind::clipboard, "Clipboard"},
        {TransferKind::folderZip, "Folder archive"},
    };
    for (const auto& [kind, label] : expected) {
        EXPECT_EQ(english.kindLabel(kind), label) << enumName(kind);
    }
    // A default-constructed object labels kinds in Simplified Chinese, like its other texts.
    EXPECT_EQ(AppLocalizations().kindLabel(TransferKind::image), "图片");
}

TEST(AppLocalizations, TextLookupsForTheStateHub) {
    const TextLookup german = textLookupFor("de");
    EXPECT_EQ(german("cancel"), "Abbrechen");
    EXPECT_EQ(german("previousTrack"), "Previous");
    EXPECT_EQ(german("noSuchKey"), "noSuchKey");
    EXPECT_EQ(textLookupFor("xx")("cancel"), "取消");

    std::string current = "en";
    // The lambda holds a reference, so current must outlive the lookup. The code is asked for on
    // each call, which lets one lookup change language.
    const TextLookup following = textLookupFollowing([&current] { return current; });
    EXPECT_EQ(following("folder"), "Folder");
    current = "ja";
    EXPECT_EQ(following("folder"), "フォルダ");
    // An unknown code gives Simplified Chinese, not the language used last.
    current = "not a code";
    EXPECT_EQ(following("folder"), "文件夹");
}

TEST(AppLocalizations, ComponentsGivenNoLookupReadTheEnglishCatalogue) {
    EXPECT_EQ(englishText("noMessages"), "No messages");
    EXPECT_EQ(englishText("defaultUserName"), "Vantrel User");
    EXPECT_EQ(englishText("noSuchKey"), "noSuchKey");

    // An empty lookup is replaced by the English one. Lookups return the raw template, so
    // {location} stays unfilled.
    EXPECT_EQ(orEnglishTexts({})("saveAfterReceive"), "Will save to {location} after receiving");
    EXPECT_EQ(orEnglishTexts(textLookupFor("de"))("cancel"), "Abbrechen");
}

} // namespace
} // namespace vantrel
