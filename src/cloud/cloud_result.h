#pragma once

#include <array>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "models/enum_names.h"

namespace vantrel {

// The failures the screens put in the user's own words and language; `other` is shown by its message.
enum class CloudFailure {
    other,
    keyringUnavailable,      // the secure storage could not store a secret (a connection may have worked)
    notSecureServer,         // https was asked of a server that does not speak it there
    wrongCredentials,        // the server refused the user name or password (401)
    hostNotFound,            // the host name does not resolve
    connectionRefused,       // nothing listens at that host and port
    signInCanceled,          // the user closed or cancelled a browser sign-in
    signInTimedOut,          // a browser sign-in got no answer within its time limit
    signInDeclined,          // the sign-in came back without the user's permission
    accountMissing,          // no account has that id (any more)
    accountUnavailable,      // the account's drive could not be set up
    keyringUnreadable,       // the secure storage could not be read (locked or not answering)
    serverUnreachable,       // no connection to the server (host or network unreachable, timed out)
    serverForbidden,         // the server does not allow this (403)
    serverNotFound,          // the server has no such item (404, 410)
    serverUnsupported,       // the server does not support this request (405, 501)
    serverFull,              // the server has no room left (507)
    serverFailed,            // the server failed with an error of its own (other 5xx)
    serverRefused,           // the server refused the request for another reason
    signedOut,               // the account's session ended; `detail` is the provider's display name
    transferIncomplete,      // a stored download lacks its source or target
    uploadSourceMissing,     // a stored upload lacks its local file's path
    playerUnavailable,       // no player to hand a drive's file to
    dropboxNotConfigured,    // the build has no Dropbox app key
    oneDriveNotConfigured,   // the build has no OneDrive client id
    pCloudNotConfigured,     // the build has no pCloud client id
    pickerNotConfigured,     // the build has no Google picker client id
    pickerClientIdMalformed, // the picker client id lacks Google's suffix; `detail` is the suffix
    pickerFailed,            // the Google picker answered with an error; `detail` is its error
    oneDriveClosed,          // OneDrive accounts are not offered
    providerNotCreated,      // no drive could be made for a newly signed-in account
    uploadUnsupported,       // the drive cannot take uploads; `detail` is the provider's display name
    keyringUnclearable,      // the secure storage could not remove a secret
    certificateUntrusted,    // the server's certificate is not from a trusted authority (self-signed, ...)
    certificateExpired,      // the server's certificate has expired or is not valid yet
    certificateWrongHost,    // the server's certificate names another host
    tooManyRedirects,        // the server sent the request on more often than is followed
    serverNotAnswering,      // the server took the request and then sent nothing for the silence limit
    nameTaken,               // another kind of item (a file) holds the name; `detail` is the name
    accountNotSaved,         // a new account's connection worked but its list could not be written
};
// Written with a failed transfer, so its text can follow the language after a restart.
template <> struct EnumNames<CloudFailure> {
    // clang-format off
    static constexpr std::array<std::string_view, 40> kNames{
        "other", "keyringUnavailable", "notSecureServer", "wrongCredentials", "hostNotFound",
        "connectionRefused", "signInCanceled", "signInTimedOut", "signInDeclined", "accountMissing",
        "accountUnavailable", "keyringUnreadable", "serverUnreachable", "serverForbidden",
        "serverNotFound", "serverUnsupported", "serverFull", "serverFailed", "serverRefused",
        "signedOut", "transferIncomplete", "uploadSourceMissing", "playerUnavailable",
        "dropboxNotConfigured", "oneDriveNotConfigured", "pCloudNotConfigured", "pickerNotConfigured",
        "pickerClientIdMalformed", "pickerFailed", "oneDriveClosed", "providerNotCreated",
        "uploadUnsupported", "keyringUnclearable", "certificateUntrusted", "certificateExpired",
        "certificateWrongHost", "tooManyRedirects", "serverNotAnswering",
        "nameTaken", "accountNotSaved"};
    // clang-format on
};

// A cloud failure: its message is the text the user is shown for `other` failures ("WebDAV PROPFIND
// failed (500): ...") and what the log says. Messages never carry credentials or addresses with tokens.
struct CloudError {
    std::string message;
    CloudFailure kind = CloudFailure::other;
    // What the failure is about, put into the user's text (a name, a provider); empty for most.
    std::string detail;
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

inline CloudError cloudError(CloudFailure kind, std::string message, std::string detail = {}) {
    return CloudError{std::move(message), kind, std::move(detail)};
}

} // namespace vantrel
