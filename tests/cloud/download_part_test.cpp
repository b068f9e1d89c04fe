// A download's ".part" file belongs to the download that created it: a second download of the same
// name neither writes into it nor removes it, and takes the next free name instead, so both files
// arrive whole (the first download may be one the user stopped that has not let go yet).

#include <QFile>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_download.h"
#include "cloud/local_http_server.h"
#include "cloud/webdav_provider.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;

class DownloadPartTest : public ::testing::Test {
protected:
    QByteArray read(const std::string& name) const {
        QFile file(QString::fromStdString(folder.filePath(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    bool exists(const std::string& name) const { return QFile::exists(QString::fromStdString(folder.filePath(name))); }

    TempFolder folder;
};

TEST_F(DownloadPartTest, APartHeldByOneDownloadIsNeitherOpenedNorRemovedByAnother) {
    cloud_http::PartFile first(folder.filePath("clip.mp4"));
    ASSERT_FALSE(first.open());
    ASSERT_TRUE(first.write("first's bytes"));
    {
        cloud_http::PartFile second(folder.filePath("clip.mp4"));
        EXPECT_TRUE(second.open()) << "the part is taken";
        second.discard();
    }
    ASSERT_TRUE(exists("clip.mp4.part")) << "left to its holder";
    EXPECT_FALSE(first.complete());
    EXPECT_EQ(read("clip.mp4"), "first's bytes");
}

TEST_F(DownloadPartTest, ADownloadBesideAHeldPartTakesTheNextNameAndBothArriveWhole) {
    test::LocalHttpServer server([](const HttpRequest&) {
        return HttpResponse{200, "second's bytes", "application/octet-stream"};
    });
    QNetworkAccessManager network;
    WebDavProvider provider({server.url(), "ann", "secret", "/", std::nullopt}, &network);
    cloud_http::PartFile held(folder.filePath("clip.mp4"));
    ASSERT_FALSE(held.open());
    ASSERT_TRUE(held.write("first's bytes"));

    const CloudResult<std::string> saved = QCoro::waitFor(provider.downloadFile(
        CloudConflictStrategy::rename, "/clip.mp4", "clip.mp4", std::nullopt, folder.path(), nullptr));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(saved.value(), folder.filePath("clip (1).mp4"));
    EXPECT_EQ(read("clip (1).mp4"), "second's bytes");

    EXPECT_FALSE(held.complete());
    EXPECT_EQ(read("clip.mp4"), "first's bytes");
    EXPECT_FALSE(exists("clip.mp4.part"));
    EXPECT_FALSE(exists("clip (1).mp4.part"));
}

} // namespace
} // namespace vantrel
