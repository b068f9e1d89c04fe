/*
 * Test fields set the outcome of each call and the counters record what was asked for. The current
 * user is the shared state: both sign-ins overwrite it, signing out and disconnecting clear it,
 * and handing out a client depends on it. The coroutines await nothing, so each call has its full
 * effect by the time its task is done.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/google_sign_in_client.h"

namespace vantrel {

// A sign-in client whose "user" and "host" the test sets: who is signed in, what the silent and the
// interactive sign-in give, whether the Drive scopes are granted, and whether an authenticated client
// is handed out (with the token the Drive stand-in expects). Calls are counted.
class FakeGoogleSignInClient final : public GoogleSignInClient {
public:
    static GoogleAccount ann() { return GoogleAccount{"g-1", "ann@example.org", "Ann"}; }

    std::optional<GoogleAccount> user;
    // Independent of user: someone can be signed in with nothing to restore. disconnect() clears
    // it, signOut() leaves it alone.
    std::optional<GoogleAccount> restorable;
    std::optional<GoogleAccount> chosen = ann();
    bool scopesGranted = true;
    bool grantOnRequest = true;
    bool handsOutClient = true;
    QByteArray authorization = "Bearer g-token";

    int silentSignIns = 0;
    int interactiveSignIns = 0;
    int scopeRequests = 0;
    int signOuts = 0;
    int disconnects = 0;
    int clientsHandedOut = 0;

    std::optional<GoogleAccount> currentUser() const override { return user; }
    QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signIn() override {
        ++interactiveSignIns;
        // An empty choice overwrites the user as well, so a cancelled sign-in leaves nobody signed
        // in.
        user = chosen;
        co_return GoogleSignInOutcome<std::optional<GoogleAccount>>{chosen};
    }
    QCoro::Task<GoogleSignInOutcome<std::optional<GoogleAccount>>> signInSilently() override {
        ++silentSignIns;
        user = restorable;
        co_return GoogleSignInOutcome<std::optional<GoogleAccount>>{restorable};
    }
    QCoro::Task<GoogleSignInOutcome<bool>> signOut() override {
        ++signOuts;
        user.reset();
        co_return GoogleSignInOutcome<bool>{true};
    }
    QCoro::Task<GoogleSignInOutcome<bool>> disconnect() override {
        ++disconnects;
        user.reset();
        restorable.reset();
        co_return GoogleSignInOutcome<bool>{true};
    }
    QCoro::Task<GoogleSignInOutcome<bool>> canAccessScopes(std::vector<std::string>) override {
        co_return GoogleSignInOutcome<bool>{scopesGranted};
    }
    QCoro::Task<GoogleSignInOutcome<bool>> requestScopes(std::vector<std::string>) override {
        ++scopeRequests;
        // The answer sticks: canAccessScopes() reports it from now on, so a test that wants
        // another request must reset scopesGranted.
        scopesGranted = grantOnRequest;
        co_return GoogleSignInOutcome<bool>{grantOnRequest};
    }
    QCoro::Task<GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>>
    authenticatedClient() override {
        // Neither case counts, so clientsHandedOut stays the number of clients really given.
        if (!user || !handsOutClient) {
            co_return GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>{};
        }
        ++clientsHandedOut;
        co_return GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>>{
            std::make_shared<GoogleAuthenticatedHttpClient>(authorization)};
    }
};

} // namespace vantrel
