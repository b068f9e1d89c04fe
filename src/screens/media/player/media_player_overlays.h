#pragma once

class QWidget;

namespace vantrel {

class MediaFacade;

// Puts the players that float over every page of the main window into `host`: the mini player and
// the in-window desktop player panel. They follow `host`'s size and go with it.
void installMediaPlayerOverlays(MediaFacade& media, QWidget* host);

} // namespace vantrel
