/*
 * Drives the WebDAV provider and the account service through whole HTTP exchanges and checks the
 * results, the error kinds and messages, and the files left behind. The fixture's tests talk to a
 * private nginx and go round HTTP on one side: they place or read files straight in the served
 * folder, so a mistake shared by upload and download would still show. The two tests without the
 * fixture use servers that give answers chosen by the test, such as a refused name check or a body
 * without end. Where a test needs a result at once, QCoro::waitFor runs the event loop until the
 * coroutine is done.
 */
#include "cloud/webdav_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_network_access.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_server.h"
#include "support/fake_clock.h"

namespace vantrel {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own nginx, an empty
// served folder and an empty local folder.
class WebDavProviderTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies may use the server
    // without asking again.
    void SetUp() override {
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with WebDAV is not installed";
        }
    }
    WebDavAccountConfig config(std::string password = WebDavServer::kPassword) const {
        return WebDavAccountConfig{server.baseUrl(), WebDavServer::kUser, std::move(password), "/", std::nullopt};
    }
    // The ASSERT leaves only this helper, not the calling test. The file is closed when the helper
    // returns, so the bytes are on disk before the next request.
    void writeFile(const std::string& path, const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty, so comparing with non-empty content also proves
    // that the file exists.
    static QByteArray readFile(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the network manager goes first, while nginx still
    // runs, and the server goes last.
    WebDavServer server;
    TempFolder local;
    QNetworkAccessManager network;
};

TEST_F(WebDavProviderTest, AWrongPasswordStoresNothing) {
    FakeClock clock;
    MemorySecretStore secrets;
    CloudAccountStore store(local.path(), secrets, clock);
    CloudFolderCache cache(local.path(), clock);
    CloudDriveService drives(store, cache, clock, network);
    // Adding an account has to ask the server before anything is saved; the stores checked below
    // must still be empty after its refusal.
    const CloudResult<CloudAccount> added = QCoro::waitFor(drives.addWebDavAccount(config("wrong")));
    ASSERT_FALSE(added);
    // The server's 401 page is a web page: the message leaves it out; the kind tells the screens.
    EXPECT_EQ(added.message(), "WebDAV PROPFIND failed (401)");
    EXPECT_EQ(added.error().kind, CloudFailure::wrongCredentials);
    // The password sent here is the word "wrong", so this checks that the message does not give
    // the password away.
    EXPECT_EQ(added.message().find("wrong"), std::string::npos);
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(secrets.entries().empty());

    // The same service and stores then take the right password, which shows that the refusal left
    // nothing behind to block a second try.
    const CloudResult<CloudAccount> good = QCoro::waitFor(drives.addWebDavAccount(config()));
    ASSERT_TRUE(good) << good.message();
    EXPECT_EQ(store.accounts().size(), 1u);
}

TEST_F(WebDavProviderTest, NamesRoundTripThroughUploadListingAndDownload) {
    WebDavProvider provider(config(), &network);
    // Each name breaks if it goes into a URL unescaped: a space is not allowed there, "#" starts a
    // fragment, "%" starts an escape, and the last name is not ASCII.
    const std::vector<std::string> names{"a b.txt", "#1 &.txt", "100%.txt", "报告 二.txt"};
    ASSERT_TRUE(QCoro::waitFor(provider.createFolder("in box", std::nullopt)));
    // MKCOL of an existing folder answers 405, which counts as success.
    const CloudResult<CloudDriveItem> again = QCoro::waitFor(provider.createFolder("in box", std::nullopt));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(again.value().id, "/in box");
    for (const std::string& name : names) {
        // One local path is overwritten for each name, so the remote name can come only from the
        // name argument, not from the source file.
        const std::string source = local.filePath("source");
        writeFile(source, QByteArray::fromStdString("content of " + name));
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> reports;
        // The callback returns nothing to let the transfer go on; an error returned from it would
        // stop the transfer, as the stopped download below shows. It may hold a reference to the
        // reports because waitFor ends before they go out of scope.
        const CloudResult<CloudDriveItem> uploaded = QCoro::waitFor(provider.uploadFile(
            CloudConflictStrategy::rename, name, "/in box", source, "text/plain",
            [&reports](std::int64_t done, std::optional<std::int64_t> total) -> std::optional<CloudError> {
                reports.emplace_back(done, total);
                return std::nullopt;
            }));
        ASSERT_TRUE(uploaded) << name << ": " << uploaded.message();
        EXPECT_EQ(uploaded.value().id, "/in box/" + name);
        // At least a start and an end report are needed. The total is optional and an empty
        // optional never equals a number, so the last check also proves that the total was known.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front().first, 0);
        EXPECT_EQ(reports.back().first, reports.back().second);
        // Read from the served folder itself: the name on disk must be the plain one, with no
        // percent escapes left in it.
        EXPECT_EQ(readFile(server.root() + "/in box/" + name), QByteArray::fromStdString("content of " + name));
    }
    const auto listing = QCoro::waitFor(provider.listFolder("/in box"));
    ASSERT_TRUE(listing) << listing.message();
    std::vector<std::string> listed;
    for (const CloudDriveItem& item : listing.value()) {
        listed.push_back(item.name);
    }
    std::vector<std::string> expected = names;
    // The listing has to come in byte order: "#1 &.txt", "100%.txt", "a b.txt", then the Chinese
    // name. Comparing whole lists also fails if the folder's own entry, which a WebDAV listing
    // carries too, is not left out.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const CloudDriveItem& item : listing.value()) {
        const std::string saveTo = local.filePath("downloads");
        // Without a progress callback the download must still work. The path to read is taken from
        // the result, since the rename strategy may choose another name.
        const CloudResult<std::string> saved = QCoro::waitFor(provider.downloadFile(
            CloudConflictStrategy::rename, item.id, item.name, item.mimeType, saveTo, nullptr));
        ASSERT_TRUE(saved) << item.name << ": " << saved.message();
        EXPECT_EQ(readFile(saved.value()), QByteArray::fromStdString("content of " + item.name));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(saved.value() + ".part")));
    }
}

TEST_F(WebDavProviderTest, ANewFolderCountsOnlyWhenAFolderIsThere) {
    WebDavProvider provider(config(), &network);
    // The folder and the file are put on disk directly, so the provider first learns of them from
    // the server's refusal.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server.root() + "/there")));
    writeFile(server.root() + "/taken", "a file");
    struct Case {
        const char* name;
        std::optional<std::string> parent;
        // Empty: made, with this name; otherwise the failure's kind.
        std::optional<CloudFailure> failure;
        std::string madeName;
    };
    const std::vector<Case> cases{
        {"a:b", std::nullopt, std::nullopt, "a_b"},                                  // made under its cleaned name
        {"there", std::nullopt, std::nullopt, "there"},                              // 405, and the folder is there
        {"taken", std::nullopt, CloudFailure::nameTaken, ""},                        // 405, and a file holds the name
        {"child", std::string("/removed parent"), CloudFailure::serverNotFound, ""}, // 409: no parent, nothing made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider.createFolder(c.name, c.parent));
        // A failure row checks only the kind; its made name is not used.
        if (c.failure) {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().kind, *c.failure) << made.message();
            continue;
        }
        ASSERT_TRUE(made) << made.message();
        EXPECT_EQ(made.value().name, c.madeName);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(server.root() + "/" + c.madeName)).isDir());
    }
    // The refused requests must not have changed the disk: the file was not replaced, and the
    // missing parent was not created on the way.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(server.root() + "/taken")).isFile());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(server.root() + "/removed parent")));
}

// A server that answers MKCOL with 405 is asked what holds the name. Only its answer decides: a folder
// there is the folder asked for, a file there takes the name, nothing there leaves MKCOL's own refusal,
// and a name check that is itself refused or never answered fails with its own kind.
TEST(WebDavNewFolderNameCheckTest, ARefusedNewFolderIsToldByWhatTheNameCheckFound) {
    using test::HttpRequest;
    using test::HttpResponse;
    // Builds a multistatus answer with one entry for "/new". The argument goes inside
    // resourcetype, where a collection element marks a folder and its absence a file.
    const auto entry = [](const char* type) -> QByteArray {
        return QByteArray("<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/new</d:href>"
                          "<d:propstat><d:prop><d:resourcetype>") +
               type + "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                      "</d:multistatus>";
    };
    struct Case {
        const char* name;
        HttpResponse check; // the answer to the name check
        std::optional<CloudFailure> failure; // nothing: the folder counts as made
    };
    // The body held here describes a folder, so a success in this row would mean that the provider
    // did not wait for a real answer.
    HttpResponse stalled{207, entry("<d:collection/>"), "application/xml"};
    stalled.delivery = HttpResponse::Delivery::nothing;
    const Case cases[] = {
        {"a folder holds the name", {207, entry("<d:collection/>"), "application/xml"}, std::nullopt},
        {"a file holds the name", {207, entry(""), "application/xml"}, CloudFailure::nameTaken},
        {"nothing holds the name", {404, "", "text/plain"}, CloudFailure::serverUnsupported},
        {"the check is not allowed in", {401, "", "text/plain"}, CloudFailure::wrongCredentials},
        {"the check is forbidden", {403, "", "text/plain"}, CloudFailure::serverForbidden},
        {"the check fails on the server", {500, "", "text/plain"}, CloudFailure::serverFailed},
        {"the check is never answered", stalled, CloudFailure::serverNotAnswering},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // MKCOL is refused in every row and any other request gets the row's answer, so the rows
        // differ only in what the name check hears.
        test::LocalHttpServer server([&row](const HttpRequest& request) {
            return request.method == "MKCOL" ? HttpResponse{405, "", "text/plain"} : row.check;
        });
        // The time is kept short because the row whose check gets no answer has to wait it out.
        CloudNetworkAccessManager network(std::chrono::milliseconds(300));
        WebDavProvider provider(WebDavAccountConfig{server.url(), "ann", "secret", "/", std::nullopt}, &network);
        const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider.createFolder("new", std::nullopt));
        // Exactly two requests: the MKCOL and one name check, with no repeat after a failed check.
        // The ASSERT also guards the index used next.
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[1].method, "PROPFIND");
        EXPECT_EQ(server.requests()[1].path, "/new");
        if (!row.failure) {
            ASSERT_TRUE(made) << made.message();
            EXPECT_EQ(made.value().path, "/new");
            continue;
        }
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, *row.failure) << made.message();
    }
}

TEST_F(WebDavProviderTest, ConflictsRenameSkipOrFail) {
    WebDavProvider provider(config(), &network);
    writeFile(server.root() + "/a.txt", "old");
    writeFile(server.root() + "/a (1).txt", "old");
    const std::string source = local.filePath("a.txt");
    writeFile(source, "new");
    // Both "a.txt" and "a (1).txt" are taken, so the rename counts on to "a (2).txt"; one fixed
    // suffix would not be enough.
    const CloudResult<CloudDriveItem> renamed =
        QCoro::waitFor(provider.uploadFile(CloudConflictStrategy::rename, "a.txt", std::nullopt, source, std::nullopt,
                                           [](std::int64_t, std::optional<std::int64_t>) { return std::optional<CloudError>(); }));
    ASSERT_TRUE(renamed) << renamed.message();
    EXPECT_EQ(renamed.value().id, "/a (2).txt");
    EXPECT_EQ(readFile(server.root() + "/a (2).txt"), "new");
    // A skipped upload comes back as a failure with its own message, so a caller cannot take it
    // for an uploaded item.
    const CloudResult<CloudDriveItem> skipped =
        QCoro::waitFor(provider.uploadFile(CloudConflictStrategy::skip, "a.txt", std::nullopt, source, std::nullopt,
                                           [](std::int64_t, std::optional<std::int64_t>) { return std::optional<CloudError>(); }));
    EXPECT_EQ(skipped.message(), "Remote file exists and conflict strategy is skip");
    EXPECT_EQ(QCoro::waitFor(provider.uploadFile(CloudConflictStrategy::rename, "x", std::nullopt,
                                                 local.filePath("missing"), std::nullopt, nullptr))
                  .message(),
              "Local file not found: " + local.filePath("missing"));
    // A refused download must leave neither the finished file nor the ".part" file that holds the
    // data until it is complete.
    const CloudResult<std::string> notThere = QCoro::waitFor(provider.downloadFile(
        CloudConflictStrategy::rename, "/nothing.txt", "nothing.txt", std::nullopt, local.path(), nullptr));
    EXPECT_EQ(notThere.message(), "WebDAV download failed (404)");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local.filePath("nothing.txt.part"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local.filePath("nothing.txt"))));
}

TEST_F(WebDavProviderTest, AStoppedDownloadLeavesNoFile) {
    WebDavProvider provider(config(), &network);
    writeFile(server.root() + "/big.bin", QByteArray(8 * 1024 * 1024, 'x'));
    // The callback lets a report of 0 bytes pass and stops once bytes have arrived, when a partial
    // file may already be on disk. Its own error must come back as the result.
    const CloudResult<std::string> stopped = QCoro::waitFor(provider.downloadFile(
        CloudConflictStrategy::rename, "/big.bin", "big.bin", std::nullopt, local.path(),
        [](std::int64_t done, std::optional<std::int64_t>) -> std::optional<CloudError> {
            return done > 0 ? std::optional<CloudError>(cloudError("Bad state: cancelled")) : std::nullopt;
        }));
    EXPECT_EQ(stopped.message(), "Bad state: cancelled");
    // Looks for files of any name, so a leftover ".part" fails the test as well as a finished
    // "big.bin".
    EXPECT_TRUE(QDir(QString::fromStdString(local.path())).entryList(QDir::Files).isEmpty());
}

// A server that answers with a body that never ends is never silent: the wait ends at the answer's cap.
TEST(WebDavEndlessAnswerTest, AListingWhoseAnswerNeverEndsEndsAtTheCap) {
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    const QByteArray piece(1024 * 1024, 'x');
    QObject::connect(&endless, &QTcpServer::newConnection, &endless, [&endless, &piece] {
        QTcpSocket* socket = endless.nextPendingConnection();
        // Writing to the socket only fills its buffer, so without the 4 MiB limit this loop would
        // never end. With 3.5 MiB still waiting, one more piece brings it to 4.5 MiB and the loop
        // stops until bytesWritten calls it again.
        const auto feed = [socket, &piece] {
            while (socket->bytesToWrite() < 4 * piece.size()) {
                socket->write(piece);
            }
        };
        // A request may arrive in several parts, each with its own signal; the property makes sure
        // that the header is sent once.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
            socket->readAll();
            if (!socket->property("answering").toBool()) {
                socket->setProperty("answering", true);
                // With no Content-Length and "Connection: close", the body lasts until the
                // connection closes, which this server never does by itself.
                socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n");
                feed();
            }
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    });
    CloudNetworkAccessManager network(std::chrono::milliseconds(2000));
    const std::string base = "http://127.0.0.1:" + std::to_string(endless.serverPort());
    WebDavProvider provider(WebDavAccountConfig{base, "ann", "secret", "/", std::nullopt}, &network);
    std::optional<CloudResult<std::vector<CloudDriveItem>>> listed;
    // The coroutine uses its captures through the lambda object, so the lambda needs a name and
    // must outlive the task; calling a temporary one would leave the captures dangling after the
    // first suspension.
    auto list = [&]() -> QCoro::Task<> { listed = co_await provider.listFolder(std::nullopt); };
    QCoro::Task<> listing = list();
    // A bound for the test only: with no end to the answer the listing would wait for good.
    QElapsedTimer waited;
    waited.start();
    // Server and client share this thread, so this loop moves both sides forward.
    while (!listed && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(listed.has_value()) << "the listing still waits after 30 s of an endless answer";
    ASSERT_FALSE(*listed);
    // The kind must be serverFailed, not serverNotAnswering: data kept coming, so the silence
    // limit is not what ended the wait.
    EXPECT_EQ(listed->error().kind, CloudFailure::serverFailed) << listed->message();
}

} // namespace
} // namespace vantrel
