/*
 * Turns the event stream of a drop service it owns into one signal, passing on the files of
 * completed drops and ignoring other event types.
 */
#include "app/facades/file_drop_listener.h"

#include "platform/file_drop_service.h"

namespace vantrel {

FileDropListener::FileDropListener(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), m_service(new FileDropService(messenger, this)) {
    connect(m_service, &FileDropService::dropEvent, this, [this](const FileDropEvent& event) {
        if (event.type == FileDropEventType::drop) {
            Q_EMIT filesDropped(event.files);
        }
    });
}

// The service is a child object, deleted after this body runs, so the pointer still holds here.
FileDropListener::~FileDropListener() { m_service->dispose(); }

void FileDropListener::start() { m_service->start(); }

void FileDropListener::stop() { m_service->stop(); }

bool FileDropListener::isListening() const { return m_service->isListening(); }

} // namespace vantrel
