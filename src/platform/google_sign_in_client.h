#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace vantrel {

// The Google account a sign-in gave.
struct GoogleAccount {
    std::string id;
    std::string email;
    std::optional<std::string> displayName;
};

// What one call of the sign-in client gave: its value, or the client's own error text.
template <typename T> struct GoogleSignInOutcome {
    T value{};
    std::optional<std::string> failure;

    bool ok() const { return !failure.has_value(); }
    static GoogleSignInOutcome failed(std::string message) {
        return GoogleSignInOutcome{T{}, std::move(message)};
    }
};

// The credential a signed-in client hands out for Google's APIs: every request that carries its
// Authorization field acts for the signed-in account. It never goes into an address.
class GoogleAuthenticatedHttpClient {
public:
    explicit GoogleAuthenticatedHttpClient(QByteArray authorization)
        : m_authorization(std::move(authorization)) {}
    // The value of the Authorization field ("Bearer ...").
    const QByteArray& authorization() const { return m_authorization; }

private:
    QByteArray m_authorization;
};

// The platform's Google sign-in client, made for the two Drive scopes. It keeps the signed-in user
// and restores an earlier sign-in by itself.
class GoogleSignInClient {
public:
    // Files this application made or the user opened with it.
    static constexpr std::string_view kDriveFileScope = "https://www.googleapis.com/auth/drive.file";
    static constexpr std::string_view kDriveReadonlyScope = "https://www.googleapis.com/auth/drive.readonly";
    static std::vector<std::string> driveScopes() {
        return {std::string(kDriveFileScope), std::string(kDriveReadonlyScope)};
    }

    virtual ~GoogleSignInClient() = default;

    // The signed-in user, or none.
    virtual std::optional<GoogleAccount> currentUser() const = 0;
    // The interactive sign-in: none when the user cancelled.
    virtual QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signIn() = 0;
    // None when no earlier sign-in can be restored.
    virtual QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signInSilently() = 0;
    virtual QCoro::Task<GoogleSignInOutcome<bool>> signOut() = 0;
    // Signs out and withdraws the access the user granted.
    virtual QCoro::Task<GoogleSignInOutcome<bool>> disconnect() = 0;
    virtual QCoro::Task<GoogleSignInOutcome<bool>> canAccessScopes(std::vector<std::string> scopes) = 0;
    // Asks the user for the scopes: true when granted.
    virtual QCoro::Task<GoogleSignInOutcome<bool>> requestScopes(std::vector<std::string> scopes) = 0;
    // None when the client cannot act for a user (nobody signed in, the access lapsed).
    virtual QCoro::Task<GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>>
    authenticatedClient() = 0;
};

// The sign-in client of a host that serves no Google sign-in channel (this desktop): nobody is signed
// in and every call fails with kUnavailable, so a silent sign-in restores nothing and an interactive
// one fails with that text.
class UnavailableGoogleSignInClient final : public GoogleSignInClient {
public:
    static constexpr std::string_view kUnavailable = "Google sign-in is not available on this platform";

    std::optional<GoogleAccount> currentUser() const override { return std::nullopt; }
    QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signIn() override;
    QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signInSilently() override;
    QCoro::Task<GoogleSignInOutcome<bool>> signOut() override;
    QCoro::Task<GoogleSignInOutcome<bool>> disconnect() override;
    QCoro::Task<GoogleSignInOutcome<bool>> canAccessScopes(std::vector<std::string> scopes) override;
    QCoro::Task<GoogleSignInOutcome<bool>> requestScopes(std::vector<std::string> scopes) override;
    QCoro::Task<GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>>
    authenticatedClient() override;
};

} // namespace vantrel
