#pragma once

#include "app/app_entry_points.h"

namespace vantrel::engine {
class Engine;
}

namespace vantrel {

class RootView;

// The views the application's entry points start with: the root view of the main window, and the
// detached player window's page.
AppEntryViews appEntryViews();

// The root view that "main" made for the host to put in its window, else nullptr.
RootView* rootViewOf(engine::Engine& engine);

} // namespace vantrel
