#include "screens/web/web_transfer_entry_screen.h"

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "state/state_services_fixture.h"
#include "web/web_transfer_session_service.h"
#include "widgets/app_scope.h"

namespace vantrel {
namespace {

// One private address, as on a home network.
class HomeNetwork final : public NetworkInterfaceLister {
public:
    std::vector<InterfaceAddress> list() const override { return {{"eth0", "192.168.1.20", 24}}; }
};

// The entry screen in English over an AppState whose session service serves on 127.0.0.1.
struct WebTransferEntryScreenTest : ::testing::Test {
    WebTransferEntryScreenTest() {
        AppStateDependencies dependencies = loopbackDependencies(services);
        WebTransferConfig config;
        config.bindAddress = "127.0.0.1";
        config.preferredPort = 0;
        auto service = std::make_unique<WebTransferSessionService>(
            WebTransferEnvironment{services.clock, network, {}}, config);
        // The raw pointer is taken before the move below empties `service`. From then on the
        // dependencies, and later the AppState, own the object, so `session` must not be used once
        // `state` is gone.
        session = service.get();
        dependencies.webTransfer = std::move(service);
        state = std::make_unique<AppState>(std::move(dependencies));
        // The language is set before the screen is shown, because the tests compare whole English
        // sentences.
        state->testAccess().settings().setLanguage("en");
        scope = std::make_unique<AppScope>(*state, screen);
        scope->resize(480, 900);
        scope->show();
    }
    // The scope was built over `*state`, so it goes first, and dispose() runs while nothing on
    // screen refers to the state any more. The members then die in reverse order of declaration,
    // which lets `services` and `network` outlive the state that uses them.
    ~WebTransferEntryScreenTest() override {
        scope.reset();
        state->dispose();
    }

    QPushButton* createButton() const {
        return scope->findChild<QPushButton*>(QStringLiteral("createWebTransferSession"));
    }
    // A missing label and an empty one both give an empty string, so a wait can poll this before
    // the label exists.
    QString phaseText() const {
        const auto* phase = scope->findChild<QLabel*>(QStringLiteral("webTransferPhase"));
        return phase != nullptr ? phase->text() : QString();
    }
    QString noticeText() const {
        const auto* notice = scope->findChild<QLabel*>(QStringLiteral("notice"));
        return notice != nullptr ? notice->text() : QString();
    }

    StateServicesFixture services;
    HomeNetwork network;
    WebTransferSessionService* session = nullptr;
    std::unique_ptr<AppState> state;
    // Created before the constructor body runs and passed to the AppScope there; the fixture
    // itself never deletes it.
    WebTransferEntryScreen* screen = new WebTransferEntryScreen(true);
    std::unique_ptr<AppScope> scope;
};

TEST_F(WebTransferEntryScreenTest, AStartThatFailsSaysSoAndGivesTheButtonBack) {
    // The uploads' folder cannot be made: a file sits where it goes.
    std::filesystem::create_directories(services.folders.appSupport());
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // click. A stream makes no parent folders, hence the call before it.
    std::ofstream(services.folders.appSupport() + "/.web_transfer") << "not a folder";
    ASSERT_TRUE(QTest::qWaitFor([this] { return createButton() != nullptr; }, 5000));
    const QString idleText = createButton()->text();
    createButton()->click();

    EXPECT_TRUE(QTest::qWaitFor([this] { return noticeText() == "Unable to create a web transfer session. Check network permissions and try again."; },
                                5000))
        << noticeText().toStdString();
    // The button is looked up anew on each poll, so a null or still disabled button means "keep
    // waiting".
    ASSERT_TRUE(QTest::qWaitFor([&] { return createButton() != nullptr && createButton()->isEnabled(); }, 5000));
    EXPECT_EQ(createButton()->text(), idleText);
    EXPECT_FALSE(session->isActive());
}

// Each button shows its icon beside its text; the QR box shows the image once it is made.
TEST_F(WebTransferEntryScreenTest, TheButtonsCarryTheirIcons) {
    // A missing button or a null icon gives nullopt, which equals no glyph name, so the check
    // fails without dereferencing null.
    const auto glyphOf = [this](const char* name) -> std::optional<QString> {
        const auto* button = scope->findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr || button->icon().isNull()) {
            return std::nullopt;
        }
        return button->property("iconGlyph").toString();
    };
    ASSERT_TRUE(QTest::qWaitFor([this] { return createButton() != nullptr; }, 5000));
    EXPECT_EQ(glyphOf("createWebTransferSession"), "link");
    EXPECT_FALSE(createButton()->text().contains(QStringLiteral("…")));
    createButton()->click();
    // Once the QR image is made (or found impossible) the box holds no spinner.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto* qr = scope->findChild<QLabel*>(QStringLiteral("webTransferQrCode"));
            return session->isActive() && qr != nullptr && qr->findChild<QWidget*>("spinner") == nullptr &&
                   scope->findChild<QPushButton*>(QStringLiteral("stopWebTransferSession")) != nullptr;
        },
        5000));
    // These buttons are looked up after the wait above, once the session view is in place.
    const std::pair<const char*, const char*> buttons[] = {{"saveWebTransferQrCode", "download"},
                                                           {"copyWebTransferAddress", "content_copy"},
                                                           {"stopWebTransferSession", "stop"}};
    for (const auto& [name, glyph] : buttons) {
        EXPECT_EQ(glyphOf(name), glyph) << name;
    }
    EXPECT_EQ(scope->findChild<QObject*>(QStringLiteral("buttonSpinner")), nullptr) << "nothing is busy";
}

TEST_F(WebTransferEntryScreenTest, TheBrowserIsConnectedOnlyOnceOneOpenedThePage) {
    ASSERT_TRUE(QTest::qWaitFor([this] { return createButton() != nullptr; }, 5000));
    createButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return session->isActive() && !phaseText().isEmpty(); }, 5000));
    EXPECT_EQ(phaseText(), "Waiting for a browser to join…");

    // A browser opens the page of the code.
    QTcpSocket browser;
    // The port is read from the running session, since the fixture asks for no fixed one.
    browser.connectToHost(QStringLiteral("127.0.0.1"), session->port());
    ASSERT_TRUE(browser.waitForConnected(5000));
    // The request path is "/s/" followed by the session's token. write() queues the bytes, and the
    // event loop run by the wait below lets them go out.
    browser.write(QByteArray("GET /s/") + QByteArray::fromStdString(session->token().value_or("")) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(QTest::qWaitFor([this] { return phaseText() == "Browser connected. You can transfer files now."; }, 5000))
        << phaseText().toStdString();
}

} // namespace
} // namespace vantrel
