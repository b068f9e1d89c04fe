#include "screens/phone/phone_settings_screen.h"

#include <QDir>
#include <QScroller>

#include "app/app_state_test_access.h"
#include "app/facades/settings_facade.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/settings/desktop_settings_receive_location_dialog.h"
#include "screens/phone/phone_bottom_sheet.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_settings_sheets.h"
#include "screens/phone/phone_test_fixture.h"
#include "storage/receive_locations.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

// The settings page pushed over the phone layout, with a host that answers the folder picker.
struct PhoneSettingsScreenTest : PhoneStateFixture {
    // The shell and the chosen path are member initializers and so are ready here. The picker's
    // handler is registered before the page is pushed, and the folder it will name is created on
    // disk first.
    PhoneSettingsScreenTest() {
        QDir(QString::fromStdString(services.folders.root())).mkdir(QStringLiteral("Chosen"));
        serve("tessary/file_selection", [this](const engine::MethodCall& call, engine::MethodResultSink& result) {
            // A success without a value is the reply to any other method and, while answerNothing
            // is set, to the picker, where it means that no folder was chosen. The flag is read at
            // each call, so a test can switch it between two picks.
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
        shell.navigator().push(new PhoneSettingsScreen);
        // The cast gives null if something other than the settings page lies on top, which the
        // first test checks before using it.
        settings = qobject_cast<PhoneSettingsScreen*>(shell.navigator().topPage());
    }

    // Null while no sheet is open, which the tests use to see a sheet close. sheetChild()
    // dereferences it and so needs an open sheet.
    PhoneBottomSheet* sheet() const { return openSheet(); }
    template <class T> T& sheetChild(const QString& name) const { return child<T>(*sheet(), name); }
    void present() { settings->present(state->facades()); }

    PhoneShell& shell = showPhoneShell();
    PhoneSettingsScreen* settings = nullptr;
    // Must be the folder created in the constructor, as the tile is later compared with exactly
    // this path.
    std::string chosen = services.folders.root() + "/Chosen";
    bool answerNothing = false;
};

TEST_F(PhoneSettingsScreenTest, RowsShowTheStatesValuesAndTheDiagnosticsRowOnlyWhileOn) {
    ASSERT_NE(settings, nullptr);
    const struct {
        PhoneSettingsRow& row;
        QString title;
        QString value;
        QString subtitle;
    } rows[] = {
        {settings->languageRow(), "Language & region", "English", "United States"},
        {settings->appearanceRow(), "Appearance", "Follow system", ""},
        {settings->receiveLocationRow(), "Receive location", settings->receiveLocationRow().value(),
         QString::fromStdString(state->facades().settings.receivedFilesLocationLabel())},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.row.title(), row.title);
        EXPECT_EQ(row.row.value(), row.value) << row.title.toStdString();
        EXPECT_EQ(row.row.subtitle(), row.subtitle) << row.title.toStdString();
        EXPECT_TRUE(row.row.showsChevron());
    }
    EXPECT_GE(settings->receiveLocationRow().minimumHeight(), PhoneSettingsScreen::kRowHeight + 18)
        << "a subtitle makes the row higher";
    // A short value leaves the rest of its share to the title: neither is cut.
    for (PhoneSettingsRow* row : {&settings->languageRow(), &settings->clearCacheRow()}) {
        for (const char* part : {"rowTitle", "rowValue"}) {
            auto& text = child<ElidedText>(*row, QString::fromLatin1(part));
            // visibleLines() gives the text as drawn at that width, so a single line equal to the
            // full text means that it is neither wrapped nor shortened. It is waited for because
            // the widths settle with the layout.
            EXPECT_TRUE(waitUntil([&] { return text.visibleLines(text.width()) == QStringList{text.text()}; }))
                << part << " " << text.text().toStdString() << " in " << text.width();
        }
    }
    EXPECT_EQ(settings->versionLabel().label(), "1.0.9");
    EXPECT_TRUE(settings->diagnosticsRow().isHidden());

    // Repeated taps on the version label are the way to turn diagnostics on. The setting changes
    // with the last tap, whereas the row appears only once the page has followed the state.
    for (int tap = 0; tap < HiddenDiagnosticsUnlock::kTapsToToggle; ++tap) {
        settings->versionLabel().tap();
    }
    ASSERT_TRUE(state->testAccess().settings().transferDiagnosticsEnabled());
    ASSERT_TRUE(waitUntil([&] { return settings->diagnosticsRow().isVisible(); }));
    EXPECT_FALSE(settings->diagnosticsRow().showsChevron()) << "the switch takes the chevron's place";
    // The value text the switch replaces is still the row's, so it goes with the row (no leak).
    EXPECT_NE(settings->diagnosticsRow().findChild<ElidedText*>("rowValue"), nullptr);
    auto& toggle = child<ToggleSwitch>(settings->diagnosticsRow(), "diagnosticsSwitch");
    EXPECT_TRUE(toggle.isChecked());
    // The row's own switch turns diagnostics off again, and with that the row hides itself.
    toggle.click();
    EXPECT_FALSE(state->testAccess().settings().transferDiagnosticsEnabled());
    EXPECT_TRUE(waitUntil([&] { return settings->diagnosticsRow().isHidden(); }));
}

// The language sheet lists the eleven languages; choosing the current one changes and notifies
// nothing, closing the sheet otherwise chooses nothing.
TEST_F(PhoneSettingsScreenTest, TheLanguageSheetAppliesAChoiceAndTheCurrentOneChangesNothing) {
    // Counting starts here, so announcements made while the fixture was set up are left out.
    int notifications = 0;
    QObject::connect(&state->testAccess().services().changes, &StateChanges::announced, state.get(),
                     [&notifications] { ++notifications; });

    tap(settings->languageRow());
    ASSERT_NE(sheet(), nullptr);
    const auto rows = sheet()->findChildren<PhoneSheetChoiceRow*>();
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0]->objectName(), "languageOption_zh-Hans");
    EXPECT_TRUE(sheetChild<PhoneSheetChoiceRow>("languageOption_en").isSelected());
    tap(sheetChild<PhoneSheetChoiceRow>("languageOption_en"));
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    // Lets a notification that is still queued arrive, so that the count of zero means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 0);

    tap(settings->languageRow());
    tap(*sheet(), QPoint(10, 10)); // the barrier above the panel
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    EXPECT_EQ(state->testAccess().settings().languageCode(), "en");

    // A real change, in contrast to the two rounds before: the setting turns to "de" and the row
    // shows the language under its own name.
    tap(settings->languageRow());
    tap(sheetChild<PhoneSheetChoiceRow>("languageOption_de"));
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().settings().languageCode() == "de"; }));
    ASSERT_TRUE(waitUntil([&] { return settings->languageRow().value() == "Deutsch"; }));
}

// A phone's window is its 720-pixel screen less the shell's bars (and the keyboard while it shows):
// there the eleven languages do not fit. The sheet stays inside the window and its rows scroll up by
// one finger, so the last language can be chosen.
TEST_F(PhoneSettingsScreenTest, ALanguageSheetTallerThanTheWindowScrollsToItsLastRow) {
    scope->resize(360, 560);
    // The new size reaches the page through the layout, and the sheet must not be opened before
    // that, or it would be measured against the old window.
    ASSERT_TRUE(waitUntil([&] { return scope->height() == 560 && settings->height() <= 560; }));
    tap(settings->languageRow());
    ASSERT_NE(sheet(), nullptr);
    QWidget& panel = sheet()->panel();
    EXPECT_GE(panel.y(), 0);
    // QRect::bottom() is the last row of pixels inside the rectangle, so a panel resting on the
    // lower edge of a sheet 560 high ends at 559.
    EXPECT_EQ(panel.geometry().bottom(), sheet()->height() - 1);
    auto& last = sheetChild<PhoneSheetChoiceRow>("languageOption_ru");
    // isVisible() stays true for a row scrolled out of sight. visibleRegion() leaves out what the
    // parents clip, so it equals the full rectangle only when the whole row can be seen.
    const auto shown = [&] { return last.visibleRegion().boundingRect() == last.rect(); };
    // Until the rows are laid out, the last one may still sit at the top and pass for shown.
    ASSERT_TRUE(waitUntil([&] { return last.isVisible() && last.y() > 0; }));
    ASSERT_FALSE(shown()) << "the sheet fits: the case needs a smaller window";

    // The drag starts on a row that could be chosen, so it also checks that a scroll is not taken
    // for a tap on that row.
    fingerDrag(sheetChild<PhoneSheetChoiceRow>("languageOption_fr"), QPoint(0, -400), 10);
    ASSERT_TRUE(waitUntil(shown, 5000));
    // The list can glide on after the finger lifts, and a touch during that time would count as
    // part of the scrolling instead of a tap.
    ASSERT_TRUE(waitUntil([] { return QScroller::activeScrollers().isEmpty(); }, 5000));
    EXPECT_EQ(state->testAccess().settings().languageCode(), "en") << "the drag chose a language";
    ASSERT_NE(sheet(), nullptr) << "the drag closed the sheet";

    // A drag of no distance is a plain touch on the row.
    fingerDrag(last, QPoint(), 0);
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().settings().languageCode() == "ru"; }));
}

// A swipe down past a quarter of the panel closes the sheet without a choice; a short one snaps back.
TEST_F(PhoneSettingsScreenTest, TheAppearanceSheetSetsTheModeAndASwipeDownClosesIt) {
    tap(settings->appearanceRow());
    ASSERT_NE(sheet(), nullptr);
    QWidget& handle = sheetChild<QWidget>("sheetDragHandle");
    QWidget& panel = sheet()->panel();
    const int restingTop = panel.y();
    // All three events are built before the first is sent. Their global positions thus describe
    // one straight drag measured from the resting handle, even if the handle moves along with the
    // panel. sendEvent() delivers at once, so the panel's position can be read directly
    // afterwards.
    const auto drag = [&handle](int distance) {
        const QPointF from(handle.width() / 2.0, 10);
        const QPointF to = from + QPointF(0, distance);
        QMouseEvent press(QEvent::MouseButtonPress, from, handle.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, to, handle.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, to, handle.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&handle, &press);
        QApplication::sendEvent(&handle, &move);
        QApplication::sendEvent(&handle, &release);
    };
    drag(10);
    EXPECT_EQ(panel.y(), restingTop) << "a short drag snaps back";
    ASSERT_NE(sheet(), nullptr);
    // Half the panel's height is well past the quarter needed to close it.
    drag(panel.height() / 2);
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    EXPECT_EQ(state->testAccess().settings().themeMode(), ThemeMode::system);

    tap(settings->appearanceRow());
    EXPECT_TRUE(sheetChild<PhoneSheetChoiceRow>("themeOption_system").isSelected());
    tap(sheetChild<PhoneSheetChoiceRow>("themeOption_dark"));
    ASSERT_TRUE(waitUntil([&] { return state->testAccess().settings().themeMode() == ThemeMode::dark; }));
    EXPECT_TRUE(waitUntil([&] { return settings->appearanceRow().value() == "Dark"; }));
}

// The sheet follows the state while it stays open: a picked folder shows at once, a reset goes back
// to the common folder, and a cancelled pick says so.
TEST_F(PhoneSettingsScreenTest, TheReceiveLocationSheetPicksAndResetsFoldersWhileOpen) {
    tap(settings->receiveLocationRow());
    ASSERT_NE(sheet(), nullptr);
    const auto tiles = sheet()->findChildren<DesktopReceiveLocationTile*>();
    ASSERT_EQ(tiles.size(), 6);
    const QString defaultFolder =
        QString::fromStdString(state->testAccess().receiveLocations().defaultReceivedFilesDirectory());
    // The reference is kept through the pick and the reset, so the open sheet has to update this
    // tile in place rather than build a new one. With no folder of its own it shows the common
    // one.
    auto& video = sheetChild<DesktopReceiveLocationTile>("receiveLocation_video");
    EXPECT_EQ(video.path(), defaultFolder);

    tap(video);
    // The pick goes to the host and back before the tile changes, hence the wait. The image tile
    // below must stay as it was, as each category keeps its own folder.
    ASSERT_TRUE(waitUntil([&] { return video.path().toStdString() == chosen; }));
    EXPECT_TRUE(video.isCustom());
    EXPECT_FALSE(sheetChild<DesktopReceiveLocationTile>("receiveLocation_image").isCustom());
    // The reset button lies within the tile, whose tap opens the picker; clicking the button must
    // go back to the common folder instead.
    child<QAbstractButton>(video, "resetLocationButton").click();
    ASSERT_TRUE(waitUntil([&] { return video.path() == defaultFolder; }));
    EXPECT_FALSE(video.isCustom());

    answerNothing = true;
    tap(sheetChild<DesktopReceiveLocationTile>("receiveLocation_audio"));
    EXPECT_TRUE(waitUntil([&] { return noticeText() == "No folder selected"; }));
    // Empty for two reasons: the reset removed the video's entry instead of storing the common
    // folder under it, and the cancelled pick stored nothing.
    EXPECT_TRUE(state->testAccess().receiveLocations().locations().categoryPaths.empty());
}

TEST_F(PhoneSettingsScreenTest, ClearingTheCacheSaysSoAndTheBackButtonClosesThePage) {
    tap(settings->clearCacheRow());
    EXPECT_TRUE(waitUntil([&] { return noticeText() == "Cache cleared"; }));
    child<QAbstractButton>(*settings, "backButton").click();
    // With no page left on the navigator, only the tabs beneath remain.
    EXPECT_TRUE(waitUntil([&] { return shell.navigator().topPage() == nullptr; }));
}

} // namespace
} // namespace vantrel
