#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// One row of the language list the settings pickers show: the code, then the region and the
// language as a native speaker writes them, then the language's English name.
struct LanguageOption {
    std::string_view code;
    std::string_view nativeRegion;
    std::string_view nativeLanguage;
    std::string_view englishName;
};

// The eleven languages of the user interface, in list order. The first is the default and the answer
// for any code that is none of these.
inline constexpr std::array<LanguageOption, 11> kLanguageOptions{{
    {"zh-Hans", "中国", "简体中文", "Simplified Chinese"},
    {"zh-Hant", "台灣", "繁體中文", "Traditional Chinese"},
    {"en", "United States", "English", "English"},
    {"de", "Deutschland", "Deutsch", "German"},
    {"es", "España", "Español", "Spanish"},
    {"fr", "France", "Français", "French"},
    {"hi", "भारत", "हिन्दी", "Hindi"},
    {"ja", "日本", "日本語", "Japanese"},
    {"ko", "대한민국", "한국어", "Korean"},
    {"pt", "Brasil", "Português", "Portuguese"},
    {"ru", "Россия", "Русский", "Russian"},
}};

inline constexpr std::size_t kLanguageCount = kLanguageOptions.size();

// The codes of kLanguageOptions, in the same order.
inline constexpr std::array<std::string_view, kLanguageCount> kLanguageCodes = [] {
    std::array<std::string_view, kLanguageCount> codes{};
    for (std::size_t index = 0; index < kLanguageCount; ++index) {
        codes[index] = kLanguageOptions[index].code;
    }
    return codes;
}();

// The position of `code` in kLanguageOptions when it is one of the codes exactly (case matters), else 0.
constexpr std::size_t languageIndexForCode(std::string_view code) {
    for (std::size_t index = 0; index < kLanguageCount; ++index) {
        if (kLanguageCodes[index] == code) {
            return index;
        }
    }
    return 0;
}

// The row whose code equals `code` exactly, else the first row ("zh-Hans"). Never fails.
constexpr const LanguageOption& languageOptionForCode(std::string_view code) {
    return kLanguageOptions[languageIndexForCode(code)];
}

// The normalised code: `code` itself when it is one of the eleven, else "zh-Hans". This is how the
// settings store a chosen or loaded language.
constexpr std::string_view languageForCode(std::string_view code) {
    return languageOptionForCode(code).code;
}

// A locale as its three subtags; "" stands for an absent script or region.
struct LocaleCode {
    std::string language;
    std::string script{};
    std::string region{};

    friend bool operator==(const LocaleCode&, const LocaleCode&) = default;
};

// The locale the user interface runs in for a stored language code: "zh-Hans" is zh + Hans, "zh-Hant"
// zh + Hant, every other code the language of its normalised code with no script or region (so an
// unknown code gives zh + Hans, which codeForLocale reads back as "zh-Hans").
LocaleCode localeForCode(std::string_view code);

// Which of the eleven languages a locale reads as. Chinese is Traditional with the script Hant or the
// region TW, HK or MO (any case), Simplified otherwise; another language is its own code when it is one
// of the eleven; every other language reads as Simplified Chinese.
std::string_view codeForLocale(const LocaleCode& locale);

// True when the locale's language (not its script or region) is one of the ten languages behind the
// eleven codes.
bool isSupportedLocale(const LocaleCode& locale);

} // namespace vantrel
