/*
 * Forwards the cloud screens' reads and commands to the settings, drives and transfer queue that
 * AppState holds. The constructor relays three signals, so a view hears of a change and then reads
 * the current values through the getters. Commands that return a task hand on the service's own,
 * while those that steer a single transfer start theirs on the queue and return nothing. Opening a
 * browser and adding a WebDAV account assemble something before they forward.
 */
#include "app/facades/cloud_facade.h"

#include "app/app_state.h"
#include "app/facades/cloud_browser_model.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "platform/file_selection_service.h"

namespace vantrel {

// Signals are tied straight to signals. `state` is kept by reference and its cloud part is used
// right here, so it must be built before the facade and outlive it.
CloudFacade::CloudFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &CloudFacade::changed);
    connect(&state.cloud().drives(), &CloudDriveService::changed, this, &CloudFacade::accountsChanged);
    connect(&state.cloud().queue(), &CloudTransferQueueService::changed, this, &CloudFacade::transfersChanged);
}

AppLocalizations CloudFacade::texts() const {
    return AppLocalizations::forLanguageCode(languageCode());
}

const std::string& CloudFacade::languageCode() const {
    return m_state.settings().languageCode();
}

Brightness CloudFacade::brightness() const {
    return m_state.settings().effectiveBrightness();
}

const std::vector<CloudAccount>& CloudFacade::accounts() const {
    return m_state.cloud().drives().accounts();
}

const std::vector<CloudRecentPath>& CloudFacade::recentPaths() const {
    return m_state.cloud().drives().recentPaths();
}

// The vector is the caller's own and does not follow the queue: read it again after
// `transfersChanged`.
std::vector<CloudFacade::TransferTask> CloudFacade::activeTransfers() const {
    return m_state.cloud().queue().activeTasks();
}

std::vector<CloudFacade::TransferTask> CloudFacade::finishedTransfers() const {
    return m_state.cloud().queue().historyTasks();
}

bool CloudFacade::hasDropboxAppKey() const {
    return m_state.cloud().oauthConfig().hasDropbox();
}

std::unique_ptr<CloudBrowserModel> CloudFacade::browse(CloudBrowserOptions options) {
    AppStateServices& services = m_state.services();
    CloudBrowserServices browserServices{
        m_state.cloud(),
        [&services]() -> QCoro::Task<std::vector<SelectedTransferFile>> {
            const FileSelectionService selection(services.messenger);
            co_return co_await selection.pickFiles(FileSelectionKind::file);
        },
        texts()};
    return std::make_unique<CloudBrowserModel>(std::move(browserServices), std::move(options));
}

OwnedTask<> CloudFacade::loadAccounts() {
    return m_state.cloud().drives().ensureLoaded();
}

OwnedTask<> CloudFacade::loadTransfers() {
    return m_state.cloud().queue().ensureLoaded();
}

OwnedTask<CloudResult<CloudAccount>> CloudFacade::addWebDavAccount(WebDavAccountConfig config, QObject* asker) {
    auto left = std::make_shared<CloudTransferStop>();
    // The stop is shared with the CloudProgress below. Without an asker nothing here requests it,
    // and the test runs to its own end.
    if (asker != nullptr) {
        QObject::connect(asker, &QObject::destroyed, left.get(),
                         [stop = left.get()] { stop->request(cloudError("the user left before the account was added")); });
    }
    return m_state.cloud().drives().addWebDavAccount(std::move(config),
                                                     CloudProgress(CloudProgress::Report(), std::move(left)));
}

OwnedTask<CloudResult<CloudAccount>> CloudFacade::addOAuthAccount(CloudProviderType type) {
    return m_state.cloud().drives().addOAuthAccount(type);
}

// Takes no account or provider, since it acts on the cloud part as a whole.
void CloudFacade::cancelSignIn() {
    m_state.cloud().cancelSignIn();
}

OwnedTask<CloudResult<bool>> CloudFacade::reauthorizeDropbox(std::string accountId) {
    return m_state.cloud().drives().reauthorizeDropbox(std::move(accountId));
}

OwnedTask<CloudResult<>> CloudFacade::deleteAccount(std::string accountId) {
    return m_state.cloud().drives().deleteAccount(std::move(accountId));
}

// The queue's lifetime owns the started task, so the view need not hold or await it. The three
// commands below work the same way.
void CloudFacade::pauseTransfer(std::string id) {
    CloudTransferQueueService& queue = m_state.cloud().queue();
    queue.taskLifetime().start(queue.pause(std::move(id)));
}

void CloudFacade::resumeTransfer(std::string id) {
    CloudTransferQueueService& queue = m_state.cloud().queue();
    queue.taskLifetime().start(queue.resume(std::move(id)));
}

void CloudFacade::cancelTransfer(std::string id) {
    CloudTransferQueueService& queue = m_state.cloud().queue();
    queue.taskLifetime().start(queue.cancel(std::move(id)));
}

void CloudFacade::retryTransfer(std::string id) {
    CloudTransferQueueService& queue = m_state.cloud().queue();
    queue.taskLifetime().start(queue.retry(std::move(id)));
}

OwnedTask<> CloudFacade::clearTransferHistory() {
    return m_state.cloud().queue().clearHistory();
}

} // namespace vantrel
