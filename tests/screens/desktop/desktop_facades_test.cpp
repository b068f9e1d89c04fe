/*
 * Checks that a held DesktopFacades reads as false before it is filled, reaches the application's
 * own facade objects while the AppState lives, and reads as false again once that state is
 * destroyed.
 */
#include "screens/desktop/desktop_facades.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

TEST(DesktopFacadesTest, ReadEmptyBeforeThePresentationAndOnceTheApplicationIsGone) {
    StateServicesFixture fixture;
    auto state = std::make_unique<AppState>(loopbackDependencies(fixture));
    DesktopFacades held;
    EXPECT_FALSE(held);

    held.reset(state->facades());
    ASSERT_TRUE(held);
    EXPECT_EQ(&held->conversations, &state->facades().conversations);
    EXPECT_EQ(&(*held).settings, &state->facades().settings);

    state->dispose();
    state.reset();
    EXPECT_FALSE(held);
}

} // namespace
} // namespace vantrel
