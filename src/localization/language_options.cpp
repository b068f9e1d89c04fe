#include "localization/language_options.h"

#include <algorithm>
#include <cctype>

namespace vantrel {

namespace {

// Deprecated subtags are not rewritten before these comparisons: no deprecated language subtag has
// one of the ten languages as its replacement, and no deprecated region code is replaced by TW, HK or
// MO, so the rewrite could never change an answer.

constexpr std::string_view kChinese{"zh"};

bool isTraditionalChineseRegion(std::string_view region) {
    std::string upper(region);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "TW" || upper == "HK" || upper == "MO";
}

// The language subtag of a code: "zh" for both Chinese codes, the code itself for the others.
constexpr std::string_view languageSubtag(std::string_view code) {
    return code.substr(0, code.find('-'));
}

} // namespace

LocaleCode localeForCode(std::string_view code) {
    const std::string_view normalised = languageForCode(code);
    if (normalised == "zh-Hans") {
        return {std::string(kChinese), "Hans"};
    }
    if (normalised == "zh-Hant") {
        return {std::string(kChinese), "Hant"};
    }
    return {std::string(normalised)};
}

std::string_view codeForLocale(const LocaleCode& locale) {
    if (locale.language != kChinese) {
        return languageForCode(locale.language);
    }
    if (locale.script == "Hant" || isTraditionalChineseRegion(locale.region)) {
        return "zh-Hant";
    }
    return "zh-Hans";
}

bool isSupportedLocale(const LocaleCode& locale) {
    return std::any_of(kLanguageCodes.begin(), kLanguageCodes.end(),
                       [&](std::string_view code) { return languageSubtag(code) == locale.language; });
}

} // namespace vantrel
