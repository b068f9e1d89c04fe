#pragma once

#include <QLoggingCategory>

namespace vantrel::engine {

// Category for the engine layer: codec failures, unanswered or dropped channel replies, entry points.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

} // namespace vantrel::engine
