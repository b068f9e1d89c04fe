/*
 * Exercises the Linux file actions against real files, the Qt clipboard, small shell scripts in
 * place of the opener program, and a fake portal on a private D-Bus session. Opening a path runs
 * the opener first and turns to the portal if that fails, so the tests vary the script's exit code
 * and the portal's presence separately. The fixture's own `actions` names the default opener, and
 * the tests here give it just paths that must be refused before anything is launched. The last
 * tests cover the free functions that write video thumbnails.
 */
#include "host/linux_file_actions.h"

#include <chrono>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include "host/video_thumbnail.h"
#include "host_test_support.h"
#include "private_session_bus.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// A bus that never connects: nothing the actions do reaches the desktop the tests run on.
QDBusConnection noBus() {
    // Looking up a name under which no connection was opened gives a disconnected object, so calls
    // on it fail at once instead of reaching a session bus.
    return QDBusConnection(QStringLiteral("no bus"));
}

class LinuxDesktopFileActionsTest : public ::testing::Test {
protected:
    QString inFolder(const char* relative) const {
        return QString::fromStdString(folder.path()) + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    // An opener program that writes the path it was given to `argumentFile` and ends with `exitCode`
    // (xdg-open ends with 3 when it finds no application).
    QString writeOpener(const char* name, int exitCode, const QString& argumentFile) const {
        const QString opener = inFolder(name);
        QFile script(opener);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // printf adds no newline, so the file holds exactly the argument. The target path stands
        // in single quotes inside the script and therefore must not contain one itself.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(argumentFile)
                         .arg(exitCode)
                         .toUtf8());
        // Closing flushes the text and ends write access; Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return opener;
    }

    TempFolder folder;
    LinuxDesktopFileActions actions{QString::fromLatin1(LinuxDesktopFileActions::kOpener), noBus()};
};

// The portal's "open with" interface: it keeps what each OpenFile call handed it and answers with a
// request, or refuses.
class FakeOpenUri final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    // The descriptor is valid for the length of the D-Bus call, so its fstat result is kept
    // instead. Device and inode let a test compare it with the document later.
    struct Call {
        QString parentWindow;
        struct stat file {};
        QVariantMap options;
    };

    explicit FakeOpenUri(QDBusConnection bus) : m_bus(std::move(bus)) {
        // The object is exported before the service name is taken, so whoever sees the name on the
        // bus can already call OpenFile.
        m_bus.registerObject(QString::fromLatin1(LinuxDesktopFileActions::kPortalPath), this,
                             QDBusConnection::ExportAllSlots);
        m_bus.registerService(QString::fromLatin1(LinuxDesktopFileActions::kPortalService));
    }
    // Giving the name back matters between rounds: the next fake has to be able to take it, and
    // the "no portal" round must find nobody behind it.
    ~FakeOpenUri() override {
        m_bus.unregisterService(QString::fromLatin1(LinuxDesktopFileActions::kPortalService));
        m_bus.unregisterObject(QString::fromLatin1(LinuxDesktopFileActions::kPortalPath));
    }

    bool refuse = false;
    std::vector<Call> calls;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QDBusUnixFileDescriptor& file,
                             const QVariantMap& options) {
        Call call{parentWindow, {}, options};
        EXPECT_EQ(::fstat(file.fileDescriptor(), &call.file), 0);
        calls.push_back(call);
        if (refuse) {
            // Once an error reply is sent, Qt ignores the slot's return value, so the empty path
            // below does not reach the caller.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for this application"));
            return {};
        }
        // The fake hands out a request path but sends no response signal afterwards. A successful
        // open therefore has to rest on this reply alone, without waiting for the user's choice.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t1"));
    }

private:
    QDBusConnection m_bus;
};

TEST_F(LinuxDesktopFileActionsTest, ClipboardGetsTheExistingFilesAsAUriList) {
    const QString report = writeFile(inFolder("Über uns/报告 1.txt"), 10);
    // '#', a space and a literal "%20" all change meaning in a URL unless they are encoded. Left
    // raw, '#' would start a fragment and "%20" would turn into a space.
    const QString picture = writeFile(inFolder("a#b %20.png"), 3);
    ASSERT_FALSE(report.isEmpty());
    ASSERT_FALSE(picture.isEmpty());

    // Of the five paths two survive: the folder, the missing file and the empty path are skipped,
    // and the call still succeeds because something was left to copy.
    ASSERT_TRUE(actions.copyFilesToClipboard(
        {report, inFolder("Über uns"), inFolder("missing.txt"), QString(), picture}));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasUrls());
    QStringList pasted;
    for (const QUrl& url : data->urls()) {
        pasted.append(url.toLocalFile());
    }
    EXPECT_EQ(pasted, (QStringList{report, picture}));
    // File managers that read this format expect the word "copy" on the first line and then one
    // encoded URL per line. The comparison is exact, so a newline at the end would fail it.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\n") + QUrl::fromLocalFile(report).toEncoded() + '\n' +
                  QUrl::fromLocalFile(picture).toEncoded());
}

TEST_F(LinuxDesktopFileActionsTest, NothingToCopyLeavesTheClipboardAlone) {
    ASSERT_TRUE(QDir().mkpath(inFolder("only a folder")));
    // Known text is put there first, so that a clipboard cleared or overwritten by a failed copy
    // would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(actions.copyFilesToClipboard({inFolder("only a folder"), inFolder("missing"), QString()}));
    EXPECT_FALSE(actions.copyFilesToClipboard({}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
}

TEST_F(LinuxDesktopFileActionsTest, VolumeStatsOfAFolderAndNoneForWhatDoesNotExist) {
    const QString inside = inFolder("Über uns");
    ASSERT_TRUE(QDir().mkpath(inside));
    const std::optional<VolumeStats> stats = actions.volumeStats(inside);
    ASSERT_TRUE(stats);
    const QStorageInfo volume(QString::fromStdString(folder.path()));
    EXPECT_EQ(stats->totalBytes, volume.bytesTotal());
    EXPECT_GT(stats->totalBytes, 0);
    EXPECT_GE(stats->freeBytes, volume.bytesAvailable()); // the whole free space, not the user's share
    EXPECT_LE(stats->freeBytes, stats->totalBytes);

    // A missing path gives no result even though its parent folder exists and lies on a known
    // volume.
    EXPECT_FALSE(actions.volumeStats(inFolder("missing/deeper")));
    EXPECT_FALSE(actions.volumeStats(QString()));
}

TEST_F(LinuxDesktopFileActionsTest, MissingPathsAreNeverOpenedOrRevealed) {
    // The link itself exists but its target does not, so a check that does not follow links would
    // let it through.
    ASSERT_TRUE(QFile::link(inFolder("nowhere"), inFolder("dangling")));
    for (const QString& path : {inFolder("missing.txt"), inFolder("dangling"), QString()}) {
        EXPECT_FALSE(QCoro::waitFor(actions.openPath(path))) << path.toStdString();
        EXPECT_FALSE(QCoro::waitFor(actions.revealPath(path))) << path.toStdString();
    }
}

// The opener's exit status says whether an application took the file: xdg-open ends with 3 when it
// finds none, which the desktop services would have called success.
TEST_F(LinuxDesktopFileActionsTest, OpeningReportsWhetherTheOpenerFoundAnApplication) {
    const QString document = inFolder("report.txt");
    // The temporary QFile creates an empty document and closes it at the end of the statement. It
    // has to exist, because missing paths are refused before an opener is run.
    QFile(document).open(QIODevice::WriteOnly);
    const QString argumentFile = inFolder("argument");
    const struct {
        const char* name;
        int exitCode; // -1: no such program
        bool opened;
    } rows[] = {{"opens", 0, true}, {"no-application", 3, false}, {"broken", 1, false}, {"missing", -1, false}};
    for (const auto& row : rows) {
        const QString opener =
            row.exitCode >= 0 ? writeOpener(row.name, row.exitCode, argumentFile) : inFolder(row.name);
        // A file left by the previous row would hold the same path and hide an opener that was not
        // run.
        QFile::remove(argumentFile);
        LinuxDesktopFileActions withOpener(opener, noBus());
        // The answer depends on the exit code, so the script has ended, and its argument file is
        // complete, by the time this returns.
        EXPECT_EQ(QCoro::waitFor(withOpener.openPath(document)), row.opened) << row.name;
        if (row.exitCode >= 0) {
            QFile argument(argumentFile);
            ASSERT_TRUE(argument.open(QIODevice::ReadOnly)) << row.name;
            EXPECT_EQ(QString::fromUtf8(argument.readAll()), document) << row.name;
        }
    }
}

// Where the opener finds no application (or there is none), the portal's chooser lets the user pick
// one for that very file; false only when the portal is missing or refuses too.
TEST_F(LinuxDesktopFileActionsTest, WithoutAnApplicationThePortalAsksTheUserToChooseOne) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon (Debian dbus-daemon) is needed";
    const QString document = writeFile(inFolder("notes.unknown-kind"), 5);
    ASSERT_FALSE(document.isEmpty());
    struct stat documentInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(document).constData(), &documentInfo), 0);
    const QString argumentFile = inFolder("argument");
    const QString opens = writeOpener("opens", 0, argumentFile);
    const QString findsNone = writeOpener("finds-none", 3, argumentFile);
    const struct {
        const char* name;
        QString opener;
        bool portal;
        bool refuses;
        bool opened;
    } rows[] = {
        {"an application takes it", opens, true, false, true},
        {"the chooser is asked for", findsNone, true, false, true},
        {"no opener program either", inFolder("missing-opener"), true, false, true},
        {"the portal refuses", findsNone, true, true, false},
        {"no portal", findsNone, false, false, false},
    };
    // Numbers the connection names, so each round gets a fresh pair, such as "portal 2" and
    // "application 2".
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        // Lives for one round; its destructor takes the portal off the bus before the next row
        // starts.
        std::optional<FakeOpenUri> portal;
        if (row.portal) {
            portal.emplace(bus.connect(QStringLiteral("portal %1").arg(round)));
            portal->refuse = row.refuses;
        }
        LinuxDesktopFileActions withOpener(row.opener,
                                           bus.connect(QStringLiteral("application %1").arg(round)));
        // The fake portal lives in this same thread. Waiting here runs the event loop, which is
        // what lets its OpenFile slot answer the call.
        EXPECT_EQ(QCoro::waitFor(withOpener.openPath(document)), row.opened);
        if (!portal) {
            continue;
        }
        // An opener that succeeds must leave the portal alone. In the other rows it is asked
        // exactly once, also when it then refuses.
        const bool asked = row.opener != opens;
        ASSERT_EQ(portal->calls.size(), asked ? 1u : 0u);
        if (asked) {
            const FakeOpenUri::Call& call = portal->calls.front();
            EXPECT_EQ(call.options.value(QStringLiteral("ask")), QVariant(true))
                << "the chooser, not the default";
            // Inode and device together identify a file, so a copy of the document would not pass.
            EXPECT_EQ(call.file.st_ino, documentInfo.st_ino) << "the file itself";
            EXPECT_EQ(call.file.st_dev, documentInfo.st_dev);
        }
    }
}

TEST_F(LinuxDesktopFileActionsTest, ThumbnailOfWhatIsNoVideoFailsWithinTheWaitAndWritesNothing) {
    const QString notVideo = writeFile(inFolder("not a video.mp4"), 2048);
    const QString output = inFolder("previews/media-1");
    EXPECT_FALSE(QCoro::waitFor(writeVideoThumbnailFile(inFolder("missing.mp4"), output, 240)));
    // The name ends in .mp4 but the content is 2048 times the letter 'x', so failure must come
    // from reading the file, not from its extension. The shorter wait keeps a stuck decoder from
    // holding up the test.
    EXPECT_FALSE(QCoro::waitFor(writeVideoThumbnailFile(notVideo, output, 240, std::chrono::seconds(3))));
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(LinuxDesktopFileActionsTest, ThumbnailImagesAreJpegsFittedIntoTheirSquare) {
    struct Case {
        QSize frame;
        int maxWidth;
        QSize written;
    };
    // Both sides must fit a square of maxWidth with the proportions kept. For 1920x1080 at 240 the
    // factor is 1/8, giving 240x135. A limit of 10 is raised to 64, so the factor is 1/30 and the
    // result 64x36. 100x50 already fits into 480 and stays as it is.
    const std::vector<Case> cases = {
        {{1920, 1080}, 240, {240, 135}}, // landscape: width limited
        {{1080, 1920}, 240, {135, 240}}, // portrait: height limited too
        {{1920, 1080}, 10, {64, 36}},    // never below 64
        {{100, 50}, 480, {100, 50}},     // never enlarged
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.maxWidth);
        QImage frame(row.frame, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        // The folders do not exist before the first row, so the writer has to create them; later
        // rows overwrite the same file.
        const QString output = inFolder("Über uns/previews/media-1.png"); // the extension does not matter
        ASSERT_TRUE(writeThumbnailImage(frame, output, row.maxWidth));
        QImageReader reader(output);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), row.written);
    }
    // A null image is refused before any output file appears.
    EXPECT_FALSE(writeThumbnailImage(QImage(), inFolder("empty"), 240));
    EXPECT_FALSE(QFileInfo::exists(inFolder("empty")));
}

} // namespace
} // namespace vantrel

#include "linux_file_actions_test.moc"
