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
    std::string_view bare = address;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    const std::string plain(bare.substr(0, bare.find('%')));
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
    std::array<char, INET6_ADDRSTRLEN> text{};
    return ::inet_ntop(AF_INET6, &ipv6, text.data(), text.size()) != nullptr ? std::string(text.data())
                                                                             : std::string(address);
}

} // namespace vantrel
