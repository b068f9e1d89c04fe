#pragma once

#include <string_view>

#include <QUrl>

#include "host/channel_registration.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// Opens a web or mail address in the desktop's browser or mail program.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

// QDesktopServices: the desktop's default handler of the address's scheme.
class DesktopLinkOpener final : public LinkOpener {
public:
    bool openUrl(const QUrl& url) override;
};

// "tessary/external_links": "open" with {"url": text} opens an http, https or mailto address and
// answers whether the desktop took it; any other scheme (a local file, a program's own scheme), a
// missing or malformed address answers false without opening anything. Other methods are not
// implemented.
class ExternalLinksChannel {
public:
    static constexpr std::string_view kName = "tessary/external_links";

    ExternalLinksChannel(engine::BinaryMessenger& messenger, LinkOpener& opener);

private:
    ChannelRegistration m_registration;
};

} // namespace vantrel
