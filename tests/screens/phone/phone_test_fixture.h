#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>
#include <QtGui/qtestsupport_gui.h>
#include <QtTest/qtesttouch.h>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "app/app_state.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_bottom_sheet.h"
#include "screens/phone/phone_shell.h"
#include "localization/app_localizations.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/peer_directory.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {

// The phone's window size the phone-layout tests run at.
inline constexpr QSize kPhoneWindow{390, 844};

// The touch screen of the phone-layout tests, made before the first list is built: the lists then
// scroll by one finger, as on a phone. One for the process (Qt keeps its devices to the end).
inline QPointingDevice& phoneTouchScreen() {
    static QPointingDevice* const device = QTest::createTouchDevice();
    return *device;
}

// One finger pressed on `widget` at `from` (in its coordinates), moved by `travel` in `steps` and lifted.
inline void fingerDrag(QWidget& widget, QPoint from, QPoint travel, int steps) {
    QWidget& window = *widget.window();
    const QPoint start = widget.mapTo(&window, from);
    QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &phoneTouchScreen(), false);
    finger.press(0, start, &window).commit();
    for (int step = 1; step <= steps; ++step) {
        finger.move(0, start + travel * step / steps, &window).commit();
    }
    finger.release(0, start + travel, &window).commit();
}

// The same from the middle of `widget`.
inline void fingerDrag(QWidget& widget, QPoint travel, int steps) {
    fingerDrag(widget, widget.rect().center(), travel, steps);
}

// Runs the event loop until `done` holds or the time is up. The bound is generous: a wait that holds
// ends at once, and a sanitized build under load lays out and loads pages many times slower.
template <class Condition> bool waitUntil(Condition done, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// A left press and release at `at` (the middle when not given), as a tap or a click.
inline void tap(QWidget& widget, std::optional<QPoint> at = std::nullopt) {
    const QPointF point = at ? QPointF(*at) : QPointF(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// The named child; a missing one fails the test (the exception ends it).
template <class T> T& child(const QWidget& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (found == nullptr) {
        throw std::runtime_error("no child named " + name.toStdString());
    }
    return *found;
}

// An AppState from fakes (the link on 127.0.0.1, discovery sources off) in English, under a scope of
// the phone's size holding `content`, with the host end of its messenger for fake host handlers.
struct PhoneStateFixture : ::testing::Test {
    using Handler = std::function<void(const engine::MethodCall&, engine::MethodResultSink&)>;
    using Adjustment = std::function<void(AppStateDependencies&)>;

    // `adjust` changes the state's dependencies before the state is made (a service of the test's own).
    explicit PhoneStateFixture(const Adjustment& adjust = {})
        : state(std::make_unique<AppState>(adjusted(loopbackDependencies(services), adjust))) {
        phoneTouchScreen();
        engine::BinaryMessenger::connectEnds(services.messenger, host);
        state->testAccess().settings().setLanguage("en");
    }
    ~PhoneStateFixture() override {
        scope.reset();
        state->dispose();
    }

    // Shows `content` in a scope of the phone's size and waits until it was laid out.
    void showInScope(QWidget* content) {
        scope = std::make_unique<AppScope>(*state, content);
        scope->resize(kPhoneWindow);
        scope->show();
        waitUntil([&] { return content->isVisible() && content->width() > 0; });
    }

    // The phone layout of a home shell in the scope, once built.
    PhoneShell& showPhoneShell() {
        auto* home = new HomeShell(AppLayout::phone);
        showInScope(home);
        if (!waitUntil([&] { return home->phoneShell() != nullptr; })) {
            throw std::runtime_error("the home shell built no phone layout");
        }
        return *home->phoneShell();
    }

    // Serves `channel` on the host end: records each call and answers through `handler`.
    void serve(const std::string& channel, Handler handler) {
        engine::MethodChannel(host, channel)
            .setMethodCallHandler([this, handler](const engine::MethodCall& call,
                                                  std::unique_ptr<engine::MethodResultSink> result) {
                hostCalls.push_back(call);
                handler(call, *result);
            });
    }

    // The notice now shown in the scope's window, "" when none.
    QString noticeText() const {
        for (const QLabel* notice : scope->window()->findChildren<QLabel*>(QStringLiteral("notice"))) {
            if (notice->isVisible()) {
                return notice->text();
            }
        }
        return {};
    }

    // The bottom sheet open over the scope's window, or nullptr (a closed one is hidden until deleted).
    PhoneBottomSheet* openSheet() const {
        for (PhoneBottomSheet* sheet : scope->window()->findChildren<PhoneBottomSheet*>()) {
            if (sheet->isVisible()) {
                return sheet;
            }
        }
        return nullptr;
    }

    QString text(TextKey key) const { return QString::fromStdString(AppLocalizations::forLanguageCode("en").text(key)); }

    // A found peer, seen `minutesAgo` minutes ago.
    DiscoveredPeer discovered(const std::string& id, const std::string& name, int minutesAgo = 0) {
        DiscoveredPeer made;
        made.id = id;
        made.stableDeviceId = "sd-" + id;
        made.name = name;
        made.deviceName = "Desk " + name;
        made.platform = DevicePlatform::android;
        made.address = "127.0.0.1";
        made.port = 9;
        made.lastSeen = services.clock.now().addMilliseconds(-60000LL * minutesAgo);
        return made;
    }

    // A peer whose link reports `linkState`, stored as a contact named `name`.
    void addPeer(const std::string& id, const std::string& name, PeerLinkState linkState) {
        PeerLinkEvent event;
        event.peerId = id;
        event.name = name;
        event.platform = DevicePlatform::android;
        event.state = linkState;
        if (linkState == PeerLinkState::disconnected) {
            state->testAccess().peers().mergeContactFromEvent(event);
        } else {
            state->testAccess().connections().handlePeerLinkEvent(event);
        }
    }

    StateServicesFixture services;
    engine::BinaryMessenger host;
    std::vector<engine::MethodCall> hostCalls;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppScope> scope;

private:
    static AppStateDependencies adjusted(AppStateDependencies dependencies, const Adjustment& adjust) {
        if (adjust) {
            adjust(dependencies);
        }
        return dependencies;
    }
};

} // namespace vantrel
