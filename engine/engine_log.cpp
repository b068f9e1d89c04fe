/*
 * Defines the one logging category that the engine's sources share.
 */
#include "engine/engine_log.h"

namespace vantrel::engine {

Q_LOGGING_CATEGORY(lcEngine, "vantrel.engine")

} // namespace vantrel::engine
