#pragma once

#include "host/desktop_file_actions.h"

namespace vantrel {

// The desktop's own facilities: the default application through the desktop services, the file
// manager through org.freedesktop.FileManager1, the clipboard as a URI list, QStorageInfo, and a frame
// grab for thumbnails. A missing path is never handed to the desktop.
class LinuxDesktopFileActions final : public DesktopFileActions {
public:
    bool openPath(const QString& path) override;
    QCoro::Task<bool> revealPath(QString path) override;
    bool copyFilesToClipboard(const QStringList& paths) override;
    std::optional<VolumeStats> volumeStats(const QString& path) override;
    QCoro::Task<bool> writeVideoThumbnail(QString videoPath, QString outputPath, int maxWidth) override;
};

} // namespace vantrel
