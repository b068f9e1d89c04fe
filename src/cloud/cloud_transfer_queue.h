#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_result.h"
#include "cloud/cloud_transfer_task.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;
class CloudDriveService;
class PersistedJsonFile;

// The one queue of uploads and downloads between the drives and this machine
// ("cloud_transfer_queue.json"): tasks run one at a time, newest queued first; pause and cancel of a
// running task act at its next progress report; a finished download goes to the import callback.
// At most 100 finished tasks are kept. Emits `changed` after every change, and during a run at most
// once per 300 ms for progress.
class CloudTransferQueueService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudTransferQueueService)

public:
    using Task = std::shared_ptr<CloudTransferTask>;
    using ImportCallback =
        std::function<QCoro::Task<CloudResult<>>(std::string localPath, std::string displayName, std::int64_t bytes)>;
    static constexpr std::size_t kMaxFinishedTasks = 100;
    static constexpr std::int64_t kProgressNoticeMs = 300;

    CloudTransferQueueService(std::string folder, CloudDriveService& drives, Clock& clock, QObject* parent = nullptr);
    ~CloudTransferQueueService() override;

    // The records are shared: a screen holding one reads its current values.
    const std::vector<Task>& tasks() const { return m_tasks; }
    std::vector<Task> activeTasks() const;
    std::vector<Task> historyTasks() const;

    OwnedTask<> ensureLoaded();
    OwnedTask<Task> enqueueDownload(std::string accountId, std::string displayName,
                                    std::optional<std::string> mimeType, std::string providerType,
                                    std::string remoteFileId, std::optional<std::string> remotePath,
                                    std::string saveDirectory, std::optional<std::int64_t> totalBytes);
    OwnedTask<Task> enqueueUpload(std::string accountId, std::string displayName, std::string localPath,
                                  std::string providerType, std::optional<std::string> remoteFolderId,
                                  std::int64_t totalBytes);
    // QCoro tasks, not owned ones: views keep these as member pointers of that type.
    QCoro::Task<> pause(std::string id);
    QCoro::Task<> resume(std::string id);
    QCoro::Task<> cancel(std::string id);
    QCoro::Task<> retry(std::string id);
    OwnedTask<> clearHistory();

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

    // Installed once; never replaced.
    bool hasImportCallback() const { return static_cast<bool>(m_importCallback); }
    void installImportCallback(ImportCallback callback);

Q_SIGNALS:
    void changed();

private:
    void load();
    OwnedTask<> pump();
    OwnedTask<> runTask(Task task);
    OwnedTask<CloudResult<>> transfer(Task task);
    OwnedTask<> persist();
    Task find(const std::string& id) const;
    OwnedTask<Task> enqueue(Task task);
    void saveAndNotify();

    CloudDriveService& m_drives;
    Clock& m_clock;
    std::unique_ptr<PersistedJsonFile> m_file;
    std::vector<Task> m_tasks; // newest first
    bool m_loaded = false;
    bool m_pumping = false;
    std::set<std::string> m_pauseRequests;
    std::set<std::string> m_cancelRequests;
    ImportCallback m_importCallback;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
