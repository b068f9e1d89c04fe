/*
 * Creates both overlays on one facade and keeps no pointer to them; `host` is their only anchor.
 */
#include "screens/media/player/media_player_overlays.h"

#include "screens/media/player/desktop_floating_player.h"
#include "screens/media/player/floating_mini_player.h"

namespace vantrel {

void installMediaPlayerOverlays(MediaFacade& media, QWidget* host) {
    new FloatingMiniPlayer(media, host);
    new DesktopFloatingPlayer(media, host);
}

} // namespace vantrel
