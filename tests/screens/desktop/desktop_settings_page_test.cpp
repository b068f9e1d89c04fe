/*
 * Clicks through the desktop settings page and checks the settings, profile flags, discovery and
 * receive folders that result. Most page tests follow one path: click a card, act in the dialog it
 * opens, wait for the dialog to close or the state to change, then present the page again and read
 * the card. A derived fixture answers for the host's folder picker, so choosing and cancelling
 * need no native dialog. The storage card, the grid and the profile card are also tested on their
 * own, without a page or an application, to fix their figures and width limits.
 */
#include "screens/desktop/settings/desktop_settings_page.h"

#include <QDir>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "localization/app_localizations.h"

#include "screens/presentation/card.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/settings/desktop_settings_choice_dialog.h"
#include "screens/desktop/settings/desktop_settings_grid.h"
#include "screens/desktop/settings/desktop_settings_profile_card.h"
#include "screens/desktop/settings/desktop_settings_receive_location_dialog.h"
#include "screens/desktop/settings/desktop_settings_storage_card.h"
#include "screens/desktop/desktop_settings_test_fixture.h"
#include "screens/desktop/settings/desktop_settings_usage_bar.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "state/peer_directory.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "widgets/app_scope.h"
#include "widgets/avatar_image_cache.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class DesktopSettingsPageTest : public DesktopPageTest<DesktopSettingsPage> {
protected:
    // The one settings choice dialog open over the page, or null.
    AppDialog* choiceDialog() const {
        // Found by object name, so that another AppDialog open under the page is not taken for it.
        return page->findChild<AppDialog*>(QStringLiteral("desktopSettingsChoiceDialog"));
    }
};

TEST_F(DesktopSettingsPageTest, ShowsTheSettingsOfTheStateOnItsCards) {
    EXPECT_EQ(page->findChild<DesktopShellElidedLabel*>(QStringLiteral("topBarTitle"))->fullText(), "Settings");
    // The receive folder depends on where the fixture keeps its files, so its expected text is
    // asked from the state instead of being written out.
    const struct {
        const char* card;
        QString title;
        QString subtitle;
    } rows[] = {
        {"languageCard", "Language & region", "English · United States"},
        {"appearanceCard", "Appearance", "Follow system"},
        {"receiveLocationCard", "Receive location",
         QString::fromStdString(state->testAccess().receiveLocations().defaultReceivedFilesDirectory())},
        {"receiveConfirmationCard", "Receive confirmation", "Confirm before receiving files"},
    };
    for (const auto& row : rows) {
        auto* card = child<IconCard>(row.card);
        EXPECT_EQ(card->title(), row.title) << row.card;
        EXPECT_EQ(card->subtitle(), row.subtitle) << row.card;
    }
    // The card stays out of sight until the taps on the footer have turned diagnostics on.
    EXPECT_TRUE(child<SwitchCard>("diagnosticsCard")->isHidden());
    EXPECT_EQ(child<HiddenDiagnosticsUnlock>("hiddenDiagnosticsUnlock")->label(), "Vantrel Desktop v1.0.9");
}

TEST_F(DesktopSettingsPageTest, SwitchesChangeOnlyTheirOwnProfileFlagOrDiscovery) {
    // A copy, so that it still holds the old name and signature after the switches have changed
    // the profile.
    const UserProfile before = state->testAccess().identity().profile();
    click(&child<SwitchCard>("receiveConfirmationCard")->toggle());
    EXPECT_TRUE(state->testAccess().identity().profile().requireReceiveConfirmation);
    click(&child<SwitchCard>("autoImportPhotosCard")->toggle());
    click(&child<SwitchCard>("autoImportVideosCard")->toggle());
    // The switches write to the state at once, but the page is presented again here so that the
    // value read from the card below comes from the state.
    present();
    const UserProfile& after = state->testAccess().identity().profile();
    EXPECT_TRUE(after.autoImportImages);
    EXPECT_TRUE(after.autoImportVideos);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.signature, before.signature);
    EXPECT_TRUE(child<SwitchCard>("autoImportVideosCard")->value());

    // Switching one flag off must not carry the others with it: the image import turned on above
    // has to survive this write.
    click(&child<SwitchCard>("receiveConfirmationCard")->toggle());
    EXPECT_FALSE(state->testAccess().identity().profile().requireReceiveConfirmation);
    EXPECT_TRUE(state->testAccess().identity().profile().autoImportImages);

    // Discovery is not a profile flag. The switch starts and stops the scan in the peer directory,
    // and after stopping no discovered peers may remain listed.
    click(&child<SwitchCard>("discoverDevicesCard")->toggle());
    EXPECT_TRUE(state->testAccess().peers().scanning());
    click(&child<SwitchCard>("discoverDevicesCard")->toggle());
    EXPECT_FALSE(state->testAccess().peers().scanning());
    EXPECT_TRUE(state->testAccess().peers().discoveredPeers().empty());
}

TEST_F(DesktopSettingsPageTest, LanguageDialogListsElevenLanguagesAndAppliesTheChosenOne) {
    click(child<ActionCard>("languageCard"));
    AppDialog* dialog = choiceDialog();
    ASSERT_NE(dialog, nullptr);
    const auto rows = dialog->findChildren<DesktopSettingsChoiceRow*>();
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows.front()->objectName(), "languageOption_zh-Hans");
    auto* german = dialog->findChild<DesktopSettingsChoiceRow*>(QStringLiteral("languageOption_de"));
    EXPECT_EQ(german->title(), "Deutsch");
    // A row pairs the region with the language's English name, while the card shows the language's
    // own name and the region, as in "Deutsch · Deutschland".
    EXPECT_EQ(german->subtitle(), "Deutschland · German");
    EXPECT_TRUE(dialog->findChild<DesktopSettingsChoiceRow*>(QStringLiteral("languageOption_en"))->isSelected());

    // Choosing a row applies the language and closes the dialog in one step, with no separate
    // confirmation.
    click(german);
    ASSERT_TRUE(waitUntil([this] { return choiceDialog() == nullptr; }));
    EXPECT_EQ(state->testAccess().settings().languageCode(), "de");
    present();
    EXPECT_EQ(child<IconCard>("languageCard")->subtitle(), "Deutsch · Deutschland");
}

TEST_F(DesktopSettingsPageTest, AppearanceDialogSetsTheModeAndCancelOrTheSameModeChangeNothing) {
    // Counts what the state announces rather than comparing values, so writing the same mode a
    // second time would be noticed too.
    int changes = 0;
    QObject::connect(&state->testAccess().services().changes, &StateChanges::announced, &scope,
                     [&changes] { ++changes; });
    click(child<ActionCard>("appearanceCard"));
    ASSERT_NE(choiceDialog(), nullptr);
    click(choiceDialog()->findChild<QWidget*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([this] { return choiceDialog() == nullptr; }));

    click(child<ActionCard>("appearanceCard"));
    ASSERT_NE(choiceDialog(), nullptr);
    // The page starts in the system mode, so this picks the mode that is already set; the dialog
    // closes as usual, but no change may be announced.
    click(choiceDialog()->findChild<QWidget*>(QStringLiteral("themeOption_system")));
    ASSERT_TRUE(waitUntil([this] { return choiceDialog() == nullptr; }));
    EXPECT_EQ(changes, 0) << "the selected mode again is no change";

    click(child<ActionCard>("appearanceCard"));
    click(choiceDialog()->findChild<QWidget*>(QStringLiteral("themeOption_dark")));
    ASSERT_TRUE(waitUntil([this] { return choiceDialog() == nullptr; }));
    EXPECT_EQ(state->testAccess().settings().themeMode(), ThemeMode::dark);
    present();
    EXPECT_EQ(child<IconCard>("appearanceCard")->subtitle(), "Dark");
}

// Answers the host's folder picker with one prepared folder, or with nothing when a test asks for
// a cancelled pick.
class ReceiveLocationTest : public DesktopSettingsPageTest {
protected:
    ReceiveLocationTest() {
        // Creates the folder that the picker hands out, so the chosen path exists on disk.
        QDir(QString::fromStdString(services.folders.root())).mkdir(QStringLiteral("Chosen"));
        serve("tessary/file_selection", [this](const engine::MethodCall& call, engine::MethodResultSink& result) {
            // A success without a value is what the page gets for a cancelled pick; any other
            // method receives the same reply.
            if (call.method != "pickReceiveDirectory" || answerNothing) {
                result.success();
                return;
            }
            result.success(engine::EncodableValue(engine::EncodableMap{
                {engine::EncodableValue("path"), engine::EncodableValue(chosen)},
                {engine::EncodableValue("name"), engine::EncodableValue("Chosen")},
                {engine::EncodableValue("bytes"), engine::EncodableValue(0)},
                {engine::EncodableValue("isDirectory"), engine::EncodableValue(true)},
            }));
        });
    }

    // The receive location dialog must be open, as its pointer is used without a check.
    DesktopReceiveLocationTile* tile(const char* name) const {
        return page->receiveLocationDialog()->findChild<DesktopReceiveLocationTile*>(QString::fromLatin1(name));
    }

    // Must name the same folder that the constructor creates; it is set before the constructor
    // body runs.
    std::string chosen = services.folders.root() + "/Chosen";
    // Read when the picker is called, so a test can let one pick succeed and cancel the next.
    bool answerNothing = false;
};

TEST_F(ReceiveLocationTest, WithoutOwnFoldersEveryRowShowsTheDefaultFolderAndNoReset) {
    click(child<ActionCard>("receiveLocationCard"));
    ASSERT_NE(page->receiveLocationDialog(), nullptr);
    // The first row stands for all received files and the others for single categories. With no
    // folder chosen, each one resolves to the default folder and has nothing to reset.
    const auto tiles = page->receiveLocationDialog()->tiles();
    ASSERT_EQ(tiles.size(), 6u);
    const QString defaultFolder =
        QString::fromStdString(state->testAccess().receiveLocations().defaultReceivedFilesDirectory());
    EXPECT_EQ(tiles[0]->label(), "All received files");
    for (const DesktopReceiveLocationTile* row : tiles) {
        EXPECT_EQ(row->path(), defaultFolder) << row->objectName().toStdString();
        EXPECT_FALSE(row->isCustom());
        EXPECT_TRUE(row->findChild<QWidget*>(QStringLiteral("resetLocationButton"))->isHidden());
    }
}

TEST_F(ReceiveLocationTest, ChoosingACategoryFolderAsksTheHostAndResetGoesBackToTheCommonFolder) {
    // Opens the dialog from the button on the storage card; the other tests reach the same dialog
    // through the receive location card.
    click(child<DesktopSettingsStorageCard>("storageCard")->findChild<QWidget*>(QStringLiteral("storageReceiveLocationButton")));
    ASSERT_NE(page->receiveLocationDialog(), nullptr);
    click(tile("receiveLocation_video"));
    // The folder is stored only after the host has answered, so the test polls the state before
    // looking at the tiles.
    ASSERT_TRUE(waitUntil([this] {
        return state->testAccess()
            .receiveLocations()
            .locations()
            .pathFor(ReceiveSaveCategory::video)
            .has_value();
    }));
    EXPECT_EQ(hostCalls.back().method, "pickReceiveDirectory");
    present();
    EXPECT_EQ(tile("receiveLocation_video")->path().toStdString(), chosen);
    EXPECT_TRUE(tile("receiveLocation_video")->isCustom());
    // A folder for one category must not mark another category as having its own.
    EXPECT_FALSE(tile("receiveLocation_image")->isCustom());
    EXPECT_TRUE(noticeText(page->receiveLocationDialog()).isEmpty());

    click(tile("receiveLocation_video")->findChild<QWidget*>(QStringLiteral("resetLocationButton")));
    ASSERT_TRUE(waitUntil([this] {
        return !state->testAccess().receiveLocations().locations().pathFor(ReceiveSaveCategory::video);
    }));
    present();
    // This test sets no common folder, so a category without its own path falls through to the
    // default one.
    EXPECT_EQ(tile("receiveLocation_video")->path().toStdString(),
              state->testAccess().receiveLocations().defaultReceivedFilesDirectory());
    EXPECT_FALSE(tile("receiveLocation_video")->isCustom());
}

TEST_F(ReceiveLocationTest, ACommonFolderShowsOnTheCardAndACancelledPickSaysSo) {
    click(child<ActionCard>("receiveLocationCard"));
    click(tile("receiveLocation_common"));
    ASSERT_TRUE(waitUntil(
        [this] { return state->testAccess().receiveLocations().locations().commonPath.has_value(); }));
    present();
    EXPECT_EQ(child<IconCard>("receiveLocationCard")->subtitle().toStdString(), chosen);
    // A tile's path is found in order: the category's own folder, then the common one, then the
    // default. Here the second step applies.
    EXPECT_EQ(tile("receiveLocation_file")->path().toStdString(), chosen) << "categories fall back to it";
    EXPECT_TRUE(tile("receiveLocation_common")->isCustom());

    answerNothing = true;
    // Counted before the click, so the check below proves that the host was asked and that the
    // pick was cancelled there.
    const std::size_t calls = hostCalls.size();
    click(tile("receiveLocation_audio"));
    // The notice appears in the dialog and not on the page, so this is where it has to be looked
    // for.
    ASSERT_TRUE(waitUntil([this] { return noticeText(page->receiveLocationDialog()) == "No folder selected"; }));
    EXPECT_EQ(hostCalls.size(), calls + 1);
    EXPECT_EQ(state->testAccess().receiveLocations().locations().commonPath, chosen);
    // A cancelled pick stores nothing: the audio category gets no entry, and the common folder
    // chosen earlier stays.
    EXPECT_TRUE(state->testAccess().receiveLocations().locations().categoryPaths.empty());
}

TEST(DesktopSettingsStorageCardTest, ShowsTheFiguresAndAnEmptyBarForAZeroTotal) {
    DesktopSettingsStorageCard card;
    const AppLocalizations texts = AppLocalizations::forLanguageCode("en");
    StorageSnapshot snapshot;
    snapshot.usedBytes = 1536;
    snapshot.cacheBytes = 512;
    // A total of zero would make the bar divide by zero, so its ratio has to be a plain 0. The
    // used figure shows units of 1024: 1536 bytes read as 1.5 KB, while 512 stays in bytes.
    snapshot.totalBytes = 0;
    card.present(snapshot, texts);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("storageUsedLabel"))->text(), "Used 1.5 KB");
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("cacheLabel"))->text(), "Cache 512 B");
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("storageTotalLabel"))->text(), "Total 0 B");
    EXPECT_EQ(card.findChild<DesktopSettingsUsageBar*>()->ratio(), 0.0);

    // 1536 of 6144 bytes is 0.25. The cache is not added to the used bytes, which would give 2048
    // of 6144, or about 0.33.
    snapshot.totalBytes = 6144;
    card.present(snapshot, texts);
    EXPECT_DOUBLE_EQ(card.findChild<DesktopSettingsUsageBar*>()->ratio(), 0.25);
}

TEST_F(DesktopSettingsPageTest, ClearingTheCacheSaysSoWhenDone) {
    click(child<QWidget>("clearCacheButton"));
    // Clearing finishes after the click has returned, so the test waits for the notice.
    EXPECT_TRUE(waitUntil([this] { return noticeText(page) == "Cache cleared"; }));
}

TEST_F(DesktopSettingsPageTest, SevenQuickTapsOnTheFooterBringTheDiagnosticsCardAndItsSwitchRemovesIt) {
    auto* footer = child<HiddenDiagnosticsUnlock>("hiddenDiagnosticsUnlock");
    // The clicks follow each other without a pause, so they count as one quick series. The count
    // comes from the widget's own constant and follows it if it changes.
    for (int tap = 0; tap < HiddenDiagnosticsUnlock::kTapsToToggle; ++tap) {
        click(footer);
    }
    EXPECT_TRUE(state->testAccess().settings().transferDiagnosticsEnabled());
    // The setting is already on at this point, but the card is brought into view by presenting the
    // page with it.
    present();
    auto* card = child<SwitchCard>("diagnosticsCard");
    EXPECT_FALSE(card->isHidden());
    EXPECT_TRUE(card->value());
    EXPECT_EQ(card->title(), "Copy diagnostics");

    // The card's own switch turns the setting off, and the next present() hides the card again, so
    // getting it back takes another series of taps.
    click(&card->toggle());
    EXPECT_FALSE(state->testAccess().settings().transferDiagnosticsEnabled());
    present();
    EXPECT_TRUE(card->isHidden());
}

// Under the theme's style sheet (as in the window) every button keeps the height its text needs, in both
// looks and at a wide and a narrow width.
TEST_F(DesktopSettingsPageTest, ButtonsFitTheirTextUnderTheThemesStyleSheet) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        state->testAccess().settings().setThemeMode(brightness == Brightness::dark ? ThemeMode::dark
                                                                                   : ThemeMode::light);
        applyLook(scope, brightness);
        for (const int width : {1280, 760}) {
            // Both widths are tried in each look, and present() comes after the resize so that the
            // buttons are measured at the new width.
            scope.resize(width, 900);
            present();
            EXPECT_EQ(squashedButtons(*page), "") << width;
            auto* edit = child<QPushButton>("editProfileButton");
            const auto* label = edit->findChild<QLabel*>();
            // This button holds its text in a child label, so the label gives the height: 8 pixels
            // are required above and below it.
            EXPECT_GE(edit->height(), label->sizeHint().height() + 2 * 8) << width;
            saveRender(*page, QStringLiteral("settings-%1-%2").arg(lookName(brightness)).arg(width));
        }
    }
    // Opened directly instead of by a click on the page. The loop ended with the dark look, so the
    // dialog is measured and saved in that one.
    auto* dialog = openDesktopReceiveLocationDialog(page, state->facades().settings);
    state->testAccess().receiveLocations().resetCommonReceiveLocation();
    dialog->present(state->facades().settings);
    QCoreApplication::processEvents();
    EXPECT_EQ(squashedButtons(*dialog), "");
    saveRender(*dialog, QStringLiteral("settings-receive-location-dark"));
    dialog->close();
}

TEST(DesktopSettingsLayoutTest, GridColumnsAndTheEditButtonFollowTheWidth) {
    DesktopSettingsGrid grid;
    // Three cards are more than two columns can hold side by side, so the wide case also shows
    // that the grid stops at two.
    for (int index = 0; index < 3; ++index) {
        grid.addCard(new ActionCard(QStringLiteral("language")));
    }
    // The limit is 820 pixels: 819 gives one column and 820 gives two. The last row goes from 1200
    // back to 400, so the grid must also give up its second column again.
    const struct {
        int width;
        int columns;
    } gridRows[] = {{819, 1}, {820, 2}, {1200, 2}, {400, 1}};
    for (const auto& row : gridRows) {
        grid.resize(row.width, 600);
        grid.show();
        // The new size reaches the layout through events, so they are processed before the columns
        // are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(grid.columnCount(), row.columns) << row.width;
    }

    // Declared before the card that is given it, so it is destroyed after the card.
    AvatarImageCache avatars;
    DesktopSettingsProfileCard card(avatars);
    // The limit applies to the width inside the card's insets of 28 pixels on each side. An inner
    // width of 720 is therefore a card of 776 pixels, and 775 is already narrow.
    const int insets = 2 * 28;
    const struct {
        int innerWidth;
        bool wide;
    } cardRows[] = {{720, true}, {719, false}, {1000, true}};
    for (const auto& row : cardRows) {
        card.resize(row.innerWidth + insets, 200);
        card.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(card.isWide(), row.wide) << row.innerWidth;
    }
}

} // namespace
} // namespace vantrel
