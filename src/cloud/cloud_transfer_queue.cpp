/*
 * Keeps the list of cloud uploads and downloads, stores it as JSON and works through the queued
 * tasks one run at a time. Callers first load the stored list, then add or change tasks; each
 * change is saved, announced with changed() and, where a task became runnable, followed by pump().
 * The pump hands a task to runTask(), which lets transfer() do the work through the account's
 * provider and turns its outcome into the task's status. A pause or cancel ends the run at once
 * through the shared RunState, while the transfer itself may still be winding down. Until it has,
 * m_leftTransfers keeps that task from starting again.
 */
#include "cloud/cloud_transfer_queue.h"

#include <algorithm>
#include <filesystem>

#include <QLoggingCategory>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/unless_stopped.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/persisted_json_file.h"

Q_LOGGING_CATEGORY(lcCloudQueue, "vantrel.cloud.queue")

namespace vantrel {

namespace {

// The four error fields belong together: a task that is queued again or turns out completed must
// not keep part of an earlier run's failure.
void clearError(CloudTransferTask& task) {
    task.errorMessage.reset();
    task.errorCode.reset();
    task.errorKind.reset();
    task.errorDetail.reset();
}

// Lower-case UUID text without braces, 36 characters long.
std::string newTaskId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

} // namespace

// Only names the file; nothing is read before ensureLoaded().
CloudTransferQueueService::CloudTransferQueueService(std::string folder, CloudDriveService& drives, Clock& clock,
                                                     QObject* parent)
    : QObject(parent),
      m_drives(drives),
      m_clock(clock),
      m_file(std::make_unique<PersistedJsonFile>(folder + "/cloud_transfer_queue.json", clock)) {}

// Defaulted here, where PersistedJsonFile is a complete type, as deleting it through the
// unique_ptr requires.
CloudTransferQueueService::~CloudTransferQueueService() = default;

// The returned list is a copy, but its elements are the queue's own shared tasks, so later
// progress shows through them.
std::vector<CloudTransferQueueService::Task> CloudTransferQueueService::activeTasks() const {
    std::vector<Task> active;
    std::copy_if(m_tasks.begin(), m_tasks.end(), std::back_inserter(active),
                 [](const Task& task) { return isActiveCloudTransferStatus(task->status); });
    return active;
}

std::vector<CloudTransferQueueService::Task> CloudTransferQueueService::historyTasks() const {
    std::vector<Task> finished;
    std::copy_if(m_tasks.begin(), m_tasks.end(), std::back_inserter(finished),
                 [](const Task& task) { return !isActiveCloudTransferStatus(task->status); });
    return finished;
}

CloudTransferQueueService::Task CloudTransferQueueService::find(const std::string& id) const {
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&id](const Task& task) { return task->id == id; });
    return found == m_tasks.end() ? nullptr : *found;
}

// Appends the stored tasks to m_tasks. With no document, or one that is not a list, the queue
// stays empty.
void CloudTransferQueueService::load() {
    const std::optional<Json> document = m_file->load();
    if (!document) {
        return;
    }
    if (!document->is_array()) {
        m_file->markUnreadable("not a list");
        return;
    }
    const DateTime now = m_clock.now();
    bool droppedAny = false;
    for (const Json& element : *document) {
        if (!element.is_object()) {
            droppedAny = true;
            continue;
        }
        try {
            m_tasks.push_back(std::make_shared<CloudTransferTask>(CloudTransferTask::fromJson(element, now)));
        } catch (const JsonTypeError& error) {
            // The others are still read; the damaged one survives in the file kept aside.
            qCWarning(lcCloudQueue, "a stored task is unreadable (%s) and skipped", error.key().c_str());
            droppedAny = true;
        }
    }
    // Marked once after the loop, however many elements were dropped, and before any save can
    // replace the stored list.
    if (droppedAny) {
        m_file->markUnreadable("unreadable tasks skipped");
    }
}

// Reads the stored list on the first call and returns at once on later ones. A task stored as
// running cannot have survived the end of the process, so it becomes failed and can be resumed or
// retried; stored queued tasks start again through the pump.
OwnedTask<> CloudTransferQueueService::ensureLoaded() {
    if (m_loaded) {
        co_return;
    }
    // Set before the first suspension: a second caller arriving while the save below is awaited
    // must not append the stored tasks again. It already finds the full list, since load() does
    // not suspend.
    m_loaded = true;
    load();
    bool interrupted = false;
    for (const Task& task : m_tasks) {
        if (task->status == CloudTransferStatus::running) {
            task->status = CloudTransferStatus::failed;
            task->errorMessage = "应用重启，任务已中断，请重试";
            task->errorCode = "app_restart";
            task->updatedAt = m_clock.now();
            interrupted = true;
        }
    }
    if (interrupted) {
        co_await persist();
    }
    Q_EMIT changed();
    // Started, not awaited, so that callers waiting for the list do not also wait for the
    // transfers.
    m_lifetime.start(pump());
}

// Puts the task at the front of the list, saves and wakes the pump. The result arrives once the
// task is saved, not when its transfer ends. As the pump searches from the front, the newest
// queued task runs next: with A, B and C added in that order during another run, C follows, then
// B, then A.
OwnedTask<CloudTransferQueueService::Task> CloudTransferQueueService::enqueue(Task task) {
    m_tasks.insert(m_tasks.begin(), task);
    co_await persist();
    Q_EMIT changed();
    m_lifetime.start(pump());
    co_return task;
}

OwnedTask<CloudTransferQueueService::Task> CloudTransferQueueService::enqueueDownload(
    std::string accountId, std::string displayName, std::optional<std::string> mimeType, std::string providerType,
    std::string remoteFileId, std::optional<std::string> remotePath, std::string saveDirectory,
    std::optional<std::int64_t> totalBytes) {
    // The stored list has to be in memory first; otherwise the save in enqueue() would write a
    // list that lacks the stored tasks.
    co_await ensureLoaded();
    auto task = std::make_shared<CloudTransferTask>();
    task->id = newTaskId();
    task->direction = CloudTransferDirection::cloudToLocal;
    task->accountId = std::move(accountId);
    task->providerType = std::move(providerType);
    task->displayName = std::move(displayName);
    task->createdAt = m_clock.now();
    task->remoteFileId = std::move(remoteFileId);
    task->remotePath = std::move(remotePath);
    task->saveDirectory = std::move(saveDirectory);
    task->totalBytes = totalBytes;
    task->mimeType = std::move(mimeType);
    co_return co_await enqueue(std::move(task));
}

// The counterpart of enqueueDownload(). The local path is not checked here; transfer() rejects an
// empty one when the task's turn comes.
OwnedTask<CloudTransferQueueService::Task> CloudTransferQueueService::enqueueUpload(
    std::string accountId, std::string displayName, std::string localPath, std::string providerType,
    std::optional<std::string> remoteFolderId, std::int64_t totalBytes) {
    co_await ensureLoaded();
    auto task = std::make_shared<CloudTransferTask>();
    task->id = newTaskId();
    task->direction = CloudTransferDirection::localToCloud;
    task->accountId = std::move(accountId);
    task->providerType = std::move(providerType);
    task->displayName = std::move(displayName);
    task->createdAt = m_clock.now();
    task->localPath = std::move(localPath);
    task->remoteFolderId = std::move(remoteFolderId);
    task->totalBytes = totalBytes;
    co_return co_await enqueue(std::move(task));
}

// Runs queued tasks until none is left. Several places start it, and m_pumping turns all but the
// first into no-ops. Nothing suspends between the last search and the reset of the flag, so a task
// queued later always finds a pump that is either still searching or can be started.
OwnedTask<> CloudTransferQueueService::pump() {
    if (m_pumping) {
        co_return;
    }
    m_pumping = true;
    while (true) {
        // Searched afresh in each round, because the list may change while a run is awaited. Tasks
        // in m_leftTransfers are passed over: their earlier transfer has not ended, and two
        // transfers of one task would write to the same progress fields.
        const auto next = std::find_if(m_tasks.begin(), m_tasks.end(), [this](const Task& task) {
            return task->status == CloudTransferStatus::queued && !m_leftTransfers.contains(task->id);
        });
        if (next == m_tasks.end()) {
            break;
        }
        // runTask() takes its own shared pointer, so the task lives on even if it leaves the list
        // and the iterator becomes invalid.
        co_await runTask(*next);
    }
    m_pumping = false;
}

// Does the actual work of one run: opens the account, makes sure it is signed in, then downloads
// or uploads. It updates progress in the task but leaves the status to runTask() or to whoever
// stopped the run.
OwnedTask<CloudResult<>> CloudTransferQueueService::transfer(Task task, std::shared_ptr<RunState> state) {
    // The progress callback runs outside this coroutine, so it checks the queue itself.
    const TaskLifetime::Guard alive = m_lifetime.guard();
    // What the steps before the transfer hear: only the stop. Reading the account's secret and the
    // sign-in (a token renewal, the platform's sign-in) may wait long; a pause or cancel ends them.
    const CloudProgress stopOnly(CloudProgress::Report(), state->stop);
    // Held for the whole transfer: deleting the account meanwhile does not take it away.
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened =
        co_await unlessStopped(stopOnly, m_drives.openProvider(task->accountId));
    // Asked before looking at the result, so that a stop during the opening is not reported as a
    // missing account. The same order holds after the sign-in.
    if (std::optional<CloudError> stop = stopOnly.stopped()) {
        co_return *stop;
    }
    if (!opened) {
        // A keyring that cannot be read is reported as such: the account is still there.
        if (opened.error().kind == CloudFailure::keyringUnreadable) {
            co_return opened.error();
        }
        co_return cloudError(CloudFailure::accountMissing, "云盘账号不存在或凭据失效");
    }
    const std::shared_ptr<CloudDriveProvider> provider = opened.take();
    CloudResult<bool> silent = co_await unlessStopped(stopOnly, provider->signInSilently());
    if (std::optional<CloudError> stop = stopOnly.stopped()) {
        co_return *stop;
    }
    if (!silent && silent.error().kind == CloudFailure::keyringUnreadable) {
        co_return silent.error();
    }
    // A failed silent sign-in alone does not end the transfer; the provider must also say that it
    // is not signed in.
    if ((!silent || !silent.value()) && !provider->isSignedIn()) {
        co_return cloudError(CloudFailure::signedOut, provider->displayName() + " 登录已失效，请重新连接账号",
                            provider->displayName());
    }
    // A strategy text that names no known value falls back to rename.
    const CloudConflictStrategy strategy =
        parseEnum<CloudConflictStrategy>(task->conflictStrategy).value_or(CloudConflictStrategy::rename);
    std::int64_t lastNoticeBytes = 0;
    std::int64_t lastNoticeMs = m_clock.monotonicMilliseconds();
    // Called by the provider with the bytes done so far; a returned error asks it to stop. The
    // guard is checked first because everything after it uses the queue. The byte count is updated
    // on each call, speed and changed() only once kProgressNoticeMs has passed since the last
    // notice.
    const auto report = [this, task, alive, state, &lastNoticeBytes, &lastNoticeMs](
                            std::int64_t done, std::optional<std::int64_t> total) -> std::optional<CloudError> {
        if (!alive) {
            return cloudError("cancelled");
        }
        if (state->stopped()) {
            // With every byte across, stopping would only lose what arrived: an upload reports its
            // last byte once the server has stored the file.
            if (total && done >= *total) {
                return std::nullopt;
            }
            return state->stop->reason();
        }
        task->transferredBytes = done;
        // An unknown or zero total leaves the size given at enqueueing in place.
        if (total && *total > 0) {
            task->totalBytes = total;
        }
        const std::int64_t nowMs = m_clock.monotonicMilliseconds();
        const std::int64_t elapsed = nowMs - lastNoticeMs;
        if (elapsed < kProgressNoticeMs) {
            return std::nullopt;
        }
        // Speed covers only the stretch since the last notice: 3,000,000 more bytes over 2,000 ms
        // make 1,500,000 bytes per second.
        task->speedBytesPerSec = static_cast<double>(done - lastNoticeBytes) * 1000.0 / static_cast<double>(elapsed);
        lastNoticeBytes = done;
        lastNoticeMs = nowMs;
        Q_EMIT changed();
        return std::nullopt;
    };
    const CloudProgress onProgress(report, state->stop);
    if (task->direction == CloudTransferDirection::cloudToLocal) {
        if (!task->saveDirectory || !task->remoteFileId) {
            co_return cloudError(CloudFailure::transferIncomplete, "下载任务参数不完整");
        }
        CloudResult<std::string> saved = co_await provider->downloadFile(
            strategy, *task->remoteFileId, task->displayName, task->mimeType, *task->saveDirectory, onProgress);
        if (!saved) {
            co_return saved.error();
        }
        if (state->stopped()) {
            // Finished after the user paused or cancelled it: the file is not wanted.
            std::error_code removeError;
            std::filesystem::remove(saved.value(), removeError);
            co_return *state->stop->reason();
        }
        // From here on stopRun() refuses to stop the run. Nothing suspends between the check above
        // and this line, so a stop either came before and removed the file or comes too late.
        state->importing = true;
        if (task->totalBytes) {
            task->transferredBytes = *task->totalBytes;
        }
        task->speedBytesPerSec = 0;
        Q_EMIT changed();
        // Set before the finished download is built from the task, so that it describes a task
        // whose local path is known.
        task->localPath = saved.value();
        std::error_code error;
        const auto length = static_cast<std::int64_t>(std::filesystem::file_size(saved.value(), error));
        // When the size cannot be read, file_size() returns the largest unsigned value, so 0 is
        // passed instead.
        CloudFinishedDownload finished(*task, error ? std::int64_t{0} : length);
        Q_EMIT downloadFinished(finished);
        // Work gathered in m_work while the signal was emitted is awaited piece by piece. The
        // first failure becomes the outcome of the whole transfer, and the remaining pieces are
        // not awaited.
        for (QCoro::Task<CloudResult<>>& work : finished.m_work) {
            CloudResult<> done = co_await std::move(work);
            if (!done) {
                co_return done.error();
            }
        }
        co_return CloudResult<>();
    }
    if (!task->localPath || task->localPath->empty()) {
        co_return cloudError(CloudFailure::uploadSourceMissing, "上传任务缺少本地路径");
    }
    CloudResult<CloudDriveItem> uploaded = co_await provider->uploadFile(
        strategy, task->displayName, task->remoteFolderId, *task->localPath, std::nullopt, onProgress);
    if (!uploaded) {
        co_return uploaded.error();
    }
    co_return CloudResult<>();
}

// Takes one task from queued to its end. It waits on run.ended, which is settled either by the
// transfer or, earlier, by stopRun(); in the second case the next task may start although the old
// transfer is still winding down.
OwnedTask<> CloudTransferQueueService::runTask(Task task) {
    task->status = CloudTransferStatus::running;
    task->updatedAt = m_clock.now();
    // The run is there from now on: a pause or cancel while its start is saved ends it before its
    // transfer starts.
    const Run run{task->id, SharedResult<CloudResult<>>(), std::make_shared<RunState>()};
    m_run = run;
    // Saved as running before the transfer starts, so that ensureLoaded() can recognise an
    // interrupted task after a restart.
    co_await persist();
    Q_EMIT changed();
    if (!run.state->stopped()) {
        // Tells stopRun() that a transfer exists whose end must be waited for. If the stop came
        // during the save, none starts, and an entry in m_leftTransfers would never be erased.
        run.state->transferStarted = true;
        // Not a coroutine the queue owns: it gives the run its end also when the queue goes meanwhile.
        m_lifetime.start(SharedResult<CloudResult<>>::settle(
            run.ended, [this, task, state = run.state]() -> QCoro::Task<CloudResult<>> {
                CloudResult<> outcome = co_await transfer(task, state);
                if (state->stopped()) {
                    // A pause or cancel ended the run before: the task may run again now.
                    m_leftTransfers.erase(task->id);
                    // An upload that succeeded despite the stop is marked completed before the
                    // pump is started. If the user has resumed it meanwhile, it is no longer
                    // queued and is not uploaded a second time.
                    if (outcome && task->direction == CloudTransferDirection::localToCloud) {
                        markStoredAfterStop(task);
                    }
                    m_lifetime.start(pump());
                }
                co_return outcome;
            }));
    }
    const CloudResult<> outcome = co_await run.ended;
    // Cleared before the next task starts, so that stopRun() no longer finds this run.
    m_run.reset();
    if (run.state->stopped()) {
        // The pause or cancel that ended the run has set the task's status and saves it.
        co_return;
    }
    const DateTime now = m_clock.now();
    if (outcome) {
        task->status = CloudTransferStatus::completed;
        task->completedAt = now;
        task->updatedAt = now;
        task->speedBytesPerSec = 0;
    } else {
        const std::string& message = outcome.message();
        if (message.find("paused") != std::string::npos) {
            task->status = CloudTransferStatus::paused;
            task->updatedAt = now;
        } else if (message.find("cancelled") != std::string::npos) {
            task->status = CloudTransferStatus::cancelled;
            task->completedAt = now;
            task->updatedAt = now;
        } else {
            qCWarning(lcCloudQueue, "a transfer failed: %s", message.c_str());
            task->status = CloudTransferStatus::failed;
            task->errorMessage = message;
            task->errorCode = "transfer_error";
            // The kind is kept only when it says more than `other`; without one, the message is
            // what describes the failure.
            if (outcome.error().kind != CloudFailure::other) {
                task->errorKind = outcome.error().kind;
            }
            if (!outcome.error().detail.empty()) {
                task->errorDetail = outcome.error().detail;
            }
            task->completedAt = now;
            task->updatedAt = now;
        }
    }
    co_await persist();
    Q_EMIT changed();
}

// Ends the current run if it belongs to this task, and tells whether it did. It returns false for
// a task that is not the current run and for a download already being imported. The caller sets
// and saves the new status only after true.
bool CloudTransferQueueService::stopRun(CloudTransferTask& task, CloudTransferStatus status) {
    if (!m_run || m_run->taskId != task.id) {
        return false;
    }
    const char* reason = status == CloudTransferStatus::paused ? "paused" : "cancelled";
    const std::shared_ptr<RunState> state = m_run->state;
    if (state->importing) {
        qCInfo(lcCloudQueue, "a download being imported is past stopping; not %s", reason);
        return false;
    }
    qCInfo(lcCloudQueue, "a running transfer is %s", reason);
    if (state->transferStarted) {
        // Entered before the stop is requested: the transfer could end during that request and
        // erase its id, and an id inserted afterwards would block the task for good.
        m_leftTransfers.insert(task.id);
    }
    // Requested before the run's end is settled, so that the resumed runTask() sees the stop and
    // leaves the status to the caller.
    state->stop->request(cloudError(reason));
    // Copied: the run resumes inside this call, lets go of its own and the next task may start.
    SharedResult<CloudResult<>> ended = m_run->ended;
    ended.setValue(cloudError(reason));
    return true;
}

// Corrects a paused, cancelled or requeued upload whose file did reach the server. A task no
// longer in the list, for example after clearHistory(), is left alone.
void CloudTransferQueueService::markStoredAfterStop(const Task& task) {
    if (!find(task->id)) {
        return;
    }
    qCInfo(lcCloudQueue, "an upload stopped after its whole body had left was stored; its task is completed");
    const DateTime now = m_clock.now();
    task->status = CloudTransferStatus::completed;
    task->completedAt = now;
    task->updatedAt = now;
    task->speedBytesPerSec = 0;
    if (task->totalBytes) {
        task->transferredBytes = *task->totalBytes;
    }
    clearError(*task);
    saveAndNotify();
}

// For callers that cannot await: the save runs on under m_lifetime while changed() goes out
// immediately.
void CloudTransferQueueService::saveAndNotify() {
    m_lifetime.start(persist());
    Q_EMIT changed();
}

// Only queued and running tasks can be paused. For a running one, stopRun() is called within the
// condition and has already ended the run when it returns true; when it returns false, the task
// keeps its status.
OwnedTask<> CloudTransferQueueService::pause(std::string id) {
    const Task task = find(id);
    if (!task || !(task->status == CloudTransferStatus::queued ||
                   (task->status == CloudTransferStatus::running && stopRun(*task, CloudTransferStatus::paused)))) {
        co_return;
    }
    task->status = CloudTransferStatus::paused;
    task->updatedAt = m_clock.now();
    co_await persist();
    Q_EMIT changed();
}

// Queues a paused or failed task again. Its byte count stays until the new run reports progress,
// unlike in retry(), which sets it to zero.
OwnedTask<> CloudTransferQueueService::resume(std::string id) {
    const Task task = find(id);
    if (!task || (task->status != CloudTransferStatus::paused && task->status != CloudTransferStatus::failed)) {
        co_return;
    }
    task->status = CloudTransferStatus::queued;
    clearError(*task);
    task->updatedAt = m_clock.now();
    co_await persist();
    Q_EMIT changed();
    // If the stopped transfer has not ended yet, this pump passes the task over; the pump started
    // at that transfer's end picks it up.
    m_lifetime.start(pump());
}

// Also accepts paused tasks, which have no current run to stop. The task stays in the list as a
// finished one until it is cleared or trimmed.
OwnedTask<> CloudTransferQueueService::cancel(std::string id) {
    const Task task = find(id);
    if (!task || !(task->status == CloudTransferStatus::queued || task->status == CloudTransferStatus::paused ||
                   (task->status == CloudTransferStatus::running && stopRun(*task, CloudTransferStatus::cancelled)))) {
        co_return;
    }
    const DateTime now = m_clock.now();
    task->status = CloudTransferStatus::cancelled;
    task->completedAt = now;
    task->updatedAt = now;
    co_await persist();
    Q_EMIT changed();
}

// Starts a failed or cancelled task over. completedAt is cleared because persist() sorts finished
// tasks by it.
OwnedTask<> CloudTransferQueueService::retry(std::string id) {
    const Task task = find(id);
    if (!task || (task->status != CloudTransferStatus::failed && task->status != CloudTransferStatus::cancelled)) {
        co_return;
    }
    task->status = CloudTransferStatus::queued;
    task->transferredBytes = 0;
    task->speedBytesPerSec = 0;
    clearError(*task);
    task->completedAt.reset();
    task->updatedAt = m_clock.now();
    co_await persist();
    Q_EMIT changed();
    m_lifetime.start(pump());
}

// A cancelled task whose transfer is still winding down may be removed here as well; that transfer
// holds its own pointer to it.
OwnedTask<> CloudTransferQueueService::clearHistory() {
    std::erase_if(m_tasks, [](const Task& task) { return !isActiveCloudTransferStatus(task->status); });
    co_await persist();
    Q_EMIT changed();
}

// Trims the finished tasks to kMaxFinishedTasks, then writes the whole list. Active tasks do not
// count towards the limit and are not dropped. Callers that emit changed() after awaiting this
// show the list already trimmed.
OwnedTask<> CloudTransferQueueService::persist() {
    std::vector<Task> finished = historyTasks();
    if (finished.size() > kMaxFinishedTasks) {
        // A finished task without a completion time is ranked by its creation time.
        const auto finishedAt = [](const Task& task) { return task->completedAt.value_or(task->createdAt); };
        std::sort(finished.begin(), finished.end(),
                  [&finishedAt](const Task& a, const Task& b) { return finishedAt(a) < finishedAt(b); });
        // After the sort the oldest come first, so the surplus is at the front: with two tasks
        // over the limit, the first two go. The set holds pointers, so exactly those task objects
        // are removed and the others keep their order.
        const std::set<Task> dropped(finished.begin(), finished.begin() + (finished.size() - kMaxFinishedTasks));
        std::erase_if(m_tasks, [&dropped](const Task& task) { return dropped.contains(task); });
    }
    // Built completely before the save is awaited, so the document is a snapshot that later
    // changes to the tasks do not touch.
    Json document = Json::array();
    for (const Task& task : m_tasks) {
        document.push_back(task->toJson());
    }
    // A failed write is logged by the file; the list in memory stays as it is.
    co_await m_file->save(document);
}

} // namespace vantrel
