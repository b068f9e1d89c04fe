#include "screens/media/player/media_player_overlays.h"

#include "screens/media/player/desktop_floating_player.h"
#include "screens/media/player/floating_mini_player.h"

namespace vantrel {

void installMediaPlayerOverlays(AppState& state, QWidget* host) {
    new FloatingMiniPlayer(state, host);
    new DesktopFloatingPlayer(state, host);
}

} // namespace vantrel
