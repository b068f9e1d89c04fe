#include "utils/source_address.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Addresses of one host are one source, whatever form and whichever of its /64 they take; different
// hosts stay different sources.
TEST(SourceOfAddress, GroupsTheAddressesOfOneHost) {
    struct Case {
        const char* address;
        const char* source;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"::FFFF:c0a8:0114", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1c2d:3e4f%eth0", "fe80::/64"},
        {"[2001:db8::7]", "2001:db8::/64"},
        {"::1", "::/64"},
        {"browser", "browser"},
        {"", ""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sourceOfAddress(item.address), item.source) << item.address;
    }
    EXPECT_NE(sourceOfAddress("192.168.1.20"), sourceOfAddress("192.168.1.21"));
}

} // namespace
} // namespace vantrel
