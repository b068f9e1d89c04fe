/*
 * Composes the exception's text: code "busy" without a message reads "host call failed: busy",
 * otherwise ": " and the message follow.
 */
#include "platform/host_call_error.h"

#include <string>
#include <utility>

namespace vantrel {

HostCallError::HostCallError(engine::MethodError error)
    : std::runtime_error("host call failed: " + error.code +
                         (error.message.empty() ? std::string() : ": " + error.message)),
      m_error(std::move(error)) {}

} // namespace vantrel
