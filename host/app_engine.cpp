/*
 * Builds a new engine on each call. The entry points go into the registry first, because the
 * registry is then moved into the engine, and the player factory joins the engine's context before
 * the caller can run it.
 */
#include "host/app_engine.h"

#include "app/app_entry_points.h"
#include "engine/engine.h"
#include "engine/entry_point_registry.h"
#include "host/qt_media_player.h"
#include "screens/app_entry_views.h"

namespace vantrel {

std::unique_ptr<engine::Engine> makeApplicationEngine() {
    engine::EntryPointRegistry registry;
    registerAppEntryPoints(registry, appEntryViews());
    auto engine = std::make_unique<engine::Engine>(std::move(registry));
    engine->context().set(std::make_unique<MediaPlayerFactory>(QtMediaPlayer::factory()));
    return engine;
}

} // namespace vantrel
