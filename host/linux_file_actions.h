#pragma once

#include <chrono>

#include "host/desktop_file_actions.h"

namespace vantrel {

// The desktop's own facilities: the default application through the opener program (xdg-open), the
// file manager through org.freedesktop.FileManager1, the clipboard as a URI list, QStorageInfo, and a
// frame grab for thumbnails. A missing path is never handed to the desktop.
class LinuxDesktopFileActions final : public DesktopFileActions {
public:
    static constexpr const char* kOpener = "xdg-open";
    // An opener that finds no application says so at once; one still running after this has started an
    // application that stays in its foreground.
    static constexpr std::chrono::milliseconds kOpenerAnswerLimit{5000};

    // `opener` is the program that hands a path to its default application.
    explicit LinuxDesktopFileActions(QString opener = QString::fromLatin1(kOpener));

    // True when the opener ended well, or still runs after kOpenerAnswerLimit; false when it could not
    // start or ended with a failure (no application for the file).
    QCoro::Task<bool> openPath(QString path) override;
    QCoro::Task<bool> revealPath(QString path) override;
    bool copyFilesToClipboard(const QStringList& paths) override;
    std::optional<VolumeStats> volumeStats(const QString& path) override;
    QCoro::Task<bool> writeVideoThumbnail(QString videoPath, QString outputPath, int maxWidth) override;

private:
    QString m_opener;
};

} // namespace vantrel
