/*
 * Checks how environment variables decide whether the main window has a least size. Each case
 * clears the three variables, sets one, builds a window and compares its minimum size.
 * LayoutEnvironment puts the process's own values back at the end of each pass, so the cases do
 * not leak into each other or into later tests.
 */
#include "host/app_view_window.h"

#include <memory>

#include <QByteArray>

#include <gtest/gtest.h>

#include "host/native_channels.h"
#include "host/window_geometry.h"
#include "host_test_support.h"

namespace vantrel {
namespace {

// Sets the layout's environment variables for one case and restores the process's own afterwards.
class LayoutEnvironment {
public:
    static constexpr const char* kNames[] = {"VANTREL_LAYOUT", "XDG_CURRENT_DESKTOP", "PLASMA_PLATFORM"};

    LayoutEnvironment() {
        for (const char* name : kNames) {
            // A null array stands for a variable that was not set, which lets the destructor
            // remove it again instead of leaving it set but empty.
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
            qunsetenv(name);
        }
    }
    ~LayoutEnvironment() {
        // Saved values match kNames by position, so both loops must run in the same order.
        for (std::size_t index = 0; index < m_saved.size(); ++index) {
            if (m_saved[index].isNull()) {
                qunsetenv(kNames[index]);
            } else {
                qputenv(kNames[index], m_saved[index]);
            }
        }
    }
    Q_DISABLE_COPY_MOVE(LayoutEnvironment)

private:
    std::vector<QByteArray> m_saved;
};

// A phone's screen is smaller than the desktop window's least size: the phone layout's window has none.
TEST(AppViewWindowTest, TheDesktopMinimumSizeHoldsOnlyForTheDesktopLayout) {
    struct Case {
        const char* name;
        const char* value;
        QSize minimum;
    };
    // "Phosh:GNOME" is a colon-separated list: one phone entry is enough, even beside a desktop's
    // name.
    const Case cases[] = {
        {"XDG_CURRENT_DESKTOP", "GNOME", kMinimumWindowSize},
        {"VANTREL_LAYOUT", "phone", QSize(0, 0)},
        {"XDG_CURRENT_DESKTOP", "Phosh:GNOME", QSize(0, 0)},
        {"PLASMA_PLATFORM", "phone:handset", QSize(0, 0)},
    };
    for (const Case& c : cases) {
        // Built before the case's variable is set, since its constructor clears all three; it is
        // destroyed after the window.
        const LayoutEnvironment environment;
        qputenv(c.name, c.value);
        NativePlatform platform{std::make_unique<FakeFileDialogs>(), std::make_unique<FakeDesktopFileActions>(),
                                std::make_unique<FakeTitleBarTheme>(), std::make_unique<FakeColorScheme>(),
                                std::make_unique<FakeLinkOpener>()};
        const AppViewWindow window(platform, {});
        EXPECT_EQ(window.minimumSize(), c.minimum) << c.name << "=" << c.value;
    }
}

} // namespace
} // namespace vantrel
