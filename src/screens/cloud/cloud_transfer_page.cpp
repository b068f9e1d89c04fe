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
#include "screens/presentation/icon_button.h"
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

} // namespace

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_tabs, 1);
    connect(m_bar, &CloudPageBar::backPressed, this, [this] { CloudPageStack::close(this); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_tasks.start(clearHistory()); });
    connect(&cloud, &CloudFacade::transfersChanged, this, &CloudTransferPage::rebuild);
    rebuild();
    m_tasks.start(cloud.loadTransfers());
}

void CloudTransferPage::open(QWidget* from, CloudFacade& cloud) {
    CloudPageStack::push(from, new CloudTransferPage(cloud));
}

void CloudTransferPage::rebuild() {
    const std::size_t active = m_cloud.activeTransfers().size();
    const std::size_t finished = m_cloud.finishedTransfers().size();
    m_clear->setVisible(finished > 0);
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
    m_tabs->addTab(buildList(true), text(TextKey::cloudActiveTab, {{"{count}", QString::number(active)}}));
    m_tabs->addTab(buildList(false), text(TextKey::cloudHistoryTab, {{"{count}", QString::number(finished)}}));
    m_tabs->setCurrentIndex(shown < 0 ? 0 : shown);
    for (int i = 0; i < m_tabs->count() && i < static_cast<int>(scrolls.size()); ++i) {
        if (auto* scroll = qobject_cast<QScrollArea*>(m_tabs->widget(i))) {
            scroll->verticalScrollBar()->setValue(scrolls[static_cast<std::size_t>(i)]);
        }
    }
}

QWidget* CloudTransferPage::buildList(bool active) {
    const std::vector<Task> tasks = active ? m_cloud.activeTransfers() : m_cloud.finishedTransfers();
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
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("transferRow"));
        row->setProperty("taskId", QString::fromStdString(task->id));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(4, 10, 4, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = cloudTextLabel(QString::fromStdString(task->displayName), "title", row);
        title->setWordWrap(true);
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
        texts->addWidget(title);
        QString status = text(task->direction == CloudTransferDirection::cloudToLocal ? TextKey::cloudDownload
                                                                                       : TextKey::cloudUpload) +
                         QStringLiteral(" · ") + cloudTransferStatusLabel(text, task->status);
        if (const QString speed = cloudSpeedText(task->speedBytesPerSec); !speed.isEmpty()) {
            status += QStringLiteral(" · ") + speed;
        }
        auto* statusLine = cloudTextLabel(status, "secondary", row);
        statusLine->setObjectName(QStringLiteral("transferStatus"));
        texts->addWidget(statusLine);
        if (task->status == CloudTransferStatus::running || task->status == CloudTransferStatus::paused) {
            auto* bar = new QProgressBar(row);
            bar->setObjectName(QStringLiteral("transferProgress"));
            bar->setFixedHeight(3);
            bar->setTextVisible(false);
            const bool known = task->totalBytes && *task->totalBytes >= 1;
            if (known) {
                bar->setRange(0, 1000);
                bar->setValue(static_cast<int>(task->progress() * 1000));
            } else {
                bar->setRange(0, 0);
            }
            texts->addWidget(bar);
            QString sizes = cloudSizeText(task->transferredBytes);
            if (task->totalBytes) {
                sizes += QStringLiteral(" / ") + cloudSizeText(*task->totalBytes);
            }
            auto* sizeLine = cloudTextLabel(sizes, "secondary", row);
            sizeLine->setObjectName(QStringLiteral("transferSizes"));
            sizeLine->setStyleSheet(QStringLiteral("font-size: 12px;"));
            texts->addWidget(sizeLine);
        }
        if (task->errorMessage) {
            auto* error = cloudTextLabel(QString::fromStdString(*task->errorMessage), "error", row);
            error->setObjectName(QStringLiteral("transferError"));
            error->setWordWrap(true);
            error->setMaximumHeight(error->fontMetrics().lineSpacing() * 3 + 4);
            texts->addWidget(error);
        }
        rowLayout->addLayout(texts, 1);
        for (const RowAction& action : actionsFor(task->status)) {
            auto* button = new IconButton(QString::fromLatin1(action.glyph), 36, 22, row);
            button->setObjectName(QString::fromLatin1(action.objectName));
            button->setToolTip(text(action.tooltip));
            const QueueCall call = action.call;
            connect(button, &QAbstractButton::clicked, this, [this, call, id = task->id] { (m_cloud.*call)(id); });
            rowLayout->addWidget(button, 0, Qt::AlignVCenter);
        }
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
