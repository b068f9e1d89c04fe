#include "host/file_drop_channel.h"

#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include "engine/event_channel.h"
#include "host/host_file_entry.h"

namespace vantrel {

FileDropChannel::FileDropChannel(engine::BinaryMessenger& messenger)
    : m_registration(messenger, std::string(kName)) {
    engine::EventChannel channel(messenger, std::string(kName));
    // One sink: a listen replaces it (the previous one is released), a cancel empties it. A cancel is
    // not told apart by listener, so it also ends a newer listen's stream.
    channel.setStreamHandler(
        [this](const engine::EncodableValue&,
               std::shared_ptr<engine::EventSink> events) -> std::optional<engine::MethodError> {
            m_sink = std::move(events);
            return std::nullopt;
        },
        [this](const engine::EncodableValue&) { m_sink.reset(); });
}

FileDropChannel::~FileDropChannel() = default;

bool FileDropChannel::hasListener() const {
    return m_sink && m_sink->isActive();
}

void FileDropChannel::handleDrop(const QList<QUrl>& urls) {
    if (!hasListener()) {
        return;
    }
    engine::EncodableList files;
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo item(path);
        if (path.isEmpty() || !item.exists()) {
            continue; // not a local item, or its status cannot be read
        }
        files.push_back(hostFileEntry(path, item.isDir()));
    }
    engine::EncodableMap event;
    if (files.empty()) {
        event.emplace_back(std::string("event"), std::string("exit"));
    } else {
        event.emplace_back(std::string("event"), std::string("drop"));
        event.emplace_back(std::string("files"), std::move(files));
    }
    m_sink->success(event);
}

FileDropFilter::FileDropFilter(QWidget& window, FileDropChannel& channel)
    : m_window(&window), m_channel(channel), m_windowAcceptedDrops(window.acceptDrops()) {
    window.setAcceptDrops(true);
    // Drags go to the innermost widget that takes drops (a text field does): watching the whole
    // application catches a file dropped anywhere on the window, before such a widget pastes its path.
    QCoreApplication::instance()->installEventFilter(this);
}

FileDropFilter::~FileDropFilter() {
    QCoreApplication::instance()->removeEventFilter(this);
    if (m_window) {
        m_window->setAcceptDrops(m_windowAcceptedDrops);
    }
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || m_window == nullptr || widget->window() != m_window) {
        return QObject::eventFilter(watched, event);
    }
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() == nullptr || !drag->mimeData()->hasUrls()) {
            return false;
        }
        // Nothing listens while no conversation is open: the cursor must not promise a drop.
        if (!m_channel.hasListener()) {
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) {
            return false;
        }
        if (!m_channel.hasListener()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        m_channel.handleDrop(drop->mimeData()->urls());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vantrel
