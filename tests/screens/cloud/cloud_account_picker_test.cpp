// The account picker over stored accounts (the one account answered at once, the list of several, the
// offer to add one when there is none, and what comes back after the add page closes), and the media
// library's ways into the drives that use it.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/facades/cloud_facade.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_account_picker.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_media_links.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/icon_button.h"
#include "screens/media/media_screen_test_support.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

using media_screen_test::closeDialogs;
using media_screen_test::shownDialog;

// Only the id, type and display name are set. The label and username keep their defaults, so a
// test that needs them sets them on the returned record.
CloudAccount account(std::string id, CloudProviderType type, std::string name) {
    CloudAccount record;
    record.id = std::move(id);
    record.type = type;
    record.displayName = std::move(name);
    return record;
}

// The picker's answer once it has one.
struct Answer {
    // A flag of its own, because a missing id is itself a valid answer: a dismissed dialog gives
    // std::nullopt, which must not look like a pick that is still running.
    bool done = false;
    std::optional<std::string> id;
};

// A test calls start() first, since state, view and scope are null until then. pick() then
// launches the picker as a task whose callback fills answer, and waitForAnswer() runs the event
// loop until that has happened. Between the two a test works the dialog or page the picker shows.
// A test that picks twice clears answer before the second pick.
class CloudAccountPickerTest : public ::testing::Test {
protected:
    // Stores `accounts` where the state will read them, and builds the state and a view over it.
    void start(const std::vector<CloudAccount>& accounts) {
        // The array keeps the order of the argument, and the list test relies on that when it
        // expects rows in stored order.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const CloudAccount& stored : accounts) {
            list.push_back(stored.toJson());
        }
        const QString folder = QString::fromStdString(services.folders.appSupport());
        // Opening a QFile for writing does not create missing folders, so the folder has to exist
        // first.
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/cloud_accounts.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(list.dump()));
        // Closing flushes the buffered bytes to disk. It has to come before the AppState is built,
        // or the state could read an empty or partial account list.
        file.close();
        state = std::make_unique<AppState>(loopbackDependencies(services));
        view = new QWidget;
        scope = std::make_unique<AppScope>(*state, view);
        scope->resize(800, 600);
        scope->show();
    }

    // Dialogs are closed while the view still exists, then the scope goes. The last pass over the
    // event loop lets queued events run while state and services are still alive, as both are
    // members destroyed only after this method.
    void TearDown() override {
        closeDialogs();
        scope.reset();
        QCoreApplication::processEvents();
    }

    void pick() {
        m_tasks.start(pickCloudAccountId(view, state->facades().cloud), [this](std::optional<std::string> id) {
            answer.done = true;
            answer.id = std::move(id);
        });
    }

    bool waitForAnswer() {
        // qWaitFor handles events while it polls, which the picker needs in order to make
        // progress. After three seconds it returns false, so a missing answer fails the test
        // instead of hanging it.
        return QTest::qWaitFor([this] { return answer.done; }, 3000);
    }

    // Joins both texts of a row so one list comparison covers order, titles and subtitles: an
    // account titled NAS with user ann becomes "NAS|ann".
    static QStringList rowTitles(QDialog& dialog) {
        QStringList titles;
        for (auto* row : dialog.findChildren<QPushButton*>(QStringLiteral("cloudPickerRow"))) {
            titles << row->findChild<QLabel*>(QStringLiteral("rowTitle"))->text() + QLatin1Char('|') +
                          row->findChild<ElidedText*>(QStringLiteral("rowSubtitle"))->text();
        }
        return titles;
    }

    static QString buttonText(QDialog& dialog, const char* name) {
        return dialog.findChild<QPushButton*>(QString::fromLatin1(name))->text();
    }

    // The add page on top, once it is shown.
    AddCloudAccountPage* addPage() {
        AddCloudAccountPage* page = nullptr;
        // The result of the wait is dropped because page already carries it: it stays null when no
        // add page came up in time, and the tests assert on that.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                CloudPageStack* stack = CloudPageStack::find(view);
                // The cast gives null when some other page is on top, so the wait goes on until
                // the top page really is the add page.
                page = stack != nullptr ? qobject_cast<AddCloudAccountPage*>(stack->top()) : nullptr;
                return page != nullptr;
            },
            2000));
        return page;
    }

    StateServicesFixture services;
    std::unique_ptr<AppState> state;
    QWidget* view = nullptr;
    std::unique_ptr<AppScope> scope;
    Answer answer;
    // Declared last and so destroyed first, before the answer its callbacks write to and the state
    // its tasks were started with.
    TaskLifetime m_tasks;
};

TEST_F(CloudAccountPickerTest, TheOneVisibleAccountIsTheAnswerWithNothingShown) {
    // A Google Drive account is never offered, so the WebDAV account is the only one.
    start({account("g", CloudProviderType::googleDrive, "Google Drive"),
           account("w", CloudProviderType::webdav, "WebDAV")});
    pick();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, "w");
    // Dialogs are top-level windows, so going over those finds one whatever its parent. Only a
    // visible one counts as a question to the user.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QDialog*>(window) != nullptr && window->isVisible()) << "nothing is asked";
    }
}

TEST_F(CloudAccountPickerTest, SeveralAccountsAreListedInStoredOrderAndARowOrADismissalAnswers) {
    CloudAccount webdav = account("w", CloudProviderType::webdav, "WebDAV");
    // The padding shows that labels are trimmed: the row is expected as "NAS". The label also wins
    // over the display name "WebDAV", while the Dropbox account, with neither label nor username,
    // shows its name twice.
    webdav.label = "  NAS  ";
    webdav.username = "ann";
    start({account("d", CloudProviderType::dropbox, "Dropbox"), webdav});

    pick();
    QDialog& dialog = shownDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择云盘账号"));
    EXPECT_EQ(rowTitles(dialog), (QStringList{QStringLiteral("Dropbox|Dropbox"), QStringLiteral("NAS|ann")}));
    // The second row is clicked on purpose. An answer of "w" then proves that the click is tied to
    // its own row and not to the first account.
    dialog.findChildren<QPushButton*>(QStringLiteral("cloudPickerRow")).at(1)->click();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, "w");

    // Without this reset, done would still be true from the first pick, and waitForAnswer() would
    // return at once with the old "w".
    answer = {};
    pick();
    shownDialog().reject();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, std::nullopt);
}

TEST_F(CloudAccountPickerTest, WithoutAnAccountCancellingTheOfferOrLeavingTheAddPageAnswersNothing) {
    start({});
    pick();
    QDialog& offer = shownDialog();
    EXPECT_EQ(offer.windowTitle(), QStringLiteral("尚未连接云盘"));
    EXPECT_EQ(buttonText(offer, "dialogCancel"), QStringLiteral("取消"));
    EXPECT_EQ(buttonText(offer, "dialogConfirm"), QStringLiteral("去添加"));
    offer.findChild<QPushButton*>(QStringLiteral("dialogCancel"))->click();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, std::nullopt);
    EXPECT_EQ(CloudPageStack::find(view), nullptr) << "no add page after a cancel";

    answer = {};
    pick();
    shownDialog().findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    AddCloudAccountPage* page = addPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(answer.done) << "the picker waits for the add page";
    // The page is left without adding an account, so the store is still empty when the picker
    // resumes and there is nothing to answer with.
    page->findChild<CloudPageBar*>()->backButton()->click();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, std::nullopt);
}

TEST_F(CloudAccountPickerTest, AStoredGoogleDriveAccountAloneIsOfferedToAddToAndThenAnswered) {
    // It is not listed, so the picker offers to add one; once the add page is left it is the one
    // stored account, and that is the answer.
    start({account("g", CloudProviderType::googleDrive, "Google Drive")});
    pick();
    QDialog& offer = shownDialog();
    EXPECT_EQ(offer.windowTitle(), QStringLiteral("尚未连接云盘"));
    offer.findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->click();
    AddCloudAccountPage* page = addPage();
    ASSERT_NE(page, nullptr);
    // The same step as in the test with an empty store, where it answers nothing. Here the stored
    // account turns the answer into "g", although nothing was added on the page.
    page->findChild<CloudPageBar*>()->backButton()->click();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer.id, "g");
}

TEST_F(CloudAccountPickerTest, ALibraryFileIsUploadedThroughTheBrowserOfThePickedAccountInUploadMode) {
    start({account("w", CloudProviderType::webdav, "WebDAV")});
    MediaFileRef file;
    file.displayName = "song.mp3";
    bool done = false;
    m_tasks.start(uploadLibraryFileToDrive(view, state->facades().cloud, file), [&done] { done = true; });
    // Checked without running the event loop: with an empty localPath the task has to finish
    // inside start(), before any browser page is opened.
    ASSERT_TRUE(done) << "a file without a local path is not uploaded";
    EXPECT_EQ(CloudPageStack::find(view), nullptr);

    // The file is never created on disk. The test only follows the path and name into the
    // browser's options and uploads nothing.
    file.localPath = services.folders.appSupport() + "/song.mp3";
    done = false;
    m_tasks.start(uploadLibraryFileToDrive(view, state->facades().cloud, file), [&done] { done = true; });
    CloudBrowserScreen* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CloudPageStack* stack = CloudPageStack::find(view);
            browser = stack != nullptr ? qobject_cast<CloudBrowserScreen*>(stack->top()) : nullptr;
            return browser != nullptr;
        },
        2000));
    // With one visible account the picker answers without a dialog, so the browser opens straight
    // on "w".
    EXPECT_EQ(browser->model().options().accountId, "w");
    EXPECT_EQ(browser->model().options().mode, CloudBrowserMode::upload);
    EXPECT_EQ(browser->model().options().uploadLocalPath, file.localPath);
    EXPECT_EQ(browser->model().options().uploadFileName, "song.mp3");
    EXPECT_FALSE(done) << "it waits for the browser";
    // Going back from the browser is what lets the waiting upload task finish, and only then does
    // done turn true.
    EXPECT_TRUE(browser->requestBack());
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 2000));
}

TEST_F(CloudAccountPickerTest, TheImportSheetNamesEachVisibleDriveByLabelOrNameAndUserOrProvider) {
    CloudAccount nas = account("w", CloudProviderType::webdav, "WebDAV");
    nas.label = " NAS ";
    nas.username = " ann ";
    CloudAccount plain = account("d", CloudProviderType::dropbox, "Dropbox");
    // A label of nothing but spaces counts as no label, so the title falls back to the display
    // name. With an empty username the subtitle is "Dropbox" as well.
    plain.label = "  ";
    plain.username = "";
    start({nas, account("g", CloudProviderType::googleDrive, "Google Drive"), plain});
    // Runs the event loop until the coroutine is done and hands back its result, so this test
    // needs neither a callback nor the fixture's answer.
    const std::vector<CloudImportSource> sources = QCoro::waitFor(cloudImportSources(state->facades().cloud));
    // Three accounts are stored and two come back: the Google Drive one in the middle is skipped
    // and the others keep their order.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].accountId, "w");
    EXPECT_EQ(sources[0].title, QStringLiteral("从 NAS 导入"));
    EXPECT_EQ(sources[0].subtitle, QStringLiteral("ann"));
    EXPECT_EQ(sources[1].accountId, "d");
    EXPECT_EQ(sources[1].title, QStringLiteral("从 Dropbox 导入"));
    EXPECT_EQ(sources[1].subtitle, QStringLiteral("Dropbox"));
    EXPECT_NE(sources[0].glyph, sources[1].glyph);
}

} // namespace
} // namespace vantrel
