#pragma once

#include <cstdint>

#include <QString>

namespace vantrel {

// A byte count as the desktop pages show it: "512 B", "1.5 KB", "3.2 MB", "1.0 GB" (one rounded
// decimal from KB on).
QString formatBytes(std::int64_t bytes);

} // namespace vantrel
