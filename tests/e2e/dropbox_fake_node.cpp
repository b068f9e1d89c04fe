// The Dropbox fake of the cloud tests in a process of its own, for the end-to-end runs against the
// application's window: it serves a drive read from a folder on 127.0.0.1, prints its address and then
// the app key its clients must use, one line each, keeps a copy of the drive's files in a second folder as they change (uploads appear there,
// deletes go), and runs until it is stopped.
//
// Usage: dropbox_fake_node DRIVE_FOLDER COPY_FOLDER
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTimer>

#include "cloud/fake_dropbox_api.h"

namespace {

using vantrel::FakeDropboxApi;
using Json = FakeDropboxApi::Json;

// A folder's entries as list_folder gives them; every item is named by its path (its id).
void readDrive(FakeDropboxApi& api, const QString& root) {
    api.folders[""] = Json::array();
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo info(walk.next());
        const std::string path = info.absoluteFilePath().mid(root.size()).toStdString();
        const std::string parent = path.substr(0, path.rfind('/'));
        Json entry{{".tag", info.isDir() ? "folder" : "file"}, {"name", info.fileName().toStdString()},
                   {"id", path}, {"path_display", path}};
        if (info.isDir()) {
            api.folders.try_emplace(path, Json::array());
        } else {
            entry["size"] = info.size();
            QFile file(info.absoluteFilePath());
            file.open(QIODevice::ReadOnly);
            api.files[path] = file.readAll();
        }
        api.folders[parent].push_back(entry);
    }
}

// The copy holds exactly the drive's files. It is rewritten while the test reads it, so each file is
// replaced by a rename and only files the drive no longer has are removed: a file of the drive is
// never missing from the copy, nor half written.
void writeCopy(const FakeDropboxApi& api, const QString& copy) {
    QSet<QString> kept;
    for (const auto& [path, bytes] : api.files) {
        const QString target = copy + QString::fromStdString(path);
        kept.insert(target);
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QString part = target + QStringLiteral(".part");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "the copy of %s was not written\n", path.c_str());
            continue;
        }
        file.close();
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            std::fprintf(stderr, "the copy of %s was not put in place\n", path.c_str());
        }
    }
    QDirIterator walk(copy, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString found = walk.next();
        if (!kept.contains(found)) {
            QFile::remove(found);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: dropbox_fake_node DRIVE_FOLDER COPY_FOLDER\n", stderr);
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString copy = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    FakeDropboxApi api;
    api.pageSize = 100;
    api.temporaryLinkBase = api.config().dropboxWebSite + std::string(FakeDropboxApi::kTemporaryLinkPath);
    readDrive(api, root);
    writeCopy(api, copy);
    std::printf("%s\n%s\n", api.config().dropboxWebSite.c_str(), api.config().dropboxAppKey.c_str());
    std::fflush(stdout);

    // Cheap next to the runs it serves: a few small files, written again only after a request.
    std::size_t written = 0;
    QTimer copyTimer;
    QObject::connect(&copyTimer, &QTimer::timeout, &application, [&] {
        if (api.requests().size() != written) {
            written = api.requests().size();
            writeCopy(api, copy);
        }
    });
    copyTimer.start(200);
    return QCoreApplication::exec();
}
