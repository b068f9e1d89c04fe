#include "host/linux_file_actions.h"

#include <chrono>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include "host/video_thumbnail.h"
#include "host_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

class LinuxDesktopFileActionsTest : public ::testing::Test {
protected:
    QString inFolder(const char* relative) const {
        return QString::fromStdString(folder.path()) + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    TempFolder folder;
    LinuxDesktopFileActions actions;
};

TEST_F(LinuxDesktopFileActionsTest, ClipboardGetsTheExistingFilesAsAUriList) {
    const QString report = writeFile(inFolder("Über uns/报告 1.txt"), 10);
    const QString picture = writeFile(inFolder("a#b %20.png"), 3);
    ASSERT_FALSE(report.isEmpty());
    ASSERT_FALSE(picture.isEmpty());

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
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\n") + QUrl::fromLocalFile(report).toEncoded() + '\n' +
                  QUrl::fromLocalFile(picture).toEncoded());
}

TEST_F(LinuxDesktopFileActionsTest, NothingToCopyLeavesTheClipboardAlone) {
    ASSERT_TRUE(QDir().mkpath(inFolder("only a folder")));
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

    EXPECT_FALSE(actions.volumeStats(inFolder("missing/deeper")));
    EXPECT_FALSE(actions.volumeStats(QString()));
}

TEST_F(LinuxDesktopFileActionsTest, MissingPathsAreNeverOpenedOrRevealed) {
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
    QFile(document).open(QIODevice::WriteOnly);
    const QString argumentFile = inFolder("argument");
    const struct {
        const char* name;
        int exitCode; // -1: no such program
        bool opened;
    } rows[] = {{"opens", 0, true}, {"no-application", 3, false}, {"broken", 1, false}, {"missing", -1, false}};
    for (const auto& row : rows) {
        const QString opener = inFolder(row.name);
        if (row.exitCode >= 0) {
            QFile script(opener);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                             .arg(argumentFile)
                             .arg(row.exitCode)
                             .toUtf8());
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QFile::remove(argumentFile);
        LinuxDesktopFileActions withOpener(opener);
        EXPECT_EQ(QCoro::waitFor(withOpener.openPath(document)), row.opened) << row.name;
        if (row.exitCode >= 0) {
            QFile argument(argumentFile);
            ASSERT_TRUE(argument.open(QIODevice::ReadOnly)) << row.name;
            EXPECT_EQ(QString::fromUtf8(argument.readAll()), document) << row.name;
        }
    }
}

TEST_F(LinuxDesktopFileActionsTest, ThumbnailOfWhatIsNoVideoFailsWithinTheWaitAndWritesNothing) {
    const QString notVideo = writeFile(inFolder("not a video.mp4"), 2048);
    const QString output = inFolder("previews/media-1");
    EXPECT_FALSE(QCoro::waitFor(writeVideoThumbnailFile(inFolder("missing.mp4"), output, 240)));
    EXPECT_FALSE(QCoro::waitFor(writeVideoThumbnailFile(notVideo, output, 240, std::chrono::seconds(3))));
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(LinuxDesktopFileActionsTest, ThumbnailImagesAreJpegsFittedIntoTheirSquare) {
    struct Case {
        QSize frame;
        int maxWidth;
        QSize written;
    };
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
        const QString output = inFolder("Über uns/previews/media-1.png"); // the extension does not matter
        ASSERT_TRUE(writeThumbnailImage(frame, output, row.maxWidth));
        QImageReader reader(output);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), row.written);
    }
    EXPECT_FALSE(writeThumbnailImage(QImage(), inFolder("empty"), 240));
    EXPECT_FALSE(QFileInfo::exists(inFolder("empty")));
}

} // namespace
} // namespace vantrel
