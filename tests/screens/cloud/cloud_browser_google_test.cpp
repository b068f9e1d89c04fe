// The browser's Google Drive controls, against the Drive stand-in and a sign-in client the test
// drives: the pick from Google's picker into an empty folder, and the reconnect of a lost sign-in.
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/cloud_thumbnail_cache.h"
#include "app/facades/cloud_facade.h"
#include "cloud/answering_authenticator.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/fake_drive_api.h"
#include "cloud/fake_google_sign_in_client.h"
#include "cloud/google_drive_provider.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_item_list.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

constexpr char kClientId[] = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
// The scheme holds the same identifier as kClientId with the host part reversed and put in front,
// so the two constants have to be changed together.
constexpr char kCallback[] =
    "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth-callback";

// Polls by running the event loop in slices of up to 10 ms. The condition is asked once more at
// the end, so one that came true in the last slice still counts. It is called many times and
// should therefore have no side effects.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Gives null when no child has both the name and the type T, which the upload check uses to show
// that a control is absent.
template <class T> T* named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Each test starts with a Google Drive account already connected through the fake sign-in client,
// with all Google hosts pointing at the local drive. Tests fill that drive, script signIn and
// picker to play the user, open a browser with openBrowser(), and wait on its model or notices.
class CloudBrowserGoogleTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 640);
        // Child widgets report isVisible() as true only when their window is shown, and the tests
        // check the visibility of the pick buttons.
        window.show();
        const CloudResult<std::optional<CloudAccount>> connected =
            QCoro::waitFor(state->testAccess().cloud().drives().connectGoogleDrive());
        // Two things can go wrong: the call fails and has a message, or it succeeds with an empty
        // optional, meaning no account was connected.
        ASSERT_TRUE(connected && connected.value()) << (connected ? "no account" : connected.message());
        accountId = connected.value()->id;
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        auto client = std::make_unique<FakeGoogleSignInClient>();
        // The raw pointer is taken before ownership moves into the dependencies. It lets a test
        // script the fake later and is valid only as long as the state keeps the client; picker
        // below works the same way.
        signIn = client.get();
        dependencies.cloud.googleSignIn = std::move(client);
        auto web = std::make_unique<AnsweringAuthenticator>();
        picker = web.get();
        dependencies.cloud.webAuthenticator = std::move(web);
        GoogleOAuthConfig& google = dependencies.cloud.oauth.google;
        google.apiHost = google.oauthPageHost = google.tokenHost = drive.url();
        google.pickerClientId = kClientId;
        return std::make_unique<AppState>(std::move(dependencies));
    }

    // A browser on the drive's root, once it has finished loading.
    CloudBrowserScreen* openBrowser(CloudBrowserMode mode = CloudBrowserMode::browse) {
        // Removes the browser of an earlier call, or does nothing on the first one. Pointers to
        // that browser and its buttons are dangling afterwards, and searches below the window find
        // only the new one.
        delete window.findChild<CloudBrowserScreen*>();
        auto* browser = new CloudBrowserScreen(state->facades().cloud, CloudBrowserOptions{accountId, mode}, &window);
        browser->resize(window.size());
        browser->show();
        EXPECT_TRUE(waitUntil([browser] { return !browser->isLoading(); }, 10000));
        return browser;
    }
    // Takes the last matching label because several notices may exist at once, and returns an
    // empty string when there is none.
    QString lastNotice() const {
        const QList<QLabel*> labels = window.findChildren<QLabel*>(QStringLiteral("notice"));
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    // Signing out ends the session, and clearing the chosen account makes the next interactive
    // sign-in end like one the user cancelled. A test that wants the reconnect to succeed sets
    // chosen again.
    void loseTheSession() {
        QCoro::waitFor(state->testAccess().cloud().drives().googleDrive()->signOut());
        signIn->chosen.reset();
    }

    StateServicesFixture services;
    FakeDriveApi drive;
    FakeGoogleSignInClient* signIn = nullptr;
    AnsweringAuthenticator* picker = nullptr;
    // Has to stay below the members above it. makeState() reads services and drive and assigns
    // signIn and picker; were those two declared later, their nullptr initialisers would wipe the
    // pointers again.
    std::unique_ptr<AppState> state = makeState();
    QWidget window;
    std::string accountId;
};

TEST_F(CloudBrowserGoogleTest, AnEmptyFolderOffersThePickAndThePickedFileIsCopiedIn) {
    // The file is placed in "elsewhere" and not in "root", so the root the browser opens on is
    // empty and offers the pick.
    const std::string song =
        drive.add(FakeDriveApi::File{{}, "song.mp3", "audio/mpeg", "elsewhere", "la", false});
    // Plays the user's choice by returning the callback address with the picked file's id, as the
    // real picker page would redirect to it.
    picker->answer = [&song](const QUrlQuery&) {
        return std::string(kCallback) + "?picked_file_ids=" + song;
    };

    CloudBrowserScreen* browser = openBrowser();
    ASSERT_FALSE(browser->model().errorText()) << browser->model().errorText()->toStdString();
    EXPECT_EQ(named<QLabel>(browser, "cloudEmptyFolder")->text(),
              QStringLiteral("此文件夹为空（drive.file 只能看到本 App 创建或已导入的文件）"));
    EXPECT_EQ(named<QLabel>(browser, "cloudAccountHint")->text(),
              QStringLiteral("点 ↓ 从图库选已有文件；点上传传本地文件"));
    QAbstractButton* barPick = named<QAbstractButton>(browser, "cloudPickFromGoogleDrive");
    ASSERT_NE(barPick, nullptr);
    EXPECT_TRUE(barPick->isVisible());
    auto* emptyPick = named<QPushButton>(browser, "cloudEmptyPickFromGoogleDrive");
    ASSERT_NE(emptyPick, nullptr);
    ASSERT_TRUE(emptyPick->isVisible());
    EXPECT_EQ(emptyPick->text(), QStringLiteral("从 Google Drive 选择文件"));

    emptyPick->click();
    // The model's busy flag and the screen's loading flag are separate. Both must be clear before
    // the notice and the refreshed item list can be checked.
    ASSERT_TRUE(waitUntil([browser] { return !browser->model().isBusy() && !browser->isLoading(); }, 10000));
    EXPECT_EQ(lastNotice(), QStringLiteral("已导入 1 个文件到 Vantrel 文件夹"));
    ASSERT_EQ(browser->model().items().size(), 1u) << "the root now holds the application folder";
    EXPECT_EQ(browser->model().items().front().name, "Vantrel");

    // Nothing picked: said so, nothing imported.
    picker->answer = [](const QUrlQuery&) { return std::string(kCallback) + "?error=access_denied"; };
    barPick->click();
    // Waits for the text itself, because the notice of the earlier import may still be the last
    // one right after the click.
    ASSERT_TRUE(waitUntil([this] { return lastNotice() == QStringLiteral("未选择文件"); }, 10000));
    EXPECT_FALSE(browser->model().isBusy());

    // The upload mode has no pick.
    CloudBrowserScreen* upload = openBrowser(CloudBrowserMode::upload);
    EXPECT_EQ(named<QAbstractButton>(upload, "cloudPickFromGoogleDrive"), nullptr);
    EXPECT_EQ(named<QLabel>(upload, "cloudAccountHint")->text(), QStringLiteral("选择上传目标文件夹"));
}

TEST_F(CloudBrowserGoogleTest, ALostSignInIsReconnectedFromTheErrorView) {
    drive.addFolder("Photos");
    // Has to come before openBrowser(), so that the browser's very first load already meets the
    // lost sign-in and shows the error view.
    loseTheSession();
    CloudBrowserScreen* failed = openBrowser();
    ASSERT_TRUE(failed->model().errorText());
    EXPECT_EQ(*failed->model().errorText(), QStringLiteral("Google Drive 登录已失效，请重新连接账号"));
    auto* button = named<QPushButton>(failed, "cloudRetry");
    EXPECT_EQ(button->text(), QStringLiteral("重新连接"));

    // The user cancels the account choice.
    button->click();
    ASSERT_TRUE(waitUntil([failed] { return !failed->isLoading(); }, 10000));
    ASSERT_TRUE(failed->model().errorText());
    EXPECT_EQ(*failed->model().errorText(), QStringLiteral("重新连接已取消或失败"));
    // The counter runs from the start of the fixture: SetUp() connected the account, which is one,
    // and the click above adds the second.
    EXPECT_EQ(signIn->interactiveSignIns, 2) << "one for the connection, one for this reconnect";

    // The session is still lost, so this new browser fails to load too and offers the reconnect
    // again. Only now is an account set for the sign-in to return.
    CloudBrowserScreen* again = openBrowser();
    signIn->chosen = FakeGoogleSignInClient::ann();
    named<QPushButton>(again, "cloudRetry")->click();
    ASSERT_TRUE(waitUntil([again] { return !again->isLoading() && !again->model().items().empty(); }, 10000));
    EXPECT_FALSE(again->model().errorText());
    EXPECT_FALSE(again->model().isOffline());
    EXPECT_EQ(again->model().items().front().name, "Photos");
}

// A picture's thumbnail is asked for again once the run's cache was emptied past its bound: the row
// drawn after that shows the picture again instead of its kind glyph for as long as the browser lives.
TEST_F(CloudBrowserGoogleTest, AThumbnailIsAskedForAgainOnceTheRunsCacheWasEmptied) {
    const std::string picture =
        drive.add(FakeDriveApi::File{{}, "sunset.png", "image/png", "root", "png", false});
    const QByteArray thumbnailPath = QByteArray("/thumb/") + QByteArray::fromStdString(picture);
    CloudBrowserScreen* browser = openBrowser();
    ASSERT_EQ(browser->model().items().size(), 1u);
    // The key is taken from the model, so the test does not depend on how it is put together.
    const std::string key = browser->model().thumbnailKey(browser->model().items().front());
    auto* list = browser->findChild<CloudItemListView*>();
    ASSERT_NE(list, nullptr);
    // Asks the list's model for the row's picture directly, as the view does when it paints. This
    // request is what starts the fetch of a thumbnail that is not cached, and the test need not
    // wait for a repaint.
    const auto drawRow = [list] {
        return list->model()->data(list->model()->index(0, 0), Qt::DecorationRole);
    };
    CloudThumbnailCache& cache = state->testAccess().cloud().thumbnails();

    drawRow();
    ASSERT_TRUE(waitUntil([&] { return cache.find(key) != nullptr; }));
    EXPECT_EQ(drive.count("GET", thumbnailPath), 1);
    drawRow();
    EXPECT_EQ(drive.count("GET", thumbnailPath), 1) << "a cached thumbnail is asked for again";

    // Other items' answers fill the run's cache past its bound, and it is emptied.
    for (std::size_t i = 0; i < CloudThumbnailCache::kMaxEntries; ++i) {
        cache.store("other|" + std::to_string(i), std::nullopt);
    }
    // The precondition of the rest: if the picture were still cached, the next draw would have no
    // reason to fetch it.
    ASSERT_EQ(cache.find(key), nullptr);
    drawRow();
    ASSERT_TRUE(waitUntil([&] { return cache.find(key) != nullptr; })) << "never asked for again";
    // One request from before the cache was emptied and one after it.
    EXPECT_EQ(drive.count("GET", thumbnailPath), 2);
    // find() gives a pointer to an optional. A non-null pointer only says that an answer is
    // stored; the optional inside must also hold a value for there to be a picture.
    EXPECT_TRUE(*cache.find(key));
}

} // namespace
} // namespace vantrel
