#pragma once

#include "cloud/cloud_oauth_helper.h"

class QNetworkAccessManager;

namespace vantrel {

class Clock;
class CloudAccountStore;

// What every token provider of a run (Dropbox, OneDrive, pCloud) shares: the account store its
// tokens go to, the sign-in steps, the HTTP client, the clock that decides expiry, and the client
// settings and hosts.
struct TokenProviderContext {
    CloudAccountStore& store;
    CloudOAuthHelper& oauth;
    QNetworkAccessManager& network;
    Clock& clock;
    CloudOAuthConfig config;
};

} // namespace vantrel
