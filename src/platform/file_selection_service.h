#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/enum_names.h"
#include "models/transfer_records.h"
#include "platform/host_call_error.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The picker kinds, sent to the host by value name.
enum class FileSelectionKind { file, image, video, audio, directory };

template <> struct EnumNames<FileSelectionKind> {
    static constexpr std::array<std::string_view, 5> kNames{"file", "image", "video", "audio", "directory"};
};

// An error the host's picker reported (such as "file_selection_failed").
using FileSelectionError = HostCallError;

// The host's file and folder pickers on "tessary/file_selection". A light handle that keeps no state,
// so any number of them may talk to one messenger; like any object whose member coroutines are
// running, it must outlive the calls it started.
class FileSelectionService {
public:
    static constexpr std::string_view kChannel = "tessary/file_selection";
    // The host's call while it copies a picked file before handing it over.
    static constexpr std::string_view kExportingMethod = "selectionExporting";

    explicit FileSelectionService(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}

    // "pick" with {"kind": name}. A null reply or a host without the call gives an empty list; a list of
    // entries (or one entry) gives one file per entry with a text "path", a text "name" and a numeric
    // "bytes", others are dropped (a fractional size is rounded, a negative one reads as 0;
    // "isDirectory" true makes a folder; an empty "bookmarkBase64" or "originalPath" reads as none). A
    // host error is thrown as FileSelectionError. Until the reply comes, the host's "selectionExporting"
    // call runs `onExportStarted` (a later pick's callback takes the call over); other calls from the
    // host are answered without a value.
    QCoro::Task<std::vector<SelectedTransferFile>>
    pickFiles(FileSelectionKind kind, std::function<void()> onExportStarted = {}) const;
    // The first file of pickFiles, or none.
    QCoro::Task<std::optional<SelectedTransferFile>> pick(FileSelectionKind kind) const;
    // "pickReceiveDirectory" with {"initialPath": path} (an empty path is not sent): the picked folder,
    // or none when the reply is null or lacks a text "path", a text "name" or a numeric "bytes". A host
    // without the call falls back to pick(directory). A host error is thrown as FileSelectionError.
    QCoro::Task<std::optional<SelectedTransferFile>> pickReceiveDirectory(std::string initialPath) const;

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
