/*
 * Flattens Qt's interfaces into one record per usable IPv4 address, queried anew on each call. An
 * interface with two such addresses yields two records with the same name, and one with none
 * yields nothing.
 */
#include "discovery/network_interface_lister.h"

#include <QNetworkInterface>

namespace vantrel {

std::vector<InterfaceAddress> SystemNetworkInterfaceLister::list() const {
    std::vector<InterfaceAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) {
            continue;
        }
        const auto entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            // Drops IPv6 entries, 127.x.x.x and the self-assigned 169.254.x.x range, so callers
            // get only addresses that other hosts may share a network with.
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() ||
                address.isLinkLocal()) {
                continue;
            }
            result.push_back({networkInterface.name().toStdString(), address.toString().toStdString(),
                              entry.prefixLength()});
        }
    }
    return result;
}

} // namespace vantrel
