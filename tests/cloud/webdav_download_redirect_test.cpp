// A WebDAV download that the server redirects is followed, a few steps at most, and the account's
// password goes only to the account's own server: a second server on another port is another origin.
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/local_http_server.h"
#include "cloud/webdav_provider.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;

// The location goes out as given, so callers can pass a path on the same server or a full address
// on another.
HttpResponse redirectTo(int status, const std::string& location) {
    return HttpResponse{status, {}, "text/plain", {{"Location", QByteArray::fromStdString(location)}}};
}

// Answers "/hop<n>" with a redirect to "/hop<n+1>" until "/hop<last>", which holds the file.
test::LocalHttpServer::Handler chainEndingAt(int last) {
    return [last](const HttpRequest& request) {
        // Dropping the four characters of "/hop" leaves the number: "/hop3" gives 3. With last =
        // 5, hops 0 to 4 redirect and hop 5 holds the file.
        const int hop = request.path.mid(4).toInt();
        if (!request.path.startsWith("/hop") || hop > last) {
            return HttpResponse{404, "no", "text/plain"};
        }
        return hop == last ? HttpResponse{200, "end of the chain", "application/octet-stream"}
                           : redirectTo(302, "/hop" + std::to_string(hop + 1));
    };
}

class WebDavDownloadRedirectTest : public ::testing::Test {
protected:
    // Each call uses a new provider but the same folder and file name, so a test that downloads
    // twice has to remove the first file.
    CloudResult<std::string> download(const std::string& baseUrl, const std::string& remoteId) {
        WebDavProvider provider({baseUrl, "ann", "secret", "/", std::nullopt}, &network);
        return QCoro::waitFor(provider.downloadFile(CloudConflictStrategy::rename, remoteId, "file.bin",
                                                    std::nullopt, folder.path(), nullptr));
    }
    // A file that is missing or cannot be opened reads as empty, which fails the comparisons with
    // the expected bytes.
    QByteArray saved() const {
        QFile file(QString::fromStdString(folder.filePath("file.bin")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static constexpr const char* kBasic = "Basic YW5uOnNlY3JldA=="; // ann:secret
    QNetworkAccessManager network;
    TempFolder folder;
};

TEST_F(WebDavDownloadRedirectTest, ARedirectToAnotherServerIsFollowedWithoutTheCredentials) {
    // Declared before own, whose handler keeps a reference to it and needs its address for the
    // redirect.
    test::LocalHttpServer elsewhere([](const HttpRequest&) {
        return HttpResponse{200, "the file's bytes", "application/octet-stream"};
    });
    test::LocalHttpServer own([&elsewhere](const HttpRequest& request) {
        if (request.path == "/start") {
            return redirectTo(301, "/moved"); // on its own origin, relative
        }
        // Reached with /moved: the chain is /start, then /moved on the same server, then
        // /cdn/file.bin on the other one.
        return redirectTo(307, elsewhere.url() + "/cdn/file.bin");
    });

    const CloudResult<std::string> downloaded = download(own.url(), "/start");
    ASSERT_TRUE(downloaded) << downloaded.message();
    EXPECT_EQ(saved(), QByteArray("the file's bytes"));

    // Both requests to the account's own server carry the password: a redirect that stays on the
    // origin does not drop it.
    ASSERT_EQ(own.requests().size(), 2u);
    for (const HttpRequest& request : own.requests()) {
        EXPECT_EQ(request.header("authorization"), QByteArray(kBasic)) << request.path.toStdString();
    }
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].path, QByteArray("/cdn/file.bin"));
    EXPECT_TRUE(elsewhere.requests()[0].header("authorization").isEmpty())
        << "another port is another origin";
}

TEST_F(WebDavDownloadRedirectTest, FiveRedirectsAreFollowedAndASixthEndsTheDownloadCleanly) {
    test::LocalHttpServer five(chainEndingAt(5));
    const CloudResult<std::string> followed = download(five.url(), "/hop0");
    ASSERT_TRUE(followed) << followed.message();
    EXPECT_EQ(saved(), QByteArray("end of the chain"));
    EXPECT_EQ(five.requests().size(), 6u);
    // Left in place, this file would make the folder check at the end fail.
    QFile::remove(QString::fromStdString(folder.filePath("file.bin")));

    test::LocalHttpServer six(chainEndingAt(6));
    const CloudResult<std::string> stopped = download(six.url(), "/hop0");
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, CloudFailure::tooManyRedirects) << stopped.message();
    // /hop0 and the five followed redirects make six requests. The answer to /hop5 is the sixth
    // redirect, so /hop6 is not asked for.
    EXPECT_EQ(six.requests().size(), 6u) << "the sixth redirect is not followed";
    // Hidden files are counted too, so a part file with a dot name would be noticed.
    EXPECT_TRUE(QDir(QString::fromStdString(folder.path())).isEmpty(QDir::Files | QDir::Hidden))
        << "no file and no part file are left";
}

} // namespace
} // namespace vantrel
