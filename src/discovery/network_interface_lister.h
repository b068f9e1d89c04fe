#pragma once

#include <string>
#include <vector>

namespace vantrel {

// One IPv4 address of a network interface.
struct InterfaceAddress {
    std::string interfaceName;
    std::string ipv4;     // dotted text
    int prefixLength = 24; // the interface's real netmask length
};

// Lists the machine's IPv4 interface addresses without loopback and link-local (169.254.0.0/16)
// addresses. Discovery takes it through its constructor, so tests and namespaces decide what it sees.
class NetworkInterfaceLister {
public:
    virtual ~NetworkInterfaceLister() = default;
    // In the system's order; an empty list when listing fails.
    virtual std::vector<InterfaceAddress> list() const = 0;
};

// The system's interfaces (interfaces that are up and running).
class SystemNetworkInterfaceLister final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override;
};

} // namespace vantrel
