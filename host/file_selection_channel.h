#pragma once

#include <string_view>

#include "host/channel_registration.h"

class QWidget;

namespace vantrel {

class FileDialogs;

namespace engine {
class BinaryMessenger;
}

// "tessary/file_selection": "pick" {"kind"} shows the multi-select file dialog with the kind's filter
// (answering a list of HostFileEntry maps) or, for the kind "directory", the folder dialog (answering
// one map); "pickReceiveDirectory" {"initialPath"} shows the folder dialog starting there. Cancelling,
// or picking nothing usable, answers null; a dialog that cannot open answers the error
// "file_selection_failed". Arguments that are not a map read as an empty map.
class FileSelectionChannel {
public:
    static constexpr std::string_view kName = "tessary/file_selection";
    static constexpr std::string_view kErrorCode = "file_selection_failed";
    static constexpr std::string_view kFilePickerMessage = "Unable to open file picker.";
    static constexpr std::string_view kFolderPickerMessage = "Unable to open folder picker.";

    // `owner` parents the dialogs; `dialogs` must outlive this object.
    FileSelectionChannel(engine::BinaryMessenger& messenger, QWidget& owner, FileDialogs& dialogs);

private:
    ChannelRegistration m_registration;
};

} // namespace vantrel
