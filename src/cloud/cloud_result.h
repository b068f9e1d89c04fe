#pragma once

#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>

namespace vantrel {

// A cloud failure: its message is the text the user is shown ("WebDAV PROPFIND failed (401): ...").
// Messages never carry credentials or addresses with tokens.
struct CloudError {
    std::string message;
    friend bool operator==(const CloudError&, const CloudError&) = default;
};

// The value of a cloud operation or the failure that ended it; what crosses the cloud services'
// boundaries instead of exceptions. CloudResult<> carries no value.
template <typename T = std::monostate>
class [[nodiscard]] CloudResult {
public:
    CloudResult(T value) : m_state(std::move(value)) {}
    CloudResult(CloudError error) : m_state(std::move(error)) {}
    // Without a value: success for CloudResult<>, otherwise a result not produced yet (what a
    // coroutine's frame holds before it returns).
    CloudResult()
        requires std::is_same_v<T, std::monostate>
        : m_state(std::monostate{}) {}
    CloudResult()
        requires(!std::is_same_v<T, std::monostate>)
        : m_state(CloudError{"no result"}) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T&& take() { return std::get<T>(std::move(m_state)); }
    const CloudError& error() const { return std::get<CloudError>(m_state); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, CloudError> m_state;
};

inline CloudError cloudError(std::string message) {
    return CloudError{std::move(message)};
}

} // namespace vantrel
