#include "screens/phone/phone_discovery_screen.h"

#include <cmath>
#include <limits>
#include <optional>

#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "app/app_state_test_access.h"
#include "app/facades/conversations_facade.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_discovery_parts.h"
#include "screens/phone/phone_gradient_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_radar_scanner.h"
#include "screens/phone/phone_test_fixture.h"

namespace vantrel {
namespace {

TEST(PhoneRadarGeometryTest, TheSideFollowsTheRoomWithinItsBounds) {
    constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();
    struct Row {
        qreal width;
        qreal height;
        qreal side;
    };
    for (const Row& row : {Row{200, 600, 224}, Row{354, 400, 0.86 * 354}, Row{354, 300, 0.82 * 300},
                           Row{354, 100, 224}, Row{1000, 1000, 330}, Row{300, unbounded, 0.82 * 300}, Row{250, unbounded, 224}}) {
        EXPECT_DOUBLE_EQ(PhoneRadarGeometry::sideFor(row.width, row.height), row.side) << row.width << "x" << row.height;
    }
    EXPECT_EQ(PhoneRadarGeometry::markerOffset(0, 300), QPointF(-96, -30));
    EXPECT_EQ(PhoneRadarGeometry::markerOffset(1, 300), QPointF(90, -102));
    EXPECT_EQ(PhoneRadarGeometry::markerOffset(2, 300), QPointF(108, -24));
    EXPECT_EQ(PhoneRadarGeometry::markerOpacity(1), 1.0);
    EXPECT_EQ(PhoneRadarGeometry::markerOpacity(2), 0.86);
    EXPECT_EQ(PhoneRadarGeometry::markerWidth(390), 106);
    EXPECT_DOUBLE_EQ(PhoneRadarGeometry::markerWidth(250), 90);
}

// Where words are set apart by spaces the last word takes the accent whole; elsewhere the last two
// characters do.
TEST(PhoneDiscoveryTitleTest, TheLastWordOrTheLastTwoCharactersTakeTheAccent) {
    using Split = std::pair<QString, QString>;
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("Discover devices")), Split("Discover ", "devices"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("Поиск устройств")), Split("Поиск ", "устройств"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("기기 찾기")), Split("기기 ", "찾기"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("a b c")), Split("a b ", "c"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("发现设备")), Split("发现", "设备"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("デバイスを探す")), Split("デバイスを", "探す"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("abc")), Split("a", "bc"));
    EXPECT_EQ(splitDiscoveryTitle(QStringLiteral("ab")), Split("ab", ""));
    EXPECT_EQ(splitDiscoveryTitle(QString()), Split("", ""));
}

// The filled looks cast a shadow of their colour 12 px down with a 24-px blur; the outlined look and a
// disabled button cast none.
TEST(PhoneGradientButtonTest, FilledLooksCastTheirShadow) {
    struct Row {
        PhoneGradientButton::Look look;
        bool enabled;
        std::optional<QColor> shadow;
    };
    const QColor blue = QColor::fromRgba(0x403B82F6);
    const QColor red(0xFF, 0x3B, 0x30, qRound(0.28 * 255));
    for (const Row& row : {Row{PhoneGradientButton::Look::blue, true, blue},
                           Row{PhoneGradientButton::Look::danger, true, red},
                           Row{PhoneGradientButton::Look::outlined, true, std::nullopt},
                           Row{PhoneGradientButton::Look::blue, false, std::nullopt},
                           Row{PhoneGradientButton::Look::danger, false, std::nullopt}}) {
        PhoneGradientButton button;
        button.present(QStringLiteral("Start"), QStringLiteral("play_circle"), row.look, Brightness::light);
        button.setEnabled(row.enabled);
        const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(button.graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->isEnabled(), row.shadow.has_value()) << int(row.look) << row.enabled;
        if (row.shadow) {
            EXPECT_EQ(shadow->color().rgba(), row.shadow->rgba());
            EXPECT_EQ(shadow->offset(), QPointF(0, 12));
            EXPECT_EQ(shadow->blurRadius(), 24);
        }
    }
}

// The discovery tab inside the phone layout at the phone's size.
struct PhoneDiscoveryTest : PhoneStateFixture {
    PhoneShell& shell = showPhoneShell();
    PhoneDiscoveryScreen& screen = *qobject_cast<PhoneDiscoveryScreen*>(shell.tabRoot(PhoneTabIndex::discover));
};

TEST_F(PhoneDiscoveryTest, TheScanButtonStartsAndStopsTheSweep) {
    auto& pill = child<PhoneScanPill>(screen, "scanPill");
    auto& button = child<PhoneGradientButton>(screen, "scanButton");
    PhoneRadarScanner& radar = screen.radar();
    EXPECT_EQ(pill.text(), text(TextKey::scanStopped));
    EXPECT_EQ(button.text(), text(TextKey::startScan));
    EXPECT_EQ(button.look(), PhoneGradientButton::Look::blue);
    EXPECT_FALSE(radar.isSweeping());
    EXPECT_TRUE(radar.visibleMarkers().empty());

    tap(button);
    EXPECT_TRUE(state->testAccess().peers().scanning());
    ASSERT_TRUE(waitUntil([&] { return radar.isSweeping(); }));
    EXPECT_EQ(pill.text(), text(TextKey::discoveringDevices));
    EXPECT_EQ(button.text(), text(TextKey::stopCurrentScan));
    EXPECT_EQ(button.look(), PhoneGradientButton::Look::danger);
    EXPECT_TRUE(radar.visibleMarkers().empty()) << "nothing found yet: the centre alone";
    const qreal start = radar.painter().progress;
    ASSERT_TRUE(waitUntil([&] { return radar.painter().progress != start; })) << "the sweep turns";

    tap(button);
    ASSERT_TRUE(waitUntil([&] { return !radar.isSweeping(); }));
    EXPECT_FALSE(radar.painter().scanning) << "no sweep is drawn while not scanning";
    tap(button);
    ASSERT_TRUE(waitUntil([&] { return radar.isSweeping(); })) << "turning again";
}

TEST_F(PhoneDiscoveryTest, FiveDevicesShowTheThreeMostRecentlySeen) {
    state->testAccess().peers().setScanning(true);
    std::vector<DiscoveredPeer> found;
    for (int index = 0; index < 5; ++index) {
        found.push_back(discovered("ts-android-peer0" + std::to_string(index), "Phone " + std::to_string(index), index));
    }
    state->testAccess().peers().handleDiscoveredPeers(found);
    state->notifyListeners();
    PhoneRadarScanner& radar = screen.radar();
    ASSERT_TRUE(waitUntil([&] { return radar.visibleMarkers().size() == 3; }));
    const std::vector<PhoneDeviceMarker*> markers = radar.visibleMarkers();
    for (std::size_t index = 0; index < markers.size(); ++index) {
        EXPECT_EQ(markers[index]->contact().name, "Phone " + std::to_string(index));
        const QPointF expected = radar.square().center() + PhoneRadarGeometry::markerOffset(int(index), radar.side());
        const QRectF card = markers[index]->cardRect().translated(markers[index]->pos());
        EXPECT_LE((card.center() - expected).manhattanLength(), 2) << index;
        EXPECT_EQ(card.height(), PhoneRadarGeometry::kMarkerHeight);
        EXPECT_TRUE(QRectF(radar.rect()).contains(card)) << "a card is never cut off";
    }
    EXPECT_EQ(markers[2]->markerOpacity(), 0.86);
    EXPECT_EQ(markers[0]->markerOpacity(), 1.0);
}

// A connected device opens its conversation at once; the tab shell pushes it over the tabs.
TEST_F(PhoneDiscoveryTest, TappingAConnectedDeviceOpensItsConversation) {
    const std::string id = "ts-android-peer01";
    state->testAccess().peers().setScanning(true);
    state->testAccess().peers().handleDiscoveredPeers({discovered(id, "Pixel")});
    addPeer(id, "Pixel", PeerLinkState::connected);
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return screen.radar().visibleMarkers().size() == 1; }));
    tap(*screen.radar().visibleMarkers().front());
    ASSERT_TRUE(waitUntil([&] { return shell.navigator().topPage() != nullptr; }));
    auto* chat = qobject_cast<PhoneChatScreen*>(shell.navigator().topPage());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->contactId(), id);
    EXPECT_EQ(state->testAccess().conversations().selectedContactId(), id);
    EXPECT_EQ(state->facades().conversations.connectionStateFor(id), PeerLinkState::connected);
}

TEST_F(PhoneDiscoveryTest, ThePermissionNoticeAndTheBrowserTransferEntryFollowTheState) {
    QWidget& notice = child<QWidget>(screen, "permissionNoticeBox");
    EXPECT_FALSE(notice.isVisible());
    state->testAccess().peers().handlePermissionDenied();
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return notice.isVisible(); }));
    EXPECT_EQ(child<QLabel>(screen, "nearbyWifiPermissionHint").text(), text(TextKey::nearbyWifiPermissionHint));
    state->testAccess().peers().setScanning(true);
    state->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return !notice.isVisible(); })) << "starting a scan clears the refusal";

    // No session: the plain globe, which opens the browser transfer as a page.
    auto& entry = child<PhoneWebTransferEntry>(screen, "webTransferEntry");
    EXPECT_FALSE(entry.isActive());
    EXPECT_FALSE(child<QWidget>(entry, "stopWebTransfer").isVisible());
    tap(child<QWidget>(entry, "webTransferButton"));
    ASSERT_NE(shell.navigator().topPage(), nullptr);
    EXPECT_EQ(shell.navigator().topPage()->objectName(), "phoneWebTransferPage");
    tap(child<QWidget>(*shell.navigator().topPage(), "backButton"));
    EXPECT_EQ(shell.navigator().topPage(), nullptr);
}

} // namespace
} // namespace vantrel
