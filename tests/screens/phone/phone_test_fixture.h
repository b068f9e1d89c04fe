#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_shell.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "widgets/app_scope.h"

namespace vantrel {

// The phone's window size the phone-layout tests run at.
inline constexpr QSize kPhoneWindow{390, 844};

// Runs the event loop until `done` holds or the time is up.
template <class Condition> bool waitUntil(Condition done, int timeoutMs = 3000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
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
// the phone's size holding `content`.
struct PhoneStateFixture : ::testing::Test {
    PhoneStateFixture() { state->settings().setLanguage("en"); }
    ~PhoneStateFixture() override {
        scope.reset();
        state->dispose();
    }

    // Shows `content` in a scope of the phone's size and waits until it was laid out.
    void showInScope(QWidget* content) {
        scope = std::make_unique<AppScope>(*state, content);
        scope->resize(kPhoneWindow);
        scope->show();
        waitUntil([&] { return content->width() == kPhoneWindow.width(); });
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

    StateServicesFixture services;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(services));
    std::unique_ptr<AppScope> scope;
};

} // namespace vantrel
