#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/peer_link.h"

namespace vantrel::transfer_test {

// An answer of the link that is there at once (a write or a connect that a fault refuses).
inline QCoro::Task<bool> settledWith(bool value) {
    co_return value;
}

// A link that stands in front of another and passes every call on: a test's fault overrides only the
// calls it changes.
class ForwardingPeerLink : public PeerLink {
public:
    explicit ForwardingPeerLink(PeerLink& inner) : m_inner(inner) {}

    QCoro::Task<> start() override { return m_inner.start(); }
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override { return m_inner.connectToPeer(std::move(peer)); }
    bool hasConnection(std::string_view peerId) const override { return m_inner.hasConnection(peerId); }
    bool isConnecting(std::string_view peerId) const override { return m_inner.isConnecting(peerId); }
    bool hasConnections() const override { return m_inner.hasConnections(); }
    std::string remoteAddress(std::string_view peerId) const override {
        return m_inner.remoteAddress(peerId);
    }
    QCoro::Task<bool> verifyConnection(std::string peerId) override {
        return m_inner.verifyConnection(std::move(peerId));
    }
    QCoro::Task<std::vector<std::string>> verifyAllConnections() override { return m_inner.verifyAllConnections(); }
    void dropConnection(std::string_view peerId) override { m_inner.dropConnection(peerId); }
    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush) override {
        return m_inner.send(std::move(peerId), std::move(packet), flush);
    }
    QCoro::Task<bool> flush(std::string peerId) override { return m_inner.flush(std::move(peerId)); }
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId,
                       std::string name) override {
        m_inner.updateProfile(std::move(avatarAsset), std::move(avatarImageBase64), std::move(linkId),
                              std::move(name));
    }
    void setReadingHeld(std::string_view peerId, bool held) override { m_inner.setReadingHeld(peerId, held); }
    BroadcastStream<PeerLinkEvent>& events() override { return m_inner.events(); }

private:
    PeerLink& m_inner;
};

} // namespace vantrel::transfer_test
