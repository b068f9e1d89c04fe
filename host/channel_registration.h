#pragma once

#include <string>

#include <QPointer>

#include "engine/binary_messenger.h"

namespace vantrel {

// Takes a channel's handler off its messenger when the object serving it goes away, so a late call
// never reaches a destroyed object. A messenger that is already gone is left alone.
class ChannelRegistration {
public:
    ChannelRegistration(engine::BinaryMessenger& messenger, std::string channel)
        : m_messenger(&messenger), m_channel(std::move(channel)) {}
    ~ChannelRegistration() {
        if (m_messenger) {
            m_messenger->setMessageHandler(m_channel, nullptr);
        }
    }

    ChannelRegistration(const ChannelRegistration&) = delete;
    ChannelRegistration& operator=(const ChannelRegistration&) = delete;

private:
    QPointer<engine::BinaryMessenger> m_messenger;
    std::string m_channel;
};

} // namespace vantrel
