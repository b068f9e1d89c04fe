/*
 * Holds the user's settings in memory and keeps them in one JSON file. Loading checks the
 * document's shape and then applies it key by key; saving writes a document built from the current
 * values. The plain setters share one pattern: an unchanged value ends the call, otherwise the
 * member changes, a save is started and the change is announced. A theme change also emits the
 * resolved brightness, and the theme can be restored on its own without the other settings.
 */
#include "state/settings_controller.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/receive_locations.h"
#include "storage/state_changes.h"
#include "utils/json_read.h"
#include "utils/platform_folders.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

namespace {

// A non-empty text under `key`, else nothing (other types and "" keep the current value).
std::optional<std::string> nonEmptyText(const Json& document, std::string_view key) {
    std::optional<std::string> text = textIfString(document, key);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

// A name that matches no theme falls back to the system theme.
ThemeMode themeModeFromName(std::string_view name) {
    return parseEnum<ThemeMode>(name).value_or(ThemeMode::system);
}

// The result is a reference, so the null for a missing key is static and outlives the call.
const Json& valueOrNullJson(const Json& document, std::string_view key) {
    static const Json kNull;
    const Json* value = valueOrNull(document, key);
    return value ? *value : kNull;
}

bool holdsText(const Json& value) {
    return value.is_string();
}

bool holdsBoolean(const Json& value) {
    return value.is_boolean();
}

// An empty object passes, since all_of is true for no values; one number among the texts fails it.
bool holdsTextValues(const Json& value) {
    return value.is_object() && std::all_of(value.begin(), value.end(), holdsText);
}

// Both parts are optional: {} and {"commonPath": null} pass, while {"commonPath": 5} fails.
bool holdsReceiveLocations(const Json& value) {
    if (!value.is_object()) {
        return false;
    }
    const Json* common = valueOrNull(value, "commonPath");
    const Json* categories = valueOrNull(value, "categoryPaths");
    return (!common || common->is_null() || common->is_string()) &&
           (!categories || categories->is_null() || holdsTextValues(*categories));
}

// The keys this application writes and what each holds.
struct SettingsKey {
    std::string_view key;
    bool (*holds)(const Json&);
};
// Keep these in step with toJson and applyLoaded: a key left out here is not type-checked, so load
// would not mark the file for a wrong value under it.
constexpr SettingsKey kSettingsKeys[] = {
    {"languageCode", holdsText},
    {"themeMode", holdsText},
    {"transferDiagnosticsEnabled", holdsBoolean},
    {"miniPlayerGuideShown", holdsBoolean},
    {"receiveSaveLocations", holdsReceiveLocations},
    {"receiveLocationBookmarks", holdsTextValues},
};

// What keeps a parsed settings file from being one this application wrote (a value of another type
// than it writes is read as missing, so it would be lost); nothing when it is one.
std::optional<std::string> settingsShapeProblem(const Json& document) {
    if (!document.is_object()) {
        return "not a JSON object";
    }
    // Missing and null values pass, and keys outside the table are not looked at. The first
    // mismatch in table order is the one reported.
    for (const SettingsKey& expected : kSettingsKeys) {
        const Json* value = valueOrNull(document, expected.key);
        if (value && !value->is_null() && !expected.holds(*value)) {
            return "the key \"" + std::string(expected.key) + "\" holds a wrong type";
        }
    }
    return std::nullopt;
}

} // namespace

SettingsController::SettingsController(AppStateServices& services, const AppFolders& folders,
                                       ReceiveLocations& receiveLocations, PlatformBrightness platformBrightness)
    : m_services(services),
      m_folders(folders),
      m_platformBrightness(std::move(platformBrightness)),
      m_receiveLocations(receiveLocations),
      m_file(folders.settingsFilePath(), services.clock) {}

// Dark and light come straight from the setting; system asks the platform callback, and the answer
// is light when there is none.
Brightness SettingsController::effectiveBrightness() const {
    switch (m_themeMode) {
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::system:
        break;
    }
    return m_platformBrightness ? m_platformBrightness() : Brightness::light;
}

void SettingsController::syncPalette() {
    Q_EMIT paletteBrightness(effectiveBrightness());
}

void SettingsController::setThemeMode(ThemeMode mode) {
    if (mode == m_themeMode) {
        return;
    }
    m_themeMode = mode;
    syncPalette();
    startSave();
    m_services.changes.announce();
}

void SettingsController::setLanguage(std::string_view code) {
    // Compared after normalising, so a code that maps to the current language causes no save or
    // announcement.
    const std::string_view normalised = languageForCode(code);
    if (normalised == m_languageCode) {
        return;
    }
    m_languageCode = std::string(normalised);
    startSave();
    m_services.changes.announce();
}

void SettingsController::setTransferDiagnosticsEnabled(bool enabled) {
    if (enabled == m_transferDiagnosticsEnabled) {
        return;
    }
    m_transferDiagnosticsEnabled = enabled;
    m_services.transferLog.setDiagnosticsEnabled(enabled);
    startSave();
    m_services.changes.announce();
}

// Waits for its save before announcing, while the setters only start theirs. The flag is set
// before the wait, so a second call meanwhile returns at once.
OwnedTask<> SettingsController::markMiniPlayerGuideShown() {
    if (m_miniPlayerGuideShown) {
        co_return;
    }
    m_miniPlayerGuideShown = true;
    co_await save();
    m_services.changes.announce();
}

// Takes the theme alone from the file and announces no state change. The brightness is emitted
// even when the file is missing or loading throws, then from the theme held so far.
void SettingsController::restoreThemeModeSync() {
    try {
        const std::optional<Json> document = m_file.load();
        if (document && document->is_object()) {
            if (const std::optional<std::string> name = nonEmptyText(*document, "themeMode")) {
                m_themeMode = themeModeFromName(*name);
            }
        }
    } catch (const std::exception&) {
        // The theme held so far stays.
    }
    syncPalette();
}

void SettingsController::load() {
    createPrivateFolder(m_folders.appSupportDirectory());
    const std::optional<Json> loaded = m_file.load();
    if (!loaded) {
        return;
    }
    // A wrong shape is reported to the file, yet an object is still applied: with {"languageCode":
    // "en", "themeMode": 3} the language is taken and the theme stays. A document that is no
    // object ends the load here.
    if (const std::optional<std::string> problem = settingsShapeProblem(*loaded)) {
        m_file.markUnreadable(*problem);
        if (!loaded->is_object()) {
            return;
        }
    }
    try {
        applyLoaded(*loaded);
    } catch (const std::exception&) {
        return; // what was applied stays; nothing is notified
    }
    m_services.changes.announce();
}

void SettingsController::applyLoaded(const Json& document) {
    if (const std::optional<std::string> code = nonEmptyText(document, "languageCode")) {
        m_languageCode = std::string(languageForCode(*code));
    }
    if (const std::optional<std::string> name = nonEmptyText(document, "themeMode")) {
        m_themeMode = themeModeFromName(*name);
        syncPalette();
    }
    // Unlike language and theme, both flags are assigned even when their key is missing. The log
    // is told here because loading bypasses the setter.
    m_transferDiagnosticsEnabled = isTrue(document, "transferDiagnosticsEnabled");
    m_services.transferLog.setDiagnosticsEnabled(m_transferDiagnosticsEnabled);
    m_miniPlayerGuideShown = isTrue(document, "miniPlayerGuideShown");
    m_receiveLocations.restore(valueOrNullJson(document, "receiveSaveLocations"),
                               valueOrNullJson(document, "receiveLocationBookmarks"));
}

// Writes the keys listed in kSettingsKeys; a changed value type must be changed there too, or the
// next load marks the file.
Json SettingsController::toJson() const {
    Json document = Json::object();
    document["languageCode"] = m_languageCode;
    document["themeMode"] = std::string(enumName(m_themeMode));
    document["transferDiagnosticsEnabled"] = m_transferDiagnosticsEnabled;
    document["miniPlayerGuideShown"] = m_miniPlayerGuideShown;
    document["receiveSaveLocations"] = m_receiveLocations.locations().toJson();
    document["receiveLocationBookmarks"] = bookmarksToJson(m_receiveLocations.bookmarks());
    return document;
}

OwnedTask<> SettingsController::save() {
    createPrivateFolder(m_folders.appSupportDirectory());
    // A failed write is logged by the file and not reported: the values stay for the next write.
    const Json document = toJson(); // a named value: temporaries of an awaited call may be destroyed twice
    // The document is a snapshot: a setting changed during this wait is not in it and relies on
    // the save its own setter starts.
    co_await m_file.save(document);
}

void SettingsController::startSave() {
    // Its outcome is not needed here: a failed write is logged and the next one carries the values.
    m_lifetime.start(save());
}

} // namespace vantrel
