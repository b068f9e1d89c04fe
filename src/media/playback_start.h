#pragma once

namespace vantrel {

// How a start of playback ended. `overtaken`: a later start or a stop took over before this one had
// opened its file; that is no failure, the file asked for last is what plays.
enum class PlaybackStart { started, failed, overtaken };

} // namespace vantrel
