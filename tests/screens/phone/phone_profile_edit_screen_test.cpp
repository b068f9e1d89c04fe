/*
 * Drives the phone's profile edit page through its rows, dialogs and avatar sheet, and compares
 * what is stored with what the rows show. The fixture stores a known profile, then starts counting
 * profileChanged signals, then pushes the page, so the count holds only what a test itself causes.
 * Text edits go through edit(), which returns once the dialog has gone. The avatar test works
 * through the sheet and a host channel that the test serves.
 */
#include "screens/phone/phone_profile_edit_screen.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/app_state_test_access.h"
#include "screens/presentation/card_parts.h"
#include "screens/phone/phone_bottom_sheet.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_test_fixture.h"
#include "state/identity_profile.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

// The profile edit page pushed over the phone layout, the profile named Ada; every profile stored is
// counted.
struct PhoneProfileEditScreenTest : PhoneStateFixture {
    PhoneProfileEditScreenTest() {
        UserProfile::Changes changes;
        changes.name = "Ada";
        changes.signature = "Counting engines";
        state->testAccess().identity().updateProfile(
            state->testAccess().identity().profile().copyWith(changes));
        // Connected after the profile above is stored, so that update is not counted and the count
        // is still 0 when a test begins.
        QObject::connect(&state->testAccess().identity(), &IdentityProfile::profileChanged, state.get(),
                         [this] { ++updates; });
        shell.navigator().push(new PhoneProfileEditScreen);
        // The cast gives null when another kind of page is on top; the first test asserts that it
        // did not.
        page = qobject_cast<PhoneProfileEditScreen*>(shell.navigator().topPage());
    }

    AppDialog* dialog() const { return scope->window()->findChild<AppDialog*>(); }
    PhoneBottomSheet* sheet() const { return openSheet(); }

    // Opens the row's dialog, types `typed` and saves (or cancels).
    void edit(PhoneSettingsRow& row, const QString& typed, bool save = true) {
        tap(row);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        auto* field = dialog()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setText(typed);
        child<QPushButton>(*dialog(), save ? "dialogConfirm" : "dialogCancel").click();
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
        // Handles what is still queued once the dialog has gone, so a late change is counted
        // before the caller looks.
        QCoreApplication::processEvents();
    }

    // Members are initialised before the constructor's body runs, so the body can already push
    // onto this shell's navigator.
    PhoneShell& shell = showPhoneShell();
    PhoneProfileEditScreen* page = nullptr;
    int updates = 0;
};

TEST_F(PhoneProfileEditScreenTest, BlankNamesChangeNothingAndANameIsStoredTrimmedAndShownAtOnce) {
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->nicknameRow().value(), "Ada");
    EXPECT_EQ(page->signatureRow().value(), "Counting engines");
    // Both blanks are confirmed, not cancelled: the empty text and one of spaces only, which
    // trimming would leave empty.
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        edit(page->nicknameRow(), blank);
    }
    // A valid name, but cancelled. The count below covers all three edits so far.
    edit(page->nicknameRow(), "Grace", false);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(state->testAccess().identity().profile().name, "Ada");

    edit(page->nicknameRow(), "  Grace Hopper  ");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(state->testAccess().identity().profile().name, "Grace Hopper");
    EXPECT_EQ(page->nicknameRow().value(), "Grace Hopper");
    EXPECT_EQ(state->testAccess().identity().profile().signature, "Counting engines")
        << "the other field stays";

    page->doneButton().click();
    EXPECT_TRUE(waitUntil([&] { return shell.navigator().topPage() == nullptr; }));
}

// The row shows a long signature on one line, cut with an ellipsis.
TEST_F(PhoneProfileEditScreenTest, ALongSignatureIsStoredUnchangedAndShownOnOneLine) {
    const QString signature = QString(400, QLatin1Char('s'));
    edit(page->signatureRow(), signature);
    EXPECT_EQ(QString::fromStdString(state->testAccess().identity().profile().signature), signature);
    // The stored text keeps its 400 characters; the shortening happens only in the row's label, at
    // its current width.
    auto& value = child<ElidedText>(page->signatureRow(), "rowValue");
    const QStringList lines = value.visibleLines(value.width());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().endsWith(QChar(0x2026)));
}

// Closing the avatar sheet asks the host for nothing; a cancelled picker says so and keeps the avatar.
TEST_F(PhoneProfileEditScreenTest, TheAvatarSheetClosedOrAPickerCancelledKeepsTheAvatar) {
    serve("tessary/file_selection", [](const engine::MethodCall&, engine::MethodResultSink& result) { result.success(); });
    tap(page->avatarRow());
    ASSERT_NE(sheet(), nullptr);
    sheet()->finish(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    // Gives a late host call the chance to be recorded before the list is checked for being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hostCalls.empty());

    tap(page->avatarRow());
    child<QPushButton>(*sheet(), "chooseFromAlbumButton").click();
    // The notice comes after the picker's empty answer, so the host call is already recorded when
    // it is read below.
    ASSERT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::noAvatarSelected); }));
    ASSERT_FALSE(hostCalls.empty());
    EXPECT_EQ(hostCalls.back().method, "pick");
    EXPECT_TRUE(state->testAccess().identity().profile().avatarImageBase64.empty());
    EXPECT_EQ(updates, 0);
}

} // namespace
} // namespace vantrel
