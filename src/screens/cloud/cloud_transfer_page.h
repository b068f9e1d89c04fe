#pragma once

#include <QWidget>

#include "utils/owned_task.h"

class QTabWidget;

namespace vantrel {

class CloudFacade;
class CloudPageBar;
class IconButton;

// The cloud transfer queue in two tabs, the active tasks and the finished ones, with pause, resume,
// cancel and retry per task and the clearing of the finished ones. Rebuilt on every notice of the
// queue, so the rows always show the tasks' current values.
class CloudTransferPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudTransferPage)

public:
    explicit CloudTransferPage(CloudFacade& cloud, QWidget* parent = nullptr);

    // Opens the page on the cloud page stack over the scope (else the window) that holds `from`.
    static void open(QWidget* from, CloudFacade& cloud);

    QTabWidget& tabs() const { return *m_tabs; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    void rebuild();
    QWidget* buildList(bool active);
    OwnedTask<> clearHistory();

    CloudFacade& m_cloud;
    CloudPageBar* m_bar;
    IconButton* m_clear;
    QTabWidget* m_tabs;
    TaskLifetime m_tasks;
};

} // namespace vantrel
