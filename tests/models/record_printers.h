#pragma once

// Readable test failures for the records' enumerations and date-times.

#include <ostream>

#include "models/enum_names.h"
#include "utils/date_time.h"

namespace vantrel {

template <typename E>
requires requires {
    EnumNames<E>::kNames;
}
std::ostream& operator<<(std::ostream& out, E value) {
    return out << enumName(value);
}

inline void PrintTo(const DateTime& value, std::ostream* out) {
    *out << value.toIso8601();
}

} // namespace vantrel
