#include "cloud/google_drive_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_transfer_stop.h"
#include "cloud/fake_drive_api.h"
#include "cloud/fake_google_sign_in_client.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;

using Json = nlohmann::ordered_json;
using File = FakeDriveApi::File;

constexpr char kPickerClientId[] = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// The marker text keeps a missing file distinct from an empty one, so a comparison with empty
// content cannot pass by accident.
QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// EXPECT is used because ASSERT needs a function returning void. The QFile is closed when it goes
// out of scope, so the bytes are written out before the caller uses the path.
std::string writeFile(const TempFolder& folder, const std::string& name, const QByteArray& bytes) {
    const std::string path = folder.filePath(name);
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The names of a request's query parameters in the order they were sent.
QStringList parameterNames(const HttpRequest& request) {
    QStringList names;
    for (const QByteArray& pair : request.query.split('&')) {
        names << QString::fromLatin1(pair.split('=').front());
    }
    return names;
}

class GoogleDriveProviderTest : public ::testing::Test {
protected:
    // The user is present in the sign-in client from the start, but the provider has no session
    // yet. Tests that need a signed-out client reset signIn.user first.
    GoogleDriveProviderTest() {
        config.apiHost = drive.url();
        config.oauthPageHost = drive.url();
        config.tokenHost = drive.url();
        signIn.user = FakeGoogleSignInClient::ann();
    }

    // Made at the first call, so a test can still change config before that, as the picker test
    // does with its client id. Later calls give the same provider with its session and remembered
    // folder.
    GoogleDriveProvider& provider() {
        if (!m_provider) {
            m_provider = std::make_unique<GoogleDriveProvider>(signIn, oauth, network, config);
        }
        return *m_provider;
    }
    // Downloads get a subfolder of their own, apart from the files that upload() writes into
    // local, so a name conflict can come only from an earlier download.
    CloudResult<std::string> download(std::string id, std::string name, std::optional<std::string> mimeType,
                                      CloudConflictStrategy strategy = CloudConflictStrategy::rename,
                                      CloudProgress onProgress = {}) {
        return QCoro::waitFor(provider().downloadFile(strategy, std::move(id), std::move(name),
                                                      std::move(mimeType), local.path() + "/saved",
                                                      std::move(onProgress)));
    }
    CloudResult<CloudDriveItem> upload(const std::string& name, std::optional<std::string> folderId,
                                       const QByteArray& bytes, CloudProgress onProgress = {}) {
        const std::string path = writeFile(local, name, bytes);
        return QCoro::waitFor(provider().uploadFile(CloudConflictStrategy::rename, name, std::move(folderId),
                                                    path, std::nullopt, std::move(onProgress)));
    }
    // Goes by the name alone, not by the type. More than one hit means that the application folder
    // was made twice.
    std::vector<const File*> topFoldersNamed(const std::string& name) const {
        std::vector<const File*> found;
        for (const File* file : drive.childrenOf("root")) {
            if (file->name == name) {
                found.push_back(file);
            }
        }
        return found;
    }

    FakeDriveApi drive;
    FakeGoogleSignInClient signIn;
    GoogleOAuthConfig config;
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
    TempFolder local;

private:
    // Declared last so that it is destroyed first, while the sign-in client, the OAuth helper and
    // the network manager it was given still exist.
    std::unique_ptr<GoogleDriveProvider> m_provider;
};

TEST_F(GoogleDriveProviderTest, SignInBindsTheAccountAndAskForTheScopesOnlyWhenInteractive) {
    // A user the sign-in client already holds: restored silently, without asking for the scopes.
    signIn.scopesGranted = false;
    // This succeeds with the scopes missing: a silent sign-in may not bring up a consent page, so
    // it leaves them alone.
    ASSERT_TRUE(QCoro::waitFor(provider().signInSilently()).value());
    EXPECT_TRUE(provider().isSignedIn());
    EXPECT_EQ(provider().signedInEmail(), "ann@example.org");
    EXPECT_EQ(signIn.scopeRequests, 0);
    // The user the client already holds is enough; its own silent sign-in is not called.
    EXPECT_EQ(signIn.silentSignIns, 0);

    QCoro::waitFor(provider().signOut());
    EXPECT_FALSE(provider().isSignedIn());
    // The provider's sign-out disconnects the client, which also drops what a silent sign-in could
    // restore.
    EXPECT_EQ(signIn.disconnects, 1);

    // Nothing to restore: false, and the interactive sign-in asks for the scopes.
    EXPECT_FALSE(QCoro::waitFor(provider().signInSilently()).value());
    // scopesGranted is still false from the start of the test, so this sign-in has to ask. The
    // fake grants the request and sets the flag to true.
    const CloudResult<bool> interactive = QCoro::waitFor(provider().signIn());
    ASSERT_TRUE(interactive && interactive.value());
    EXPECT_EQ(signIn.scopeRequests, 1);
    EXPECT_EQ(provider().signedInEmail(), "ann@example.org");

    // The user cancels the account choice: false, signed out.
    QCoro::waitFor(provider().signOut());
    // With no account to choose, the client's sign-in succeeds with an empty account. That is a
    // cancel and not an error, so the provider answers false.
    signIn.chosen.reset();
    const CloudResult<bool> cancelled = QCoro::waitFor(provider().signIn());
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled.value());
    EXPECT_FALSE(provider().isSignedIn());

    // The scopes refused: the client is disconnected and the sign-in fails.
    signIn.chosen = FakeGoogleSignInClient::ann();
    // The earlier request turned this on; without the reset the provider would find the scopes
    // granted and not ask.
    signIn.scopesGranted = false;
    signIn.grantOnRequest = false;
    // The sign-outs above have already raised the counter, so only the difference counts.
    const int disconnects = signIn.disconnects;
    const CloudResult<bool> refused = QCoro::waitFor(provider().signIn());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), GoogleDriveProvider::kPermissionRefused);
    EXPECT_EQ(signIn.disconnects, disconnects + 1);
    EXPECT_FALSE(provider().isSignedIn());
}

TEST_F(GoogleDriveProviderTest, ALostSessionAsksForAReconnectAndTheReconnectRestoresIt) {
    // The provider has no session yet and the client has no user, so there is nothing to bind.
    signIn.user.reset();
    const CloudResult<std::vector<CloudDriveItem>> listed =
        QCoro::waitFor(provider().listFolder(std::nullopt));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), cloudError(CloudFailure::signedOut,
                                         std::string(GoogleDriveProvider::kSessionLost), "Google Drive"));
    const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider().createFolder("x", std::nullopt));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.message(), GoogleDriveProvider::kSessionLost);
    // Both calls failed before anything was sent to Drive.
    EXPECT_TRUE(drive.requests().empty());

    // The bound client stops being handed out: the session is cleared and not restored.
    signIn.user = FakeGoogleSignInClient::ann();
    ASSERT_TRUE(QCoro::waitFor(provider().signInSilently()).value());
    // The user stays signed in at the client, but no authenticated client comes with it. The
    // provider has to treat that as a lost session and not bind the same account again.
    signIn.handsOutClient = false;
    EXPECT_EQ(QCoro::waitFor(provider().listFolder(std::nullopt)).message(),
              GoogleDriveProvider::kSessionLost);
    EXPECT_FALSE(provider().isSignedIn());

    signIn.handsOutClient = true;
    // With the user gone the account can come back only through the interactive choice, which is
    // still set to Ann.
    signIn.user.reset();
    EXPECT_TRUE(QCoro::waitFor(provider().reconnectInteractively()));
    EXPECT_EQ(signIn.interactiveSignIns, 1);
    // The same provider works again after the reconnect; it does not have to be rebuilt.
    EXPECT_TRUE(QCoro::waitFor(provider().listFolder(std::nullopt)));
}

TEST_F(GoogleDriveProviderTest, ListingFollowsEveryPageInTheServicesOrder) {
    // The folder ends up with 249 tracks and one subfolder, 250 entries to list, plus a trashed
    // file that must not show up.
    const std::string music = drive.addFolder("Music");
    for (int i = 0; i < 249; ++i) {
        // The number is padded to three digits, 7 giving "track007.mp3", so that order by name and
        // order by number agree.
        drive.add(File{{},
                       QStringLiteral("track%1.mp3").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                       "audio/mpeg",
                       music,
                       "x",
                       false});
    }
    drive.addFolder("Live", music);
    drive.add(File{{}, "gone.mp3", "audio/mpeg", music, "x", true});

    // The blanks around the id must be trimmed, or the query below would hold them inside its
    // quotes.
    const CloudResult<std::vector<CloudDriveItem>> listed =
        QCoro::waitFor(provider().listFolder(" " + music + " "));
    ASSERT_TRUE(listed) << listed.message();
    const std::vector<CloudDriveItem>& items = listed.value();
    ASSERT_EQ(items.size(), 250u);
    // The subfolder was added after the tracks but comes first, since the listing keeps the order
    // the service answers in.
    EXPECT_TRUE(items.front().isFolder);
    EXPECT_EQ(items.front().name, "Live");
    EXPECT_EQ(items[1].name, "track000.mp3");
    EXPECT_EQ(items.back().name, "track248.mp3");
    EXPECT_EQ(items[1].sizeBytes, 1);
    EXPECT_EQ(items[1].thumbnailUrl, drive.url() + "/thumb/" + items[1].id);
    ASSERT_TRUE(items[1].modifiedTime.has_value());

    // These point at the recorded requests, so they are read before clearRequests() further down
    // empties the record.
    std::vector<const HttpRequest*> pages;
    for (const HttpRequest& request : drive.requests()) {
        pages.push_back(&request);
    }
    // The 250 entries take pages of 100, 100 and 50. The last request therefore carries the page
    // token "200", the number of entries already read.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(parameterNames(*pages[0]),
              (QStringList{"q", "spaces", "corpora", "fields", "pageSize", "orderBy", "supportsAllDrives",
                           "includeItemsFromAllDrives"}));
    EXPECT_EQ(FakeDriveApi::parameter(*pages[0], "q"), "'" + music + "' in parents and trashed = false");
    EXPECT_EQ(FakeDriveApi::parameter(*pages[0], "fields"),
              "files(id,name,mimeType,size,modifiedTime,thumbnailLink),nextPageToken");
    EXPECT_EQ(FakeDriveApi::parameter(*pages[2], "pageToken"), "200");
    EXPECT_EQ(pages[0]->header("authorization"), "Bearer g-token");
    // The token travels in the header alone and must not appear in the address.
    EXPECT_EQ(pages[0]->query.indexOf("g-token"), -1);

    // Every spelling of the root lists the root.
    for (const std::optional<std::string>& root : std::vector<std::optional<std::string>>{
             std::nullopt, "", "  ", "root", " root ", ".", "/", "根目录"}) {
        // Cleared for each spelling, so that the last request is sure to belong to it.
        drive.clearRequests();
        ASSERT_TRUE(QCoro::waitFor(provider().listFolder(root)));
        EXPECT_EQ(FakeDriveApi::parameter(drive.requests().back(), "q"),
                  "'root' in parents and trashed = false")
            << root.value_or("<none>");
    }
}

TEST_F(GoogleDriveProviderTest, ListingMapsEntriesAndReportsRefusals) {
    // An override replaces the fake's answer for that method and path until it is set again. Of
    // the six entries three are kept: an id that is a number, a missing id and an entry that is no
    // object are skipped without failing the listing.
    drive.overrides["GET /drive/v3/files"] = HttpResponse{
        200,
        QByteArray::fromStdString(Json{
            {"files",
             Json::array(
                 {Json{{"id", "a"}, {"name", "a.jpg"}, {"mimeType", "image/jpeg"}, {"size", 2048}},
                  Json{{"id", "b"}, {"name", "b.bin"}, {"size", "many"}},
                  Json{{"id", 7}, {"name", "numbered id"}}, Json{{"name", "no id"}},
                  Json{{"id", "d"}, {"name", "Docs"}, {"mimeType", "application/vnd.google-apps.folder"}},
                  "not an object"})}}.dump())};
    const CloudResult<std::vector<CloudDriveItem>> listed =
        QCoro::waitFor(provider().listFolder(std::nullopt));
    ASSERT_TRUE(listed) << listed.message();
    ASSERT_EQ(listed.value().size(), 3u);
    EXPECT_EQ(listed.value()[0].sizeBytes, 2048);
    // A size that is no number leaves the size unknown but keeps the entry.
    EXPECT_EQ(listed.value()[1].sizeBytes, std::nullopt);
    EXPECT_EQ(listed.value()[1].mimeType, std::nullopt);
    EXPECT_TRUE(listed.value()[2].isFolder);

    // A body that is valid JSON but no object counts as an empty folder, not as a failure.
    drive.overrides["GET /drive/v3/files"] = HttpResponse{200, "[1,2]"};
    const CloudResult<std::vector<CloudDriveItem>> notObject =
        QCoro::waitFor(provider().listFolder(std::nullopt));
    ASSERT_TRUE(notObject);
    EXPECT_TRUE(notObject.value().empty());

    drive.overrides["GET /drive/v3/files"] = HttpResponse{403, R"({"error":"rateLimitExceeded"})"};
    const CloudResult<std::vector<CloudDriveItem>> refused =
        QCoro::waitFor(provider().listFolder(std::nullopt));
    ASSERT_FALSE(refused);
    // The status and the body of the answer both end up in the message.
    EXPECT_EQ(refused.message(), R"(Google Drive list failed (403): {"error":"rateLimitExceeded"})");
}

TEST_F(GoogleDriveProviderTest, DownloadStreamsTheMediaIntoThePartFileAndReportsTheEnd) {
    const QByteArray content(300 * 1024, 'v');
    // The empty first field leaves the id to the fake, which returns the one it gave.
    const std::string id = drive.add(File{{}, "clip.mp4", "video/mp4", "root", content, false});
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> reports;
    const CloudResult<std::string> saved = download(
        id, "clip.mp4", std::nullopt, CloudConflictStrategy::rename,
        [&reports](std::int64_t done, std::optional<std::int64_t> total) -> std::optional<CloudError> {
            // Returning no error lets the transfer go on.
            reports.emplace_back(done, total);
            return std::nullopt;
        });
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(saved.value(), local.path() + "/saved/clip.mp4");
    EXPECT_EQ(readFile(saved.value()), content);
    // The part file has been moved to its final name, not copied, so nothing is left beside it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(saved.value() + ".part")));
    ASSERT_FALSE(reports.empty());
    // The last report has the amount done equal to the total, 307200 bytes here.
    EXPECT_EQ(reports.back(),
              (std::pair<std::int64_t, std::optional<std::int64_t>>{content.size(), content.size()}));
    // Without a type the file's record names it first.
    EXPECT_EQ(drive.count("GET", QByteArray::fromStdString("/drive/v3/files/" + id)), 2);
    EXPECT_EQ(FakeDriveApi::parameter(drive.requests().front(), "fields"), "id,name,mimeType");
    EXPECT_EQ(FakeDriveApi::parameter(drive.requests().back(), "alt"), "media");
    EXPECT_EQ(FakeDriveApi::parameter(drive.requests().back(), "supportsAllDrives"), "true");

    // The same name again: the next free name, or nothing for skip.
    const CloudResult<std::string> again = download(id, "clip.mp4", "video/mp4");
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), local.path() + "/saved/clip (1).mp4");
    const CloudResult<std::string> skipped =
        download(id, "clip.mp4", "video/mp4", CloudConflictStrategy::skip);
    // Skipping is reported as a failure with its own message, so the caller gets no path.
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.message(), "File already exists and conflict strategy is skip");

    const CloudResult<std::string> missing = download("nope", "lost.bin", "application/zip");
    ASSERT_FALSE(missing);
    // rfind() with position 0 tests for a prefix; the rest of the message is the body of the
    // answer and is left open.
    EXPECT_EQ(missing.message().rfind("Google Drive download failed (404): ", 0), 0u) << missing.message();
    // A failed download leaves neither the file nor its part file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local.path() + "/saved/lost.bin")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local.path() + "/saved/lost.bin.part")));
}

TEST_F(GoogleDriveProviderTest, WorkspaceItemsAreExportedUnderTheirExtension) {
    struct Row {
        std::string type;
        std::string name;
        std::string savedAs;
        std::string exportedAs;
    };
    // The export's extension replaces an existing one, so "Plan.v2" becomes "Plan.docx". A leading
    // dot does not start an extension, so ".deck" keeps its whole name and gets ".pptx" added.
    // Characters that do not belong in a file name become underscores.
    const std::vector<Row> rows{
        {"application/vnd.google-apps.document", "Plan.v2", "Plan.docx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"application/vnd.google-apps.spreadsheet", "Budget", "Budget.xlsx",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"application/vnd.google-apps.presentation", ".deck", ".deck.pptx",
         "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"application/vnd.google-apps.drawing", "a/b:c", "a_b_c.png", "image/png"},
    };
    for (const Row& row : rows) {
        const std::string id = drive.add(File{{}, row.name, row.type, "root", {}, false});
        const CloudResult<std::string> saved = download(id, row.name, row.type);
        ASSERT_TRUE(saved) << row.type << ": " << saved.message();
        EXPECT_EQ(saved.value(), local.path() + "/saved/" + row.savedAs);
        // The fake answers an export with the type it was asked for, so the saved content shows
        // which type the provider requested.
        EXPECT_EQ(readFile(saved.value()), QByteArray::fromStdString("exported as " + row.exportedAs));
        EXPECT_EQ(drive.requests().back().path,
                  QByteArray::fromStdString("/drive/v3/files/" + id + "/export"));
    }
    const std::string folder = drive.addFolder("Shared");
    // The same id is used for both types: the type passed in decides the refusal, not the item's
    // record.
    for (const std::string type :
         {"application/vnd.google-apps.folder", "application/vnd.google-apps.form"}) {
        const CloudResult<std::string> refused = download(folder, "Shared", type);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.message(),
                  "This Google Drive item (" + type +
                      ") cannot be downloaded. Open it in Drive and export manually, or pick a "
                      "normal file (photo / video / pdf / zip).");
    }
}

TEST_F(GoogleDriveProviderTest, UploadsGoIntoTheApplicationFolderMadeOnceAndFoundAfterwards) {
    // A trashed folder of the right name: if the lookup took it, the upload would vanish into the
    // trash.
    drive.add(File{"old", "Vantrel", std::string(FakeDriveApi::kFolderType), "root", {}, true});
    const QByteArray bytes(200 * 1024, 'u');
    std::optional<std::int64_t> lastReport;
    const CloudResult<CloudDriveItem> first =
        upload("a:b.txt", std::nullopt, bytes, [&](std::int64_t done, std::optional<std::int64_t> total) {
            EXPECT_EQ(total, bytes.size());
            lastReport = done;
            return std::optional<CloudError>();
        });
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(first.value().name, "a_b.txt");
    EXPECT_EQ(lastReport, bytes.size());
    // The upload itself uses another path, so the application folder is the only thing made by
    // POST on /drive/v3/files.
    const std::vector<const File*> made = topFoldersNamed("Vantrel");
    ASSERT_EQ(made.size(), 1u) << "the trashed folder is not used";
    EXPECT_NE(made.front()->id, "old");
    EXPECT_EQ(drive.find(first.value().id)->parent, made.front()->id);
    EXPECT_EQ(drive.find(first.value().id)->content, bytes);

    // The second upload reuses the folder id the provider remembers, so the counts below include
    // no new lookup.
    ASSERT_TRUE(upload("second.txt", std::nullopt, "2"));
    EXPECT_EQ(drive.count("POST", "/drive/v3/files"), 1);
    EXPECT_EQ(drive.count("GET", "/drive/v3/files"), 2) << "looked up once: Vantrel, then Pellix";

    // A new sign-in looks the folder up again and finds it.
    QCoro::waitFor(provider().signOut());
    // Signing out disconnected the client and cleared its user, so the test has to put it back.
    signIn.user = FakeGoogleSignInClient::ann();
    ASSERT_TRUE(upload("third.txt", std::nullopt, "3"));
    EXPECT_EQ(drive.count("POST", "/drive/v3/files"), 1);
    // One more lookup and not two: the folder is found under its current name at once, so the
    // earlier name is not asked for.
    EXPECT_EQ(drive.count("GET", "/drive/v3/files"), 3);
    EXPECT_EQ(topFoldersNamed("Vantrel").size(), 1u);

    // A folder id is used as given, the root too.
    const CloudResult<CloudDriveItem> atRoot = upload("root.txt", "root", "r");
    ASSERT_TRUE(atRoot);
    EXPECT_EQ(drive.find(atRoot.value().id)->parent, "root");

    const CloudResult<CloudDriveItem> missing = QCoro::waitFor(provider().uploadFile(
        CloudConflictStrategy::rename, "x", std::nullopt, local.path() + "/missing.txt", std::nullopt, {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Local file not found: " + local.path() + "/missing.txt");
}

TEST_F(GoogleDriveProviderTest, TheEarlierApplicationFolderIsRenamedOrKeptWhenTheRenameFails) {
    // Only a folder with the earlier name exists. Renaming keeps its id, so files uploaded before
    // stay in the folder, and no new one is made.
    const std::string legacy = drive.addFolder("Pellix");
    const CloudResult<CloudDriveItem> uploaded = upload("a.txt", std::nullopt, "a");
    ASSERT_TRUE(uploaded) << uploaded.message();
    EXPECT_EQ(drive.find(legacy)->name, "Vantrel");
    EXPECT_EQ(drive.find(uploaded.value().id)->parent, legacy);
    EXPECT_EQ(drive.count("POST", "/drive/v3/files"), 0);

    // A new provider remembers no folder, so it has to look the folder up and meets both names.
    GoogleDriveProvider second(signIn, oauth, network, config);
    const std::string other = drive.addFolder("Pellix");
    // If the provider went for this folder, the rename would fail and the upload would land in it;
    // the parent checked below shows that it did not.
    drive.overrides["PATCH /drive/v3/files/" + other] = HttpResponse{500, "busy", "text/plain"};
    // The found "Vantrel" wins over a second legacy folder.
    const CloudResult<CloudDriveItem> found = QCoro::waitFor(second.uploadFile(
        CloudConflictStrategy::rename, "b.txt", std::nullopt, writeFile(local, "b.txt", "b"), {}, {}));
    ASSERT_TRUE(found);
    EXPECT_EQ(drive.find(found.value().id)->parent, legacy);

    // A second fake Drive without a folder of the current name, so that the failing rename is
    // really reached. Only the API host is moved to it.
    FakeDriveApi fresh;
    GoogleOAuthConfig freshConfig = config;
    freshConfig.apiHost = fresh.url();
    const std::string kept = fresh.addFolder("Pellix");
    fresh.overrides["PATCH /drive/v3/files/" + kept] = HttpResponse{500, "busy", "text/plain"};
    GoogleDriveProvider third(signIn, oauth, network, freshConfig);
    const CloudResult<CloudDriveItem> intoOld = QCoro::waitFor(third.uploadFile(
        CloudConflictStrategy::rename, "c.txt", std::nullopt, writeFile(local, "c.txt", "c"), {}, {}));
    ASSERT_TRUE(intoOld) << intoOld.message();
    // A failed rename must not cost the upload: the file goes into the folder under its earlier
    // name, and the next provider can try the rename again.
    EXPECT_EQ(fresh.find(intoOld.value().id)->parent, kept);
    EXPECT_EQ(fresh.find(kept)->name, "Pellix");
}

TEST_F(GoogleDriveProviderTest, NewFoldersGoToTheirParents) {
    // The missing and the empty parent, "root" and "." all become the root, while "/" is sent as
    // it stands, unlike in a listing. The fake takes parents it does not know, so "abc" needs no
    // folder.
    const std::vector<std::pair<std::optional<std::string>, std::string>> parents{
        {std::nullopt, "root"}, {"", "root"}, {"root", "root"}, {".", "root"}, {"/", "/"}, {"abc", "abc"}};
    for (const auto& [given, sent] : parents) {
        const CloudResult<CloudDriveItem> made = QCoro::waitFor(provider().createFolder("new:one", given));
        ASSERT_TRUE(made) << made.message();
        EXPECT_TRUE(made.value().isFolder);
        EXPECT_EQ(made.value().name, "new_one");
        EXPECT_EQ(drive.find(made.value().id)->parent, sent) << given.value_or("<none>");
    }
    // A successful status is not enough: metadata that describes no item makes the call fail.
    drive.overrides["POST /drive/v3/files"] = HttpResponse{200, R"({"kind":"drive#file"})"};
    const CloudResult<CloudDriveItem> empty = QCoro::waitFor(provider().createFolder("x", std::nullopt));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.message(), "Drive createFolder returned empty metadata");
}

TEST_F(GoogleDriveProviderTest, ThumbnailsAreFetchedForImagesAndVideosOnly) {
    // No type is set, so the file name has to show that this is an image.
    CloudDriveItem photo{"p1", "photo.jpg"};
    photo.thumbnailUrl = drive.url() + "/thumb/p1";
    EXPECT_EQ(QCoro::waitFor(provider().fetchThumbnailBytes(photo)), QByteArray("PNG-p1"));
    EXPECT_EQ(drive.requests().back().header("authorization"), "Bearer g-token");

    drive.clearRequests();
    // The PDF and the folder get a link that works, so only their kind can hold the fetch back.
    // The folder is even named like an image. The video has the right kind but no link.
    CloudDriveItem pdf{"d1", "paper.pdf"};
    pdf.thumbnailUrl = photo.thumbnailUrl;
    CloudDriveItem folder{"f1", "Pictures.jpg", true};
    folder.thumbnailUrl = photo.thumbnailUrl;
    CloudDriveItem noLink{"p2", "clip.mp4"};
    for (const CloudDriveItem& item : {pdf, folder, noLink}) {
        EXPECT_EQ(QCoro::waitFor(provider().fetchThumbnailBytes(item)), std::nullopt) << item.name;
    }
    EXPECT_TRUE(drive.requests().empty());

    // A thumbnail that cannot be fetched is simply absent; the caller gets no error to handle.
    drive.overrides["GET /thumb/p1"] = HttpResponse{404, "gone", "text/plain"};
    EXPECT_EQ(QCoro::waitFor(provider().fetchThumbnailBytes(photo)), std::nullopt);
}

TEST_F(GoogleDriveProviderTest, PickedFilesAreCopiedIntoTheFolderAndPickedFoldersKept) {
    // Set before the first call of provider(), which builds the provider from config.
    config.pickerClientId = kPickerClientId;
    const std::string album = drive.addFolder("Album", "elsewhere");
    const std::string song = drive.add(File{{}, "song.mp3", "audio/mpeg", "elsewhere", "la", false});
    const std::string target = drive.addFolder("Target");
    QUrlQuery page;
    // The "+" signs stand for blanks, so the list reads as the album, two empty pieces, "missing",
    // the song and an empty end. Trimming leaves three ids, and the one Drive does not know is
    // skipped, which gives the two items below.
    web.answer = [&](const QUrlQuery& opened) {
        page = opened;
        return "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth-callback?"
               "picked_file_ids=+" +
               album + "+,,missing, " + song + "+,&code=c0de";
    };
    const CloudResult<std::vector<CloudDriveItem>> imported =
        QCoro::waitFor(provider().pickAndImportExistingFiles(target));
    ASSERT_TRUE(imported) << imported.message();
    ASSERT_EQ(imported.value().size(), 2u);
    EXPECT_EQ(imported.value()[0].id, album);
    EXPECT_TRUE(imported.value()[0].isFolder);
    // The song is copied, so the result has a new id and the target as its parent. The album comes
    // back as it is: it keeps its id and its place, and no copy is asked for.
    EXPECT_NE(imported.value()[1].id, song);
    EXPECT_EQ(imported.value()[1].name, "song.mp3");
    EXPECT_EQ(drive.find(imported.value()[1].id)->parent, target);
    EXPECT_EQ(drive.find(album)->parent, "elsewhere");
    EXPECT_EQ(drive.count("POST", QByteArray::fromStdString("/drive/v3/files/" + album + "/copy")), 0);

    EXPECT_EQ(page.queryItemValue(QStringLiteral("trigger_onepick")), QStringLiteral("true"));
    EXPECT_EQ(
        page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral(
            "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth-callback"));
    EXPECT_FALSE(page.hasQueryItem(QStringLiteral("state")));
    // The code is redeemed (and its failure here ignored).
    ASSERT_EQ(drive.count("POST", "/token"), 1);

    // Without a usable folder the copies go into the application folder.
    web.answer = [&](const QUrlQuery&) {
        return "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth-callback?"
               "picked_file_ids=" +
               song;
    };
    const CloudResult<std::vector<CloudDriveItem>> intoApp =
        QCoro::waitFor(provider().pickAndImportExistingFiles("root"));
    ASSERT_TRUE(intoApp) << intoApp.message();
    ASSERT_EQ(intoApp.value().size(), 1u);
    ASSERT_EQ(topFoldersNamed("Vantrel").size(), 1u);
    EXPECT_EQ(drive.find(intoApp.value()[0].id)->parent, topFoldersNamed("Vantrel").front()->id);

    // Nothing picked, or the picker refused: an empty result.
    web.answer = [](const QUrlQuery&) {
        return std::string(
            "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth-callback"
            "?error=access_denied");
    };
    const CloudResult<std::vector<CloudDriveItem>> none =
        QCoro::waitFor(provider().pickAndImportExistingFiles(target));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
}

// The stop of an upload's caller (a pause or cancel of its task) ends the upload while the service
// holds the request that opens it, instead of when the service answers, if ever.
TEST_F(GoogleDriveProviderTest, AStopEndsAnUploadWhoseOpeningIsNeverAnswered) {
    HttpResponse held;
    // The fake takes the request and sends no answer, so only the stop can end the upload.
    held.delivery = HttpResponse::Delivery::nothing;
    drive.overrides["POST /upload/drive/v3/files"] = held;
    // With a folder given there is no lookup of the application folder, so the first request is
    // the one that opens the upload.
    const std::string folder = drive.addFolder("Docs");
    const std::string path = writeFile(local, "a.txt", "abc");
    auto stop = std::make_shared<CloudTransferStop>();
    // The stop travels inside the progress object, which is how it reaches the running upload.
    const CloudProgress progress(
        [](std::int64_t, std::optional<std::int64_t>) -> std::optional<CloudError> { return std::nullopt; }, stop);
    std::optional<CloudResult<CloudDriveItem>> result;
    // The coroutine reaches its captures through the lambda object, so run has to stay alive as
    // long as the task. Calling an unnamed lambda would leave the coroutine with a closure that is
    // gone.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await provider().uploadFile(CloudConflictStrategy::rename, "a.txt", folder, path, std::nullopt,
                                                progress);
    };
    // The task starts at once and runs to its first wait; from there it needs the event loop,
    // which runUntil() turns. waitFor() would block until the end and leave no moment to request
    // the stop.
    QCoro::Task<> running = run();
    const auto runUntil = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        // The bound turns a hang into a failed assertion instead of a test that does not end.
        while (!done() && timer.elapsed() < 20'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };
    // Waiting for the request first makes sure the stop meets an open request and not an upload
    // that has yet to start.
    ASSERT_TRUE(runUntil([this] { return !drive.requests().empty(); })) << "the upload was never opened";

    stop->request(cloudError("cancelled"));
    ASSERT_TRUE(runUntil([&result] { return result.has_value(); })) << "the upload still waits after its stop";
    ASSERT_FALSE(*result);
    // The error given to the stop comes back unchanged as the result of the upload.
    EXPECT_EQ(result->message(), "cancelled");
}

// A pause while the application folder is looked up for a first upload, then the resume the queue starts
// once that run has ended: the folder is made once. A lookup left running at the stop would overlap the
// resumed one, and both would make it.
TEST_F(GoogleDriveProviderTest, AResumeAfterAPauseDuringTheFolderLookupMakesTheFolderOnce) {
    // Each lookup gets an empty list, even after a folder has been made, so any lookup that runs
    // to its end makes one. That is what makes a leftover lookup visible as a second folder.
    HttpResponse emptyList{200, R"({"files":[]})"};
    emptyList.delivery = HttpResponse::Delivery::held;
    drive.overrides["GET /drive/v3/files"] = emptyList;
    const std::string path = writeFile(local, "a.txt", "abc");
    const auto pass = [](std::int64_t, std::optional<std::int64_t>) -> std::optional<CloudError> {
        return std::nullopt;
    };
    // Hides the fixture's upload(), which waits for the end and so cannot be paused. The result is
    // taken by reference, so the optional must outlive the task; the stop is taken by value and
    // lives in the coroutine.
    const auto upload = [&](std::shared_ptr<CloudTransferStop> stop,
                            std::optional<CloudResult<CloudDriveItem>>& result) -> QCoro::Task<> {
        result = co_await provider().uploadFile(CloudConflictStrategy::rename, "a.txt", std::nullopt, path,
                                                std::nullopt, CloudProgress(pass, std::move(stop)));
    };
    // Every held answer is let go as the runs go on, as a slow server answers in the end.
    const auto runUntil = [this](const std::function<bool()>& done, int boundMs = 10'000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < boundMs) {
            // Released in each round, because new requests are held again as they come in.
            drive.releaseHeld();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };
    auto pause = std::make_shared<CloudTransferStop>();
    std::optional<CloudResult<CloudDriveItem>> paused;
    QCoro::Task<> first = upload(pause, paused);
    QElapsedTimer asked;
    asked.start();
    // This loop does not use runUntil(), since that would release the held answer. The lookup has
    // to be unanswered when the pause comes.
    while (drive.count("GET", "/drive/v3/files") < 1 && asked.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_GE(drive.count("GET", "/drive/v3/files"), 1);
    pause->request(cloudError("paused"));
    // The held answers are released from here on, so a lookup that survived the pause would get
    // its answer and go on to make a folder.
    ASSERT_TRUE(runUntil([&] { return paused.has_value(); }));
    EXPECT_EQ(paused->message(), "paused");

    std::optional<CloudResult<CloudDriveItem>> resumed;
    // The resumed run gets a stop of its own, as the first one has already been requested.
    QCoro::Task<> second = upload(std::make_shared<CloudTransferStop>(), resumed);
    ASSERT_TRUE(runUntil([&] { return resumed.has_value(); }));
    ASSERT_TRUE(*resumed) << resumed->message();
    // A lookup that ran on past the pause would make a second folder soon after: given its answers and
    // two seconds, it has.
    runUntil([this] { return drive.count("POST", "/drive/v3/files") >= 2; }, 2'000);
    // Counts the folders in the fake Drive itself, so it holds whichever run made them.
    EXPECT_EQ(topFoldersNamed("Vantrel").size(), 1u) << "the application folder was made twice";
}

} // namespace
} // namespace vantrel
