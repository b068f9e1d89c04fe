/*
 * Runs a table of texts through the rewrite that swaps earlier product names for the current one
 * and compares each result.
 */
#include "models/app_brand.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(AppBrand, LocalizeReplacesEveryEarlierProductName) {
    // Matching is case-sensitive and needs no word boundary, so a name written twice in a row is
    // replaced twice, while a name cut short stays as it is.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"About Orvane", "About Vantrel"},
        {"Corvella User", "Vantrel User"},
        {"Orvane, Corvella and Orvane", "Vantrel, Vantrel and Vantrel"},
        {"OrvaneOrvane", "VantrelVantrel"},
        {"CorvellaCorvella", "VantrelVantrel"},
        {"orvane ORVANE corvella", "orvane ORVANE corvella"},
        {"Orvan Corvell", "Orvan Corvell"},
        {"Vantrel 用户", "Vantrel 用户"},
        {"关于 Orvane", "关于 Vantrel"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(AppBrand::localize(text), expected) << text;
    }
}

} // namespace
} // namespace vantrel
