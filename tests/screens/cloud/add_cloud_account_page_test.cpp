// The add-account page: what its failures say, how it takes a pasted address apart, Dropbox without an
// app key, and a browser sign-in that the user cancels.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/local_http_server.h"
#include "cloud/secret_store.h"
#include "cloud/webdav_server.h"
#include "platform/web_authentication.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/shown_whole_checks.h"
#include "state/state_services_fixture.h"
#include "widgets/notice.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

// Polls the condition while the event loop runs, so network replies and coroutines can go on
// meanwhile. Returns true as soon as the condition holds. After the time limit it is asked once
// more, and that answer is returned.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Searches the whole tree below the parent by object name and type. It returns null when nothing
// matches, and most callers use the result unchecked, so renaming a widget in the page crashes the
// test here instead of failing a check.
template <class T> T* named(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The keyring of the test: in memory, or answering nothing as a missing Secret Service does, or
// refusing only to remove a secret.
class SwitchableSecretStore final : public SecretStore {
public:
    // The switches are read anew on each call, so a test can flip them after the store has been
    // handed to the state.
    bool available = true;
    bool removable = true;
    // Looks into the inner store directly, so it tells the truth even while the store pretends to
    // be unavailable or refuses removal.
    bool empty() const { return m_inner.entries().empty(); }
    // The key is taken by value because it lives in the coroutine's frame; a reference could
    // dangle once the read suspends.
    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override {
        if (!available) {
            co_return missing();
        }
        co_return co_await m_inner.read(std::move(key));
    }
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override {
        if (!available) {
            co_return missing();
        }
        co_return co_await m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<CloudResult<>> remove(std::string key) override {
        if (!available) {
            co_return missing();
        }
        if (!removable) {
            // Gives only a message and no failure kind, unlike the missing keyring below, so the
            // two cases can be told apart.
            co_return cloudError("Secure storage refused to remove the secret");
        }
        co_return co_await m_inner.remove(std::move(key));
    }

private:
    // Carries the failure kind that lets the page name the keyring as the cause instead of showing
    // this raw text.
    static CloudError missing() {
        return cloudError(CloudFailure::keyringUnavailable, "Secure storage unavailable: no Secret Service");
    }
    MemorySecretStore m_inner;
};

class AddCloudAccountPageTest : public ::testing::Test {
protected:
    static constexpr const char* kDropboxAppKey = "k3v9q7mz1xw4t8p";

    // Builds the application state on the fixture's services and leaves `secrets` and `signIn`
    // pointing into it. Calling it again for a new state moves both pointers to the new objects,
    // so a copy of an old pointer must not be kept.
    std::unique_ptr<AppState> makeState(const std::string& dropboxAppKey = kDropboxAppKey) {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.oauth.dropboxAppKey = dropboxAppKey;
        auto store = std::make_unique<SwitchableSecretStore>();
        // Taken before the move below hands the store over. The state owns it from then on, and
        // the pointer is valid only as long as that state lives.
        secrets = store.get();
        dependencies.cloud.secrets = std::move(store);
        // Records the page instead of opening a browser and reports success. Nobody ever calls
        // back, so a sign-in started this way stays pending until it is cancelled.
        auto opener = [this](QUrl page) -> QCoro::Task<bool> {
            openedPages.push_back(std::move(page));
            co_return true;
        };
        // The socket path lies in the fixture's own folder, apart from the one a running
        // application would use.
        auto web = std::make_unique<LocalWebAuthenticator>(
            opener, QString::fromStdString(services.folders.root() + "/auth.sock"));
        signIn = web.get();
        dependencies.cloud.webAuthenticator = std::move(web);
        return std::make_unique<AppState>(std::move(dependencies));
    }

    // A fresh page in the scope, with the WebDAV form shown.
    AddCloudAccountPage* openPage(CloudProviderType provider) {
        // Removes the page of the previous row so that lookups below the scope find only the new
        // one. Deleting null is harmless on the first call.
        delete scope.findChild<AddCloudAccountPage*>();
        // Cleared so that a value seen later can only come from the new page.
        closedWith.reset();
        auto* page = new AddCloudAccountPage(state->facades().cloud, &scope);
        // The page is also the context object, so the connection ends together with it.
        QObject::connect(page, &AddCloudAccountPage::closed, page,
                         [this](const std::optional<CloudAccount>& account) { closedWith = account; });
        page->resize(700, 600);
        page->show();
        page->selectProvider(provider);
        return page;
    }

    // Notices are searched in the whole window and not in the page. The last one found is used,
    // and the result is empty when none is shown.
    QString lastNotice() const {
        const QList<QLabel*> labels = scope.window()->findChildren<QLabel*>(QStringLiteral("notice"));
        return labels.isEmpty() ? QString() : labels.last()->text();
    }

    StateServicesFixture services;
    // Both pointers and the list stand above `state` because makeState() writes the pointers while
    // `state` is initialized. Placed below it, their own initializers would set them back to null
    // afterwards.
    SwitchableSecretStore* secrets = nullptr;
    LocalWebAuthenticator* signIn = nullptr;
    std::vector<QUrl> openedPages;
    std::unique_ptr<AppState> state = makeState();
    // Declared after `state` and so destroyed before it: the pages are children of this widget and
    // hold the state's cloud facade.
    QWidget scope;
    // The outer optional tells whether the page closed at all, the inner one whether it closed
    // with an account. Closing without an account is thus different from not closing.
    std::optional<std::optional<CloudAccount>> closedWith;
};

TEST(AddCloudAccountAddressTest, AWholeAddressInTheHostFieldIsTakenApart) {
    struct Case {
        const char* typed;
        std::optional<WebDavAddressParts> parts;
    };
    // No parts means that the text is not taken apart: a bare host, a scheme other than http or
    // https, or an address without a host. Otherwise surrounding spaces go, the scheme becomes
    // lower case, an IPv6 host loses its brackets and a path of just "/" becomes empty.
    const Case cases[] = {
        {"nas.local", std::nullopt},
        {"  192.168.1.5 ", std::nullopt},
        {"http://nas.local", WebDavAddressParts{"http", "nas.local", "", ""}},
        {"https://nas.local:5006/", WebDavAddressParts{"https", "nas.local", "5006", ""}},
        {" HTTPS://dav.example.org/remote.php/dav/files/ann ",
         WebDavAddressParts{"https", "dav.example.org", "", "/remote.php/dav/files/ann"}},
        {"http://[::1]:8080/dav", WebDavAddressParts{"http", "::1", "8080", "/dav"}},
        {"ftp://nas.local/share", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(cloudWebDavAddressParts(QString::fromUtf8(row.typed)), row.parts);
    }
}

TEST_F(AddCloudAccountPageTest, EachFailureSaysWhatWentWrongInTheUsersTerms) {
    WebDavServer server;
    // The test needs a real WebDAV server that checks passwords, so it is skipped where nginx
    // cannot run.
    if (!server.isRunning()) {
        GTEST_SKIP() << "nginx with its DAV modules is not installed";
    }
    const QUrl base(QString::fromStdString(server.baseUrl()));
    const QString port = QString::number(base.port());
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the socket again leaves a port number on
    // which nothing listens, for the row that expects an unreachable server.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString closedPort = QString::number(closed.serverPort());
    closed.close();
    const QString user = QString::fromLatin1(WebDavServer::kUser);
    const QString password = QString::fromLatin1(WebDavServer::kPassword);

    struct Case {
        const char* name;
        const char* language;
        QString protocol;
        QString host;
        QString port;
        QString password;
        // False makes the secret store unavailable. The connection itself still works in that row,
        // so its notice says that the account could not be saved and not that the connection
        // failed.
        bool keyring;
        QString notice;
    };
    // The notices of consecutive rows all differ, in cause or in language. That lets the loop wait
    // for the exact text without being satisfied by a notice left over from the row before.
    const Case cases[] = {
        {"wrong password", "zh-Hans", "http", "127.0.0.1", port, "wrong", true,
         QStringLiteral("连接失败：用户名或密码错误")},
        {"wrong password, English", "en", "http", "127.0.0.1", port, "wrong", true,
         QStringLiteral("Connection failed: Wrong username or password")},
        {"https against an http server", "zh-Hans", "https", "127.0.0.1", port, password, true,
         QStringLiteral("连接失败：该服务器在此地址不支持 https，请改用 http 或检查端口")},
        {"nothing listens", "de", "http", "127.0.0.1", closedPort, password, true,
         QStringLiteral("Verbindung fehlgeschlagen: Der Server ist nicht erreichbar. Bitte Host und Port prüfen.")},
        {"no host", "zh-Hans", "http", "  ", port, password, true, QStringLiteral("连接失败：请填写主机地址")},
        {"no host, English", "en", "http", "", port, password, true,
         QStringLiteral("Connection failed: Enter the host address")},
        {"no password", "zh-Hans", "http", "127.0.0.1", port, "", true, QStringLiteral("连接失败：请填写用户名和密码")},
        {"no password, French", "fr", "http", "127.0.0.1", port, "", true,
         QStringLiteral("Échec de la connexion : Saisissez le nom d’utilisateur et le mot de passe")},
        {"the keyring is missing", "zh-Hans", "http", "127.0.0.1", port, password, false,
         QStringLiteral("连接成功，但账号无法保存：系统密钥环不可用。请安装或解锁密钥环后重试。")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Set before the page is built, so that its texts and the notice both come in the row's
        // language.
        state->testAccess().settings().setLanguage(row.language);
        secrets->available = row.keyring;
        AddCloudAccountPage* page = openPage(CloudProviderType::webdav);
        named<QComboBox>(page, "webDavProtocol")->setCurrentText(row.protocol);
        named<QLineEdit>(page, "webDavHost")->setText(row.host);
        named<QLineEdit>(page, "webDavPort")->setText(row.port);
        named<QLineEdit>(page, "webDavRootPath")->setText(QStringLiteral("/dav"));
        named<QLineEdit>(page, "webDavUsername")->setText(user);
        named<QLineEdit>(page, "webDavPassword")->setText(row.password);
        named<QPushButton>(page, "webDavSave")->click();
        // Waits for the idle page and the expected text together. Rows with an empty field may
        // never become busy, so the busy state alone would not prove that an answer has been
        // given.
        ASSERT_TRUE(waitUntil([this, page, &row] { return !page->isBusy() && lastNotice() == row.notice; }))
            << lastNotice().toStdString();
        // After a failure the page has to stay open for another try, and no account may be listed,
        // not even where the connection itself worked.
        EXPECT_FALSE(closedWith.has_value());
        EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
    }

    // A whole address pasted into the host field connects with its own protocol, port and path.
    state->testAccess().settings().setLanguage("zh-Hans");
    secrets->available = true;
    AddCloudAccountPage* page = openPage(CloudProviderType::webdav);
    // Neither the protocol, the port nor the root path is filled in here; all three have to come
    // from the pasted address.
    named<QLineEdit>(page, "webDavHost")->setText(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/dav"));
    named<QLineEdit>(page, "webDavUsername")->setText(user);
    named<QLineEdit>(page, "webDavPassword")->setText(password);
    named<QPushButton>(page, "webDavSave")->click();
    ASSERT_TRUE(waitUntil([this] { return closedWith.has_value(); })) << lastNotice().toStdString();
    ASSERT_TRUE(closedWith->has_value());
    EXPECT_EQ((*closedWith)->rootPath, "/dav");
    // The parts also have to show up in the form's own fields, so that the user sees what was
    // really used.
    EXPECT_EQ(named<QComboBox>(page, "webDavProtocol")->currentText(), QStringLiteral("http"));
    EXPECT_EQ(named<QLineEdit>(page, "webDavPort")->text(), port);
    // The success notice names the account by the same title that the list uses.
    const QString added = QStringLiteral("已添加 ") + QString::fromStdString((*closedWith)->listTitle());
    EXPECT_TRUE(waitUntil([this, &added] { return lastNotice() == added; })) << lastNotice().toStdString();
}

TEST_F(AddCloudAccountPageTest, AHostTypedWithItsPortConnectsToThatPort) {
    // Answers each request with a 207 multistatus whose single entry is the requested path itself,
    // which is enough for the connection test to pass.
    test::LocalHttpServer server([](const test::HttpRequest& request) {
        const QByteArray listing =
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + request.path +
            "</d:href></d:response></d:multistatus>";
        return test::HttpResponse{207, listing, "application/xml"};
    });
    // Cuts off the scheme and leaves "host:port", as a user would type it. The port field is not
    // touched by this test.
    const QString address = QString::fromStdString(server.url()).mid(QStringLiteral("http://").size());
    AddCloudAccountPage* page = openPage(CloudProviderType::webdav);
    named<QComboBox>(page, "webDavProtocol")->setCurrentText(QStringLiteral("http"));
    named<QLineEdit>(page, "webDavHost")->setText(address);
    named<QLineEdit>(page, "webDavUsername")->setText(QStringLiteral("ann"));
    named<QLineEdit>(page, "webDavPassword")->setText(QStringLiteral("secret"));
    named<QPushButton>(page, "webDavSave")->click();
    ASSERT_TRUE(waitUntil([this] { return closedWith.has_value(); })) << lastNotice().toStdString();
    ASSERT_TRUE(closedWith->has_value());
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().method, QByteArray("PROPFIND"));
    // The Host header carries the port for a non-default one, so equality shows that the typed
    // port was used and not a default.
    EXPECT_EQ(server.requests().front().header("host"), address.toLatin1());
}

// The connection works and only the saving fails (the account list cannot be written; then also its
// secret cannot be taken back): the notice says the account was not saved, not that the connection
// failed, and no account is listed.
TEST_F(AddCloudAccountPageTest, ASaveThatFailsAfterAWorkingConnectionSaysTheAccountWasNotSaved) {
    test::LocalHttpServer server([](const test::HttpRequest& request) {
        const QByteArray listing = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" +
                                   request.path + "</d:href></d:response></d:multistatus>";
        return test::HttpResponse{207, listing, "application/xml"};
    });
    // The list has to be read while its file can still be used. Once the folder below takes the
    // file's place, reading would fail as well and the test would stop at the wrong step.
    QCoro::waitFor(state->facades().cloud.loadAccounts());
    // A folder where the list is written: the list, read before, cannot be written now.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(services.folders.appSupport()) +
                              QStringLiteral("/cloud_accounts.json/taken")));
    const QString notSaved = QStringLiteral("连接成功，但账号未能保存：");
    struct Case {
        const char* name;
        // Whether the secret that was written before the failed save can be taken back again.
        bool removable;
        QString reason; // the start of what follows notSaved
    };
    // The order counts: the second row leaves its secret in the store for good, so a row after it
    // that expects an empty store would fail.
    const Case cases[] = {
        {"the account list cannot be written", true, QStringLiteral("Could not write ")},
        {"nor can its secret be removed", false, QStringLiteral("无法从系统密钥环清除账号凭据。请解锁密钥环后重试。")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        secrets->removable = row.removable;
        AddCloudAccountPage* page = openPage(CloudProviderType::webdav);
        named<QComboBox>(page, "webDavProtocol")->setCurrentText(QStringLiteral("http"));
        named<QLineEdit>(page, "webDavHost")->setText(QString::fromStdString(server.url()).mid(7));
        named<QLineEdit>(page, "webDavUsername")->setText(QStringLiteral("ann"));
        named<QLineEdit>(page, "webDavPassword")->setText(QStringLiteral("secret"));
        named<QPushButton>(page, "webDavSave")->click();
        // Only the end of the busy state is awaited and the notice is read right after it, so the
        // page has to show the notice before it becomes idle.
        ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
        // Compares only the beginning, since the rest of the message may depend on the path and on
        // the system.
        EXPECT_TRUE(lastNotice().startsWith(notSaved + row.reason)) << lastNotice().toStdString();
        EXPECT_FALSE(closedWith.has_value());
        EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
        // In the first row the secret was written and then taken back, so the store is empty; in
        // the second the removal was refused and the secret remains.
        EXPECT_EQ(secrets->empty(), row.removable) << "a secret stays only where it could not be removed";
        // The next row's notice would wait behind this one.
        dismissNotice(&scope, lastNotice());
    }
}

TEST_F(AddCloudAccountPageTest, WithoutAnAppKeyDropboxSaysWhatToSetAndOpensNoPage) {
    struct Case {
        const char* name;
        std::string appKey;
        const char* language;
        QString text;
    };
    // A key made only of white space counts as no key, just like an empty one.
    const Case cases[] = {
        {"no key", "", "zh-Hans",
         QStringLiteral("Dropbox 需要 App Key 才能授权。请设置环境变量 VANTREL_DROPBOX_APP_KEY 后重新启动应用。")},
        {"a blank key, English", " \t", "en",
         QStringLiteral("Dropbox needs an app key to sign in. Set the environment variable VANTREL_DROPBOX_APP_KEY "
                        "and start the application again.")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The old page goes before the state is replaced, because it holds the facade of the state
        // that is about to be destroyed.
        delete scope.findChild<AddCloudAccountPage*>();
        // makeState() also moves `signIn` to the new state's authenticator, so the check on it
        // below looks at the right object.
        state = makeState(row.appKey);
        state->testAccess().settings().setLanguage(row.language);
        AddCloudAccountPage* page = openPage(CloudProviderType::dropbox);
        EXPECT_EQ(named<QLabel>(page, "authorizationText")->text(), row.text);
        auto* start = named<QPushButton>(page, "startAuthorization");
        EXPECT_FALSE(start->isEnabled());
        // Clicking a disabled button does nothing in Qt. The click and the pass through the event
        // loop below would bring out a sign-in that started all the same.
        start->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->isBusy());
        EXPECT_TRUE(openedPages.empty());
        // Together with the empty page list this shows that neither a browser page was opened nor
        // a callback awaited.
        EXPECT_FALSE(signIn->isPending());
        EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
        EXPECT_FALSE(closedWith.has_value());

        // WebDAV needs no key: its form is there as ever.
        page->selectProvider(CloudProviderType::webdav);
        EXPECT_TRUE(named<QPushButton>(page, "webDavSave")->isEnabled());
    }
}

// A font with taller lines than the page's own (a script with tall marks, a larger system font): the
// provider rows grow to hold their title and subtitle whole instead of cutting their bottoms.
TEST_F(AddCloudAccountPageTest, TheProviderRowsHoldTheirTextsInAFontWithTallerLines) {
    // Languages with different scripts and text lengths. Devanagari, used for Hindi, has marks
    // above and below the line and needs more height than Latin letters.
    for (const char* language : {"en", "hi", "de"}) {
        SCOPED_TRACE(language);
        state->testAccess().settings().setLanguage(language);
        delete scope.findChild<AddCloudAccountPage*>();
        // Built by hand and not through openPage(), because the larger font has to be set before
        // the page is shown and because the list of providers is wanted, not one provider's form.
        auto* page = new AddCloudAccountPage(state->facades().cloud, &scope);
        // Appended to the page's own style sheet so that its other rules stay in force. Of equally
        // specific rules the later one wins, which gives the larger sizes.
        page->setStyleSheet(page->styleSheet() + QStringLiteral(R"(
            QLabel[cloudRole="title"] { font-size: 30px; }
            QLabel[cloudRole="secondary"], QWidget[cloudRole="secondaryLines"] { font-size: 26px; })"));
        scope.resize(700, 600);
        page->resize(700, 600);
        // The scope has to be shown too: a child is not visible while its parent is hidden, and
        // the check on the provider row below would fail.
        scope.show();
        page->show();
        ASSERT_TRUE(named<QPushButton>(page, "providerDropbox")->isVisible());
        // An empty text means that no label on the page is reported as cut; otherwise the failure
        // message shows what came back.
        EXPECT_EQ(settled([&] { return cutLabels(*page, *page); }), "");
    }
}

TEST(CloudOAuthConfigFromEnvironmentTest, TheDropboxAppKeyIsTakenTrimmedFromItsVariable) {
    // The environment belongs to the whole process, so the value is kept for the tests that
    // follow. A null array means that the variable was not set, which is different from being set
    // to an empty value.
    const QByteArray saved = qgetenv("VANTREL_DROPBOX_APP_KEY");
    // The blank in front and the line break behind have to be gone from the key that is read.
    qputenv("VANTREL_DROPBOX_APP_KEY", " k3v9q7mz1xw4t8p\n");
    EXPECT_EQ(cloudOAuthConfigFromEnvironment().dropboxAppKey, "k3v9q7mz1xw4t8p");
    qunsetenv("VANTREL_DROPBOX_APP_KEY");
    EXPECT_FALSE(cloudOAuthConfigFromEnvironment().hasDropbox());
    // If the variable was not set before, the qunsetenv above has already restored that state.
    if (!saved.isNull()) {
        qputenv("VANTREL_DROPBOX_APP_KEY", saved);
    }
}

TEST_F(AddCloudAccountPageTest, ABrowserSignInThatNeverCallsBackCanBeCancelledAndLeavesNoAccount) {
    // The fixture's default state has an app key, so here the sign-in can be started.
    AddCloudAccountPage* page = openPage(CloudProviderType::dropbox);
    EXPECT_EQ(named<QLabel>(page, "authorizationText")->text(),
              QStringLiteral("将打开浏览器或系统授权页连接 Dropbox。"));
    named<QPushButton>(page, "startAuthorization")->click();
    // The sign-in starts in a coroutine, so the loop has to run until the authenticator is really
    // waiting for its callback.
    ASSERT_TRUE(waitUntil([this] { return signIn->isPending(); }));
    ASSERT_EQ(openedPages.size(), 1u);
    auto* cancel = named<QPushButton>(page, "cancelAuthorization");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(page->isBusy());
    // isHidden() asks only whether the button itself was hidden. The scope is never shown in this
    // test, so isVisible() would be false for its children in either case.
    EXPECT_FALSE(cancel->isHidden()) << "the wait can be ended from the page";
    EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty())
        << "nothing is stored before the sign-in succeeded";

    cancel->click();
    // Cancelling ends the waiting coroutine by way of the event loop, so the page may still be
    // busy right after the click.
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
    EXPECT_FALSE(signIn->isPending());
    EXPECT_TRUE(lastNotice().startsWith(QStringLiteral("授权失败：授权已取消。"))) << lastNotice().toStdString();
    EXPECT_FALSE(closedWith.has_value()) << "the page stays, ready for another try";
    // The start button is offered again, so the user can try once more on the same page.
    EXPECT_FALSE(named<QWidget>(page, "startAuthorization")->isHidden());
    EXPECT_TRUE(state->testAccess().cloud().drives().accounts().empty());
}

} // namespace
} // namespace vantrel
