#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_result.h"
#include "cloud/cloud_transfer_stop.h"
#include "cloud/cloud_transfer_task.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

namespace vantrel {

class Clock;
class CloudDriveService;
class PersistedJsonFile;

// A download the queue finished, announced before its task counts as done. A listener that goes on
// working with the file (the import into the media library) hands that work to `waitFor`: the task
// completes once all of it succeeded, else it fails with the text of the first failure.
class CloudFinishedDownload {
public:
    CloudFinishedDownload(const CloudTransferTask& task, std::int64_t bytes) : m_task(task), m_bytes(bytes) {}
    Q_DISABLE_COPY_MOVE(CloudFinishedDownload)

    // The task's record; its local path names the saved file.
    const CloudTransferTask& task() const { return m_task; }
    // The saved file's size (0 when it cannot be read).
    std::int64_t bytes() const { return m_bytes; }

    void waitFor(QCoro::Task<CloudResult<>> work) { m_work.push_back(std::move(work)); }

private:
    friend class CloudTransferQueueService;

    const CloudTransferTask& m_task;
    std::int64_t m_bytes;
    std::vector<QCoro::Task<CloudResult<>>> m_work;
};

// The one queue of uploads and downloads between the drives and this machine
// ("cloud_transfer_queue.json"): tasks run one at a time, newest queued first; pause and cancel of a
// running task end its run at once, whatever step it is at (saving its start, a sign-in, a name check,
// a body), and the next task starts. The transfer left behind is told to stop: its request is aborted
// (a partial file goes with it), a download it still finishes is deleted, not imported, and its task
// runs again only once it has ended. An upload whose whole body had left when it was stopped may still
// be stored by the server; when its answer says so, the task is completed (a resume would store it
// twice). A download being imported is past stopping: a pause or cancel then changes nothing, and the
// import's outcome is told. A finished download is announced with `downloadFinished` before its task
// completes. At most 100 finished tasks are kept. Emits `changed` after every change, and during a run
// at most once per 300 ms for progress.
class CloudTransferQueueService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudTransferQueueService)

public:
    using Task = std::shared_ptr<CloudTransferTask>;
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
    OwnedTask<> pause(std::string id);
    OwnedTask<> resume(std::string id);
    OwnedTask<> cancel(std::string id);
    OwnedTask<> retry(std::string id);
    OwnedTask<> clearHistory();

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    void changed();
    // Emitted while the download's task still runs; a listener's work is awaited before it completes.
    // Connect directly: the announcement is gone once the signal returns.
    void downloadFinished(CloudFinishedDownload& download);

private:
    void load();
    OwnedTask<> pump();
    OwnedTask<> runTask(Task task);
    // What a run and its transfer share: the stop a pause or cancel gives the transfer when it ends
    // the run, whether the transfer had started then, and whether it is past stopping (its download
    // is being imported).
    struct RunState {
        std::shared_ptr<CloudTransferStop> stop = std::make_shared<CloudTransferStop>();
        bool transferStarted = false;
        bool importing = false;
        bool stopped() const { return stop->reason().has_value(); }
    };
    OwnedTask<CloudResult<>> transfer(Task task, std::shared_ptr<RunState> state);
    // Ends the run of the running task `task` as `status` (paused or cancelled) and tells its
    // transfer to stop; false when the task is past stopping.
    bool stopRun(CloudTransferTask& task, CloudTransferStatus status);
    // A stopped upload's transfer that went on got its file stored: the task says so.
    void markStoredAfterStop(const Task& task);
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
    // The run in progress: its task, its outcome (the transfer's, or a stop's when that came first)
    // and what it shares with its transfer.
    struct Run {
        std::string taskId;
        SharedResult<CloudResult<>> ended;
        std::shared_ptr<RunState> state;
    };
    std::optional<Run> m_run;
    // Tasks whose stopped transfer still runs: they are not started again until it has ended.
    std::set<std::string> m_leftTransfers;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
