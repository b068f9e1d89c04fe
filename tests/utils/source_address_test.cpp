#include "utils/source_address.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Each address is one source, whatever form it takes; two hosts of one /64 (as on a LAN) are two.
TEST(SourceOfAddress, GroupsTheAddressesOfOneHost) {
    struct Case {
        const char* address;
        const char* source;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"::FFFF:c0a8:0114", "192.168.1.20"},
        {"2001:DB8:1:2:AAAA:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd"},
        {"2001:db8:1:2:0:0:0:1", "2001:db8:1:2::1"},
        {"2001:db8:1:2::2", "2001:db8:1:2::2"},
        {"fe80::1c2d:3e4f%eth0", "fe80::1c2d:3e4f"},
        {"[2001:db8::7]", "2001:db8::7"},
        {"[fe80::1%eth0]", "fe80::1"},
        {"[::ffff:192.168.1.20]", "192.168.1.20"},
        {"::1", "::1"},
        {"browser", "browser"},
        {"", ""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sourceOfAddress(item.address), item.source) << item.address;
    }
    EXPECT_NE(sourceOfAddress("192.168.1.20"), sourceOfAddress("192.168.1.21"));
    EXPECT_NE(sourceOfAddress("2001:db8:0:1::66"), sourceOfAddress("2001:db8:0:1::7"));
}

} // namespace
} // namespace vantrel
