#include "screens/desktop/progress/desktop_transfer_progress_panel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "localization/app_localizations.h"
#include "screens/desktop/progress/desktop_transfer_progress_bar.h"
#include "screens/desktop/progress/desktop_transfer_progress_button.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "transfer/chunked_transfer_fixture.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/transfer_debug_log.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

constexpr char kPeer[] = "ts-windows-peer01";
constexpr std::int64_t kMiB = 1024 * 1024;

QString english(TextKey key) {
    return QString::fromStdString(AppLocalizations::forLanguageCode("en").text(key));
}

// The control named `name`, or nullptr.
QWidget* control(QWidget& panel, const char* name) {
    return panel.findChild<QWidget*>(QString::fromLatin1(name));
}
bool offers(QWidget& panel, const char* name) {
    QWidget* found = control(panel, name);
    return found != nullptr && !found->isHidden();
}
QString percentText(QWidget& panel) {
    return panel.findChild<QLabel*>("transferPercent")->text();
}
void press(QWidget& panel, const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(control(panel, name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_FALSE(button->isHidden()) << name;
    button->click();
}

// The confirmation dialog open now, or nullptr.
AppDialog* openDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<AppDialog*>(window); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}
void answer(const char* button) {
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
    openDialog()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

TransferMessage transfer(TransferKind kind, TransferDirection direction, TransferStatus status,
                         std::int64_t bytes, std::int64_t moved) {
    TransferMessage made;
    made.id = "m1";
    made.contactId = kPeer;
    made.kind = kind;
    made.direction = direction;
    made.status = status;
    made.fileName = "movie.bin";
    made.bytes = bytes;
    made.transferredBytes = moved;
    made.localPath = "/tmp/movie.bin";
    return made;
}

TEST(DesktopTransferProgressPercent, RoundsHalvesAwayFromZeroWithinTheBounds) {
    const struct {
        double progress;
        int percent;
    } cases[] = {{0.996, 100}, {0.004, 0}, {0.125, 13}, {0.5, 50}, {0, 0}, {1, 100}, {1.2, 100}, {-0.1, 0}};
    for (const auto& row : cases) {
        EXPECT_EQ(DesktopTransferProgressPanel::percentFor(row.progress), row.percent) << row.progress;
    }
}

// An AppState from fakes in English with nothing loaded; the panels get messages directly.
struct ProgressPanelTest : ::testing::Test {
    ProgressPanelTest() { state->testAccess().settings().setLanguage("en"); }
    ~ProgressPanelTest() override {
        panel.reset();
        state->dispose();
    }

    StateServicesFixture services;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(services));
    std::unique_ptr<DesktopTransferProgressPanel> panel = std::make_unique<DesktopTransferProgressPanel>();
};

// What the panel offers by transfer and status; delete is always there.
TEST_F(ProgressPanelTest, OffersTheControlsTheTransferAllows) {
    using Kind = TransferKind;
    using Status = TransferStatus;
    const auto out = TransferDirection::outgoing;
    const auto in = TransferDirection::incoming;
    TransferMessage inlineImage = transfer(Kind::image, out, Status::sending, 500000, 0);
    inlineImage.payloadBase64 = "AAAA";
    TransferMessage imageGroup = transfer(Kind::image, out, Status::sending, 3 * kMiB, kMiB);
    imageGroup.attachments = {TransferAttachment{"a.png", 2 * kMiB, std::nullopt, std::string("/tmp/a.png")},
                              TransferAttachment{"b.png", kMiB, std::nullopt, std::string("/tmp/b.png")}};
    const struct {
        const char* name;
        TransferMessage message;
        bool tip, pause, resume, retry, cancel, diagnostics;
        const char* percent;
        bool exportAsZip = false;
    } cases[] = {
        // name, message; tip, pause, resume, retry, cancel, diagnostics (when on); percentage; ZIP export
        {"large file sending", transfer(Kind::file, out, Status::sending, 8 * kMiB, kMiB), true, true, false,
         false, true, false, "13%"},
        {"large file receiving", transfer(Kind::video, in, Status::receiving, 8 * kMiB, 4 * kMiB), true, true,
         false, false, true, false, "50%"},
        {"large file paused", transfer(Kind::file, out, Status::paused, 8 * kMiB, 2 * kMiB), false, false,
         true, false, true, false, "25%"},
        {"large file failed", transfer(Kind::file, out, Status::failed, 8 * kMiB, 2 * kMiB), false, false,
         true, true, false, true, "25%"},
        {"inline image sending", inlineImage, true, false, false, false, true, false, "0%"},
        {"image group sending", imageGroup, true, false, false, false, true, false, "33%"},
        {"folder sending", transfer(Kind::folderZip, out, Status::sending, 10 * kMiB, 5 * kMiB), true, false,
         false, false, true, false, "50%"},
        {"folder incoming failed", transfer(Kind::folderZip, in, Status::failed, 10 * kMiB, 1), false, false,
         false, false, false, true, "0%"},
        {"folder outgoing failed", transfer(Kind::folderZip, out, Status::failed, 10 * kMiB, 5 * kMiB), false,
         false, false, false, false, true, "50%", true},
    };
    for (const bool diagnosticsOn : {false, true}) {
        state->testAccess().settings().setTransferDiagnosticsEnabled(diagnosticsOn);
        for (const auto& row : cases) {
            panel->present(state->facades(), row.message, row.message.direction == out);
            SCOPED_TRACE(std::string(row.name) + (diagnosticsOn ? ", diagnostics on" : ""));
            EXPECT_EQ(offers(*panel, "keepForegroundTip"), row.tip);
            EXPECT_EQ(offers(*panel, "pause"), row.pause);
            EXPECT_EQ(offers(*panel, "resume"), row.resume && !row.retry);
            EXPECT_EQ(offers(*panel, "retry"), row.retry);
            EXPECT_EQ(offers(*panel, "cancelTransfer"), row.cancel);
            EXPECT_TRUE(offers(*panel, "delete"));
            EXPECT_TRUE(offers(*panel, "transferDetails")) << "every message here has a file name";
            EXPECT_EQ(offers(*panel, "exportAsZip"), row.exportAsZip);
            EXPECT_EQ(offers(*panel, "copyTransferDiagnostics"), row.diagnostics && diagnosticsOn);
            EXPECT_EQ(percentText(*panel), QString::fromLatin1(row.percent));
        }
    }
    panel->present(state->facades(), cases[3].message, true);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(control(*panel, "retry"))->text(), english(TextKey::retry));
    panel->present(state->facades(), cases[2].message, true);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(control(*panel, "resume"))->text(), english(TextKey::resume));
    EXPECT_EQ(panel->findChild<QLabel*>("keepForegroundTip")->text(), english(TextKey::keepForegroundTip));
}

TEST_F(ProgressPanelTest, OutgoingBubblesGetWhiteControlsAndIncomingOnesAccentControls) {
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    for (const bool outgoing : {true, false}) {
        const auto direction = outgoing ? TransferDirection::outgoing : TransferDirection::incoming;
        panel->present(state->facades(),
                       transfer(TransferKind::file, direction, TransferStatus::paused, 8 * kMiB, kMiB),
                       outgoing);
        const QColor expected = outgoing ? QColor(Qt::white) : accent;
        EXPECT_EQ(panel->findChild<DesktopTransferProgressButton*>("cancelTransfer")->color(), expected);
        EXPECT_EQ(panel->findChild<DesktopTransferProgressBar*>()->fillColor(), expected);
        EXPECT_DOUBLE_EQ(panel->findChild<DesktopTransferProgressBar*>()->value(), 0.125);
    }
}

TEST_F(ProgressPanelTest, DeleteAsksFirstAndRemovesTheMessageOnYes) {
    const TransferMessage failed =
        transfer(TransferKind::file, TransferDirection::outgoing, TransferStatus::failed, 8 * kMiB, kMiB);
    state->testAccess().conversations().addConversationContact(kPeer);
    state->testAccess().conversations().appendMessage(failed);
    panel->present(state->facades(), failed, true);

    press(*panel, "delete");
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
    EXPECT_EQ(openDialog()->findChild<QLabel*>("dialogMessage")->text(),
              english(TextKey::deleteMessageConfirm));
    answer("dialogCancel");
    QCoreApplication::processEvents();
    EXPECT_EQ(state->testAccess().conversations().messagesFor(kPeer).size(), 1u) << "no means no";

    press(*panel, "delete");
    answer("dialogConfirm");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state->testAccess().conversations().messagesFor(kPeer).empty(); }, 2000));
}

TEST_F(ProgressPanelTest, CopiesTheTransferLogLinesOfAFailedTransfer) {
    const TransferMessage failed =
        transfer(TransferKind::file, TransferDirection::incoming, TransferStatus::failed, 8 * kMiB, kMiB);
    state->testAccess().conversations().addConversationContact(kPeer);
    state->testAccess().conversations().appendMessage(failed);
    state->testAccess().settings().setTransferDiagnosticsEnabled(true);
    services.transferLog.tx("chunkWriteFailed", kPeer, failed.id);
    panel->present(state->facades(), failed, false);
    // A window of a usual size: a notice is cut to the room its window has, and this one takes two lines.
    panel->resize(720, 480);
    panel->show();

    press(*panel, "copyTransferDiagnostics");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("chunkWriteFailed"));
    const auto* notice = panel->findChild<QLabel*>("notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), english(TextKey::transferDiagnosticsCopied));
    const auto* ok = notice->findChild<QPushButton*>("noticeAction");
    ASSERT_NE(ok, nullptr) << "the notice waits for the user";
    EXPECT_EQ(ok->text(), english(TextKey::ok));
}

// Renders a sending and a failed panel on an outgoing (accent) and an incoming bubble, in both looks;
// the pictures go to VANTREL_PANEL_RENDER_DIR when it is set.
TEST_F(ProgressPanelTest, RendersOnBothBubblesInBothLooks) {
    state->testAccess().settings().setTransferDiagnosticsEnabled(true);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        const AppTheme theme = buildAppTheme(brightness);
        for (const bool outgoing : {true, false}) {
            QWidget bubble;
            bubble.setFont(theme.font);
            const QColor fill = outgoing ? QColor::fromRgba(AppColors::kAccent)
                                         : QColor::fromRgba(AppColors::colorSet(brightness).elevatedSurface);
            bubble.setStyleSheet(theme.styleSheet +
                                 QStringLiteral(" QWidget#bubble { background: %1; }").arg(fill.name()));
            bubble.setObjectName("bubble");
            bubble.setAttribute(Qt::WA_StyledBackground);
            auto* sending = new DesktopTransferProgressPanel(&bubble);
            auto* failed = new DesktopTransferProgressPanel(&bubble);
            const auto direction = outgoing ? TransferDirection::outgoing : TransferDirection::incoming;
            sending->present(state->facades(),
                             transfer(TransferKind::file, direction,
                                      outgoing ? TransferStatus::sending : TransferStatus::receiving,
                                      8 * kMiB, 3 * kMiB),
                             outgoing);
            failed->present(state->facades(),
                            transfer(TransferKind::file, direction, TransferStatus::failed, 8 * kMiB, 6 * kMiB),
                            outgoing);
            constexpr int kBubbleWidth = 340;
            bubble.resize(kBubbleWidth + 28, 400);
            const int sendingHeight = sending->heightForWidth(kBubbleWidth);
            sending->setGeometry(14, 14, kBubbleWidth, sendingHeight);
            failed->setGeometry(14, 34 + sendingHeight, kBubbleWidth, failed->heightForWidth(kBubbleWidth));
            bubble.resize(kBubbleWidth + 28, failed->geometry().bottom() + 14);
            bubble.show();
            QCoreApplication::processEvents();
            const QImage image = bubble.grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_GT(sendingHeight, DesktopTransferProgressButton::kMinHeight)
                << "tip, bar and a row of controls";
            // The buttons wrap inside the bubble's width.
            for (auto* button : failed->findChildren<DesktopTransferProgressButton*>()) {
                if (!button->isHidden()) {
                    EXPECT_LE(button->geometry().right(), kBubbleWidth) << button->objectName().toStdString();
                }
            }
            const QString folder = qEnvironmentVariable("VANTREL_PANEL_RENDER_DIR");
            if (!folder.isEmpty()) {
                image.save(QStringLiteral("%1/progress_panel_%2_%3.png")
                               .arg(folder, brightness == Brightness::dark ? "dark" : "light",
                                    outgoing ? "outgoing" : "incoming"));
            }
        }
    }
}

// Two connected applications; a sends a large file to b and drives it from its panel.
class ProgressPanelEngineTest : public transfer_test::ChunkedTransferTest {
protected:
    void SetUp() override {
        ChunkedTransferTest::SetUp();
        a.state->testAccess().settings().setLanguage("en");
        const std::string source = a.fixture.folders.documents() + "/movie.bin";
        transfer_test::writeRandomFile(source, 16 * kMiB, 7);
        startSend(source, "movie.bin");
        ASSERT_TRUE(transfer_test::runUntil([&] {
            const auto message = only(b, a);
            return message && message->transferredBytes.value_or(0) >= kMiB;
        }));
    }
    void TearDown() override {
        panel.reset();
        ChunkedTransferTest::TearDown();
    }
    void presentSender() { panel->present(a.state->facades(), *only(a, b), true); }

    std::unique_ptr<DesktopTransferProgressPanel> panel = std::make_unique<DesktopTransferProgressPanel>();
};

TEST_F(ProgressPanelEngineTest, PauseAndResumeDriveTheTransfer) {
    presentSender();
    press(*panel, "pause");
    ASSERT_TRUE(transfer_test::runUntil([&] { return statusIs(a, b, TransferStatus::paused); }, clocks()));
    ASSERT_TRUE(transfer_test::runUntil([&] { return statusIs(b, a, TransferStatus::paused); }, clocks()));

    presentSender();
    EXPECT_FALSE(offers(*panel, "pause"));
    EXPECT_FALSE(offers(*panel, "keepForegroundTip"));
    press(*panel, "resume");
    ASSERT_TRUE(transfer_test::runUntil(
        [&] { return statusIs(a, b, TransferStatus::sent) && statusIs(b, a, TransferStatus::received); },
        clocks()));
}

TEST_F(ProgressPanelEngineTest, CancelAsksFirstThenStopsBothSides) {
    presentSender();
    press(*panel, "cancelTransfer");
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
    EXPECT_EQ(openDialog()->findChild<QLabel*>("dialogMessage")->text(),
              english(TextKey::cancelTransferConfirm));
    answer("dialogConfirm");
    ASSERT_TRUE(
        transfer_test::runUntil([&] { return statusIs(a, b, TransferStatus::cancelled); }, clocks(), 15000));
    ASSERT_TRUE(transfer_test::runUntil(
        [&] {
            const auto message = only(b, a);
            return !message || message->status == TransferStatus::cancelled ||
                   message->status == TransferStatus::failed;
        },
        clocks()));
}

} // namespace
} // namespace vantrel
