#pragma once

#include <string_view>

#include "host/channel_registration.h"

namespace vantrel {

class DesktopFileActions;

namespace engine {
class BinaryMessenger;
}

// "tessary/file_actions": "open" and "reveal" {"path"}, "share" {"path", "paths"}, "storageStats"
// {"path"} and "generateVideoThumbnail" {"videoPath", "outputPath", "maxWidth"}. Every failure is a
// success with false (null for "storageStats"); arguments that are not a map answer false for every
// method, an unserved one included; other methods with a map are not implemented.
class FileActionsChannel {
public:
    static constexpr std::string_view kName = "tessary/file_actions";
    static constexpr int kDefaultThumbnailWidth = 480;

    // `actions` must outlive this object.
    FileActionsChannel(engine::BinaryMessenger& messenger, DesktopFileActions& actions);

private:
    ChannelRegistration m_registration;
};

} // namespace vantrel
