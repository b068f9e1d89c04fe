#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

// One bound UDP socket of the beacon path, so the discovery service can run without sockets in tests.
class DatagramSocket {
public:
    enum class SendResult {
        Sent,
        NothingWritten, // the system took no bytes: neither a success nor a failure
        Failed,
    };

    // `source` is the sender's address as text.
    using DatagramHandler = std::function<void(std::string_view bytes, const std::string& source)>;

    virtual ~DatagramSocket() = default;

    virtual int localPort() const = 0;
    virtual void enableBroadcast() = 0;
    // Joins the IPv4 group on the system's default interface; false when that fails.
    virtual bool joinMulticastGroup(const std::string& group) = 0;
    // Sends one datagram. A failed send is reported only here, never to the error handler.
    virtual SendResult send(std::string_view bytes, const std::string& address, int port) = 0;
    // Received datagrams, one call each, until the socket is destroyed; `onError` hears errors of the
    // socket outside send().
    virtual void setHandlers(DatagramHandler onDatagram, std::function<void()> onError) = 0;
};

// Makes the beacon sockets.
class DatagramTransport {
public:
    virtual ~DatagramTransport() = default;
    // A socket bound to the IPv4 any-address on `port` (0: a port the system chooses), with address
    // and port reuse; null when the bind fails.
    virtual std::unique_ptr<DatagramSocket> bind(int port) = 0;
};

// Real UDP sockets.
class UdpDatagramTransport final : public DatagramTransport {
public:
    std::unique_ptr<DatagramSocket> bind(int port) override;
};

} // namespace vantrel
