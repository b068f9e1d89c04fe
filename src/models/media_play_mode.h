#pragma once

#include <array>
#include <string_view>

#include "models/enum_names.h"

namespace vantrel {

// How playback moves on at the end of a file: the same file again, the queue in order, or the queue
// in a shuffled order.
enum class MediaPlayMode { singleLoop, listSequential, listShuffle };

template <> struct EnumNames<MediaPlayMode> {
    static constexpr std::array<std::string_view, 3> kNames{"singleLoop", "listSequential", "listShuffle"};
};

} // namespace vantrel
