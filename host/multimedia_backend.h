#pragma once

namespace vantrel {

// Whether GStreamer and the elements Qt Multimedia builds its players from are installed. Qt 6.4's
// GStreamer back end does not check them and crashes while constructing a player without them, so
// every player made here asks this first.
bool multimediaBackendInstalled();

} // namespace vantrel
