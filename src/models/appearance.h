#pragma once

#include <array>
#include <string_view>

#include "models/enum_names.h"

namespace vantrel {

// The look the user chose in the settings: follow the platform, or always light or dark.
enum class ThemeMode { system, light, dark };

template <> struct EnumNames<ThemeMode> {
    static constexpr std::array<std::string_view, 3> kNames{"system", "light", "dark"};
};

// The brightness the colour palette draws with.
enum class Brightness { light, dark };

} // namespace vantrel
