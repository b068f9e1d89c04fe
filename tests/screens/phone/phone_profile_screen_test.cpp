/*
 * Drives the phone's profile tab, the pages and dialogs it opens and the community page, by
 * clicking their widgets and watching the navigator's top page, the notice and the calls that
 * reach the host. Most tests go through profileTab(), which shows the whole shell and selects the
 * tab. Tests that need particular addresses build a screen from their own CommunityLinks instead.
 * Pages and dialogs may close with a delay, so the tests wait for a null top page or dialog before
 * the next step.
 */
#include "screens/phone/phone_profile_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include "app/app_state_test_access.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/presentation/card_parts.h"
#include "screens/media/desktop_media_page.h"
#include "screens/media/history_screen.h"
#include "screens/phone/phone_community_screen.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_profile_edit_screen.h"
#include "screens/phone/phone_settings_screen.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_test_fixture.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

using engine::EncodableValue;

// The profile tab of the phone layout, the profile named Ada.
struct PhoneProfileScreenTest : PhoneStateFixture {
    PhoneProfileScreenTest() {
        UserProfile::Changes changes;
        changes.name = "Ada";
        state->testAccess().identity().updateProfile(state->testAccess().identity().profile().copyWith(changes));
    }

    // Shows the shell, selects the profile tab and waits for the header to show the stored name. A
    // wrong screen type throws, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    PhoneProfileScreen& profileTab() {
        PhoneShell& shell = showPhoneShell();
        tap(*shell.tabBar().item(static_cast<int>(PhoneTabIndex::me)));
        auto* screen = qobject_cast<PhoneProfileScreen*>(shell.tabRoot(PhoneTabIndex::me));
        if (screen == nullptr) {
            throw std::runtime_error("the last tab is not the profile screen");
        }
        waitUntil([&] { return screen->header().name() == "Ada"; });
        return *screen;
    }

    // Looks the navigator up in the scope and dereferences it at once, so the shell must have been
    // shown first.
    PhoneNavigator& navigator() const { return *scope->findChild<PhoneNavigator*>(); }
    // Null both when no page is pushed and when the top page is of another type.
    template <class Page> Page* top() const { return qobject_cast<Page*>(navigator().topPage()); }
    AppDialog* dialog() const { return scope->window()->findChild<AppDialog*>(); }
};

// The media and cloud tabs are the shared screens themselves, hosted above the bar's room.
TEST_F(PhoneProfileScreenTest, TheMediaAndCloudTabsHostTheSharedScreens) {
    PhoneShell& shell = showPhoneShell();
    const auto* media = qobject_cast<PhoneHostedPage*>(shell.tabRoot(PhoneTabIndex::media));
    const auto* cloud = qobject_cast<PhoneHostedPage*>(shell.tabRoot(PhoneTabIndex::cloud));
    ASSERT_NE(media, nullptr);
    ASSERT_NE(cloud, nullptr);
    EXPECT_NE(qobject_cast<DesktopMediaPage*>(&media->screen()), nullptr);
    EXPECT_NE(qobject_cast<CloudHubScreen*>(&cloud->screen()), nullptr);
    // Selects the tab first, so that the geometry is read from a screen that is visible.
    tap(*shell.tabBar().item(static_cast<int>(PhoneTabIndex::cloud)));
    ASSERT_TRUE(waitUntil([&] { return cloud->screen().isVisible(); }));
    // Both edges are mapped into the shell's coordinates, as the screen and the bar have different
    // parents. With the bar's top at 660, a screen ending at 660 passes and one ending at 661
    // fails.
    const int screenBottom = cloud->screen().mapTo(&shell, QPoint(0, cloud->screen().height())).y();
    EXPECT_LE(screenBottom, shell.tabBar().mapTo(&shell, QPoint(0, 0)).y()) << "the bar covers nothing of it";
}

TEST_F(PhoneProfileScreenTest, TheHeaderShowsTheProfileAndItsCopyButtonCopiesWithoutOpeningTheEditor) {
    PhoneProfileScreen& screen = profileTab();
    const std::string linkId = state->testAccess().identity().profile().linkId;
    EXPECT_EQ(screen.header().linkIdText().toStdString(), "Link ID: " + linkId);
    screen.header().copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), linkId);
    EXPECT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::linkIdCopied); }));
    // The copy button belongs to the header, which opens the editor when tapped; the button's
    // click must not count as such a tap.
    EXPECT_EQ(navigator().topPage(), nullptr);

    tap(screen.header());
    ASSERT_NE(top<PhoneProfileEditScreen>(), nullptr);
}

TEST_F(PhoneProfileScreenTest, FlippingASwitchChangesOnlyItsOwnPreference) {
    PhoneProfileScreen& screen = profileTab();
    struct Row {
        PhonePreferenceSwitchTile& tile;
        bool UserProfile::*field;
    };
    // Pairs each switch with the profile field it stands for, so one loop can check the flipped
    // field and the untouched ones alike.
    const Row rows[] = {
        {screen.preferences().receiveConfirmation(), &UserProfile::requireReceiveConfirmation},
        {screen.preferences().autoImportPhotos(), &UserProfile::autoImportImages},
        {screen.preferences().autoImportVideos(), &UserProfile::autoImportVideos},
    };
    for (const Row& flipped : rows) {
        // Read anew in each round, since the flips of earlier rounds stay in the profile.
        const UserProfile before = state->testAccess().identity().profile();
        flipped.tile.toggle().click();
        const UserProfile after = state->testAccess().identity().profile();
        for (const Row& row : rows) {
            // Both loops run by reference over the same array, so equal addresses mean the same
            // row. When the photo switch is flipped, its field must be the opposite of before,
            // while the confirmation and video fields must equal their old values.
            EXPECT_EQ(after.*row.field, &row == &flipped ? !(before.*row.field) : before.*row.field);
        }
        EXPECT_EQ(after.name, "Ada");
        // The profile changes at once, but the switch is given time to show the stored value.
        ASSERT_TRUE(waitUntil([&] { return flipped.tile.toggle().isChecked() == after.*flipped.field; }));
    }
    EXPECT_EQ(screen.preferences().receiveConfirmation().tile().subtitle(),
              text(TextKey::receiveConfirmationSubtitle));
}

// Settings, the history and the about dialog open from the tab; each page's back closes it again.
TEST_F(PhoneProfileScreenTest, TheTabOpensSettingsHistoryAndAboutAndBackReturns) {
    PhoneProfileScreen& screen = profileTab();
    child<QAbstractButton>(screen, "headerAction").click();
    ASSERT_NE(top<PhoneSettingsScreen>(), nullptr);
    child<QAbstractButton>(*navigator().topPage(), "backButton").click();
    // The page has to be gone before the next tap, or top() could still find the old one.
    ASSERT_TRUE(waitUntil([&] { return navigator().topPage() == nullptr; }));

    ASSERT_NE(screen.row(TextKey::history), nullptr);
    tap(*screen.row(TextKey::history));
    auto* history = top<PhoneHostedPage>();
    ASSERT_NE(history, nullptr);
    EXPECT_NE(qobject_cast<HistoryScreen*>(&history->screen()), nullptr);
    child<QAbstractButton>(*history, "backButton").click();
    ASSERT_TRUE(waitUntil([&] { return navigator().topPage() == nullptr; }));

    tap(*screen.row(TextKey::aboutOrvane));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(child<QLabel>(*dialog(), "aboutLegalese").text(), text(TextKey::appLegalese));
    child<QPushButton>(*dialog(), "closeButton").click();
    EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
}

// This build has no web pages and no support mailbox: only the rows that need no address show.
TEST_F(PhoneProfileScreenTest, WithoutAddressesOnlyTheRowsThatNeedNoneShow) {
    PhoneProfileScreen& screen = profileTab();
    for (const TextKey shown : {TextKey::history, TextKey::aboutOrvane}) {
        EXPECT_NE(screen.row(shown), nullptr);
    }
    for (const TextKey hidden : {TextKey::feedback, TextKey::appStoreReview, TextKey::joinUserCommunity,
                                 TextKey::officialWebsite, TextKey::privacyPolicy, TextKey::termsOfUse,
                                 TextKey::technicalSupport}) {
        EXPECT_EQ(screen.row(hidden), nullptr);
    }
    // With no feedback row below it, the history row ends its section; the next test sees the
    // divider return once a mailbox is set.
    EXPECT_FALSE(screen.row(TextKey::history)->hasDivider()) << "the last shown row of its section";
}

// With a support mailbox the feedback row shows and writes to it; no host serves mail here, so it says
// the mail program cannot be opened.
TEST_F(PhoneProfileScreenTest, WithASupportMailboxTheFeedbackRowMailsItOrSaysWhenItCannot) {
    CommunityLinks links;
    links.feedbackMail = "help@example.org";
    // Built directly rather than taken from the shell, so that it can be given its own links.
    auto* screen = new PhoneProfileScreen(nullptr, links);
    showInScope(screen);
    screen->present(state->facades());
    ASSERT_NE(screen->row(TextKey::feedback), nullptr);
    EXPECT_TRUE(screen->row(TextKey::history)->hasDivider());
    tap(*screen->row(TextKey::feedback));
    EXPECT_TRUE(waitUntil([&] { return noticeText() == text(TextKey::emailUnavailable); }));

    // Served only now: the first tap had to find no host, while this second one gets an answer and
    // is recorded.
    serve("tessary/external_links", [](const engine::MethodCall&, engine::MethodResultSink& result) {
        result.success(EncodableValue(true));
    });
    tap(*screen->row(TextKey::feedback));
    ASSERT_TRUE(waitUntil([&] { return !hostCalls.empty(); }));
    const EncodableValue* url = hostCalls.back().arguments.find("url");
    ASSERT_NE(url, nullptr);
    ASSERT_NE(url->asString(), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the question mark is left open.
    EXPECT_EQ(url->asString()->rfind("mailto:help@example.org?", 0), 0u) << *url->asString();
}

// Four community addresses, which give the community page its four rows, and two that give the
// profile rows of their own. No address is set for the privacy policy, and the last test relies on
// that.
CommunityLinks configuredLinks() {
    CommunityLinks links;
    links.telegramGroup = "https://t.me/example";
    links.whatsAppGroup = "https://chat.whatsapp.com/example";
    links.forumPage = "https://forum.example.org/";
    links.chatServerInvite = "https://chat.example.org/invite";
    links.website = "https://example.org/";
    links.appStoreReview = "https://store.example.org/review";
    return links;
}

// The community page shown on its own, with a host that accepts each link it is asked to open.
struct PhoneCommunityTest : PhoneStateFixture {
    PhoneCommunityTest() {
        serve("tessary/external_links", [](const engine::MethodCall&, engine::MethodResultSink& result) {
            result.success(EncodableValue(true));
        });
        showInScope(screen);
        screen->present(state->facades());
    }

    // The address in the latest host call, or an empty string when it carries none. At least one
    // call must have been recorded, so callers wait for that first.
    std::string lastUrl() const {
        const EncodableValue* url = hostCalls.back().arguments.find("url");
        return url != nullptr && url->asString() != nullptr ? *url->asString() : std::string();
    }
    AppDialog* dialog() const { return scope->window()->findChild<AppDialog*>(); }

    PhoneCommunityScreen* screen = new PhoneCommunityScreen(configuredLinks());
};

TEST_F(PhoneCommunityTest, RedditOpensAtOnceAndTheTelegramRowAsksFirst) {
    // One row for each community address. The checks below use index 0 for Telegram and 2 for
    // Reddit, and only the last row goes without a divider.
    ASSERT_EQ(screen->rows().size(), 4u);
    EXPECT_TRUE(screen->rows()[2]->hasDivider());
    EXPECT_FALSE(screen->rows()[3]->hasDivider());
    EXPECT_EQ(screen->rows()[2]->title(), text(TextKey::redditCommunity));

    tap(*screen->rows()[2]);
    ASSERT_TRUE(waitUntil([&] { return !hostCalls.empty(); }));
    EXPECT_EQ(lastUrl(), "https://forum.example.org/");
    EXPECT_EQ(dialog(), nullptr) << "no question before the Reddit link";

    tap(*screen->rows()[0]);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), text(TextKey::joinTelegramGroup));
    dialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    // Lets anything queued by the cancelled dialog run, so that a wrongly opened link would be
    // recorded before the count.
    QCoreApplication::processEvents();
    // The one call is still the Reddit link's from above.
    EXPECT_EQ(hostCalls.size(), 1u) << "cancel opens nothing";
    EXPECT_EQ(noticeText(), "");
}

TEST(PhoneCommunityLinksTest, TheProfileShowsTheCommunityEntryOnlyWithAnAddress) {
    EXPECT_FALSE(PhoneCommunityScreen::hasAnyLink({}));
    // A single address is enough for the entry to show.
    CommunityLinks discordOnly;
    discordOnly.chatServerInvite = "https://chat.example.org/invite";
    EXPECT_TRUE(PhoneCommunityScreen::hasAnyLink(discordOnly));
    // Neither shown nor given any state: the links passed to the constructor alone decide which of
    // these rows exist.
    PhoneProfileScreen withLinks(nullptr, configuredLinks());
    EXPECT_NE(withLinks.row(TextKey::joinUserCommunity), nullptr);
    EXPECT_NE(withLinks.row(TextKey::appStoreReview), nullptr);
    EXPECT_NE(withLinks.row(TextKey::officialWebsite), nullptr);
    EXPECT_EQ(withLinks.row(TextKey::privacyPolicy), nullptr);
}

} // namespace
} // namespace vantrel
