/*
 * Checks how SettingsController keeps its values in memory, in the JSON settings file and in the
 * objects that depend on them. A setter that changes something notifies and saves; load reads the
 * file back leniently, and restoreThemeModeSync reads the theme alone. The transfer log's
 * diagnostics switch, the palette and the receive locations follow the controller. Saves finish
 * asynchronously, so the tests wait for the returned task or poll the file before they rely on its
 * contents.
 */
#include "state/settings_controller.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "storage/app_folders.h"
#include "storage/receive_locations.h"
#include "utils/json_read.h"
#include "state_services_fixture.h"

namespace vantrel {
namespace {

// A file that doesn't exist yet reads as an empty string, so a test may poll it before the first
// save has finished. Binary mode keeps the bytes as written for exact comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so a load right
    // after it sees the whole text. Truncating keeps a longer earlier row from leaving its tail
    // behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the event loop until `done` holds or five seconds pass.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

class SettingsControllerTest : public ::testing::Test {
protected:
    std::string settingsPath() const { return folders.settingsFilePath(); }

    // Each call gives a new controller over the same file and services, so a second one acts like
    // the next start of the application.
    std::unique_ptr<SettingsController> makeSettings() {
        // The callback reads the member whenever it is called, so a test can change the platform's
        // brightness after the controller was made.
        return std::make_unique<SettingsController>(fixture.services, folders, locations,
                                                    [this] { return platform; });
    }

    // The order of these members matters: folders is built from the fixture's services, and
    // locations from both.
    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    ReceiveLocations locations{fixture.services, folders, {}};
    Brightness platform = Brightness::light;
};

TEST_F(SettingsControllerTest, WritesTheFixedKeyOrderAndReadsItBack) {
    auto settings = makeSettings();
    settings->setLanguage("en");
    settings->setThemeMode(ThemeMode::dark);
    // Waits for this save before the file is read. The two setters above are not waited for, so
    // this last write has to contain their values too.
    QCoro::waitFor(settings->markMiniPlayerGuideShown());
    EXPECT_EQ(fixture.notifications, 3);
    // Compares the exact text, which fixes the key order and shows that unset values are written
    // as well, such as a null commonPath.
    EXPECT_EQ(readFile(settingsPath()),
              R"({"languageCode":"en","themeMode":"dark","transferDiagnosticsEnabled":false,)"
              R"("miniPlayerGuideShown":true,"receiveSaveLocations":{"commonPath":null,"categoryPaths":{}},)"
              R"("receiveLocationBookmarks":{}})");

    auto reread = makeSettings();
    reread->load();
    EXPECT_EQ(reread->languageCode(), "en");
    EXPECT_EQ(reread->themeMode(), ThemeMode::dark);
    EXPECT_TRUE(reread->miniPlayerGuideShown());
    EXPECT_FALSE(reread->transferDiagnosticsEnabled());
    EXPECT_EQ(fixture.notifications, 4); // the load of a settings object notifies once
}

TEST_F(SettingsControllerTest, ReadsLenientlyByTheRulesOfEachKey) {
    struct Case {
        const char* content;
        const char* language;
        ThemeMode theme;
        bool diagnostics;
        bool miniPlayerGuide;
        bool notified;
    };
    // A bad value costs only its own key: with "ko" and "Dark" the language is kept and the theme
    // stays at system. Codes and theme names must match in case, and a flag must be a real true,
    // not "true" or 1. When the root is an array or the JSON is cut off, nothing is taken over and
    // nobody is notified.
    const std::vector<Case> cases{
        {R"({"languageCode":"EN"})", "zh-Hans", ThemeMode::system, false, false, true},
        {R"({"languageCode":""})", "zh-Hans", ThemeMode::system, false, false, true},
        {R"({"languageCode":7})", "zh-Hans", ThemeMode::system, false, false, true},
        {R"({"languageCode":"ko","themeMode":"Dark"})", "ko", ThemeMode::system, false, false, true},
        {R"({"themeMode":"light"})", "zh-Hans", ThemeMode::light, false, false, true},
        {R"({"transferDiagnosticsEnabled":"true","miniPlayerGuideShown":1})", "zh-Hans", ThemeMode::system, false,
         false, true},
        {R"({"transferDiagnosticsEnabled":true,"miniPlayerGuideShown":true,"other":1})", "zh-Hans",
         ThemeMode::system, true, true, true},
        {R"([{"languageCode":"en"}])", "zh-Hans", ThemeMode::system, false, false, false},
        {R"({"languageCode":"en")", "zh-Hans", ThemeMode::system, false, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.content);
        writeFile(settingsPath(), row.content);
        // The rows share one fixture, so the count starts again for each.
        fixture.notifications = 0;
        // The log is shared too; without this reset, the row that turns diagnostics on would leave
        // them on for the next.
        fixture.transferLog.setDiagnosticsEnabled(false);
        auto settings = makeSettings();
        settings->load();
        EXPECT_EQ(settings->languageCode(), row.language);
        EXPECT_EQ(settings->themeMode(), row.theme);
        EXPECT_EQ(settings->transferDiagnosticsEnabled(), row.diagnostics);
        // Loading must also pass the flag on to the transfer log, which keeps its own copy.
        EXPECT_EQ(fixture.transferLog.diagnosticsEnabled(), row.diagnostics);
        EXPECT_EQ(settings->miniPlayerGuideShown(), row.miniPlayerGuide);
        EXPECT_EQ(fixture.notifications, row.notified ? 1 : 0);
    }
}

TEST_F(SettingsControllerTest, MissingFileKeepsTheDefaultsWithoutNotifying) {
    auto settings = makeSettings();
    settings->load();
    EXPECT_EQ(settings->languageCode(), "zh-Hans");
    EXPECT_EQ(settings->themeMode(), ThemeMode::system);
    EXPECT_EQ(fixture.notifications, 0);
}

TEST_F(SettingsControllerTest, SettersChangeNotifyAndPersistOnlyRealChanges) {
    auto settings = makeSettings();
    // The unknown code resolves to the default language, which is already set. All three calls
    // thus ask for the current value and must not notify.
    settings->setLanguage("xx");
    settings->setThemeMode(ThemeMode::system);
    settings->setTransferDiagnosticsEnabled(false);
    EXPECT_EQ(fixture.notifications, 0);

    settings->setLanguage("en");
    settings->setLanguage("xx"); // an unknown code while "en" is the default language again
    EXPECT_EQ(settings->languageCode(), "zh-Hans");
    settings->setTransferDiagnosticsEnabled(true);
    EXPECT_TRUE(fixture.transferLog.diagnosticsEnabled());
    // One each for "en", for the return to the default language and for diagnostics.
    EXPECT_EQ(fixture.notifications, 3);

    QCoro::waitFor(settings->markMiniPlayerGuideShown());
    // The guide is already marked as shown, so the second call adds no notification and the count
    // goes from 3 to 4.
    QCoro::waitFor(settings->markMiniPlayerGuideShown());
    EXPECT_EQ(fixture.notifications, 4);
}

TEST_F(SettingsControllerTest, TwoSettersInOneMomentEndWithBothValuesInTheFile) {
    auto settings = makeSettings();
    // Neither setter waits for its save, so two writes to the same file may be under way together.
    // The later one must not be overwritten by older contents.
    settings->setThemeMode(ThemeMode::light);
    settings->setLanguage("fr");
    // Counted before the event loop has run: notifications come with the change and don't wait for
    // the file.
    EXPECT_EQ(fixture.notifications, 2);
    // For a while the file may be missing or hold just the first change, so it is read again until
    // both values are there.
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = readFile(settingsPath());
        return text.find(R"("languageCode":"fr")") != std::string::npos &&
               text.find(R"("themeMode":"light")") != std::string::npos;
    }));
}

TEST_F(SettingsControllerTest, ThemeRestoreIsSynchronousAndDrivesThePalette) {
    writeFile(settingsPath(), R"({"languageCode":"en","themeMode":"dark"})");
    auto settings = makeSettings();
    std::vector<Brightness> palette;
    QObject::connect(settings.get(), &SettingsController::paletteBrightness,
                     [&palette](Brightness brightness) { palette.push_back(brightness); });
    settings->restoreThemeModeSync();
    EXPECT_EQ(settings->themeMode(), ThemeMode::dark);
    EXPECT_EQ(settings->languageCode(), "zh-Hans"); // only the theme is read before start-up
    EXPECT_EQ(palette, std::vector<Brightness>{Brightness::dark});
    // The restore announces itself through the palette signal alone; the general notification is
    // left to setters and load.
    EXPECT_EQ(fixture.notifications, 0);

    // Back to system while the platform is dark: the palette goes dark at once.
    platform = Brightness::dark;
    // With the system theme the brightness comes from the platform callback, asked at this moment,
    // so the value set just above already counts.
    settings->setThemeMode(ThemeMode::system);
    EXPECT_EQ(settings->effectiveBrightness(), Brightness::dark);
    EXPECT_EQ(palette.back(), Brightness::dark);
    // An explicit theme wins over the platform, which is still dark here.
    settings->setThemeMode(ThemeMode::light);
    EXPECT_EQ(palette.back(), Brightness::light);
}

TEST_F(SettingsControllerTest, ReceiveLocationsAreWrittenAndRestored) {
    auto settings = makeSettings();
    // Fills the locations object directly. The controller is not told and picks the values up when
    // it saves.
    locations.restore(Json{{"commonPath", "/r"}, {"categoryPaths", Json::object()}}, Json{{"/r", "b"}});
    QCoro::waitFor(settings->save());
    EXPECT_NE(readFile(settingsPath()).find(R"("receiveSaveLocations":{"commonPath":"/r","categoryPaths":{}},)"
                                            R"("receiveLocationBookmarks":{"/r":"b"}})"),
              std::string::npos);
    // Replaces the values in memory before loading, so what is checked next must have come from
    // the file.
    locations.restore(Json(), Json());
    settings->load();
    EXPECT_EQ(locations.locations().commonPath, "/r");
    EXPECT_EQ(locations.bookmarks(), (ReceiveLocationBookmarks{{"/r", "b"}}));

    // A file without the location keys resets both to empty on load; the values from the previous
    // load must not linger.
    writeFile(settingsPath(), R"({"languageCode":"en"})");
    settings->load();
    EXPECT_EQ(locations.locations(), ReceiveSaveLocations{});
    EXPECT_TRUE(locations.bookmarks().empty());
}

TEST(LanguageCodes, MatchExactlyElseTheFirstLanguage) {
    EXPECT_EQ(languageForCode("zh-Hant"), "zh-Hant");
    EXPECT_EQ(languageForCode("ru"), "ru");
    // Upper case is no match, so it gets the first language just as an empty code does.
    EXPECT_EQ(languageForCode("EN"), "zh-Hans");
    EXPECT_EQ(languageForCode(""), "zh-Hans");
    // A known code is split at the dash into language and script, and the script is empty when
    // there is no dash.
    EXPECT_EQ(localeForCode("zh-Hant"), (LocaleCode{"zh", "Hant"}));
    EXPECT_EQ(localeForCode("de"), (LocaleCode{"de", ""}));
    // "de-DE" is not shortened to "de": the whole code is unknown and so gives the locale of the
    // first language.
    EXPECT_EQ(localeForCode("de-DE"), (LocaleCode{"zh", "Hans"}));
}

} // namespace
} // namespace vantrel
