// Adding an account through a browser sign-in: the account is stored only once the sign-in
// succeeded, and a sign-in that is cancelled or never calls back leaves nothing behind.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/answering_authenticator.h"
#include "cloud/cloud_account_store.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_folder_cache.h"
#include "cloud/cloud_network_access.h"
#include "cloud/fake_dropbox_api.h"
#include "cloud/secret_store.h"
#include "cloud/token_providers.h"
#include "cloud/unclearable_secret_store.h"
#include "platform/web_authentication.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// The fixture shares one store, secret store, clock and network manager between a test and the
// services it makes, so a test can read from `store` and `secrets` what a sign-in left there.
// Members are built in the order declared: `data`, `secrets` and `clock` must stay above `store`
// and `cache`, which take them in their initialisers.
class CloudAccountAdditionTest : public ::testing::Test {
protected:
    std::unique_ptr<CloudDriveService> makeDrives(WebAuthenticator& web) { return makeDrives(web, store); }
    std::unique_ptr<CloudDriveService> makeDrives(WebAuthenticator& web, CloudAccountStore& accounts) {
        // The helper belongs to the fixture, so a test can cancel a sign-in through it while the
        // service is busy. Each call replaces the helper of the call before. In the loops `drives`
        // is local to one pass, so the service made with the old helper is already gone by then.
        m_helper = std::make_unique<CloudOAuthHelper>(web, network);
        return std::make_unique<CloudDriveService>(
            accounts, cache, clock, network,
            tokenProviderFactory(TokenProviderContext{accounts, *m_helper, network, clock, api.config()}));
    }
    // A sign-in the user completes at once.
    static void grantSignIn(AnsweringAuthenticator& web, FakeDropboxApi& api) {
        // The lambda runs later, when the sign-in opens its page, and holds `api` by reference, so
        // `api` must outlive `web`. It hands the page's code_challenge to the fake server and
        // returns the page's own state, which an OAuth client compares with the one it sent. With
        // code "c1" and state "s1" the callback ends in `?code=c1&state=s1`.
        web.answer = [&api](const QUrlQuery& page) {
            api.challenge = page.queryItemValue(QStringLiteral("code_challenge")).toStdString();
            return "orvane://oauth-callback?code=" + api.code +
                   "&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
        };
    }

    // The result of an addition that runs while the test acts.
    struct Running {
        // Empty while the addition is still running; the tests poll `has_value()` to learn that it
        // ended, whether with an account or an error.
        std::optional<CloudResult<CloudAccount>> result;
    };
    // A QCoro task starts as soon as it is called, so the addition has run to its first real wait
    // when this returns. The coroutine keeps both references across its waits: `drives` and
    // `running` must live until it ends, which is why the tests await the task before leaving the
    // scope.
    static QCoro::Task<> add(CloudDriveService& drives, Running& running) {
        running.result = co_await drives.addOAuthAccount(CloudProviderType::dropbox);
    }
    // Runs the event loop in rounds of at most about 10 ms, on real time and not on the fixture's
    // fake clock, because sockets and network replies need the loop to move on.
    static bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Asked once more after the loop, so a condition that came true in the very last round
        // still counts as met.
        return done();
    }
    void expectNothingStored() {
        EXPECT_TRUE(store.accounts().empty());
        EXPECT_TRUE(secrets.entries().empty());
        // A second store on the same folder reads what is on disk. Looking only at `store` would
        // miss an account that was written to the file but not listed in memory.
        CloudAccountStore reread(data.path(), secrets, clock);
        QCoro::waitFor(reread.ensureLoaded());
        EXPECT_TRUE(reread.accounts().empty()) << "the accounts file holds no half-made account";
    }
    // The browser sign-in of the desktop; its "browser" opens the page and never calls back.
    std::unique_ptr<LocalWebAuthenticator> browserSignIn(std::chrono::milliseconds timeLimit) {
        // Reports true, as if the page had opened, and does nothing more. The sign-in is then left
        // waiting for a callback, which only a cancel or the time limit can end.
        auto opener = [this](QUrl page) -> QCoro::Task<bool> {
            pages.push_back(std::move(page));
            co_return true;
        };
        // The socket lies in the test's temporary folder, so runs side by side do not meet on one
        // path. The two passes of a loop can reuse it because each authenticator is destroyed at
        // the end of its pass.
        return std::make_unique<LocalWebAuthenticator>(opener, QString::fromStdString(data.path() + "/auth.sock"),
                                                       LocalWebAuthenticator::kCallbackDeadline, timeLimit);
    }

    FakeDropboxApi api;
    FakeClock clock;
    TempFolder data;
    MemorySecretStore secrets;
    CloudAccountStore store{data.path(), secrets, clock};
    CloudFolderCache cache{data.path(), clock};
    // Short enough that a test sees an unanswered request end, long enough for a loaded machine.
    CloudNetworkAccessManager network{std::chrono::seconds(2)};
    std::unique_ptr<CloudOAuthHelper> m_helper;
    std::vector<QUrl> pages;
};

TEST_F(CloudAccountAdditionTest, ACancelledOrUnansweredSignInEndsAndLeavesNoAccount) {
    struct Case {
        const char* name;
        std::chrono::milliseconds timeLimit;
        bool cancel;
        CloudFailure failure;
    };
    // The cancelled row gets five minutes, far beyond the 10 s that `waitUntil` allows, so its
    // time limit cannot be what ends the wait. The other row gets 100 ms and no cancel, so only
    // the limit can.
    for (const Case& row : {Case{"cancelled", std::chrono::minutes(5), true, CloudFailure::signInCanceled},
                            Case{"timed out", std::chrono::milliseconds(100), false, CloudFailure::signInTimedOut}}) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<LocalWebAuthenticator> web = browserSignIn(row.timeLimit);
        std::unique_ptr<CloudDriveService> drives = makeDrives(*web);
        Running running;
        QCoro::Task<> adding = add(*drives, running);
        // The cancel below must meet a sign-in that is really waiting, so the test first lets it
        // get that far.
        ASSERT_TRUE(waitUntil([&web] { return web->isPending(); }));
        // Checked in the middle of the sign-in as well as after it: an account stored early and
        // removed on failure would pass the later check alone.
        expectNothingStored();
        if (row.cancel) {
            web->cancel();
        }
        ASSERT_TRUE(waitUntil([&running] { return running.result.has_value(); })) << "the wait ends";
        ASSERT_FALSE(*running.result);
        EXPECT_EQ(running.result->error().kind, row.failure) << running.result->message();
        expectNothingStored();
        QCoro::waitFor(std::move(adding));
    }
}

TEST_F(CloudAccountAdditionTest, ASuccessfulSignInStoresTheAccountOnceWithItsEmail) {
    AnsweringAuthenticator web;
    std::size_t storedDuringSignIn = 0;
    // Runs while the sign-in is under way, which makes it the place to sample the stores. Accounts
    // and secrets are added up, so one of either kind already makes the sum non-zero.
    web.answer = [this, &storedDuringSignIn](const QUrlQuery& page) {
        storedDuringSignIn = store.accounts().size() + secrets.entries().size();
        api.challenge = page.queryItemValue(QStringLiteral("code_challenge")).toStdString();
        return "orvane://oauth-callback?code=" + api.code +
               "&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
    };
    std::unique_ptr<CloudDriveService> drives = makeDrives(web);
    const CloudResult<CloudAccount> added = QCoro::waitFor(drives->addOAuthAccount(CloudProviderType::dropbox));
    ASSERT_TRUE(added) << added.message();
    EXPECT_EQ(storedDuringSignIn, 0u) << "nothing is stored before the sign-in succeeded";
    CloudAccountStore reread(data.path(), secrets, clock);
    QCoro::waitFor(reread.ensureLoaded());
    // Exactly one account read back from disk shows both that the list was written and that the
    // sign-in did not add it twice.
    ASSERT_EQ(reread.accounts().size(), 1u);
    EXPECT_EQ(reread.accounts()[0].id, added.value().id);
    EXPECT_EQ(reread.accounts()[0].username, "ann@example.org");
    ASSERT_EQ(secrets.entries().size(), 1u);
    // The secret's key is the prefix followed by the account's id, so the tokens can be found
    // again from the listed account.
    EXPECT_EQ(secrets.entries().begin()->first, std::string(CloudAccountStore::kSecretKeyPrefix) + added.value().id);
}

// A sign-in that succeeded, for an account whose list could not be written (a file stands where the
// store's folder should be): no account is listed, and the tokens stored during the sign-in are
// removed, or, when the keyring keeps them, the failure says so.
TEST_F(CloudAccountAdditionTest, AnAccountWhoseListCouldNotBeWrittenLeavesNoSecretUntold) {
    // A path that runs through a regular file cannot be created as a folder, whatever the user's
    // permissions, so writing the list under "blocker/cloud" fails on every run.
    QFile blocker(QString::fromStdString(data.filePath("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        bool keyringRefusesRemoval;
        CloudFailure failure;
    };
    for (const Case& row : {Case{"the secret is removed", false, CloudFailure::other},
                            Case{"the keyring keeps the secret", true, CloudFailure::keyringUnclearable}}) {
        SCOPED_TRACE(row.name);
        UnclearableSecretStore keyring;
        keyring.refusesRemoval = row.keyringRefusesRemoval;
        CloudAccountStore blocked(data.filePath("blocker") + "/cloud", keyring, clock);
        AnsweringAuthenticator web;
        grantSignIn(web, api);
        // The service works on `blocked` and its own keyring here, not on the fixture's `store`
        // and `secrets`.
        std::unique_ptr<CloudDriveService> drives = makeDrives(web, blocked);
        const CloudResult<CloudAccount> added = QCoro::waitFor(drives->addOAuthAccount(CloudProviderType::dropbox));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().kind, row.failure) << added.message();
        EXPECT_TRUE(blocked.accounts().empty()) << "a list shows only what is stored";
        EXPECT_TRUE(drives->accounts().empty());
        // With removal allowed the keyring must end empty. With removal refused it must not, which
        // also proves that the tokens had been written before the list failed.
        EXPECT_EQ(keyring.entries().empty(), !row.keyringRefusesRemoval) << "the sign-in stored its tokens";
    }
}

TEST_F(CloudAccountAdditionTest, ACodeExchangeThatGetsNoAnswerEndsByItsLimitOrByTheCancelAndLeavesNoAccount) {
    // After the browser called back, the sign-in still waits for the token answer: the user's cancel
    // ends it at once, and without one the silence limit does.
    struct Case {
        const char* name;
        bool userCancels;
        CloudFailure kind;
    };
    for (const Case& c : {Case{"cancelled", true, CloudFailure::signInCanceled},
                          Case{"no answer", false, CloudFailure::serverNotAnswering}}) {
        SCOPED_TRACE(c.name);
        api.tokenStalls = true;
        // Without this reset the 1 left by the first pass would satisfy the wait below before the
        // second pass had sent its own request.
        api.tokenRequests = 0;
        AnsweringAuthenticator web;
        // The code_challenge is not passed on as in `grantSignIn`, since no code exchange is
        // answered in this test.
        web.answer = [this](const QUrlQuery& page) {
            return "orvane://oauth-callback?code=" + api.code +
                   "&state=" + page.queryItemValue(QStringLiteral("state")).toStdString();
        };
        std::unique_ptr<CloudDriveService> drives = makeDrives(web);
        Running running;
        QCoro::Task<> adding = add(*drives, running);
        ASSERT_TRUE(waitUntil([this] { return api.tokenRequests == 1; }));
        if (c.userCancels) {
            // The cancel goes through the helper because the browser part is already over, and
            // `AnsweringAuthenticator::cancel` does nothing. The helper itself has to end the wait
            // for the token answer.
            m_helper->cancelSignIn();
        }
        // Without a cancel the end comes from the two-second limit of `network`; 30 s leaves ample
        // room above it.
        ASSERT_TRUE(waitUntil([&running] { return running.result.has_value(); }, 30000)) << "the sign-in never ended";
        ASSERT_FALSE(*running.result);
        EXPECT_EQ(running.result->error().kind, c.kind) << running.result->message();
        expectNothingStored();
        QCoro::waitFor(std::move(adding));
    }
}

} // namespace
} // namespace vantrel
