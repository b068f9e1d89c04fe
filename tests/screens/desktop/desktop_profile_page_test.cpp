/*
 * Drives the desktop profile page through clicks and checks what ends up in the identity's profile
 * and which calls reach the host. The base fixture seeds a known profile and presents the page.
 * Two derived fixtures add a scripted host channel, one answering picture picks and one answering
 * requests to open a link. Saving, closing and host answers arrive through the event loop, so the
 * tests wait for the dialog to vanish or the state to change before they check. After a change in
 * the profile they call present() again before reading the page's widgets.
 */
#include "screens/desktop/profile/desktop_profile_editor_page.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "branding/community_links.h"
#include "screens/desktop/profile/desktop_avatar_upload_dialog.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/external_link.h"
#include "screens/desktop/profile/desktop_profile_avatar.h"
#include "screens/desktop/profile/desktop_profile_dialog.h"
#include "screens/desktop/profile/desktop_profile_form_parts.h"
#include "screens/desktop/profile/desktop_profile_input_field.h"
#include "screens/desktop/profile/desktop_profile_links_card.h"
#include "screens/desktop/desktop_settings_test_fixture.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "utils/base64.h"
#include "widgets/app_scope.h"
#include "widgets/avatar_image.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

class DesktopProfilePageTest : public DesktopPageTest<DesktopProfileEditorPage> {
protected:
    // The links default to an empty set, so tests on this fixture see a page without link rows;
    // ProfileLinksTest passes a filled set instead. The page is built with its links, so they
    // cannot be changed later from a test body.
    explicit DesktopProfilePageTest(CommunityLinks links = {})
        : DesktopPageTest(new DesktopProfileEditorPage(nullptr, links)) {
        // The tests compare against these two texts, and they are written before present() so that
        // the first view already shows them.
        UserProfile::Changes changes;
        changes.name = "Ada";
        changes.signature = "Counting engines";
        state->testAccess().identity().updateProfile(
            state->testAccess().identity().profile().copyWith(changes));
        present();
    }

    // Searches the page's descendants by type, hidden ones included, so it gives null only once
    // the dialog object is gone. That is why tests wait for null after a close instead of asking
    // for visibility.
    template <class T> T* openDialog() const { return page->findChild<T*>(); }

    // Goes back to the identity on each call, so a waitUntil that polls it sees a save as soon as
    // it lands.
    const UserProfile& profile() const { return state->testAccess().identity().profile(); }
};

TEST_F(DesktopProfilePageTest, ShowsTheProfileAndTheLinks) {
    EXPECT_EQ(child<DesktopShellElidedLabel>("topBarTitle")->fullText(), "Edit profile");
    EXPECT_EQ(child<ElidedText>("profileName")->text(), "Ada");
    EXPECT_EQ(child<ElidedText>("profileSignature")->text(), "Counting engines");
    // The ID is read from the profile because the fixture sets no value for it; the other two
    // values are the ones seeded in the constructor.
    const struct {
        const char* field;
        QString label;
        QString value;
    } fields[] = {
        {"nicknameField", "Nickname", "Ada"},
        {"linkIdField", "ID", QString::fromStdString(profile().linkId)},
        {"signatureField", "Signature", "Counting engines"},
    };
    for (const auto& row : fields) {
        auto* field = child<DesktopProfileField>(row.field);
        EXPECT_EQ(field->label(), row.label) << row.field;
        EXPECT_EQ(field->value().text(), row.value) << row.field;
    }
    // This build has no community or information addresses: no row could open anything.
    EXPECT_TRUE(page->findChildren<DesktopLinkTile*>().isEmpty());
    // isHidden reads the card's own flag rather than whether it is on screen, so the check is
    // about the card being put away and not about the state of its parents.
    EXPECT_TRUE(child<QWidget>("communityLinksCard")->isHidden());
    EXPECT_TRUE(child<QWidget>("informationLinksCard")->isHidden());
}

TEST_F(DesktopProfilePageTest, LongTextsAreCutAndAnEmptySignatureKeepsItsLine) {
    UserProfile::Changes changes;
    changes.signature = "";
    // 300 wide letters without a space give the label no place to break, so the name can only be
    // cut, and the cut has to end in an ellipsis (U+2026).
    changes.name = std::string(300, 'W');
    state->testAccess().identity().updateProfile(profile().copyWith(changes));
    present();
    const auto* name = child<ElidedText>("profileName");
    EXPECT_EQ(name->visibleLines(name->width()).size(), 1);
    EXPECT_TRUE(name->visibleLines(name->width()).front().endsWith(QChar(0x2026)));
    const auto* signature = child<ElidedText>("profileSignature");
    // The empty signature must still take one full line, or the content around it would move
    // whenever a signature is added or removed.
    EXPECT_EQ(signature->heightForWidth(signature->width()), QFontMetrics(signature->font()).lineSpacing());

    // Each repeat is 45 characters with its only space before "word", so after the first break the
    // pieces run to 44 characters. The 450 characters cannot fit three lines of 200 pixels, so the
    // third line must carry the ellipsis.
    ElidedText threeLines(3);
    threeLines.setText(QString(40, QLatin1Char('x')).append(QStringLiteral(" word")).repeated(10));
    const QStringList lines = threeLines.visibleLines(200);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
}

// Under the theme's style sheet, in both looks, the page and its profile dialog keep every button as high
// as its text needs.
TEST_F(DesktopProfilePageTest, ButtonsFitTheirTextUnderTheThemesStyleSheetInBothLooks) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        // The theme mode in the state and the look applied to the scope are set separately; both
        // have to name the same brightness before present() draws the page.
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        applyLook(scope, brightness);
        present();
        EXPECT_EQ(squashedButtons(*page), "") << lookName(brightness).toStdString();
        saveRender(*page, QStringLiteral("profile-") + lookName(brightness));

        click(child<QWidget>("editProfileButton"));
        auto* dialog = openDialog<DesktopProfileDialog>();
        ASSERT_NE(dialog, nullptr);
        // Lets the new dialog's pending layout run, since its buttons have no final height to
        // measure before that.
        QCoreApplication::processEvents();
        EXPECT_EQ(squashedButtons(*dialog), "") << lookName(brightness).toStdString();
        saveRender(*dialog, QStringLiteral("profile-dialog-") + lookName(brightness));
        click(dialog->findChild<QWidget*>(QStringLiteral("cancelButton")));
        // The old dialog has to be destroyed before the next step: otherwise openDialog in the
        // second round could find it in place of the new one.
        ASSERT_TRUE(waitUntil([this] { return openDialog<DesktopProfileDialog>() == nullptr; }));

        click(child<QWidget>("changeAvatarButton"));
        auto* avatars = openDialog<DesktopAvatarUploadDialog>();
        ASSERT_NE(avatars, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(squashedButtons(*avatars), "") << lookName(brightness).toStdString();
        saveRender(*avatars, QStringLiteral("profile-avatar-dialog-") + lookName(brightness));
        click(avatars->findChild<QWidget*>(QStringLiteral("cancelButton")));
        ASSERT_TRUE(waitUntil([this] { return openDialog<DesktopAvatarUploadDialog>() == nullptr; }));
    }
}

TEST(DesktopProfileDialogRules, SavesTrimmedValuesAndKeepsTheNameWhenItIsBlank) {
    UserProfile profile;
    profile.name = "Ada";
    profile.signature = "Old";
    profile.avatarAsset = "avatar.cloud";
    // The first row shows that only the ends are trimmed, as the line break inside "Hello\nworld"
    // stays. In the second a name of nothing but white space falls back to "Ada". The third shows
    // that the signature has no such fallback: an empty one clears "Old".
    const struct {
        QString name;
        QString signature;
        std::string savedName;
        std::string savedSignature;
    } rows[] = {
        {"  Grace \n", "\n  Hello\nworld  \n", "Grace", "Hello\nworld"},
        {" \n\t ", " kept ", "Ada", "kept"},
        {"Lin", "", "Lin", ""},
    };
    for (const auto& row : rows) {
        const UserProfile saved = desktopEditedProfile(profile, row.name, row.signature);
        EXPECT_EQ(saved.name, row.savedName);
        EXPECT_EQ(saved.signature, row.savedSignature);
        // The dialog edits only the name and the signature, so the other profile values must come
        // through as they were.
        EXPECT_EQ(saved.avatarAsset, "avatar.cloud");
    }
}

TEST_F(DesktopProfilePageTest, TheProfileDialogSavesOnSaveAndLeavesTheProfileOnCancel) {
    click(child<QWidget>("editProfileButton"));
    auto* dialog = openDialog<DesktopProfileDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<DesktopProfileInputField*>(QStringLiteral("nicknameField"));
    auto* signature = dialog->findChild<DesktopProfileInputField*>(QStringLiteral("signatureField"));
    EXPECT_EQ(name->text(), "Ada");
    EXPECT_EQ(signature->text(), "Counting engines");
    // A real edit is made before cancelling, so an unchanged profile afterwards proves that the
    // edit was dropped.
    name->setText(QStringLiteral("Changed"));
    click(dialog->findChild<QWidget*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([this] { return openDialog<DesktopProfileDialog>() == nullptr; }));
    EXPECT_EQ(profile().name, "Ada");

    click(child<QWidget>("editProfileButton"));
    // The pointer is fetched again because the first dialog was destroyed by its cancel; the child
    // fields found in it are gone too.
    dialog = openDialog<DesktopProfileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<DesktopProfileInputField*>(QStringLiteral("nicknameField"))->setText(QStringLiteral("  Grace  "));
    dialog->findChild<DesktopProfileInputField*>(QStringLiteral("signatureField"))
        ->setText(QStringLiteral(" Line one\nline two \n"));
    click(dialog->findChild<QWidget*>(QStringLiteral("saveButton")));
    // The save lands later than the click, so the test waits for the trimmed name. The signature
    // is then read without another wait, which means both values have to arrive in the same
    // update.
    ASSERT_TRUE(waitUntil([this] { return profile().name == "Grace"; }));
    EXPECT_EQ(profile().signature, "Line one\nline two");
    present();
    EXPECT_EQ(child<ElidedText>("profileName")->text(), "Grace");
    EXPECT_EQ(child<DesktopProfileField>("signatureField")->value().text(), "Line one\nline two");
}

// Opens the avatar dialog on construction, with a real picture on disk and a picker that plays
// back prepared answers. A fatal assertion cannot be used in a constructor, so each test checks
// the dialog pointer itself before using it.
class AvatarDialogTest : public DesktopProfilePageTest {
protected:
    AvatarDialogTest() {
        // Neither square nor as small as 96 pixels on a side, so a saved size of 96 by 96 proves
        // that both shape and scale were changed.
        QImage picture(300, 200, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString(imagePath), "PNG");
        serve("tessary/file_selection", [this](const engine::MethodCall& call, engine::MethodResultSink& result) {
            const EncodableValue* kind = call.arguments.find("kind");
            // Anything but an image pick, and a pick with no answer left, gets a success without a
            // value, the same reply as for a cancelled pick. A test that forgets to fill the
            // answers therefore sees a cancel, not an error.
            if (call.method != "pick" || kind == nullptr || kind->asString() == nullptr || *kind->asString() != "image" ||
                answers.empty()) {
                result.success();
                return;
            }
            // Copied before the erase, because a reference to the front element would dangle
            // afterwards.
            const std::string path = answers.front();
            answers.erase(answers.begin());
            if (path.empty()) {
                result.success();
                return;
            }
            // Only the path leads to real data; the name and the byte count are fixed and not
            // measured from the file.
            result.success(EncodableValue(EncodableMap{
                {EncodableValue("path"), EncodableValue(path)},
                {EncodableValue("name"), EncodableValue("face.png")},
                {EncodableValue("bytes"), EncodableValue(1000)},
            }));
        });
        click(child<QWidget>("changeAvatarButton"));
        dialog = openDialog<DesktopAvatarUploadDialog>();
    }

    // Clicks the dialog's choose button and waits until the picker has answered.
    void pick() {
        // Counted before the click, so that a call from an earlier pick cannot end the wait. The
        // dialog must also have stopped being busy, as it still has the picture to read after the
        // host answered.
        const std::size_t calls = hostCalls.size();
        click(dialog->findChild<QWidget*>(QStringLiteral("chooseFromAlbumButton")));
        // A failed assertion here leaves only this helper, and the calling test goes on, so
        // callers check chosenPicture() themselves.
        ASSERT_TRUE(waitUntil([this, calls] { return hostCalls.size() > calls && !dialog->isBusy(); }));
    }

    // Member initialisers run before the constructor body, which writes the picture to this path.
    std::string imagePath = services.folders.root() + "/face.png";
    // Used up from the front, one per pick: a path is a chosen file, an empty string a cancelled
    // pick.
    std::vector<std::string> answers;
    DesktopAvatarUploadDialog* dialog = nullptr;
};

// The dialog speaks the chosen language (English here) in all its texts.
TEST_F(AvatarDialogTest, TheDialogsTextsAreInTheChosenLanguage) {
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("avatarDialogTitle"))->text(), "Upload avatar picture");
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("saveAvatarButton"))->text(), "Save avatar");
    QStringList texts;
    // The texts are gathered from all labels, and contains() on the list compares whole entries,
    // so a label must match in full. The joined list is printed on failure to show what was there
    // instead.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Drop or choose an avatar picture")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Saving replaces your current avatar.")) << texts.join('|').toStdString();
}

TEST_F(AvatarDialogTest, SavingWithoutAPictureSaysSoAndKeepsTheDialogOpen) {
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QWidget*>(QStringLiteral("saveAvatarButton")));
    EXPECT_EQ(noticeText(dialog), "No usable avatar image selected");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(profile().avatarImageBase64.empty());
}

TEST_F(AvatarDialogTest, APickedPictureIsSavedAsA96PixelSquare) {
    ASSERT_NE(dialog, nullptr);
    // The first pick yields the picture and the second is cancelled. The cancel must raise the
    // notice and yet leave the first choice in place.
    answers = {imagePath, ""};
    pick();
    ASSERT_TRUE(dialog->chosenPicture().has_value());
    // Kept as a copy, so that it can be compared with the dialog's choice after the second pick
    // and with the profile after the dialog is gone.
    const std::string first = *dialog->chosenPicture();
    pick();
    EXPECT_EQ(dialog->chosenPicture(), first) << "a cancelled second pick keeps the first picture";
    EXPECT_EQ(noticeText(dialog), "No usable avatar image selected");
    EXPECT_TRUE(profile().avatarImageBase64.empty()) << "nothing is saved before save";

    const std::string assetBefore = profile().avatarAsset;
    click(dialog->findChild<QWidget*>(QStringLiteral("saveAvatarButton")));
    ASSERT_TRUE(waitUntil([this] { return openDialog<DesktopAvatarUploadDialog>() == nullptr; }));
    EXPECT_EQ(profile().avatarImageBase64, first);
    // The picture is stored beside the avatar asset and does not replace its name.
    EXPECT_EQ(profile().avatarAsset, assetBefore);
    const auto png = base64Decode(profile().avatarImageBase64);
    ASSERT_TRUE(png.has_value());
    // Data that cannot be decoded gives a null image of size 0 by 0, so the size check also proves
    // that the saved text is a readable picture.
    const QImage saved = QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG");
    EXPECT_EQ(saved.size(), QSize(96, 96));
    present();
    EXPECT_TRUE(child<DesktopProfileAvatar>("profileAvatar")->image().showsPicture());
}

TEST_F(AvatarDialogTest, ClosingAfterAPickLeavesTheAvatarAlone) {
    ASSERT_NE(dialog, nullptr);
    answers = {imagePath};
    pick();
    // Makes sure the pick succeeded, so that the empty avatar below comes from the cancel and not
    // from a failed pick.
    ASSERT_TRUE(dialog->chosenPicture().has_value());
    click(dialog->findChild<QWidget*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([this] { return openDialog<DesktopAvatarUploadDialog>() == nullptr; }));
    EXPECT_TRUE(profile().avatarImageBase64.empty());
}

// Addresses for every row but the privacy policy.
CommunityLinks configuredLinks() {
    // The privacy policy keeps its default, which lets a test check how the page treats a row
    // without an address.
    CommunityLinks links;
    links.telegramGroup = "https://t.me/example";
    links.whatsAppGroup = "https://chat.whatsapp.com/example";
    links.forumPage = "https://forum.example.org/";
    links.chatServerInvite = "https://chat.example.org/invite";
    links.website = "https://example.org/";
    links.termsOfUse = "https://example.org/terms";
    links.technicalSupport = "https://example.org/support";
    return links;
}

class ProfileLinksTest : public DesktopProfilePageTest {
protected:
    ProfileLinksTest() : DesktopProfilePageTest(configuredLinks()) {
        serve("tessary/external_links", [this](const engine::MethodCall&, engine::MethodResultSink& result) {
            // The flag is read when the call arrives, so a test can change the host's answer
            // between two openings.
            result.success(EncodableValue(opens));
        });
    }

    // Needs at least one recorded host call, as back() on an empty list is undefined. A call
    // without a text under "url" reads as an empty string.
    std::string lastUrl() const {
        const EncodableValue* url = hostCalls.back().arguments.find("url");
        return url != nullptr && url->asString() != nullptr ? *url->asString() : std::string();
    }

    bool opens = false;
};

TEST_F(ProfileLinksTest, RowsShowOnlyForConfiguredAddresses) {
    const struct {
        const char* tile;
        QString title;
        QString subtitle;
    } links[] = {
        {"groupChatLink", "Join group chat", ""},
        {"whatsAppGroupLink", "Join WhatsApp group", ""},
        {"redditLink", "Reddit community", ""},
        {"discordLink", "Discord channel", ""},
        {"officialWebsiteLink", "Official website", "Download and open on iPhone, iPad, Mac, Android, Windows & Web"},
        {"termsOfUseLink", "Terms of use", ""},
        {"technicalSupportLink", "Technical support", ""},
    };
    for (const auto& row : links) {
        auto* tile = child<DesktopLinkTile>(row.tile);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->title(), row.title) << row.tile;
        EXPECT_EQ(tile->subtitle(), row.subtitle) << row.tile;
    }
    // Without an address the tile is not created at all, whereas a card with no rows exists but is
    // hidden.
    EXPECT_EQ(page->findChild<DesktopLinkTile*>(QStringLiteral("privacyPolicyLink")), nullptr);
    EXPECT_FALSE(child<QWidget>("communityLinksCard")->isHidden());
}

TEST_F(ProfileLinksTest, TheOpenerAsksTheHostAndSaysWhenTheLinkCannotBeOpened) {
    const QString address = QStringLiteral("https://example.org/help");
    // Runs the event loop until the task has finished, so the host call and the notice can be
    // checked right after it.
    QCoro::waitFor(openExternalLink(page, state->facades(), address));
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(lastUrl(), address.toStdString());
    EXPECT_EQ(noticeText(page), "Unable to open the link");

    // The first notice has to go, or the check for no notice after the successful opening would
    // find the old one.
    dismissNotice(page, noticeText(page));
    opens = true;
    QCoro::waitFor(openExternalLink(page, state->facades(), address));
    EXPECT_EQ(hostCalls.size(), 2u);
    EXPECT_TRUE(noticeText(page).isEmpty());

    // The empty address fails before the host is asked: the count stays at 2, yet the user gets
    // the same notice as for a refused link.
    QCoro::waitFor(openExternalLink(page, state->facades(), QString()));
    EXPECT_EQ(hostCalls.size(), 2u) << "an address the build leaves empty is not sent";
    EXPECT_EQ(noticeText(page), "Unable to open the link");
}

TEST_F(ProfileLinksTest, TheOpenerSaysNothingWhenItsViewWentAwayBeforeTheAnswer) {
    auto* context = new QWidget(page);
    // The task starts at once and stops at its first wait, so the view can be deleted while the
    // opening is under way.
    QCoro::Task<> opening = openExternalLink(context, state->facades(), QStringLiteral("https://example.org/help"));
    EXPECT_TRUE(hostCalls.empty()) << "the answer comes later";
    delete context;
    QCoro::waitFor(std::move(opening));
    // The request still reaches the host although the view is gone; only the notice is dropped. It
    // is looked for on the page, the parent that outlives the deleted widget.
    EXPECT_EQ(hostCalls.size(), 1u);
    EXPECT_TRUE(noticeText(page).isEmpty());
}

TEST_F(ProfileLinksTest, AddressRowsAskTheHostToOpenTheirAddress) {
    opens = true;
    // A named local, because the table below holds string views into these addresses and must not
    // outlive them.
    const CommunityLinks links = configuredLinks();
    const struct {
        const char* row;
        std::string_view address;
    } rows[] = {
        {"redditLink", links.forumPage},
        {"discordLink", links.chatServerInvite},
        {"officialWebsiteLink", links.website},
        {"technicalSupportLink", links.technicalSupport},
    };
    for (const auto& row : rows) {
        // Counted afresh for each row, so that a click has to produce exactly one new call before
        // its address is compared.
        const std::size_t calls = hostCalls.size();
        click(child<QWidget>(row.row));
        ASSERT_TRUE(waitUntil([&] { return hostCalls.size() == calls + 1; })) << row.row;
        EXPECT_EQ(lastUrl(), row.address) << row.row;
    }
    EXPECT_TRUE(noticeText(page).isEmpty()) << "every link opened";
}

TEST_F(ProfileLinksTest, GroupRowsAskFirstAndOpenTheInvitationOnlyWhenConfirmed) {
    // Looks the dialog up anew on each use, since it is destroyed on closing and a stored pointer
    // would dangle.
    const auto confirmDialog = [this] { return page->findChild<AppDialog*>(); };
    click(child<QWidget>("groupChatLink"));
    ASSERT_NE(confirmDialog(), nullptr);
    EXPECT_EQ(confirmDialog()->windowTitle(), "Join Telegram group");
    click(confirmDialog()->findChild<QWidget*>(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(waitUntil([&] { return confirmDialog() == nullptr; }));
    // A cancel leaves no event to wait for, so several rounds of the event loop give a wrongly
    // sent call the time to show up.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_TRUE(noticeText(page).isEmpty());

    click(child<QWidget>("whatsAppGroupLink"));
    ASSERT_NE(confirmDialog(), nullptr);
    click(confirmDialog()->findChild<QWidget*>(QStringLiteral("dialogConfirm")));
    // The host still answers that it cannot open links here, so the test looks only at the address
    // that was asked for.
    ASSERT_TRUE(waitUntil([this] { return !hostCalls.empty(); }));
    EXPECT_EQ(lastUrl(), configuredLinks().whatsAppGroup);
}

} // namespace
} // namespace vantrel
