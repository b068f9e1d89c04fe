#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace vantrel {

struct VolumeStats {
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0; // the volume's whole free space, not only what this user may fill

    bool operator==(const VolumeStats&) const = default;
};

// What the desktop does with files: the primitives behind "tessary/file_actions". The channel decides
// what to ask (arguments, existence checks, fallbacks); these only carry it out.
class DesktopFileActions {
public:
    virtual ~DesktopFileActions() = default;

    // Opens an existing file in its default application, or a folder in the file manager: false when
    // no application took it.
    virtual QCoro::Task<bool> openPath(QString path) = 0;
    // Shows an existing item selected in its folder in the file manager.
    virtual QCoro::Task<bool> revealPath(QString path) = 0;
    // Puts the existing regular files among `paths` on the clipboard, in order; folders and missing
    // paths are skipped. False, with the clipboard untouched, when none is left.
    virtual bool copyFilesToClipboard(const QStringList& paths) = 0;
    // Size and free space of the volume that holds `path`; none when it cannot be read.
    virtual std::optional<VolumeStats> volumeStats(const QString& path) = 0;
    // Writes a JPEG of one frame of the video, fitted into a square of max(maxWidth, 64) pixels.
    virtual QCoro::Task<bool> writeVideoThumbnail(QString videoPath, QString outputPath, int maxWidth) = 0;
};

} // namespace vantrel
