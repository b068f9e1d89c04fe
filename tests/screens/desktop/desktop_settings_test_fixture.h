#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "app/app_state_test_access.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "app/app_state.h"
#include "screens/desktop/desktop_render_checks.h"
#include "state/state_services_fixture.h"
#include "theme/app_theme.h"
#include "widgets/app_scope.h"
#include "widgets/avatar_image_encoder.h"

namespace vantrel {

// Runs the event loop until `done` holds or five seconds have passed; true when it holds.
inline bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// The text of the notice now shown in `widget`'s window, "" when none.
inline QString noticeText(const QWidget* widget) {
    for (const QLabel* label : widget->window()->findChildren<QLabel*>(QStringLiteral("notice"))) {
        return label->text();
    }
    return {};
}

// A started AppState on fakes (the link on 127.0.0.1, discovery sources off) in English, with the
// application's avatar encoder, and the host end of its messenger for fake host handlers.
struct DesktopPageStateFixture {
    using Handler = std::function<void(const engine::MethodCall&, engine::MethodResultSink&)>;

    DesktopPageStateFixture() {
        engine::BinaryMessenger::connectEnds(services.messenger, host);
        AppStateDependencies dependencies = loopbackDependencies(services);
        dependencies.identity.avatarEncoder = encodeAvatarImage;
        state = std::make_unique<AppState>(std::move(dependencies));
        // The start-up sequence runs now, so later clock moves (tap windows) start nothing.
        services.clock.advance(std::chrono::milliseconds(0));
        waitUntil([this] { return state->testAccess().connectionService().port() != 0; });
        // Then the delayed storage measurement, which ends in a notification of its own.
        bool measured = false;
        QObject::connect(state.get(), &AppState::changed, state.get(), [&measured] { measured = true; });
        services.clock.advance(AppState::kStorageRefreshDelay);
        waitUntil([&measured] { return measured; });
        QObject::disconnect(state.get(), &AppState::changed, state.get(), nullptr);
        state->testAccess().settings().setLanguage("en");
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

    StateServicesFixture services;
    engine::BinaryMessenger host;
    std::unique_ptr<AppState> state;
    std::vector<engine::MethodCall> hostCalls;
};

// Gives `window` the application's look of `brightness`, as the root view does.
inline void applyLook(QWidget& window, Brightness brightness) {
    const AppTheme theme = buildAppTheme(brightness);
    window.setStyleSheet(theme.styleSheet);
    window.setPalette(theme.palette);
    window.setFont(theme.font);
}

// A page of the shell under an AppScope of the fixture's state, 1280 x 720 in the light look, shown and
// presented once.
template <class Page> class DesktopPageTest : public ::testing::Test, protected DesktopPageStateFixture {
protected:
    DesktopPageTest() : DesktopPageTest(new Page) {}
    // A page made with settings of its own.
    explicit DesktopPageTest(Page* made) : page(made), scope(*state, page) {
        scope.resize(1280, 720);
        applyLook(scope, Brightness::light);
        scope.show();
        present();
    }

    void present() {
        page->present(state->facades());
        QCoreApplication::processEvents();
    }

    // The page's child of type T named `name`; a failure when there is none.
    template <class T> T* child(const QString& name) const {
        T* found = page->template findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    Page* page;
    AppScope scope;
};

// A left click in the middle of `widget`, as the pointer gives it.
inline void click(QWidget* widget) {
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

} // namespace vantrel
