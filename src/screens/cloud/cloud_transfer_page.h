#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/facades/cloud_facade.h"
#include "utils/owned_task.h"

class QTabWidget;

namespace vantrel {

class CloudPageBar;
class CloudTransferRow;
class IconButton;

// The cloud transfer queue in two tabs, the active tasks and the finished ones, with pause, resume,
// cancel and retry per task and the clearing of the finished ones. Every notice of the queue shows the
// tasks' current values: in the rows already there while the same tasks stay in the same places, in
// lists built again when a task came, went or moved to the history.
class CloudTransferPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudTransferPage)

public:
    explicit CloudTransferPage(CloudFacade& cloud, QWidget* parent = nullptr);
    ~CloudTransferPage() override;

    // Opens the page on the cloud page stack over the scope (else the window) that holds `from`, unless
    // it is the page shown there already.
    static void open(QWidget* from, CloudFacade& cloud);

    QTabWidget& tabs() const { return *m_tabs; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    void showTransfers();
    void rebuild();
    QWidget* buildList(const std::vector<CloudFacade::TransferTask>& tasks, bool active);
    OwnedTask<> clearHistory();

    CloudFacade& m_cloud;
    CloudPageBar* m_bar;
    IconButton* m_clear;
    QTabWidget* m_tabs;
    // The ids each tab shows, in order, and the rows shown.
    std::vector<std::string> m_shownActive;
    std::vector<std::string> m_shownFinished;
    std::vector<QPointer<CloudTransferRow>> m_rows;
    TaskLifetime m_tasks;
};

} // namespace vantrel
