#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_records.h"
#include "cloud/cloud_result.h"
#include "cloud/cloud_transfer_task.h"
#include "localization/app_localizations.h"
#include "models/appearance.h"
#include "utils/owned_task.h"

namespace vantrel {

class AppState;
class CloudBrowserModel;
struct CloudBrowserOptions;

// What the views see of the cloud drives: accounts, folder listings, the transfer queue, and the commands
// that sign in, browse, upload and download.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class CloudFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudFacade)

public:
    using TransferTask = std::shared_ptr<CloudTransferTask>;

    explicit CloudFacade(AppState& state, QObject* parent = nullptr);

    // ---- Reads
    // The cloud screens' texts and look follow the application's language and brightness.
    AppLocalizations texts() const;
    const std::string& languageCode() const;
    Brightness brightness() const;
    // The stored accounts (also those the lists leave out) and the folders visited recently.
    const std::vector<CloudAccount>& accounts() const;
    const std::vector<CloudRecentPath>& recentPaths() const;
    // The transfer queue's records; a record held reads its current values.
    std::vector<TransferTask> activeTransfers() const;
    std::vector<TransferTask> finishedTransfers() const;
    // Whether Dropbox accounts can be added: the add-account page says what is missing before a
    // sign-in that could only fail.
    bool hasDropboxAppKey() const;

    // ---- Commands
    // The tasks are the cloud services' own: they stop when those go (the application closes).
    // The browser of one account; the view renders it and forwards the user's actions.
    std::unique_ptr<CloudBrowserModel> browse(CloudBrowserOptions options);
    // Loads the accounts and recent folders (at most once).
    OwnedTask<> loadAccounts();
    // Loads the transfer queue (at most once).
    OwnedTask<> loadTransfers();
    // Ends as soon as `asker` is destroyed (the user left the page that asked): the connection's test
    // is ended and nothing is stored.
    OwnedTask<CloudResult<CloudAccount>> addWebDavAccount(WebDavAccountConfig config, QObject* asker = nullptr);
    OwnedTask<CloudResult<CloudAccount>> addOAuthAccount(CloudProviderType type);
    // Ends a browser sign-in that waits for its callback: the account being added fails as cancelled.
    void cancelSignIn();
    OwnedTask<CloudResult<bool>> reauthorizeDropbox(std::string accountId);
    OwnedTask<CloudResult<>> deleteAccount(std::string accountId);
    // The queue carries these out on its own; `transfersChanged` tells what they changed.
    void pauseTransfer(std::string id);
    void resumeTransfer(std::string id);
    void cancelTransfer(std::string id);
    void retryTransfer(std::string id);
    OwnedTask<> clearTransferHistory();

Q_SIGNALS:
    void changed();
    // The accounts or recent folders changed.
    void accountsChanged();
    // A transfer was queued, moved on or finished.
    void transfersChanged();

private:
    AppState& m_state;
};

} // namespace vantrel
