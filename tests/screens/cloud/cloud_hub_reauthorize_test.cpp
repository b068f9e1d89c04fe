// The hub's re-authorisation of a Dropbox account, signed in again in the browser: an account removed
// before that sign-in ended gets no tokens back into the keyring and is not reported signed in.
#include <algorithm>
#include <coroutine>
#include <map>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/cloud_drives.h"
#include "app/facades/cloud_facade.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/fake_dropbox_api.h"
#include "cloud/secret_store.h"
#include "platform/web_authentication.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The texts of the notices shown in the window of `widget`.
QStringList notices(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->window()->findChildren<QLabel*>(QStringLiteral("notice"))) {
        texts << label->text();
    }
    return texts;
}

// Secrets in memory whose writes can be held: a held write has taken effect, but its caller waits for
// the keyring's answer until the test lets it go, as with a slow keyring or one that asks the user to
// unlock it.
class SlowSecretStore final : public SecretStore {
public:
    bool holdWrites = false;

    const std::map<std::string, std::string>& entries() const { return m_inner.entries(); }
    std::size_t heldWrites() const { return m_held.size(); }
    void letGo() {
        for (std::coroutine_handle<> write : std::exchange(m_held, {})) {
            write.resume();
        }
    }

    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override {
        co_return co_await m_inner.read(std::move(key));
    }
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override {
        CloudResult<> written = co_await m_inner.write(std::move(key), std::move(value));
        if (holdWrites) {
            co_await Held{*this};
        }
        co_return written;
    }
    QCoro::Task<CloudResult<>> remove(std::string key) override { co_return co_await m_inner.remove(std::move(key)); }

private:
    struct Held {
        SlowSecretStore& store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> write) { store.m_held.push_back(write); }
        void await_resume() const noexcept {}
    };

    MemorySecretStore m_inner;
    std::vector<std::coroutine_handle<>> m_held;
};

class CloudHubReauthorizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope.resize(600, 800);
        scope.show();
        hub->present(state->facades().cloud);
        ASSERT_TRUE(waitUntil([this] { return !hub->isLoading(); }));
    }

    std::unique_ptr<AppState> makeState() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.cloud.oauth = api.config();
        auto store = std::make_unique<SlowSecretStore>();
        secrets = store.get();
        dependencies.cloud.secrets = std::move(store);
        auto opener = [this](QUrl page) -> QCoro::Task<bool> {
            openedPages.push_back(std::move(page));
            co_return true;
        };
        auto web = std::make_unique<LocalWebAuthenticator>(
            opener, QString::fromStdString(services.folders.root() + "/auth.sock"));
        signIn = web.get();
        dependencies.cloud.webAuthenticator = std::move(web);
        return std::make_unique<AppState>(std::move(dependencies));
    }

    CloudFacade& cloud() { return state->facades().cloud; }

    // The user approves the sign-in page opened last, and the browser's redirect reaches the running
    // application over its callback socket, as the application's second start hands it over.
    void approveInBrowser() {
        ASSERT_TRUE(waitUntil([this] { return signIn->isPending(); }));
        const QUrlQuery page(openedPages.back());
        api.challenge = page.queryItemValue(QStringLiteral("code_challenge")).toStdString();
        QLocalSocket browser;
        browser.connectToServer(signIn->socketPath());
        ASSERT_TRUE(waitUntil([&browser] { return browser.state() == QLocalSocket::ConnectedState; }));
        browser.write("orvane://oauth-callback?code=" + QByteArray::fromStdString(api.code) +
                      "&state=" + page.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded).toUtf8() + '\n');
        ASSERT_TRUE(waitUntil([&browser] { return browser.canReadLine(); }));
        EXPECT_EQ(browser.readLine().trimmed().toStdString(), LocalWebAuthenticator::kTaken);
    }

    CloudAccount addDropboxAccount() {
        OwnedTask<CloudResult<CloudAccount>> adding = cloud().addOAuthAccount(CloudProviderType::dropbox);
        approveInBrowser();
        EXPECT_TRUE(waitUntil([&adding] { return adding.isReady(); }));
        CloudResult<CloudAccount> added = QCoro::waitFor(std::move(adding));
        EXPECT_TRUE(added) << added.message();
        return added.value();
    }

    // "重新授权" from the account's menu on the hub.
    void reauthorizeFromTheMenu() {
        ASSERT_TRUE(waitUntil(
            [this] { return hub->findChild<QAbstractButton*>(QStringLiteral("cloudAccountMenu")) != nullptr; }));
        hub->findChild<QAbstractButton*>(QStringLiteral("cloudAccountMenu"))->click();
        auto* menu = hub->findChild<QMenu*>(QStringLiteral("cloudAccountActions"));
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        const auto reauthorize = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
            return action->text() == QStringLiteral("重新授权");
        });
        ASSERT_NE(reauthorize, actions.end());
        (*reauthorize)->trigger();
        menu->close();
    }

    FakeDropboxApi api;
    StateServicesFixture services;
    SlowSecretStore* secrets = nullptr;
    LocalWebAuthenticator* signIn = nullptr;
    std::vector<QUrl> openedPages;
    std::unique_ptr<AppState> state = makeState();
    CloudHubScreen* hub = new CloudHubScreen;
    AppScope scope{*state, hub};
};

TEST_F(CloudHubReauthorizeTest, AnAccountRemovedDuringItsSignInAgainGetsNoTokensAndNoSuccess) {
    struct Case {
        const char* name;
        // The removal comes while the new tokens are being written, not before the callback.
        bool removedWhileStoring;
    };
    for (const Case& row : {Case{"removed before the browser called back", false},
                            Case{"removed while the new tokens were stored", true}}) {
        SCOPED_TRACE(row.name);
        const CloudAccount account = addDropboxAccount();
        const std::string key = std::string(CloudAccountStore::kSecretKeyPrefix) + account.id;
        ASSERT_TRUE(secrets->entries().contains(key));
        const int tokensBefore = api.tokenRequests;

        reauthorizeFromTheMenu();
        ASSERT_TRUE(waitUntil([this] { return signIn->isPending(); }));
        if (row.removedWhileStoring) {
            secrets->holdWrites = true;
            approveInBrowser();
            ASSERT_TRUE(waitUntil([this] { return secrets->heldWrites() > 0; }));
            const CloudResult<> removed = QCoro::waitFor(cloud().deleteAccount(account.id));
            ASSERT_TRUE(removed) << removed.message();
            secrets->holdWrites = false;
            secrets->letGo();
        } else {
            const CloudResult<> removed = QCoro::waitFor(cloud().deleteAccount(account.id));
            ASSERT_TRUE(removed) << removed.message();
            EXPECT_TRUE(signIn->isPending()) << "the sign-in is still open in the browser";
            approveInBrowser();
        }

        // What the hub said of the re-authorisation: its success, its cancellation or its failure.
        const auto outcome = [this] { return notices(hub).filter(QStringLiteral("重新授权")); };
        ASSERT_TRUE(waitUntil([&outcome] { return !outcome().isEmpty(); })) << "the hub reports the outcome";
        const QStringList reported = outcome();
        EXPECT_EQ(reported.join(u'|').toStdString(), "重新授权失败：账号不存在");
        EXPECT_EQ(api.tokenRequests, tokensBefore + 1) << "the browser's code was redeemed";
        EXPECT_FALSE(secrets->entries().contains(key)) << "the new tokens came back into the keyring";
        EXPECT_TRUE(cloud().accounts().empty());
        // The next row's notice must be its own.
        for (const QString& text : reported) {
            dismissNotice(hub, text);
        }
        ASSERT_TRUE(waitUntil([&outcome] { return outcome().isEmpty(); }));
    }
}

} // namespace
} // namespace vantrel
