/*
 * Checks how environment variables choose between the phone and desktop layouts. The table test
 * builds a lookup function for each row and passes it to both query functions, so it does not
 * touch the process environment. The second test has to change the real VANTREL_LAYOUT, because
 * the functions it calls are given no lookup, and it puts the old state back at the end.
 */
#include "platform/app_layout.h"

#include <map>
#include <string>

#include <QByteArray>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The returned function owns the map, so it does not depend on the caller's copy. A missing
// variable gives nullopt, while one set to "" gives an empty string, so rows can test the two
// separately.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

TEST(AppLayoutTest, PhoneSessionsAndTheForcedLayoutChooseThePhoneLayout) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool desktop;
    };
    // A forced "phone" or "desktop" outranks the session variables, while another value such as
    // "tablet" is passed over, so Phosh still gives the phone layout. Desktop names are compared
    // as whole entries of a colon-separated list, ignoring case: "GNOME:phosh" matches and
    // "Phoshy" does not.
    const Case cases[] = {
        {{}, true},
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}}, true},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, true},
        {{{"XDG_CURRENT_DESKTOP", ""}}, true},
        {{{"XDG_CURRENT_DESKTOP", "Phosh:GNOME"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "GNOME:phosh"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "Plasma-Mobile"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "KDE:PlasmaMobile"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "Phoshy"}}, true}, // a name that merely starts like one
        // Plasma Mobile's sessions say "KDE" and name the form factor in PLASMA_PLATFORM.
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", "phone:handset"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", "phone"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", "handset"}}, false},
        {{{"PLASMA_PLATFORM", "Phone:Handset"}}, false},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", "desktop"}}, true},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", "tablet"}}, true},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"PLASMA_PLATFORM", ""}}, true},
        {{{"PLASMA_PLATFORM", "desktop:phone"}}, true}, // only the start of the value counts
        {{{"VANTREL_LAYOUT", "phone"}}, false},
        {{{"VANTREL_LAYOUT", "phone"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, false},
        {{{"VANTREL_LAYOUT", "desktop"}, {"XDG_CURRENT_DESKTOP", "Phosh"}}, true},
        {{{"VANTREL_LAYOUT", "desktop"}, {"PLASMA_PLATFORM", "phone:handset"}}, true},
        {{{"VANTREL_LAYOUT", "tablet"}, {"XDG_CURRENT_DESKTOP", "Phosh"}}, false},
        {{{"VANTREL_LAYOUT", "Phone"}}, true}, // the forcing values are exact
        {{{"VANTREL_LAYOUT", ""}}, true},
    };
    for (const Case& c : cases) {
        const EnvironmentLookup environment = environmentOf(c.environment);
        std::string described;
        for (const auto& [name, value] : c.environment) {
            described += name + "=" + value + " ";
        }
        EXPECT_EQ(runsAsDesktopApplication(environment), c.desktop) << described;
        // Both queries must agree on each row, since they express the same decision as a bool and
        // as an enum.
        EXPECT_EQ(appLayout(environment), c.desktop ? AppLayout::desktop : AppLayout::phone) << described;
    }
}

// The media side asks the same test, read from the process environment each time.
TEST(AppLayoutTest, TheFloatingPlayerFollowsTheProcessEnvironment) {
    // qgetenv returns an empty array both for an unset variable and for an empty one, so wasSet
    // keeps the difference for the restore.
    const QByteArray saved = qgetenv("VANTREL_LAYOUT");
    const bool wasSet = qEnvironmentVariableIsSet("VANTREL_LAYOUT");
    qputenv("VANTREL_LAYOUT", "phone");
    EXPECT_FALSE(shouldUseDesktopFloatingMediaPlayer());
    EXPECT_EQ(appLayout(), AppLayout::phone);
    // The second value must take effect in the same process; a layout remembered from the first
    // call would fail here.
    qputenv("VANTREL_LAYOUT", "desktop");
    EXPECT_TRUE(shouldUseDesktopFloatingMediaPlayer());
    EXPECT_EQ(appLayout(), AppLayout::desktop);
    // A failed EXPECT does not leave the test, so the restore still runs. Without it, later tests
    // in this process would see the forced "desktop".
    if (wasSet) {
        qputenv("VANTREL_LAYOUT", saved);
    } else {
        qunsetenv("VANTREL_LAYOUT");
    }
}

} // namespace
} // namespace vantrel
