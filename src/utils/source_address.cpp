#include "utils/source_address.h"

#include <algorithm>
#include <array>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace vantrel {

namespace {

constexpr std::array<unsigned char, 12> kIpv4MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string ipv4Text(const unsigned char* bytes) {
    in_addr ipv4{};
    std::copy(bytes, bytes + sizeof ipv4, reinterpret_cast<unsigned char*>(&ipv4));
    std::array<char, INET_ADDRSTRLEN> text{};
    return ::inet_ntop(AF_INET, &ipv4, text.data(), text.size()) != nullptr ? std::string(text.data())
                                                                            : std::string();
}

} // namespace

std::string sourceOfAddress(std::string_view address) {
    std::string plain(address.substr(0, address.find('%')));
    if (plain.size() > 2 && plain.front() == '[' && plain.back() == ']') {
        plain = plain.substr(1, plain.size() - 2);
    }
    in_addr ipv4{};
    if (::inet_pton(AF_INET, plain.c_str(), &ipv4) == 1) {
        return ipv4Text(reinterpret_cast<const unsigned char*>(&ipv4));
    }
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, plain.c_str(), &ipv6) != 1) {
        return std::string(address);
    }
    if (std::equal(kIpv4MappedPrefix.begin(), kIpv4MappedPrefix.end(), ipv6.s6_addr)) {
        return ipv4Text(ipv6.s6_addr + kIpv4MappedPrefix.size());
    }
    std::fill(ipv6.s6_addr + 8, ipv6.s6_addr + 16, 0);
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (::inet_ntop(AF_INET6, &ipv6, text.data(), text.size()) == nullptr) {
        return std::string(address);
    }
    return std::string(text.data()) + "/64";
}

} // namespace vantrel
