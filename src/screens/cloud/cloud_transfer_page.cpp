#include "screens/cloud/cloud_transfer_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/facades/cloud_browser_texts.h"
#include "app/facades/cloud_facade.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/icon_button.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

using Task = CloudFacade::TransferTask;
using QueueCall = void (CloudFacade::*)(std::string);

struct RowAction {
    const char* glyph;
    TextKey tooltip;
    const char* objectName;
    QueueCall call;
};

std::vector<RowAction> actionsFor(CloudTransferStatus status) {
    const RowAction pause{"pause", TextKey::pause, "transferPause", &CloudFacade::pauseTransfer};
    const RowAction resume{"play_arrow", TextKey::resume, "transferResume", &CloudFacade::resumeTransfer};
    const RowAction cancel{"close", TextKey::cancel, "transferCancel", &CloudFacade::cancelTransfer};
    const RowAction retry{"refresh", TextKey::retry, "transferRetry", &CloudFacade::retryTransfer};
    switch (status) {
    case CloudTransferStatus::queued:
    case CloudTransferStatus::running:
        return {pause, cancel};
    case CloudTransferStatus::paused:
        return {resume, cancel};
    case CloudTransferStatus::failed:
    case CloudTransferStatus::cancelled:
        return {retry};
    case CloudTransferStatus::completed:
        break;
    }
    return {};
}

std::vector<std::string> idsOf(const std::vector<Task>& tasks) {
    std::vector<std::string> ids;
    ids.reserve(tasks.size());
    for (const Task& task : tasks) {
        ids.push_back(task->id);
    }
    return ids;
}

} // namespace

// One task's row. It is kept while its task stays in its list and reads the task's current values on
// every notice, so a press on its buttons is released on the same button (a running task notifies
// several times a second).
class CloudTransferRow final : public QWidget {
public:
    CloudTransferRow(CloudFacade& cloud, Task task, QWidget* parent) : QWidget(parent), m_cloud(cloud), m_task(std::move(task)) {
        setObjectName(QStringLiteral("transferRow"));
        setProperty("taskId", QString::fromStdString(m_task->id));
        const AppColorSet& colors = AppColors::colorSet(cloud.brightness());
        auto* rowLayout = new QHBoxLayout(this);
        rowLayout->setContentsMargins(4, 10, 4, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = new ElidedText(2, this);
        m_title->setObjectName(QStringLiteral("transferTitle"));
        m_title->setTextStyle(16, QFont::DemiBold);
        m_title->setColor(QColor::fromRgba(colors.text));
        texts->addWidget(m_title);
        m_status = cloudTextLabel(QString(), "secondary", this);
        m_status->setObjectName(QStringLiteral("transferStatus"));
        texts->addWidget(m_status);
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("transferProgress"));
        m_bar->setFixedHeight(3);
        m_bar->setTextVisible(false);
        texts->addWidget(m_bar);
        m_sizes = cloudTextLabel(QString(), "secondary", this);
        m_sizes->setObjectName(QStringLiteral("transferSizes"));
        m_sizes->setStyleSheet(QStringLiteral("font-size: 12px;"));
        texts->addWidget(m_sizes);
        m_error = new ElidedText(3, this);
        m_error->setObjectName(QStringLiteral("transferError"));
        m_error->setTextStyle(12, QFont::Normal);
        m_error->setColor(QColor::fromRgba(0xFFFF3B30));
        texts->addWidget(m_error);
        rowLayout->addLayout(texts, 1);
        m_buttons = new QHBoxLayout;
        m_buttons->setSpacing(0);
        rowLayout->addLayout(m_buttons);
        refresh();
    }

    const std::string& taskId() const { return m_task->id; }

    void refresh() {
        const CloudTexts text(m_cloud.texts());
        const CloudTransferTask& task = *m_task;
        m_title->setText(QString::fromStdString(task.displayName));
        QString status = text(task.direction == CloudTransferDirection::cloudToLocal ? TextKey::cloudDownload
                                                                                      : TextKey::cloudUpload) +
                         QStringLiteral(" · ") + cloudTransferStatusLabel(text, task.status);
        if (const QString speed = cloudSpeedText(task.speedBytesPerSec); !speed.isEmpty()) {
            status += QStringLiteral(" · ") + speed;
        }
        m_status->setText(status);
        const bool moving = task.status == CloudTransferStatus::running || task.status == CloudTransferStatus::paused;
        m_bar->setVisible(moving);
        m_sizes->setVisible(moving);
        if (moving) {
            if (task.totalBytes && *task.totalBytes >= 1) {
                m_bar->setRange(0, 1000);
                m_bar->setValue(static_cast<int>(task.progress() * 1000));
            } else {
                m_bar->setRange(0, 0);
            }
            QString sizes = cloudSizeText(task.transferredBytes);
            if (task.totalBytes) {
                sizes += QStringLiteral(" / ") + cloudSizeText(*task.totalBytes);
            }
            m_sizes->setText(sizes);
        }
        m_error->setVisible(task.errorMessage.has_value());
        m_error->setText(task.errorMessage ? text.taskError(task) : QString());
        showButtons(actionsFor(task.status));
    }

private:
    // The buttons are made again only when the status asks for other ones.
    void showButtons(const std::vector<RowAction>& actions) {
        std::vector<std::string> names;
        for (const RowAction& action : actions) {
            names.emplace_back(action.objectName);
        }
        if (m_shownButtons == names) {
            return;
        }
        m_shownButtons = names;
        while (QLayoutItem* item = m_buttons->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const CloudTexts text(m_cloud.texts());
        for (const RowAction& action : actions) {
            auto* button = new IconButton(QString::fromLatin1(action.glyph), 36, 22, this);
            button->setObjectName(QString::fromLatin1(action.objectName));
            button->setToolTip(text(action.tooltip));
            // The button is the context: the connection ends with it, whatever happens to the page.
            connect(button, &QAbstractButton::clicked, button,
                    [cloud = &m_cloud, call = action.call, id = m_task->id] { (cloud->*call)(id); });
            m_buttons->addWidget(button, 0, Qt::AlignVCenter);
        }
    }

    CloudFacade& m_cloud;
    const Task m_task;
    ElidedText* m_title;
    QLabel* m_status;
    QProgressBar* m_bar;
    QLabel* m_sizes;
    ElidedText* m_error;
    QHBoxLayout* m_buttons;
    std::optional<std::vector<std::string>> m_shownButtons;
};

CloudTransferPage::CloudTransferPage(CloudFacade& cloud, QWidget* parent)
    : QWidget(parent), m_cloud(cloud),
      m_bar(new CloudPageBar(CloudTexts(cloud.texts())(TextKey::cloudTransfersTitle),
                             CloudTexts(cloud.texts())(TextKey::cloudBack), this)),
      m_clear(m_bar->addAction(QStringLiteral("delete_sweep"), CloudTexts(cloud.texts())(TextKey::cloudClearHistory),
                               QStringLiteral("transferClearHistory"))),
      m_tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("cloudTransferPage"));
    setCloudRole(this, "page");
    setStyleSheet(cloudPageStyleSheet(cloud.brightness()));
    m_tabs->setObjectName(QStringLiteral("cloudTransferTabs"));
    m_tabs->setDocumentMode(true);
    // The pane's top border is the line under the tabs, in the look's divider colour; the tab bar's own
    // base line would be drawn from the platform's light palette.
    m_tabs->tabBar()->setDrawBase(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_tabs, 1);
    connect(m_bar, &CloudPageBar::backPressed, this, [this] { CloudPageStack::close(this); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_tasks.start(clearHistory()); });
    connect(&cloud, &CloudFacade::transfersChanged, this, &CloudTransferPage::showTransfers);
    rebuild();
    m_tasks.start(cloud.loadTransfers());
}

CloudTransferPage::~CloudTransferPage() = default;

void CloudTransferPage::open(QWidget* from, CloudFacade& cloud) {
    // Each queued transfer's notice offers the page: pressing several of them leaves one to go back from.
    if (const CloudPageStack* stack = CloudPageStack::find(from);
        stack != nullptr && qobject_cast<CloudTransferPage*>(stack->top()) != nullptr) {
        return;
    }
    CloudPageStack::push(from, new CloudTransferPage(cloud));
}

void CloudTransferPage::showTransfers() {
    const std::vector<Task> active = m_cloud.activeTransfers();
    const std::vector<Task> finished = m_cloud.finishedTransfers();
    if (idsOf(active) != m_shownActive || idsOf(finished) != m_shownFinished) {
        rebuild();
        return;
    }
    // The same tasks in the same places: the rows show their new values where they are.
    for (const QPointer<CloudTransferRow>& row : m_rows) {
        if (row) {
            row->refresh();
        }
    }
}

void CloudTransferPage::rebuild() {
    const std::vector<Task> active = m_cloud.activeTransfers();
    const std::vector<Task> finished = m_cloud.finishedTransfers();
    m_shownActive = idsOf(active);
    m_shownFinished = idsOf(finished);
    m_rows.clear();
    m_clear->setVisible(!finished.empty());
    const int shown = m_tabs->currentIndex();
    // The scroll positions are kept across rebuilds.
    std::vector<int> scrolls;
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* scroll = qobject_cast<QScrollArea*>(m_tabs->widget(i));
        scrolls.push_back(scroll != nullptr ? scroll->verticalScrollBar()->value() : 0);
    }
    while (m_tabs->count() > 0) {
        QWidget* old = m_tabs->widget(0);
        m_tabs->removeTab(0);
        old->deleteLater();
    }
    const CloudTexts text(m_cloud.texts());
    m_tabs->addTab(buildList(active, true), text(TextKey::cloudActiveTab, {{"{count}", QString::number(active.size())}}));
    m_tabs->addTab(buildList(finished, false),
                   text(TextKey::cloudHistoryTab, {{"{count}", QString::number(finished.size())}}));
    m_tabs->setCurrentIndex(shown < 0 ? 0 : shown);
    for (int i = 0; i < m_tabs->count() && i < static_cast<int>(scrolls.size()); ++i) {
        if (auto* scroll = qobject_cast<QScrollArea*>(m_tabs->widget(i))) {
            scroll->verticalScrollBar()->setValue(scrolls[static_cast<std::size_t>(i)]);
        }
    }
}

QWidget* CloudTransferPage::buildList(const std::vector<Task>& tasks, bool active) {
    const CloudTexts text(m_cloud.texts());
    if (tasks.empty()) {
        auto* empty = cloudTextLabel(text(active ? TextKey::cloudNoActiveTasks : TextKey::cloudNoHistory), "secondary",
                                     nullptr);
        empty->setObjectName(QStringLiteral("transferEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    setCloudRole(list, "page");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(0);
    bool first = true;
    for (const Task& task : tasks) {
        if (!first) {
            auto* line = new QWidget(list);
            line->setFixedHeight(1);
            setCloudRole(line, "divider");
            layout->addWidget(line);
        }
        first = false;
        auto* row = new CloudTransferRow(m_cloud, task, list);
        m_rows.emplace_back(row);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

OwnedTask<> CloudTransferPage::clearHistory() {
    const CloudTexts text(m_cloud.texts());
    const bool confirmed =
        co_await confirmAction(this, text(TextKey::cloudClearHistory), text(TextKey::cloudClearHistoryConfirm),
                               text(TextKey::cancel), text(TextKey::clear), true);
    if (!confirmed) {
        co_return;
    }
    co_await m_cloud.clearTransferHistory();
}

} // namespace vantrel
