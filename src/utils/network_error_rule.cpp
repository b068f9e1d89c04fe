/*
 * Matches an error against two tables of lower-case fragments by plain substring search. The type
 * name and the text are joined into one lower-cased string, and a single hit from either table is
 * enough, so the order of the entries does not affect the result.
 */
#include "utils/network_error_rule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vantrel {
namespace {

// Entries must be lower case, because they are searched for in lower-cased text: a capital letter
// here would never match. A type name quoted inside the error's text counts as well.
constexpr std::array<std::string_view, 5> kNetworkTypeNames{
    "socketexception", "handshakeexception", "tlsexception", "httpexception", "clientexception"};
// Some entries contain others: whatever matches "connection reset by peer" also matches
// "connection reset", so dropping the longer one changes nothing, while dropping the shorter one
// narrows the rule. The errno entries need this exact spacing; "errno=104" does not match them.
constexpr std::array<std::string_view, 34> kNetworkPhrases{"network is unreachable",
                                                           "network unreachable",
                                                           "send failed",
                                                           "connection reset by peer",
                                                           "connection reset",
                                                           "bad file descriptor",
                                                           "connection refused",
                                                           "broken pipe",
                                                           "software caused connection abort",
                                                           "no route to host",
                                                           "network is down",
                                                           "socket is not connected",
                                                           "connection abort",
                                                           "host is down",
                                                           "connection timed out",
                                                           "timed out",
                                                           "failed host lookup",
                                                           "write failed",
                                                           "read failed",
                                                           "errno = 9",
                                                           "errno = 32",
                                                           "errno = 51",
                                                           "errno = 54",
                                                           "errno = 57",
                                                           "errno = 60",
                                                           "errno = 61",
                                                           "errno = 64",
                                                           "errno = 65",
                                                           "errno = 101",
                                                           "errno = 104",
                                                           "errno = 107",
                                                           "errno = 110",
                                                           "errno = 111",
                                                           "errno = 113"};

} // namespace

bool isIgnorableNetworkError(std::string_view typeName, std::string_view text) {
    std::string described;
    described.reserve(typeName.size() + 1 + text.size());
    // The space can itself complete a phrase: type "Timed" with text "out" becomes "timed out",
    // which is a hit.
    described.append(typeName).append(" ").append(text);
    // ASCII lower-casing: every name and phrase is ASCII, and other bytes stay as they are.
    std::ranges::transform(described, described.begin(), [](unsigned char c) { return std::tolower(c); });
    // An empty entry would be found in every string and so make every error ignorable.
    const auto mentions = [&described](std::string_view needle) { return described.find(needle) != std::string::npos; };
    // The phrases are searched only when no type name was found: "OSError" with "Broken pipe"
    // passes the first table and is caught by the second.
    return std::ranges::any_of(kNetworkTypeNames, mentions) || std::ranges::any_of(kNetworkPhrases, mentions);
}

} // namespace vantrel
