#include "cloud/cloud_account_store.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "cloud/secret_store.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/persisted_json_file.h"

Q_LOGGING_CATEGORY(lcCloudAccounts, "vantrel.cloud.accounts")

namespace vantrel {

namespace {

std::string secretKey(const std::string& id) {
    return std::string(CloudAccountStore::kSecretKeyPrefix) + id;
}

// Every element of the stored list through `read`; the whole list is empty when the document is no
// list, an element of a list is no readable record, or a value has the wrong type. Elements that are
// no objects are skipped.
template <typename Record, typename Read>
std::optional<std::vector<Record>> readWholeList(const Json& document, Read read) {
    if (!document.is_array()) {
        return std::nullopt;
    }
    std::vector<Record> records;
    try {
        for (const Json& element : document) {
            if (!element.is_object()) {
                continue;
            }
            std::optional<Record> record = read(element);
            if (!record) {
                return std::nullopt;
            }
            records.push_back(std::move(*record));
        }
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
    return records;
}

// A list element that is no object is skipped while reading: the file is kept aside before the next
// write, so nothing that was in it is lost for good.
void keepAsideIfElementsWereSkipped(const Json& document, PersistedJsonFile& file) {
    if (!std::all_of(document.begin(), document.end(), [](const Json& element) { return element.is_object(); })) {
        file.markUnreadable("entries that are no objects were skipped");
    }
}

CloudResult<> savedOrError(bool saved, const std::string& path) {
    if (saved) {
        return CloudResult<>();
    }
    return cloudError("Could not write " + path);
}

} // namespace

CloudAccountStore::CloudAccountStore(std::string folder, SecretStore& secrets, Clock& clock)
    : m_secrets(secrets),
      m_clock(clock),
      m_accountsFile(std::make_unique<PersistedJsonFile>(folder + "/cloud_accounts.json", clock)),
      m_recentFile(std::make_unique<PersistedJsonFile>(folder + "/cloud_recent_paths.json", clock)) {}

CloudAccountStore::~CloudAccountStore() = default;

OwnedTask<> CloudAccountStore::ensureLoaded() {
    if (m_loaded) {
        co_return;
    }
    loadAccounts();
    loadRecentPaths();
    m_loaded = true;
}

void CloudAccountStore::loadAccounts() {
    m_accounts.clear();
    const std::optional<Json> document = m_accountsFile->load();
    if (!document) {
        return;
    }
    std::optional<std::vector<CloudAccount>> accounts =
        readWholeList<CloudAccount>(*document, [](const Json& object) { return CloudAccount::fromJson(object); });
    if (!accounts) {
        m_accountsFile->markUnreadable("wrong shape: no accounts read");
        return;
    }
    m_accounts = std::move(*accounts);
    keepAsideIfElementsWereSkipped(*document, *m_accountsFile);
}

void CloudAccountStore::loadRecentPaths() {
    m_recentPaths.clear();
    const std::optional<Json> document = m_recentFile->load();
    if (!document) {
        return;
    }
    const DateTime now = m_clock.now();
    std::optional<std::vector<CloudRecentPath>> recent = readWholeList<CloudRecentPath>(
        *document, [&now](const Json& object) { return CloudRecentPath::fromJson(object, now); });
    if (!recent) {
        m_recentFile->markUnreadable("wrong shape: no recent folders read");
        return;
    }
    m_recentPaths = std::move(*recent);
    keepAsideIfElementsWereSkipped(*document, *m_recentFile);
}

std::optional<CloudAccount> CloudAccountStore::findById(const std::string& id) const {
    const auto found = std::find_if(m_accounts.begin(), m_accounts.end(),
                                    [&id](const CloudAccount& account) { return account.id == id; });
    return found == m_accounts.end() ? std::nullopt : std::optional<CloudAccount>(*found);
}

std::vector<CloudAccount> CloudAccountStore::accountsOfType(CloudProviderType type) const {
    std::vector<CloudAccount> matching;
    std::copy_if(m_accounts.begin(), m_accounts.end(), std::back_inserter(matching),
                 [type](const CloudAccount& account) { return account.type == type; });
    return matching;
}

OwnedTask<CloudResult<CloudAccount>> CloudAccountStore::addAccount(std::string displayName, Json secret,
                                                                    CloudProviderType type,
                                                                    std::optional<std::string> username,
                                                                    std::optional<std::string> label,
                                                                    std::optional<std::string> rootPath) {
    co_await ensureLoaded();
    CloudAccount account =
        newAccount(std::move(displayName), type, std::move(username), std::move(label), std::move(rootPath));
    CloudResult<> stored = co_await m_secrets.write(secretKey(account.id), compactJsonText(secret));
    if (!stored) {
        co_return stored.error();
    }
    CloudResult<> saved = co_await insertAccount(account);
    if (!saved) {
        // Not stored: no secret may stay behind for an account no list holds. One the keyring keeps is
        // what the user is told, so they know to clear it there.
        CloudResult<> removed = co_await m_secrets.remove(secretKey(account.id));
        if (!removed) {
            qCWarning(lcCloudAccounts, "the secret of an account not saved was not removed: %s",
                      removed.message().c_str());
            co_return cloudError(CloudFailure::keyringUnclearable,
                                 saved.message() + "; its secret was not removed: " + removed.message());
        }
        co_return saved.error();
    }
    co_return account;
}

CloudAccount CloudAccountStore::newAccount(std::string displayName, CloudProviderType type,
                                           std::optional<std::string> username, std::optional<std::string> label,
                                           std::optional<std::string> rootPath) const {
    CloudAccount account;
    account.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    account.type = type;
    account.displayName = std::move(displayName);
    account.username = std::move(username);
    account.label = std::move(label);
    account.rootPath = std::move(rootPath);
    account.createdAt = m_clock.now();
    account.lastUsedAt = account.createdAt;
    return account;
}

OwnedTask<CloudResult<>> CloudAccountStore::insertAccount(CloudAccount account) {
    co_await ensureLoaded();
    const std::string id = account.id;
    m_accounts.push_back(std::move(account));
    CloudResult<> saved = co_await saveAccounts();
    if (!saved) {
        // An account the file does not hold is not listed either: it would be gone at the next start.
        std::erase_if(m_accounts, [&id](const CloudAccount& stored) { return stored.id == id; });
    }
    co_return saved;
}

OwnedTask<CloudResult<>> CloudAccountStore::updateAccount(CloudAccount account) {
    co_await ensureLoaded();
    for (CloudAccount& stored : m_accounts) {
        if (stored.id == account.id) {
            stored = account;
        }
    }
    co_return co_await saveAccounts();
}

OwnedTask<CloudResult<>> CloudAccountStore::touchAccount(std::string id) {
    const std::optional<CloudAccount> account = findById(id);
    if (!account) {
        co_return CloudResult<>();
    }
    co_return co_await updateAccount(account->copyWith(m_clock.now()));
}

OwnedTask<CloudResult<>> CloudAccountStore::deleteAccount(std::string id) {
    co_await ensureLoaded();
    m_removed.insert(id);
    CloudResult<> removed = co_await m_secrets.remove(secretKey(id));
    if (!removed) {
        // The account stays, and so does the use of its secret.
        m_removed.erase(id);
        co_return removed;
    }
    std::erase_if(m_accounts, [&id](const CloudAccount& account) { return account.id == id; });
    std::erase_if(m_recentPaths, [&id](const CloudRecentPath& recent) { return recent.accountId == id; });
    CloudResult<> accounts = co_await saveAccounts();
    if (!accounts) {
        co_return accounts;
    }
    co_return co_await saveRecentPaths();
}

OwnedTask<CloudResult<>> CloudAccountStore::recordRecentPath(CloudRecentPath recent) {
    co_await ensureLoaded();
    std::erase_if(m_recentPaths, [&recent](const CloudRecentPath& entry) {
        return entry.accountId == recent.accountId && entry.folderId == recent.folderId;
    });
    m_recentPaths.insert(m_recentPaths.begin(), std::move(recent));
    if (m_recentPaths.size() > kMaxRecentPaths) {
        m_recentPaths.resize(kMaxRecentPaths);
    }
    co_return co_await saveRecentPaths();
}

OwnedTask<CloudResult<std::optional<Json>>> CloudAccountStore::readSecret(std::string id) {
    CloudResult<std::optional<std::string>> entry = co_await m_secrets.read(secretKey(id));
    if (!entry) {
        co_return entry.error();
    }
    if (!entry.value() || entry.value()->empty()) {
        co_return std::optional<Json>();
    }
    std::optional<Json> parsed = parseJson(*entry.value());
    if (!parsed || !parsed->is_object()) {
        co_return std::optional<Json>();
    }
    co_return parsed;
}

OwnedTask<CloudResult<std::optional<OAuthTokenCredentials>>> CloudAccountStore::readOAuth(std::string id) {
    CloudResult<std::optional<Json>> secret = co_await readSecret(std::move(id));
    if (!secret) {
        co_return secret.error();
    }
    if (!secret.value()) {
        co_return std::optional<OAuthTokenCredentials>();
    }
    try {
        co_return std::optional<OAuthTokenCredentials>(OAuthTokenCredentials::fromJson(*secret.value()));
    } catch (const JsonTypeError& error) {
        co_return cloudError("Stored sign-in of the account is damaged (" + error.key() + ")");
    }
}

OwnedTask<CloudResult<std::optional<WebDavAccountConfig>>> CloudAccountStore::readWebDavConfig(std::string id) {
    CloudResult<std::optional<Json>> secret = co_await readSecret(std::move(id));
    if (!secret) {
        co_return secret.error();
    }
    if (!secret.value()) {
        co_return std::optional<WebDavAccountConfig>();
    }
    try {
        co_return std::optional<WebDavAccountConfig>(WebDavAccountConfig::fromSecretJson(*secret.value()));
    } catch (const JsonTypeError& error) {
        co_return cloudError("Stored settings of the account are damaged (" + error.key() + ")");
    }
}

OwnedTask<CloudResult<>> CloudAccountStore::saveSecret(std::string id, Json secret) {
    // Checked and handed to the keyring in one step, so no removal comes in between.
    if (isRemoved(id)) {
        co_return cloudError(CloudFailure::accountMissing, "account " + id + " was removed; its secret is not stored");
    }
    co_return co_await m_secrets.write(secretKey(id), compactJsonText(secret));
}

OwnedTask<CloudResult<>> CloudAccountStore::saveOAuth(std::string id, OAuthTokenCredentials credentials) {
    co_return co_await saveSecret(std::move(id), credentials.toJson());
}

OwnedTask<CloudResult<>> CloudAccountStore::saveAccounts() {
    Json list = Json::array();
    for (const CloudAccount& account : m_accounts) {
        list.push_back(account.toJson());
    }
    const bool saved = co_await m_accountsFile->save(list);
    co_return savedOrError(saved, m_accountsFile->path());
}

OwnedTask<CloudResult<>> CloudAccountStore::saveRecentPaths() {
    Json list = Json::array();
    for (const CloudRecentPath& recent : m_recentPaths) {
        list.push_back(recent.toJson());
    }
    const bool saved = co_await m_recentFile->save(list);
    co_return savedOrError(saved, m_recentFile->path());
}

} // namespace vantrel
