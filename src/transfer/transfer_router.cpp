/*
 * Turns each incoming event into one call on a receiver, an outgoing job or the pause and resume
 * code, and decides whether that call runs now or waits on one of the two chains of its key.
 * Waiting calls pass through enqueue, which counts a chunk in the backlog and wraps the step in
 * runLogged, where the count is released again. Tasks started here, queued or immediate, are bound
 * to m_lifetime, which the destructor ends.
 */
#include "transfer/transfer_router.h"

#include <exception>
#include <utility>

#include <QLoggingCategory>

#include "transfer/chunked_file_receiver.h"
#include "transfer/folder_receiver.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_pause_resume.h"

Q_LOGGING_CATEGORY(lcTransferRouter, "vantrel.transfer.router")

namespace vantrel {

namespace {

// A failing step ends only itself: it is logged and the chain goes on. Bound to the router's lifetime
// (`alive`): once the router (and with it the engine) is gone, queued steps do nothing. `done` runs
// after the step.
OwnedTask<> runLogged(TaskLifetime::Guard, std::function<OwnedTask<>()> step, const char* chain,
                      std::function<void()> done) {
    try {
        co_await step();
    } catch (const std::exception& error) {
        // Swallowing the error here lets control reach `done`, so a chunk whose step failed still
        // leaves its peer's backlog.
        qCWarning(lcTransferRouter) << chain << error.what();
    }
    if (done) {
        done();
    }
}

} // namespace

TransferRouter::~TransferRouter() {
    // Has to come before the members go: the `done` callbacks reach m_backlog through `this`.
    m_lifetime.end();
}

void TransferRouter::enqueueChunked(const std::string& key, Step step, std::optional<CountedChunk> chunk) {
    enqueue(m_chunkedChain, key, std::move(step), "Chunked receive step failed:", std::move(chunk));
}

void TransferRouter::enqueueFolder(const std::string& key, Step step, std::optional<CountedChunk> chunk) {
    enqueue(m_folderChain, key, std::move(step), "Folder receive step failed:", std::move(chunk));
}

void TransferRouter::enqueue(SerialChain<std::string>& chain, const std::string& key, Step step, const char* failure,
                             std::optional<CountedChunk> chunk) {
    std::function<void()> done;
    if (chunk) {
        // Counted at arrival, not when the step runs, so waiting chunks weigh on the backlog. The
        // callback keeps the same peer and size, so a chunk of 350,000 characters adds and later
        // removes exactly 350,000.
        m_backlog.add(chunk->peerId, chunk->bytes);
        done = [this, chunk = std::move(*chunk)] { m_backlog.remove(chunk.peerId, chunk.bytes); };
    }
    // The lambda is not a coroutine itself. It moves `step` and `done` into the by-value
    // parameters of runLogged, which live in the coroutine frame, so nothing points into the
    // lambda once it has returned.
    m_lifetime.start(chain.enqueue<void>(key, [alive = m_lifetime.guard(), step = std::move(step), failure,
                                               done = std::move(done)]() mutable -> QCoro::Task<> {
        return runLogged(alive, std::move(step), failure, std::move(done));
    }));
}

void TransferRouter::route(const std::string& peerId, const TransferMessage& message) {
    m_routes.dispatch.handleIncomingMessage(peerId, message);
}

void TransferRouter::route(const std::string& peerId, const FileTransferEvent& event) {
    const std::string key = transferKey(peerId, event.id);
    // Steps may run long after this call returns. Capturing these references binds to the engine
    // parts themselves, which must outlive the steps, while peerId and event are copied into each
    // step.
    ChunkedFileReceiver& chunked = m_routes.chunkedReceiver;
    FolderReceiver& folders = m_routes.folderReceiver;
    TransferPauseResume& pauseResume = m_routes.pauseResume;

    switch (event.type) {
    case FileTransferEventType::start:
        enqueueChunked(key, [&chunked, peerId, event] { return chunked.startIncomingChunkedTransfer(peerId, event); });
        return;
    case FileTransferEventType::chunk: {
        // Chunks that arrive while "folderStart" is still being handled queue behind it. Each step runs
        // once: it hands its copy of the chunk (about 350 KB of text) on instead of copying it again.
        CountedChunk counted{peerId, event.payloadBase64 ? event.payloadBase64->size() : 0};
        // Both tests are needed: a busy chain covers a "folderStart" not yet handled, ownership
        // covers a folder whose chain has drained between chunks.
        if (folders.ownsFolderChunks(peerId, event.id) || isFolderChainBusy(key)) {
            enqueueFolder(
                key,
                [&folders, peerId, event = event]() mutable {
                    // The capture `event = event` drops the parameter's const; with a plain
                    // `event` capture this move would silently copy the text.
                    return folders.appendIncomingFolderChunk(peerId, std::move(event));
                },
                std::move(counted));
        } else {
            enqueueChunked(
                key,
                [&chunked, peerId, event = event]() mutable {
                    return chunked.appendIncomingChunkedTransfer(peerId, std::move(event));
                },
                std::move(counted));
        }
        return;
    }
    case FileTransferEventType::chunkAck:
        // An acknowledgement without a matching job or without a chunk index is ignored.
        if (const std::shared_ptr<OutgoingTransfer> job = m_routes.outgoing.find(peerId, event.id);
            job && event.chunkIndex) {
            job->acknowledge(*event.chunkIndex);
        }
        return;
    case FileTransferEventType::pause:
        if (pauseResume.hasOutgoingChunked(peerId, event.id)) {
            m_lifetime.start(pauseResume.pauseOutgoingTransferFromPeer(peerId, event));
        } else {
            // Queued behind the chunks that came first: with chunks 4 and 5 waiting, the pause
            // runs after both steps.
            enqueueChunked(key, [&pauseResume, peerId, event] {
                return pauseResume.pauseIncomingChunkedTransfer(peerId, event);
            });
        }
        return;
    case FileTransferEventType::resume:
        if (pauseResume.hasOutgoingChunked(peerId, event.id)) {
            // A resume without an offset counts as one from byte 0.
            m_lifetime.start(pauseResume.resumeOutgoingChunkedTransfer(peerId, event.id, event.offset.value_or(0)));
        } else {
            // Waiting its turn matters for the answer, as the file's length is then read after the
            // earlier chunk steps.
            enqueueChunked(key, [&pauseResume, peerId, event] {
                return pauseResume.answerIncomingResumeRequest(peerId, event);
            });
        }
        return;
    case FileTransferEventType::complete:
        // Shares the chain with the chunks, so completion cannot overtake the last of them.
        enqueueChunked(key,
                       [&chunked, peerId, event] { return chunked.completeIncomingChunkedTransfer(peerId, event); });
        return;
    case FileTransferEventType::folderStart:
        enqueueFolder(key, [&folders, peerId, event] { return folders.startIncomingFolderTransfer(peerId, event); });
        return;
    case FileTransferEventType::folderFile:
        enqueueFolder(key, [&folders, peerId, event] { return folders.appendIncomingFolderFile(peerId, event); });
        return;
    case FileTransferEventType::folderComplete:
        enqueueFolder(key,
                      [&folders, peerId, event] { return folders.completeIncomingFolderTransfer(peerId, event); });
        return;
    case FileTransferEventType::decision:
        m_routes.decisions.handleTransferDecision(peerId, event);
        return;
    case FileTransferEventType::recall:
        // Runs outside both chains, so a recall does not wait for queued steps.
        m_lifetime.start(m_routes.dispatch.handleIncomingRecall(peerId, event.id));
        return;
    }
}

} // namespace vantrel
