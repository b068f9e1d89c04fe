#pragma once

#include <memory>
#include <string_view>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "host/channel_registration.h"

class QWidget;

namespace vantrel {

namespace engine {
class BinaryMessenger;
class EventSink;
} // namespace engine

// "tessary/file_drop": the event channel on which finished drops reach the application. It keeps one
// listener: each "listen" replaces the previous one, "cancel" empties it, and drops without a listener
// are discarded.
class FileDropChannel {
public:
    static constexpr std::string_view kName = "tessary/file_drop";

    explicit FileDropChannel(engine::BinaryMessenger& messenger);
    ~FileDropChannel();

    FileDropChannel(const FileDropChannel&) = delete;
    FileDropChannel& operator=(const FileDropChannel&) = delete;

    bool hasListener() const;

    // One finished drop: {"event": "drop", "files": [HostFileEntry...]} with one entry per local item
    // that exists (links followed), in the given order; {"event": "exit"} when none does. Nothing
    // without a listener.
    void handleDrop(const QList<QUrl>& urls);

private:
    std::shared_ptr<engine::EventSink> m_sink;
    ChannelRegistration m_registration;
};

// Makes a window accept drags that carry URLs while the FileDropChannel has a listener (else the drag
// is refused), and hands each finished drop to the channel. Dragging over the window without
// dropping reports nothing.
class FileDropFilter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDropFilter)

public:
    // Installs itself on `window` and sets its acceptDrops; `channel` must outlive this object.
    FileDropFilter(QWidget& window, FileDropChannel& channel);
    // Uninstalls itself; the window keeps accepting drops only if it did so before.
    ~FileDropFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    FileDropChannel& m_channel;
    bool m_windowAcceptedDrops = false;
};

} // namespace vantrel
