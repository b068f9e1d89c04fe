/*
 * Picks, from a list of interface addresses, the one IPv4 address that devices on the same local
 * network can most likely reach. resolveIPv4 first drops candidates by interface name and by
 * address range, then ranks the rest with addressScore, where the lowest score wins. The functions
 * depend on their arguments alone: no state is kept and no interface is queried here.
 */
#include "web/lan_address.h"

#include <algorithm>
#include <array>

#include <QString>
#include <QStringList>

#include "discovery/virtual_interfaces.h"

namespace vantrel::lan {

namespace {

std::string lowerCased(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// The first two parts of a dotted address as numbers (a part that is no number reads 0), when it has
// exactly four parts.
std::optional<std::pair<int, int>> leadingNumbers(std::string_view address) {
    // Empty parts are kept by the split, so "10..0.1" still counts four parts and reads as 10 and
    // 0. An IPv6 address has no four dotted parts and gives nothing.
    const QStringList parts = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())).split(u'.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    return std::pair{parts[0].toInt(), parts[1].toInt()};
}

} // namespace

bool isSkippedInterface(std::string_view interfaceName) {
    static constexpr std::array<std::string_view, 13> kPrefixes{
        "utun", "awdl", "llw", "gif", "stf", "bridge", "vmnet", "veth", "pdp_ip", "rmnet", "ccmni", "wwan", "cellular"};
    const std::string name = lowerCased(interfaceName);
    // The prefixes are lower-case, so the name must be lowered before the comparison: "Bridge100"
    // becomes "bridge100" and matches "bridge".
    return isLinuxVirtualInterface(name) || std::any_of(kPrefixes.begin(), kPrefixes.end(), [&name](std::string_view prefix) {
               return name.starts_with(prefix);
           });
}

bool isPrivateIPv4(std::string_view address) {
    const auto numbers = leadingNumbers(address);
    if (!numbers || address.starts_with("127.")) {
        return false;
    }
    const auto [first, second] = *numbers;
    if (first == 169 && second == 254) {
        return false;
    }
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

int addressScore(std::string_view interfaceName, std::string_view address) {
    const std::string name = lowerCased(interfaceName);
    // The starting score stays for a name that fits no group below. The address can outweigh the
    // name: "en0" with a 10.x address gets 0 + 15 = 15, while "eth0" with 192.168.x gets 10 - 5 =
    // 5 and wins.
    int score = 100;
    // Linux names its Wi-Fi cards "wl" + where they sit ("wlp2s0", "wlo1", "wlan0").
    if (name == "en0" || name.starts_with("wl") || name.find("wifi") != std::string::npos) {
        score = 0;
    } else if (name.starts_with("en") || name.starts_with("eth")) {
        score = 10;
    } else if (name.starts_with("ap") || name.starts_with("swlan")) {
        score = 20;
    }
    const auto numbers = leadingNumbers(address);
    if (numbers && numbers->first == 192 && numbers->second == 168) {
        score -= 5;
    } else if (numbers && numbers->first == 10) {
        score += 15;
    }
    return score;
}

std::optional<std::string> resolveIPv4(const std::vector<InterfaceAddress>& addresses) {
    const InterfaceAddress* best = nullptr;
    int bestScore = 0;
    for (const InterfaceAddress& candidate : addresses) {
        if (isSkippedInterface(candidate.interfaceName) || !isPrivateIPv4(candidate.ipv4)) {
            continue;
        }
        const int score = addressScore(candidate.interfaceName, candidate.ipv4);
        // The null test is needed because the starting bestScore of 0 belongs to no candidate, and
        // real scores go down to -5. The strict comparison keeps the earlier of two equals.
        if (best == nullptr || score < bestScore) {
            best = &candidate;
            bestScore = score;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return best->ipv4;
}

} // namespace vantrel::lan
