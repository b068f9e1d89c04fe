#pragma once

#include <QPointer>
#include <QWidget>

#include "cloud/cloud_records.h"
#include "utils/owned_task.h"

class QVBoxLayout;

namespace vantrel {

class CloudFacade;
class ElidedText;

// The cloud page: how many accounts are connected with the button that adds one, the entry to the
// transfer queue, the connected accounts with their menus and the folders visited recently. It
// rebuilds at most once per turn of the event loop after the drive service's notices; the transfer
// queue's notices change the transfer card's line in place. A finger pulling the list down loads again.
class CloudHubScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudHubScreen)

public:
    // At most this many recent folders are listed.
    static constexpr std::size_t kMaxRecentShown = 12;

    explicit CloudHubScreen(QWidget* parent = nullptr);

    // Follows the cloud drives (the first call starts the loading); the desktop shell calls it on
    // every presentation.
    void present(CloudFacade& cloud);
    bool isLoading() const { return m_loading; }

    void openAccount(const CloudAccount& account);
    void openRecent(const CloudRecentPath& recent);
    void addAccount();
    void openTransfers();
    // Asks first; only a confirmation removes the account (and its secret).
    OwnedTask<> deleteAccount(CloudAccount account);

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    void scheduleRebuild();
    void rebuild();
    void showTransferSubtitle();
    QWidget* statusCard(int accountCount);
    QWidget* transferCard();
    QWidget* accountsCard(const std::vector<CloudAccount>& accounts);
    QWidget* emptyAccountsCard();
    QWidget* recentCard(const std::vector<CloudRecentPath>& recents, const std::vector<CloudAccount>& accounts);
    QWidget* recentEmptyCard();
    void showAccountMenu(const CloudAccount& account, QWidget* anchor);
    OwnedTask<> bootstrap();
    OwnedTask<> reauthorizeDropbox(std::string accountId);

    QPointer<CloudFacade> m_cloud;
    bool m_loading = true;
    bool m_rebuildPending = false;
    QString m_styledFor;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    ElidedText* m_transferSubtitle = nullptr;
    // Last, so it ends first: the screen's coroutines stop with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
