#include "host/linux_file_actions.h"

#include <memory>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStorageInfo>
#include <QUrl>

#include <QCoroSignal>

#include "host/host_file_entry.h"
#include "host/video_thumbnail.h"

namespace vantrel {

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
// Starting a file manager that is not running yet takes a few seconds; past this the call has failed.
constexpr int kShowItemsTimeoutMs = 10000;
// The form in which GNOME-style file managers paste copied files.
constexpr const char* kCopiedFilesFormat = "x-special/gnome-copied-files";

bool openLocalPath(const QString& path) {
    return pathExists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Without a file manager that selects items: the folder that holds a file, or the folder itself.
QString folderToOpen(const QString& path) {
    const QFileInfo item(path);
    return item.isFile() ? item.absolutePath() : path;
}

} // namespace

bool LinuxDesktopFileActions::openPath(const QString& path) {
    return openLocalPath(path);
}

QCoro::Task<bool> LinuxDesktopFileActions::revealPath(QString path) {
    if (!pathExists(path)) {
        co_return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage showItems = QDBusMessage::createMethodCall(
            QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
            QString::fromLatin1(kFileManagerInterface), QStringLiteral("ShowItems"));
        showItems << QStringList{QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())} << QString();
        // The watcher reports even a call that failed at once (queued), so the wait always ends.
        const auto watcher =
            std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(showItems, kShowItemsTimeoutMs));
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        if (!watcher->isError()) {
            co_return true;
        }
    }
    co_return openLocalPath(folderToOpen(path));
}

bool LinuxDesktopFileActions::copyFilesToClipboard(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QFileInfo item(path);
        if (!path.isEmpty() && item.exists() && !item.isDir()) { // folders never go on the clipboard
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    if (urls.isEmpty() || qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
        return false;
    }
    QByteArray copiedFiles("copy");
    for (const QUrl& url : urls) {
        copiedFiles += '\n' + url.toEncoded();
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kCopiedFilesFormat), copiedFiles);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
    return true;
}

std::optional<VolumeStats> LinuxDesktopFileActions::volumeStats(const QString& path) {
    const QStorageInfo volume(path);
    if (path.isEmpty() || !volume.isValid() || !volume.isReady() || volume.bytesTotal() < 0) {
        return std::nullopt;
    }
    // bytesFree counts the blocks reserved for the superuser too: the disk's whole free space.
    return VolumeStats{volume.bytesTotal(), volume.bytesFree()};
}

QCoro::Task<bool> LinuxDesktopFileActions::writeVideoThumbnail(QString videoPath, QString outputPath,
                                                               int maxWidth) {
    return writeVideoThumbnailFile(std::move(videoPath), std::move(outputPath), maxWidth);
}

} // namespace vantrel
