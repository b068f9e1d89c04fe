/*
 * Builds success and error answers from a default result, which means not implemented, by setting
 * the kind and the one field that goes with it; the other field stays at its default.
 */
#include "engine/method_result.h"

namespace vantrel::engine {

MethodResult MethodResult::success(EncodableValue value) {
    MethodResult result;
    result.m_kind = Kind::Success;
    result.m_value = std::move(value);
    return result;
}

MethodResult MethodResult::error(std::string code, std::string message, EncodableValue details) {
    return error(MethodError{std::move(code), std::move(message), std::move(details)});
}

MethodResult MethodResult::error(MethodError error) {
    MethodResult result;
    result.m_kind = Kind::Error;
    result.m_error = std::move(error);
    return result;
}

} // namespace vantrel::engine
