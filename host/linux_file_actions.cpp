#include "host/linux_file_actions.h"

#include <memory>
#include <utility>

#include <fcntl.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProcess>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include "host/host_file_entry.h"
#include "host/video_thumbnail.h"
#include "utils/shared_result.h"

Q_LOGGING_CATEGORY(lcLinuxFileActions, "vantrel.host.fileactions")

namespace vantrel {

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
// Starting a file manager that is not running yet takes a few seconds; past this the call has failed.
constexpr int kShowItemsTimeoutMs = 10000;
// The portal answers at once with a request for its chooser; no answer by then means no portal.
constexpr int kPortalTimeoutMs = 10000;
// The form in which GNOME-style file managers paste copied files.
constexpr const char* kCopiedFilesFormat = "x-special/gnome-copied-files";

// Without a file manager that selects items: the folder that holds a file, or the folder itself.
QString folderToOpen(const QString& path) {
    const QFileInfo item(path);
    return item.isFile() ? item.absolutePath() : path;
}

} // namespace

LinuxDesktopFileActions::LinuxDesktopFileActions(QString opener, QDBusConnection bus)
    : m_opener(std::move(opener)), m_bus(std::move(bus)) {}

QCoro::Task<bool> LinuxDesktopFileActions::openPath(QString path) {
    if (!pathExists(path)) {
        co_return false;
    }
    // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    QCoro::Task<bool> opening = runOpener(path);
    if (co_await opening) {
        co_return true;
    }
    QCoro::Task<bool> choosing = askPortalToChoose(path);
    co_return co_await choosing;
}

// The desktop services only start the opener and call that success; its exit status is what tells
// whether an application took the file.
QCoro::Task<bool> LinuxDesktopFileActions::runOpener(QString path) {
    // Parentless: it lives until the opener has ended, which may be after the answer.
    auto* process = new QProcess;
    process->setProgram(m_opener);
    process->setArguments({QFileInfo(path).absoluteFilePath()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    SharedResult<bool> opened;
    QObject::connect(process, &QProcess::finished, process,
                     [process, opened](int exitCode, QProcess::ExitStatus status) mutable {
                         opened.setValue(status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, opened](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart) {
                             opened.setValue(false);
                             process->deleteLater();
                         }
                     });
    QTimer::singleShot(kOpenerAnswerLimit, process, [opened]() mutable { opened.setValue(true); });
    process->start();
    const bool done = co_await opened;
    if (!done) {
        qCInfo(lcLinuxFileActions) << "the opener found no application for" << path;
    }
    co_return done;
}

// The portal's OpenFile takes the file itself as a descriptor (its OpenURI refuses local URIs); "ask"
// shows the chooser even where a default exists. The request it answers with is the chooser on screen.
QCoro::Task<bool> LinuxDesktopFileActions::askPortalToChoose(QString path) {
    if (!m_bus.isConnected()) {
        qCWarning(lcLinuxFileActions)
            << "no application opened" << path << "and no session bus for the portal";
        co_return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcLinuxFileActions) << "no application opened" << path << "and it cannot be read";
        co_return false;
    }
    QDBusUnixFileDescriptor file;
    file.giveFileDescriptor(fd);
    QDBusMessage openFile =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kOpenUriInterface), QStringLiteral("OpenFile"));
    openFile << QString() << QVariant::fromValue(file) << QVariantMap{{QStringLiteral("ask"), true}};
    const auto watcher =
        std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(openFile, kPortalTimeoutMs));
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError()) {
        qCWarning(lcLinuxFileActions) << "no application opened" << path
                                      << "and the portal's chooser failed:" << watcher->error().message();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LinuxDesktopFileActions::revealPath(QString path) {
    if (!pathExists(path)) {
        co_return false;
    }
    QDBusConnection& bus = m_bus;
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
    co_return co_await openPath(folderToOpen(path));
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
