#include "screens/media/player/media_player_controls.h"

#include <vector>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "screens/media/player/player_test_fixture.h"

namespace vantrel {
namespace {

using player_test::waitUntil;

struct MediaPlayerControlsTest : ::testing::Test {
    MediaPlayerControlsTest() {
        controls->resize(400, 200);
        controls->show();
    }
    ~MediaPlayerControlsTest() override { delete controls.data(); }

    QMenu* speedMenu() const { return controls->findChild<QMenu*>("playbackSpeedMenu"); }

    QPointer<MediaPlayerControls> controls = new MediaPlayerControls(
        MediaPlayerPalette::of(Brightness::light, false), AppLocalizations::forLanguageCode("en"));
};

// The speed menu opens without a loop of its own: the click returns with the menu open (a loop inside
// the click would run the queued close below before it returns), so the player can go while it is open.
TEST_F(MediaPlayerControlsTest, TheSpeedMenuOpensWithoutALoopOfItsOwnAndGoesWithThePlayer) {
    std::vector<double> chosen;
    QObject::connect(controls.data(), &MediaPlayerControls::speedChosen, controls.data(),
                     [&chosen](double speed) { chosen.push_back(speed); });
    bool closedInsideTheClick = false;
    QTimer::singleShot(0, controls, [&] {
        if (QMenu* menu = speedMenu(); menu != nullptr && menu->isVisible()) {
            closedInsideTheClick = true;
            menu->close();
        }
    });
    controls->findChild<QPushButton*>("playbackSpeed")->click();
    EXPECT_FALSE(closedInsideTheClick);
    QPointer<QMenu> menu = speedMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions().at(1)->isChecked()) << "1.0x";

    menu->actions().at(3)->trigger();
    EXPECT_EQ(chosen, std::vector<double>{1.5});
    menu->close();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return menu.isNull();
    })) << "a closed menu goes";

    controls->findChild<QPushButton*>("playbackSpeed")->click();
    menu = speedMenu();
    ASSERT_NE(menu, nullptr);
    controls->deleteLater();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controls.isNull() && menu.isNull();
    })) << "an open menu goes with the player";
}

} // namespace
} // namespace vantrel
