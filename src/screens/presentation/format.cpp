#include "screens/presentation/format.h"

namespace vantrel {

QString formatBytes(std::int64_t bytes) {
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = kKiB * 1024.0;
    constexpr double kGiB = kMiB * 1024.0;
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const auto value = static_cast<double>(bytes);
    if (value < kMiB) {
        return QString::number(value / kKiB, 'f', 1) + QStringLiteral(" KB");
    }
    if (value < kGiB) {
        return QString::number(value / kMiB, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(value / kGiB, 'f', 1) + QStringLiteral(" GB");
}

} // namespace vantrel
