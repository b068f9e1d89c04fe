/*
 * Chooses between the desktop and the phone layout from environment variables. A forced value
 * decides first; otherwise the session's desktop list and Plasma's form factor are searched for
 * phone names, and desktop is the answer when neither holds one. The lookup is passed in, and the
 * overloads without arguments supply the process environment. Nothing is cached, so each call
 * reads the variables again.
 */
#include "platform/app_layout.h"

#include <array>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel {
namespace {

// Names a phone shell writes into XDG_CURRENT_DESKTOP (a ":"-separated list), compared without case.
constexpr std::array<std::string_view, 4> kPhoneDesktops{"phosh", "plasma-mobile", "plasmamobile", "plasma mobile"};
// How a Plasma Mobile session names its form factor in PLASMA_PLATFORM ("phone:handset", ...), compared
// without case at the start of the value; its XDG_CURRENT_DESKTOP says only "KDE".
constexpr std::array<std::string_view, 2> kPhonePlatformPrefixes{"phone", "handset"};

bool namesPhoneShell(const std::string& currentDesktop) {
    const QStringList entries = QString::fromStdString(currentDesktop).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An entry must match as a whole: "Phosh:GNOME" splits in two and its first part becomes
    // "phosh" and matches, while "phosh-test" would not.
    for (const QString& entry : entries) {
        const QByteArray name = entry.trimmed().toLower().toUtf8();
        for (std::string_view phone : kPhoneDesktops) {
            if (std::string_view(name.constData(), static_cast<std::size_t>(name.size())) == phone) {
                return true;
            }
        }
    }
    return false;
}

bool namesPhonePlatform(const std::string& plasmaPlatform) {
    const QByteArray value = QByteArray::fromStdString(plasmaPlatform).trimmed().toLower();
    for (std::string_view prefix : kPhonePlatformPrefixes) {
        if (value.startsWith(QByteArrayView(prefix.data(), static_cast<qsizetype>(prefix.size())))) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> processVariable(std::string_view name) {
    // A string_view need not end in a null character, which the Qt calls rely on, so the name is
    // copied first. A variable set to nothing yields an empty text, not nullopt.
    const QByteArray key(name.data(), static_cast<qsizetype>(name.size()));
    if (!qEnvironmentVariableIsSet(key.constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(key.constData()).toStdString();
}

} // namespace

bool runsAsDesktopApplication(const EnvironmentLookup& environment) {
    if (const std::optional<std::string> forced = environment(kLayoutVariable)) {
        // Compared with case: "Phone" matches neither word and leaves the choice to the session.
        if (*forced == "phone") {
            return false;
        }
        if (*forced == "desktop") {
            return true;
        }
    }
    const std::optional<std::string> currentDesktop = environment("XDG_CURRENT_DESKTOP");
    const std::optional<std::string> plasmaPlatform = environment("PLASMA_PLATFORM");
    return !((currentDesktop && namesPhoneShell(*currentDesktop)) || (plasmaPlatform && namesPhonePlatform(*plasmaPlatform)));
}

bool runsAsDesktopApplication() { return runsAsDesktopApplication(processVariable); }

AppLayout appLayout(const EnvironmentLookup& environment) {
    return runsAsDesktopApplication(environment) ? AppLayout::desktop : AppLayout::phone;
}

AppLayout appLayout() { return appLayout(processVariable); }

bool shouldUseDesktopFloatingMediaPlayer() { return runsAsDesktopApplication(); }

} // namespace vantrel
