#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QObject>

#include "engine/event_channel.h"
#include "models/transfer_records.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

enum class FileDropEventType { enter, exit, drop };

struct FileDropEvent {
    FileDropEventType type = FileDropEventType::enter;
    std::vector<SelectedTransferFile> files; // empty for enter and exit

    static FileDropEvent enter() { return {FileDropEventType::enter, {}}; }
    static FileDropEvent exit() { return {FileDropEventType::exit, {}}; }
    static FileDropEvent drop(std::vector<SelectedTransferFile> files) {
        return {FileDropEventType::drop, std::move(files)};
    }
};

// The host's drag-and-drop events on "tessary/file_drop" as typed events, for one listener (each
// desktop composer makes its own). The host keeps a single listener: of several started services only
// the one that subscribed last receives drops.
class FileDropService : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kChannel = "tessary/file_drop";

    explicit FileDropService(engine::BinaryMessenger& messenger, QObject* parent = nullptr);

    // Subscribes when not subscribed yet (the host then starts sending); stream errors are ignored.
    void start();
    // Cancels the subscription (the host stops sending); start() may subscribe again.
    void stop();
    // stop(), and no event is emitted ever after (start() does nothing any more).
    void dispose();

    bool isListening() const { return m_subscription.has_value(); }

    // One host event: {"event": "enter" | "exit" | "drop", "files": [entry...]}. A drop emits the files
    // that parse, in the host's order, and nothing when none does; anything malformed is ignored.
    void handleEvent(const engine::EncodableValue& value);

    // One entry of a drop: a map with a non-empty text "path" and a text "name". A missing or
    // non-numeric "bytes" reads as 0, a fractional one is rounded, sizes are clamped to 0 .. 2^62.
    static std::optional<SelectedTransferFile> fileFromValue(const engine::EncodableValue& value);

Q_SIGNALS:
    void dropEvent(const vantrel::FileDropEvent& event);

private:
    engine::BinaryMessenger& m_messenger;
    std::optional<engine::EventSubscription> m_subscription;
    bool m_disposed = false;
};

// How a dropped item is sent: a folder as a zipped folder, else by the extension of the part after the
// last "\" or "/" (image, video, audio), else a plain file.
TransferKind transferKindForPath(std::string_view path, bool isDirectory);

} // namespace vantrel
