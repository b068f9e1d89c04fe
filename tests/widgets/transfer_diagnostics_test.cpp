/*
 * Checks the hidden switch for transfer diagnostics and the copying of one transfer's log to the
 * clipboard. Taps on the unlock label go through the widget to the settings of the app state and
 * on to the transfer log, and the tests read the result at those points and in the notice shown.
 * The tests move the services' clock by hand, so the time limit between taps is tested without
 * waiting.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "screens/desktop/desktop_settings_test_fixture.h"
#include "widgets/app_scope.h"
#include "widgets/transfer_diagnostics_copy.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Compared with the whole notice text, so a change of wording in the notice has to be made here
// too.
const QString kUnlocked = QStringLiteral("Diagnostics enabled. Failed transfers now show Copy diagnostics");
const QString kLocked = QStringLiteral("Diagnostics disabled");

// A view with the unlock label and a plain widget under one AppScope, shown.
class TransferDiagnosticsTest : public ::testing::Test, protected DesktopPageStateFixture {
protected:
    TransferDiagnosticsTest() : content(new QWidget), scope(*state, content) {
        auto* layout = new QVBoxLayout(content);
        unlock = new HiddenDiagnosticsUnlock(QStringLiteral("Vantrel Desktop v1.0.9"));
        layout->addWidget(unlock);
        scope.resize(400, 300);
        scope.show();
    }

    // Leaves the services' clock alone between clicks; a test that wants a pause advances it
    // between two calls.
    void tap(int times) {
        for (int index = 0; index < times; ++index) {
            click(unlock);
        }
    }

    bool diagnostics() const { return state->testAccess().settings().transferDiagnosticsEnabled(); }

    // Declared before `scope`, whose constructor is handed this widget: members are initialised in
    // the order of their declaration.
    QWidget* content;
    AppScope scope;
    HiddenDiagnosticsUnlock* unlock = nullptr;
};

TEST_F(TransferDiagnosticsTest, SevenQuickTapsToggleAndSayWhich) {
    tap(6);
    EXPECT_FALSE(diagnostics());
    EXPECT_EQ(unlock->tapCount(), 6);
    tap(1);
    // The seventh tap toggles the setting, which must also reach the log, and puts the count back
    // to 0 so that seven more taps can toggle it again.
    EXPECT_TRUE(diagnostics());
    EXPECT_TRUE(services.transferLog.diagnosticsEnabled());
    EXPECT_EQ(unlock->tapCount(), 0);
    EXPECT_EQ(noticeText(unlock), kUnlocked);

    // Fourteen quick taps in all: on, then off again.
    tap(7);
    EXPECT_FALSE(diagnostics());
    EXPECT_EQ(noticeText(unlock), kLocked);
}

TEST_F(TransferDiagnosticsTest, APauseOfMoreThanTwoSecondsStartsTheCountAgain) {
    tap(6);
    services.clock.advance(1999ms);
    tap(1);
    EXPECT_TRUE(diagnostics()) << "each tap within two seconds of the one before counts";
    tap(6);
    services.clock.advance(2001ms);
    // The count reads 0 as soon as the time has run out, before another tap comes.
    EXPECT_EQ(unlock->tapCount(), 0);
    tap(1);
    // Had the six earlier taps still counted, this one would be the seventh and would have
    // switched diagnostics off.
    EXPECT_TRUE(diagnostics());
    EXPECT_EQ(unlock->tapCount(), 1);
}

TEST_F(TransferDiagnosticsTest, CopyPutsTheExportOfTheTransferOnTheClipboardAndSaysSo) {
    services.transferLog.tx("start", "peer-a", "m1", {});
    services.transferLog.tx("start", "peer-b", "m2", {});
    TransferMessage message;
    message.id = "m1";
    message.contactId = "peer-a";
    message.fileName = "report.pdf";
    copyTransferDiagnostics(content, message);
    const std::string expected =
        services.transferLog.exportText("report.pdf", state->testAccess().identity().localPeerId(), "peer-a", "m1");
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied.toStdString(), expected);
    // Two lines were logged, one for each transfer: a count of 1 shows that the line of m2 was
    // left out.
    EXPECT_TRUE(copied.contains(QStringLiteral("lineCount=1\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("file=report.pdf\n")));
    EXPECT_EQ(noticeText(content),
              QStringLiteral("Diagnostics copied. Paste to the developer — also copy from the other device"));
}

TEST_F(TransferDiagnosticsTest, CopyFromAHiddenViewStillCopiesWithoutANotice) {
    TransferMessage message;
    message.id = "unknown";
    message.contactId = "nobody";
    content->hide();
    copyTransferDiagnostics(content, message);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("lineCount=0\n---")));
    EXPECT_TRUE(copied.contains(QStringLiteral("(no diagnostics in memory")));
    EXPECT_TRUE(noticeText(&scope).isEmpty());
}

} // namespace
} // namespace vantrel
