#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_records.h"
#include "cloud/cloud_result.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;
class PersistedJsonFile;
class SecretStore;

// The connected accounts ("cloud_accounts.json"), the recently visited folders
// ("cloud_recent_paths.json", at most 20, newest first) and each account's secret in the secure
// storage under "cloud_secret_" + id. Files are read once per run (ensureLoaded) and every change is
// written through at once; a file that cannot be read, or has the wrong shape, reads as an empty list
// and is kept aside before it is written over.
class CloudAccountStore {
public:
    static constexpr std::size_t kMaxRecentPaths = 20;
    static constexpr std::string_view kSecretKeyPrefix = "cloud_secret_";

    CloudAccountStore(std::string folder, SecretStore& secrets, Clock& clock);
    ~CloudAccountStore();
    CloudAccountStore(const CloudAccountStore&) = delete;
    CloudAccountStore& operator=(const CloudAccountStore&) = delete;

    const TaskLifetime& taskLifetime() const { return m_tasks; }

    OwnedTask<> ensureLoaded();
    const std::vector<CloudAccount>& accounts() const { return m_accounts; }
    const std::vector<CloudRecentPath>& recentPaths() const { return m_recentPaths; }
    std::optional<CloudAccount> findById(const std::string& id) const;
    std::vector<CloudAccount> accountsOfType(CloudProviderType type) const;

    // A new account record with a fresh id and the current time, not stored: an account whose sign-in
    // still has to succeed is made with it and stored by insertAccount afterwards.
    CloudAccount newAccount(std::string displayName, CloudProviderType type, std::optional<std::string> username = {},
                            std::optional<std::string> label = {}, std::optional<std::string> rootPath = {}) const;
    // Stores the record of an account whose secret is already stored.
    OwnedTask<CloudResult<>> insertAccount(CloudAccount account);
    // The secret is stored first: when that fails, nothing is added.
    OwnedTask<CloudResult<CloudAccount>> addAccount(std::string displayName, nlohmann::ordered_json secret,
                                                    CloudProviderType type,
                                                    std::optional<std::string> username = {},
                                                    std::optional<std::string> label = {},
                                                    std::optional<std::string> rootPath = {});
    OwnedTask<CloudResult<>> updateAccount(CloudAccount account);
    OwnedTask<CloudResult<>> touchAccount(std::string id);
    // The secret, the record and the account's recent folders. From the call on no secret is written
    // for the account: a write asked for before reaches the keyring first and is removed with it.
    OwnedTask<CloudResult<>> deleteAccount(std::string id);
    // Whether the account's removal has begun in this run and has not failed: its record may still be
    // listed while the keyring removes its secret.
    bool isRemoved(const std::string& id) const { return m_removed.contains(id); }
    OwnedTask<CloudResult<>> recordRecentPath(CloudRecentPath recent);

    // Nothing when absent, empty, no JSON or not a JSON object.
    OwnedTask<CloudResult<std::optional<nlohmann::ordered_json>>> readSecret(std::string id);
    OwnedTask<CloudResult<std::optional<OAuthTokenCredentials>>> readOAuth(std::string id);
    OwnedTask<CloudResult<std::optional<WebDavAccountConfig>>> readWebDavConfig(std::string id);
    // Fails as accountMissing, writing nothing, once the account's removal has begun: a sign-in or a
    // token refresh that ends after its account was removed must not put its tokens back.
    OwnedTask<CloudResult<>> saveSecret(std::string id, nlohmann::ordered_json secret);
    OwnedTask<CloudResult<>> saveOAuth(std::string id, OAuthTokenCredentials credentials);

private:
    void loadAccounts();
    void loadRecentPaths();
    OwnedTask<CloudResult<>> saveAccounts();
    OwnedTask<CloudResult<>> saveRecentPaths();

    SecretStore& m_secrets;
    Clock& m_clock;
    std::unique_ptr<PersistedJsonFile> m_accountsFile;
    std::unique_ptr<PersistedJsonFile> m_recentFile;
    std::vector<CloudAccount> m_accounts;
    std::vector<CloudRecentPath> m_recentPaths;
    // Ids are never reused, so an id stays here for the run: one entry per account removed.
    std::set<std::string> m_removed;
    bool m_loaded = false;
    // Last, so it ends first: every coroutine of the store stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
