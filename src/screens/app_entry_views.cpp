/*
 * Supplies the factories that build the two windows' root views, and finds the main window's root
 * again by its concrete type.
 */
#include "screens/app_entry_views.h"

#include <QWidget>

#include "screens/media/player/media_player_window_app.h"
#include "screens/root_view.h"

namespace vantrel {

AppEntryViews appEntryViews() {
    return AppEntryViews{
        .mainWindowRoot = [](engine::Engine& engine) -> QObject* { return new RootView(engine); },
        .playerWindowRoot = [](engine::Engine& engine, const std::string& payload) -> QObject* {
            return new MediaPlayerWindowApp(engine, payload);
        },
    };
}

RootView* rootViewOf(engine::Engine& engine) {
    // Null for a missing root and for one of another class.
    return qobject_cast<RootView*>(mainWindowRootOf(engine));
}

} // namespace vantrel
