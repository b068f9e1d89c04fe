/*
 * Checks the transfer details sheet on two levels. The first tests build TransferDetailsContent
 * from hand-made messages and compare its texts, colours and flags without a window. The later
 * ones use a fixture with an application state, a window and a host end: they open the sheet,
 * drive it with clicks, keys and mouse events, and read the outcome from the widgets, the
 * clipboard, the paths the host was asked to open and the notice label. Closing, exporting and
 * following a setting may end after the call that starts them, so these tests wait with a running
 * event loop.
 */
#include "screens/desktop/progress/transfer_details_sheet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "engine/method_channel.h"
#include "localization/app_localizations.h"
#include "media/media_test_support.h"
#include "screens/desktop/progress/desktop_transfer_progress_panel.h"
#include "screens/desktop/progress/transfer_details_model.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "theme/app_colors.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Contact of the messages built by message(), and also the peer under which the log entry and the
// conversation are made, so that all of them meet.
constexpr char kPeer[] = "ts-windows-peer01";
// Opaque colours in 0xAARRGGBB order. They are literals, so a changed colour in the product fails
// the tests instead of moving along with them.
const QColor kGreen = QColor::fromRgba(0xFF1BA27A);
const QColor kOrange = QColor::fromRgba(0xFFE67E22);

// Expected wording is read from the English table, so rewording a translation does not fail a
// test; what is pinned is the key.
QString english(TextKey key) {
    return QString::fromStdString(AppLocalizations::forLanguageCode("en").text(key));
}

// Name, size, records and path keep their defaults, and each test sets just what it is about. The
// fixed id "m1" is the one the diagnostics test logs under.
TransferMessage message(TransferKind kind, TransferDirection direction, TransferStatus status) {
    TransferMessage made;
    made.id = "m1";
    made.contactId = kPeer;
    made.kind = kind;
    made.direction = direction;
    made.status = status;
    return made;
}

// One record for each way a file can end, so the counts are easy to tell apart: 1 done, 2 failed
// (failed and cancelled together), 3 in total. No localPath is set, and the export from the
// progress panel relies on that to fail.
TransferMessage threeFileFolder(TransferDirection direction, TransferStatus status) {
    TransferMessage folder = message(TransferKind::folderZip, direction, status);
    folder.fileName = "trip";
    folder.bytes = 3000;
    folder.folderFiles = {{"day1/a.jpg", 1000, TransferFileStatus::completed},
                          {"day1/b.jpg", 1000, TransferFileStatus::failed},
                          {"day2/c.jpg", 1000, TransferFileStatus::cancelled}};
    return folder;
}

// Delivers the event straight to the widget, with `at` in the widget's own coordinates.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    // Qt reports the buttons held after the event: the left one is down after a press and none is
    // after a release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Callers leave the brightness at light; the colours they compare, for completed, failed and
// cancelled records, are the same in both.
TransferDetailsContent englishContent(const TransferMessage& shown, Brightness brightness = Brightness::light) {
    return TransferDetailsContent::of(shown, AppLocalizations::forLanguageCode("en"), brightness);
}

TEST(TransferDetailsContentTest, FileStatusesHaveTheirLabelAndColour) {
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    // Failed and cancelled share the orange but not the label. Pending is the one status whose
    // colour depends on the brightness.
    const struct {
        TransferFileStatus status;
        TextKey label;
        QColor light, dark;
    } cases[] = {
        {TransferFileStatus::pending, TextKey::fileStatusPending, QColor::fromRgba(0xFF6B7280),
         QColor::fromRgba(0xFF8E9CB3)},
        {TransferFileStatus::transferring, TextKey::fileStatusTransferring, accent, accent},
        {TransferFileStatus::completed, TextKey::fileStatusCompleted, kGreen, kGreen},
        {TransferFileStatus::failed, TextKey::fileStatusError, kOrange, kOrange},
        {TransferFileStatus::cancelled, TextKey::fileStatusCancelled, kOrange, kOrange},
    };
    for (const auto& row : cases) {
        // The checks below do not stop the loop, so the trace names the status that a failure
        // belongs to.
        SCOPED_TRACE(std::string(enumName(row.status)));
        EXPECT_EQ(transferFileStatusLabel(row.status), row.label);
        EXPECT_EQ(transferFileStatusColor(row.status, Brightness::light), row.light);
        EXPECT_EQ(transferFileStatusColor(row.status, Brightness::dark), row.dark);
    }
}

TEST(TransferDetailsContentTest, AMessageWithoutRecordsShowsItsOwnLine) {
    using enum TransferStatus;
    // Several statuses fold into one label: sent and received read as completed, failed and
    // rejected as error, sending and receiving as transferring. Cancelled takes its own key here,
    // not the fileStatusCancelled that a folder record gets.
    const struct {
        TransferStatus status;
        TextKey label;
    } statuses[] = {{sent, TextKey::fileStatusCompleted},      {received, TextKey::fileStatusCompleted},
                    {failed, TextKey::fileStatusError},        {rejected, TextKey::fileStatusError},
                    {cancelled, TextKey::cancelled},           {sending, TextKey::fileStatusTransferring},
                    {receiving, TextKey::fileStatusTransferring}, {paused, TextKey::paused},
                    {pending, TextKey::fileStatusPending},     {queued, TextKey::queued}};
    for (const auto& row : statuses) {
        EXPECT_EQ(transferMessageStatusLabel(row.status), row.label) << enumName(row.status);
    }

    // Neither name nor records nor size: the title twice, 1 in total, "unnamed" without a size.
    for (const TransferStatus status : {sent, received}) {
        // The message counts as one file in the total but not as done, even when it was sent or
        // received; its row still reads completed.
        const TransferDetailsContent content =
            englishContent(message(TransferKind::file, TransferDirection::incoming, status));
        EXPECT_EQ(content.title, english(TextKey::transferDetails));
        EXPECT_EQ(content.nameLine, english(TextKey::transferDetails));
        EXPECT_EQ(content.summary, QStringLiteral("0 done · 0 failed · 1 files"));
        ASSERT_TRUE(content.singleFile);
        // Stops the test here when there is no row, since rows[0] would then read past the end.
        ASSERT_EQ(content.rows.size(), 1u);
        EXPECT_EQ(content.rows[0].title, english(TextKey::unnamed));
        EXPECT_TRUE(content.rows[0].sizeText.isEmpty());
        EXPECT_EQ(content.rows[0].statusText, english(TextKey::fileStatusCompleted));
        // The line of a message without records carries no colour of its own, unlike the rows of a
        // folder.
        EXPECT_FALSE(content.rows[0].statusColor.has_value());
    }

    TransferMessage named = message(TransferKind::file, TransferDirection::outgoing, paused);
    named.fileName = "notes.txt";
    // Just under one KB: 1023 / 1024 = 0.999, which one decimal rounds to "1.0 KB".
    named.bytes = 1023;
    const TransferDetailsContent content = englishContent(named);
    EXPECT_EQ(content.nameLine, QStringLiteral("notes.txt"));
    EXPECT_EQ(content.rows[0].title, QStringLiteral("notes.txt"));
    EXPECT_EQ(content.rows[0].sizeText, QStringLiteral("1.0 KB"));
    EXPECT_EQ(content.rows[0].statusText, english(TextKey::paused));
}

TEST(TransferDetailsContentTest, SizesOfRecordsAndOfTheSingleLine) {
    // A record is shown in bytes below 1024 and goes up to GB; the single line starts at KB and
    // ends at MB, so 512 gives "512 B" against "0.5 KB", and 1073741824 gives "1.0 GB" against
    // "1024.0 MB". The unit is chosen from the bytes before rounding: 1048575 / 1024 = 1023.999
    // stays in KB and reads "1024.0 KB".
    const struct {
        std::int64_t bytes;
        const char* record;
        const char* single;
    } cases[] = {
        {0, "0 B", "0.0 KB"},
        {512, "512 B", "0.5 KB"},
        {1023, "1023 B", "1.0 KB"},
        {1024, "1.0 KB", "1.0 KB"},
        {1048575, "1024.0 KB", "1024.0 KB"},
        {1048576, "1.0 MB", "1.0 MB"},
        {1073741823, "1024.0 MB", "1024.0 MB"},
        {1073741824, "1.0 GB", "1024.0 MB"},
    };
    for (const auto& row : cases) {
        TransferMessage folder = message(TransferKind::folderZip, TransferDirection::incoming, TransferStatus::received);
        folder.folderFiles = {{"f.bin", row.bytes, TransferFileStatus::completed}};
        // With one record in the folder, row 0 is that record; at() throws if the row is missing,
        // which fails the test.
        EXPECT_EQ(englishContent(folder).rows.at(0).sizeText, QString::fromLatin1(row.record)) << row.bytes;
        EXPECT_EQ(singleFileSizeText(row.bytes), QString::fromLatin1(row.single)) << row.bytes;
    }
}

TEST(TransferDetailsContentTest, AFolderListsEveryRecordInStoredOrder) {
    const TransferDetailsContent content =
        englishContent(threeFileFolder(TransferDirection::incoming, TransferStatus::failed));
    EXPECT_EQ(content.nameLine, QStringLiteral("trip"));
    // The cancelled file counts as failed in the summary, though its own row below still says
    // cancelled.
    EXPECT_EQ(content.summary, QStringLiteral("1 done · 2 failed · 3 files"));
    EXPECT_FALSE(content.singleFile);
    ASSERT_EQ(content.rows.size(), 3u);
    const char* paths[] = {"day1/a.jpg", "day1/b.jpg", "day2/c.jpg"};
    const QColor colours[] = {kGreen, kOrange, kOrange};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(content.rows[i].title, QString::fromLatin1(paths[i]));
        EXPECT_EQ(content.rows[i].sizeText, QStringLiteral("1000 B"));
        // Comparing the optional with a colour also fails when the row has none.
        EXPECT_EQ(content.rows[i].statusColor, colours[i]);
    }
    EXPECT_EQ(content.rows[2].statusText, english(TextKey::fileStatusCancelled));
}

// Export is offered only for a finished transfer, whatever its kind; details for every kind that
// carries files and something to list.
TEST(TransferDetailsContentTest, WhatTheSheetAndThePanelOffer) {
    using enum TransferStatus;
    const auto in = TransferDirection::incoming;
    const auto out = TransferDirection::outgoing;
    // Of the states listed, an incoming folder can be exported only once received. An outgoing one
    // can be when sent, failed or queued, but not while sending, paused or pending.
    const struct {
        TransferDirection direction;
        TransferStatus status;
        bool exportable;
    } folders[] = {{in, received, true},  {in, receiving, false}, {in, pending, false}, {in, failed, false},
                   {out, sending, false}, {out, paused, false},   {out, pending, false}, {out, failed, true},
                   {out, sent, true},     {out, queued, true}};
    for (const auto& row : folders) {
        const TransferMessage folder = threeFileFolder(row.direction, row.status);
        EXPECT_EQ(englishContent(folder).canExportAsZip, row.exportable)
            << enumName(row.direction) << " " << enumName(row.status);
    }

    // A name alone is enough for details, and so are attachments without a name.
    TransferMessage named = message(TransferKind::file, in, received);
    named.fileName = "a.txt";
    TransferMessage group = message(TransferKind::image, in, received);
    group.attachments = {{"a.png", 1}, {"b.png", 1}};
    // The text has a name and the clipboard message has attachments, so a refusal can only come
    // from their kind.
    TransferMessage text = message(TransferKind::text, in, received);
    text.fileName = "looks like a file";
    TransferMessage clipboard = message(TransferKind::clipboard, in, received);
    clipboard.attachments = group.attachments;
    EXPECT_TRUE(ConversationsFacade::canShowTransferDetails(named));
    EXPECT_TRUE(ConversationsFacade::canShowTransferDetails(group));
    EXPECT_TRUE(ConversationsFacade::canShowTransferDetails(threeFileFolder(in, receiving)));
    // The right kind, but without name, attachments or records there is nothing to list.
    EXPECT_FALSE(ConversationsFacade::canShowTransferDetails(message(TransferKind::file, in, received)));
    EXPECT_FALSE(ConversationsFacade::canShowTransferDetails(text));
    EXPECT_FALSE(ConversationsFacade::canShowTransferDetails(clipboard));
}

// A window with an AppState (English, nothing loaded) and a host end that opens every archive it is
// given, as the desktop host does.
struct DetailsSheetTest : ::testing::Test {
    DetailsSheetTest() {
        // The widgets must speak the language that english() reads its expected texts from.
        state->testAccess().settings().setLanguage("en");
        // Joins the two ends, so that calls sent through services.messenger reach the handler set
        // on `host` below.
        engine::BinaryMessenger::connectEnds(services.messenger, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         std::unique_ptr<engine::MethodResultSink> result) {
                // Answering true tells the app that the archive was opened. The recorded path is
                // how the tests learn where it was written; the argument must be there as a
                // string, since it is dereferenced unchecked.
                if (call.method == "open") {
                    opened.push_back(*call.arguments.find("path")->asString());
                    result->success(true);
                    return;
                }
                result->notImplemented();
            });
        // The height of 700 enters the panel size checked later. The window has to be shown,
        // because isVisible() is false for a child of a hidden window.
        window->resize(900, 700);
        window->show();
    }
    // The window goes first, because the sheet and the panel in it were given the state's facades;
    // the state is disposed of only when no widget can use it any more.
    ~DetailsSheetTest() override {
        window.reset();
        state->dispose();
    }

    // The sheet open over the window, or nullptr.
    TransferDetailsSheet* sheet() const { return window->findChild<TransferDetailsSheet*>(); }
    // False when no sheet is open, when the button is missing and when it is hidden, so a false
    // answer does not tell which.
    bool offers(const char* name) const {
        const QWidget* found = sheet() != nullptr ? sheet()->findChild<QWidget*>(name) : nullptr;
        return found != nullptr && found->isVisible();
    }
    // Needs an open sheet. A failed ASSERT leaves only this method, and the calling test goes on.
    void press(const char* name) const {
        auto* button = sheet()->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    QString notice() const {
        const auto* label = window->findChild<QLabel*>("notice");
        return label != nullptr ? label->text() : QString();
    }
    // A received folder of two files on disk.
    TransferMessage receivedFolder() const {
        // The records hold paths relative to this folder, and their sizes match what is written: 1
        // + 2 = 3 bytes.
        const std::string folder = services.folders.downloads() + "/trip";
        media_test::writeBytes(folder + "/a.jpg", "a");
        media_test::writeBytes(folder + "/day2/b.jpg", "bb");
        TransferMessage trip = message(TransferKind::folderZip, TransferDirection::incoming, TransferStatus::received);
        trip.fileName = "trip";
        trip.bytes = 3;
        trip.localPath = folder;
        trip.folderFiles = {{"a.jpg", 1, TransferFileStatus::completed}, {"day2/b.jpg", 2, TransferFileStatus::completed}};
        return trip;
    }

    // Declared before `state`, which is built from it. Members are destroyed in reverse order, so
    // the services outlive the state.
    StateServicesFixture services;
    engine::BinaryMessenger host;
    std::vector<std::string> opened;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(services));
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

TEST_F(DetailsSheetTest, ShowsTheFolderAndClosesEveryWayWithoutTouchingTheTransfer) {
    const TransferMessage folder = threeFileFolder(TransferDirection::incoming, TransferStatus::failed);
    // Opens the sheet through show(), lets one gesture act, then expects the awaited call to end
    // and the sheet to be gone.
    const auto closeWith = [&](const std::function<void()>& gesture) {
        bool done = false;
        // Kept in a variable because a coroutine lambda reads its captures through the closure
        // object, which must outlive the suspended task.
        auto opening = [&]() -> QCoro::Task<> {
            co_await TransferDetailsSheet::show(window.get(), state->facades(), folder);
            done = true;
        };
        QCoro::Task<> showing = opening();
        // The task runs at once up to its first suspension, so the sheet is already there while
        // `done` is still false.
        ASSERT_NE(sheet(), nullptr);
        EXPECT_FALSE(done);
        gesture();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
        EXPECT_EQ(sheet(), nullptr);
    };

    closeWith([&] {
        // Lets the layout settle before the sizes are read.
        QCoreApplication::processEvents();
        const QWidget* panel = sheet()->findChild<QWidget*>("transferDetailsPanel");
        // The factor applies to the window's height of 700 and is cut to whole pixels. The window
        // is wide enough for the panel to reach its greatest width.
        EXPECT_EQ(panel->height(), static_cast<int>(700 * TransferDetailsSheet::kHeightFactor));
        EXPECT_EQ(panel->width(), TransferDetailsSheet::kMaxWidth);
        EXPECT_EQ(sheet()->findChild<QLabel*>("transferFileSummary")->text(),
                  QStringLiteral("1 done · 2 failed · 3 files"));
        EXPECT_EQ(sheet()->findChildren<QWidget*>("transferFileRow").size(), 3);
        EXPECT_FALSE(offers("detailsExportAsZip")) << "an incoming folder that failed";
        press("transferDetailsClose");
    });
    closeWith([&] {
        // Sent to the sheet directly, so the test does not depend on keyboard focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet(), &escape);
    });
    // The press near the corner closes the sheet by itself; no release follows.
    closeWith([&] { sendMouse(sheet(), QEvent::MouseButtonPress, QPoint(5, 5)); });
    closeWith([&] {
        const QWidget* panel = sheet()->findChild<QWidget*>("transferDetailsPanel");
        // Starts 3 pixels below the panel's upper edge. No move events are sent, so the swipe is
        // judged from where the button goes down and where it comes up.
        const QPoint top = panel->geometry().topLeft() + QPoint(200, 3);
        sendMouse(sheet(), QEvent::MouseButtonPress, top);
        // One pixel short of the distance leaves the sheet open, the exact distance closes it: the
        // limit is inclusive. The second attempt needs its own press, as the release ended the
        // first drag.
        sendMouse(sheet(), QEvent::MouseButtonRelease, top + QPoint(0, TransferDetailsSheet::kSwipeCloseDistance - 1));
        EXPECT_NE(sheet(), nullptr) << "a short drag is no swipe";
        sendMouse(sheet(), QEvent::MouseButtonPress, top);
        sendMouse(sheet(), QEvent::MouseButtonRelease, top + QPoint(0, TransferDetailsSheet::kSwipeCloseDistance));
    });
}

TEST_F(DetailsSheetTest, TheDiagnosticsButtonFollowsTheSettingWhileOpen) {
    state->testAccess().settings().setTransferDiagnosticsEnabled(false);
    // Built directly, without awaiting show(). sheet() finds it below the window, which therefore
    // deletes it at the end.
    const TransferDetailsSheet* shown = new TransferDetailsSheet(
        *window, state->facades(), threeFileFolder(TransferDirection::outgoing, TransferStatus::failed));
    EXPECT_FALSE(offers("detailsCopyTransferDiagnostics"));
    // Export stays on offer for an outgoing failed folder, so the setting hides the diagnostics
    // button alone.
    EXPECT_TRUE(offers("detailsExportAsZip"));

    state->testAccess().settings().setTransferDiagnosticsEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return offers("detailsCopyTransferDiagnostics"); }, 5000));
    // Logged under the contact and id of the shown message, so the copied text can be expected to
    // hold it.
    services.transferLog.tx("folderFileFailed", kPeer, "m1");
    press("detailsCopyTransferDiagnostics");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("folderFileFailed"));
    // Compares pointers: it is the same sheet, not one that was closed and opened again.
    EXPECT_EQ(sheet(), shown) << "the copy leaves the sheet open";
}

TEST_F(DetailsSheetTest, ExportsAReceivedFolderAndTellsAFailure) {
    new TransferDetailsSheet(*window, state->facades(), receivedFolder());
    press("detailsExportAsZip");
    // The export ends later; the host's handler filling `opened` is the sign that the archive is
    // written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(fs::path(opened[0]).filename(), "trip.zip");
    const std::string archive = media_test::readBytes(opened[0]);
    // The signature of a local file header, with which a ZIP holding at least one entry begins.
    // Entry names are stored uncompressed, so a plain search finds them, folder part included.
    EXPECT_TRUE(archive.starts_with("PK\x03\x04"));
    for (const char* member : {"a.jpg", "day2/b.jpg"}) {
        EXPECT_NE(archive.find(member), std::string::npos) << member;
    }
    EXPECT_NE(sheet(), nullptr) << "the sheet stays open";
    EXPECT_TRUE(notice().isEmpty());

    // The same sheet after the folder went: nothing to put in the archive.
    fs::remove_all(services.folders.downloads() + "/trip");
    // The files are read when the button is pressed, not when the sheet opens, so the same sheet
    // now fails. The host is not asked again, and `opened` keeps its one entry.
    press("detailsExportAsZip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice().isEmpty(); }, 5000));
    EXPECT_EQ(notice(), english(TextKey::exportAsZipFailed));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_NE(sheet(), nullptr);
}

// The progress panel of a folder whose sending failed opens the sheet of that message and exports it.
TEST_F(DetailsSheetTest, TheProgressPanelOpensTheSheetAndExports) {
    TransferMessage failed = threeFileFolder(TransferDirection::outgoing, TransferStatus::failed);
    // One of the three files of 1000 bytes went through.
    failed.transferredBytes = 1000;
    state->testAccess().conversations().addConversationContact(kPeer);
    state->testAccess().conversations().appendMessage(failed);
    auto* panel = new DesktopTransferProgressPanel(window.get());
    panel->present(state->facades(), failed, true);
    panel->show();
    for (const char* name : {"transferDetails", "exportAsZip"}) {
        const auto* button = panel->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
    }
    EXPECT_EQ(panel->findChild<QAbstractButton*>("exportAsZip")->text(), english(TextKey::exportAsZip));

    panel->findChild<QAbstractButton*>("transferDetails")->click();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->findChild<QLabel*>("transferDetailsTitle")->text(), english(TextKey::transferDetails));
    EXPECT_TRUE(offers("detailsExportAsZip"));
    // Closing may leave the widget to a deferred deletion, which processEvents called outside an
    // event loop does not carry out. It is flushed by hand below; until then sheet() could still
    // find the closed sheet.
    sheet()->close();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet(), nullptr);

    // Its files are not on disk: the panel's own export tells the failure.
    panel->findChild<QAbstractButton*>("exportAsZip")->click();
    // The sheet is gone by now, so this notice comes from the panel's own button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice().isEmpty(); }, 5000));
    EXPECT_EQ(notice(), english(TextKey::exportAsZipFailed));
}

} // namespace
} // namespace vantrel
