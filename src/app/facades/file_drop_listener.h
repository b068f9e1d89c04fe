#pragma once

#include <vector>

#include <QObject>

#include "models/transfer_records.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}
class FileDropService;

// The files dropped on the main window, for one view that sends them (each desktop composer makes its
// own). The host keeps a single listener: of several started ones only the one that started last
// receives drops. Once it is gone, nothing is announced any more.
class FileDropListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDropListener)

public:
    FileDropListener(engine::BinaryMessenger& messenger, QObject* parent);
    ~FileDropListener() override;

    // The host accepts a drag only while someone listens.
    void start();
    void stop();
    bool isListening() const;

Q_SIGNALS:
    // A drop with the files that could be read, in the host's order.
    void filesDropped(const std::vector<vantrel::SelectedTransferFile>& files);

private:
    FileDropService* m_service;
};

} // namespace vantrel
