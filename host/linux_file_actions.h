#pragma once

#include <chrono>

#include <QDBusConnection>

#include "host/desktop_file_actions.h"

namespace vantrel {

// The desktop's own facilities: the default application through the opener program (xdg-open) and,
// when it finds none, the desktop portal's "open with" chooser; the file manager through
// org.freedesktop.FileManager1, the clipboard as a URI list, QStorageInfo, and a frame grab for
// thumbnails. A missing path is never handed to the desktop.
class LinuxDesktopFileActions final : public DesktopFileActions {
public:
    static constexpr const char* kOpener = "xdg-open";
    // An opener that finds no application says so at once; one still running after this has started an
    // application that stays in its foreground.
    static constexpr std::chrono::milliseconds kOpenerAnswerLimit{5000};
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

    // `opener` is the program that hands a path to its default application; `bus` is where the desktop
    // portal and the file manager are asked (tests hand in a private one).
    explicit LinuxDesktopFileActions(QString opener = QString::fromLatin1(kOpener),
                                     QDBusConnection bus = QDBusConnection::sessionBus());

    // True when the opener ended well, or still runs after kOpenerAnswerLimit. When it could not start
    // or ended with a failure (no application for the file), the portal is asked to let the user
    // choose one: true when it took the request, false when there is no portal or it refused.
    QCoro::Task<bool> openPath(QString path) override;
    QCoro::Task<bool> revealPath(QString path) override;
    bool copyFilesToClipboard(const QStringList& paths) override;
    std::optional<VolumeStats> volumeStats(const QString& path) override;
    QCoro::Task<bool> writeVideoThumbnail(QString videoPath, QString outputPath, int maxWidth) override;

private:
    QCoro::Task<bool> runOpener(QString path);
    QCoro::Task<bool> askPortalToChoose(QString path);

    QString m_opener;
    QDBusConnection m_bus;
};

} // namespace vantrel
