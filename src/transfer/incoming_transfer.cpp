/*
 * Keeps the state of transfers arriving from peers and the table that holds them while they run. A
 * start asks the table for room, builds a job through one of the two factories and adds it; chunks
 * then go through writeChunk, whose byte counter decides which offset is accepted next. A folder
 * repeats finishCurrentFile and openFile around the chunks of each file, and every status change
 * is mirrored into the transfer's message. The table counts jobs by peer and by address, and a job
 * it gives up, for room or for silence, is removed first and then handed to the handler of its
 * kind.
 */
#include "transfer/incoming_transfer.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include <QFile>
#include <QString>

#include "state/conversations.h"
#include "transfer/chunk_rules.h"
#include "transfer/transfer_context.h"
#include "utils/safe_file_name.h"

namespace vantrel {

namespace fs = std::filesystem;

IncomingTransfer::IncomingTransfer(Kind kind, std::string peerId, std::string transferId, std::int64_t totalBytes,
                                   DateTime timestamp)
    : m_kind(kind),
      m_peerId(std::move(peerId)),
      m_transferId(std::move(transferId)),
      m_totalBytes(totalBytes),
      m_timestamp(timestamp) {}

// Defined here, where QFile is complete: the header only forward-declares it, and destroying the
// unique_ptr that holds the file needs the full type.
IncomingTransfer::~IncomingTransfer() = default;

std::shared_ptr<IncomingTransfer> IncomingTransfer::forFile(std::string peerId, std::string transferId,
                                                            TransferKind messageKind, std::string fileName,
                                                            std::int64_t totalBytes, std::string path,
                                                            std::unique_ptr<QFile> sink, DateTime timestamp,
                                                            std::int64_t receivedBytes) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<IncomingTransfer> job(
        new IncomingTransfer(Kind::file, std::move(peerId), std::move(transferId), totalBytes, timestamp));
    job->m_messageKind = messageKind;
    job->m_name = std::move(fileName);
    job->m_path = std::move(path);
    job->m_sink = std::move(sink);
    job->m_receivedBytes = receivedBytes;
    // Whole chunks only: a resume at exactly three chunks expects index 3, and so does one at
    // three chunks and a few bytes. The offset check in writeChunk works from the exact byte count
    // instead.
    job->m_nextChunkIndex = receivedBytes / kChunkSize;
    return job;
}

std::shared_ptr<IncomingTransfer> IncomingTransfer::forFolder(std::string peerId, std::string transferId,
                                                              std::string folderName, std::int64_t totalBytes,
                                                              std::int64_t fileCount, std::string stagingDirectory,
                                                              DateTime timestamp) {
    std::shared_ptr<IncomingTransfer> job(
        new IncomingTransfer(Kind::folder, std::move(peerId), std::move(transferId), totalBytes, timestamp));
    job->m_messageKind = TransferKind::folderZip;
    job->m_name = std::move(folderName);
    job->m_path = std::move(stagingDirectory);
    job->m_fileCount = fileCount;
    // No file is open yet, so a chunk that comes before the first openFile gets noFile.
    return job;
}

// ---- Chunks

IncomingTransfer::WriteResult IncomingTransfer::writeChunk(ChunkSink& sink, std::int64_t chunkIndex,
                                                           std::int64_t offset, std::string_view payloadBase64) {
    // The offset runs over the whole transfer, in a folder too: after a first file of 10 bytes,
    // the second file starts at offset 10, not 0. A chunk sent twice fails here, because the first
    // copy already moved the counter on.
    if (offset != m_receivedBytes) {
        return {Write::offsetMismatch};
    }
    if (!m_sink) {
        return {Write::noFile};
    }
    // Checked before anything is written: no file grows past the size announced for it.
    switch (sink.append(*m_sink, payloadBase64, chunkFileBytes() - chunkFileReceived())) {
    case ChunkSink::Result::written:
        break;
    case ChunkSink::Result::overflow:
        return {Write::overflow};
    case ChunkSink::Result::invalidPayload:
        return {Write::invalidPayload};
    case ChunkSink::Result::writeFailed:
        return {Write::writeFailed};
    }
    const std::int64_t length = sink.writtenLength();
    // Reached only after a successful write; each earlier return leaves the counters alone, so the
    // same offset stays the expected one.
    m_receivedBytes += length;
    // A folder counts the bytes twice, once for the transfer's offset and once for the limit of
    // the current file.
    m_currentFileReceived += m_kind == Kind::folder ? length : 0;
    // The index is taken over from the sender and not compared with the expected one; order is
    // enforced by the offset alone.
    m_nextChunkIndex = chunkIndex + 1;
    // Asked after the counters moved, so the chunk that brings a 100-byte file to 100 already
    // counts as its end.
    return {Write::written, m_flushes.countChunk(chunkFileReceived() >= chunkFileBytes())};
}

std::string IncomingTransfer::chunkFileName() const {
    return m_kind == Kind::folder ? m_currentFile.value_or("") : m_name;
}

std::int64_t IncomingTransfer::chunkFileReceived() const {
    return m_kind == Kind::folder ? m_currentFileReceived : m_receivedBytes;
}

std::int64_t IncomingTransfer::chunkFileBytes() const {
    return m_kind == Kind::folder ? m_currentFileBytes : m_totalBytes;
}

std::string IncomingTransfer::writeFolder() const {
    return m_kind == Kind::folder ? m_path : fs::path(m_path).parent_path().string();
}

bool IncomingTransfer::flushFile() {
    return !m_sink || !m_sink->isOpen() || ChunkSink::flushFile(*m_sink);
}

std::string IncomingTransfer::fileError() const {
    // Has to be read before closeFile, which drops the QFile and its error text with it.
    return m_sink ? m_sink->errorString().toStdString() : std::string();
}

void IncomingTransfer::closeFile() {
    if (m_sink && m_sink->isOpen()) {
        m_sink->flush();
        m_sink->close();
    }
    // Dropping the sink is what makes later chunks get noFile and a second close do nothing.
    m_sink.reset();
}

// ---- Pause and cancel

bool IncomingTransfer::continueWithChunk() {
    // The exchange stands first so that the sender's pause is cleared even while the user holds
    // the transfer. With the operands swapped, a held job would keep m_paused set after chunks had
    // come again.
    return std::exchange(m_paused, false) && !m_heldHere;
}

void IncomingTransfer::resume() {
    m_paused = false;
    m_heldHere = false;
}

void IncomingTransfer::cancel() {
    // Sets the flag only: the file stays open and the job stays in the table until someone closes
    // and takes it.
    m_cancelled = true;
}

// ---- A folder's files

bool IncomingTransfer::finishCurrentFile(const TransferRecords& records) {
    // With 60 of 100 bytes received this refuses and changes nothing, so the file stays open for
    // the rest. Without an open file nothing can be missing.
    if (m_sink && !isCurrentFileComplete()) {
        return false;
    }
    closeFile();
    if (m_currentFile) {
        markFileStatus(records, *m_currentFile, TransferFileStatus::completed);
        // Cleared so that a repeated call does not mark the file a second time.
        m_currentFile.reset();
    }
    return true;
}

std::optional<std::string> IncomingTransfer::openFile(const TransferRecords& records, const std::string& relativePath,
                                                      std::int64_t bytes) {
    // The counter holds the files opened so far: with a count of 3, the fourth announcement finds
    // 3 >= 3 and is refused.
    if (m_announcedFiles >= m_fileCount) {
        return std::string("file_count_exceeded");
    }
    // Compared with the rest rather than by adding, so a huge announced size cannot overflow the
    // sum. With a total of 100 and 70 announced, 30 still fits and 31 does not.
    if (bytes < 0 || bytes > m_totalBytes - m_announcedBytes) {
        return std::string("folder_bytes_exceeded");
    }
    const std::optional<std::string> target = joinInside(m_path, relativePath);
    if (!target) {
        return std::string("bad_relative_path");
    }
    std::error_code error;
    // The error_code overload reports failure without throwing, and a directory that already
    // exists is no error.
    fs::create_directories(fs::path(*target).parent_path(), error);
    if (error) {
        return "folder_file_open_failed:" + error.message();
    }
    auto sink = std::make_unique<QFile>(QString::fromStdString(*target));
    // Truncate makes the file start empty, in line with the received count that starts at 0 below.
    if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "folder_file_open_failed:" + sink->errorString().toStdString();
    }
    // The job changes only from here on, so a refused announcement uses up neither the file count
    // nor the byte budget. finishCurrentFile must have run before, since this assignment replaces
    // whatever sink is still held.
    m_sink = std::move(sink);
    m_currentFileBytes = bytes;
    m_currentFileReceived = 0;
    m_currentFile = relativePath;
    m_announcedFiles += 1;
    m_announcedBytes += bytes;
    markFileStatus(records, relativePath, TransferFileStatus::transferring, bytes);
    return std::nullopt;
}

void IncomingTransfer::markUnfinishedFiles(TransferFileStatus status) {
    for (TransferFileRecord& file : m_files) {
        if (file.status != TransferFileStatus::completed && file.status != TransferFileStatus::failed) {
            file = file.copyWith(status);
        }
    }
}

void IncomingTransfer::completeFiles(const TransferRecords& records) {
    if (m_currentFile) {
        markFileStatus(records, *m_currentFile, TransferFileStatus::completed);
        m_currentFile.reset();
    }
    // These changes stay in the job's own list; message() carries them into a record.
    for (TransferFileRecord& file : m_files) {
        if (file.status == TransferFileStatus::transferring) {
            file = file.copyWith(TransferFileStatus::completed);
        }
    }
}

void IncomingTransfer::markFileStatus(const TransferRecords& records, const std::string& relativePath,
                                      TransferFileStatus status, std::optional<std::int64_t> bytes) {
    // The file concerned is nearly always the newest one: search from the end.
    const auto found = std::find_if(m_files.rbegin(), m_files.rend(), [&relativePath](const TransferFileRecord& file) {
        return file.relativePath == relativePath;
    });
    // Kept as a flag before push_back, which invalidates the iterator.
    const bool appended = found == m_files.rend();
    std::size_t index = 0;
    if (appended) {
        m_files.push_back({relativePath, bytes.value_or(0), status});
        index = m_files.size() - 1;
    } else {
        *found = found->copyWith(status, bytes);
        // Turns the reverse position into a forward index: with three files and a match on the
        // second, the distance to rend is 2, so the index is 1.
        index = static_cast<std::size_t>(std::distance(found, m_files.rend())) - 1;
    }
    // The message mirrors the job's list; its entry is changed in place rather than the list copied.
    Conversations& conversations = records.conversations;
    const TransferMessage* message = conversations.findMessage(m_peerId, m_transferId);
    // Without a message the job's own list is still up to date.
    if (message == nullptr) {
        return;
    }
    // The in-place change is tried only when the message's list matches the job's as it was before
    // this call. If the job now has 5 entries, the message must hold 4 after an append and 5 after
    // an update.
    if (message->folderFiles.size() == m_files.size() - (appended ? 1 : 0) &&
        conversations.setFolderFile(m_peerId, m_transferId, index, m_files[index])) {
        records.notify();
        return;
    }
    // Copies the whole list, which also brings a message that had fallen out of step back in line.
    conversations.replaceMessage(m_peerId, m_transferId, message->copyWith({.folderFiles = m_files}));
    records.notify();
}

// ---- The message record

TransferMessage IncomingTransfer::message(TransferStatus status) const {
    TransferMessage message;
    message.id = m_transferId;
    message.contactId = m_peerId;
    message.kind = m_messageKind;
    message.direction = TransferDirection::incoming;
    message.timestamp = m_timestamp;
    message.status = status;
    message.fileName = m_name;
    message.bytes = m_totalBytes;
    message.localPath = m_path;
    message.transferredBytes = m_receivedBytes;
    message.folderFiles = m_files;
    return message;
}

void IncomingTransfer::recordProgress(Conversations& conversations) const {
    // Only the user's hold shows as paused here. Chunks still in flight raise the byte count
    // without turning the status back to receiving.
    conversations.updateMessageProgress(m_peerId, m_transferId, m_receivedBytes,
                                        m_heldHere ? TransferStatus::paused : TransferStatus::receiving);
}

void IncomingTransfer::recordStatus(Conversations& conversations, TransferStatus status) const {
    conversations.updateMessageStatus(m_peerId, m_transferId, status, m_receivedBytes);
}

// ---- The table

IncomingTransfers::IncomingTransfers(Clock& clock, AddressOf addressOf, Limits limits)
    : m_clock(clock), m_addressOf(std::move(addressOf)), m_limits(limits) {}

IncomingTransfers::~IncomingTransfers() = default;

void IncomingTransfers::setLetGoHandler(Kind kind, LetGoHandler handler) {
    (kind == Kind::file ? m_letGoFile : m_letGoFolder) = std::move(handler);
}

std::shared_ptr<IncomingTransfer> IncomingTransfers::find(const std::string& key, Kind kind) const {
    const auto found = m_jobs.find({key, kind});
    return found == m_jobs.end() ? nullptr : found->second.job;
}

bool IncomingTransfers::isReopened(const IncomingTransfer& ended) const {
    const std::shared_ptr<IncomingTransfer> current =
        find(transferKey(ended.peerId(), ended.transferId()), ended.kind());
    // Compared by identity, because both jobs have the same key. An ended job that is itself still
    // in the table does not count as reopened.
    return current && current.get() != &ended;
}

std::optional<std::string_view>
IncomingTransfers::refusalOfNewJob(const std::string& peerId, const std::string& transferId, Kind kind) {
    // The chosen places are dropped here and worked out again by add. The refusal points at a
    // string literal, so it outlives the Room.
    return roomForNewJob(peerId, transferId, kind).refusal;
}

IncomingTransfers::Room IncomingTransfers::roomForNewJob(const std::string& peerId, const std::string& transferId,
                                                         Kind kind) {
    // A replacement adds no job to the table, so no bound applies to it.
    if (m_jobs.contains({transferKey(peerId, transferId), kind})) {
        return {};
    }
    followPeerAddresses();
    Room room;
    // The jobs left once the places already chosen are taken.
    const auto staying = [&room](const Entries::value_type& entry) {
        return std::find(room.places.begin(), room.places.end(), entry.first) == room.places.end();
    };
    const auto count = [this](const std::function<bool(const Entries::value_type&)>& counted) {
        return static_cast<std::size_t>(std::count_if(m_jobs.begin(), m_jobs.end(), counted));
    };
    // A peer at its own bound is refused outright and never takes a place, not even one of its
    // own.
    if (count([&peerId](const auto& entry) { return entry.second.job->peerId() == peerId; }) >= m_limits.perPeer) {
        return {.refusal = "peer_job_limit"};
    }
    const std::string address = m_addressOf(peerId);
    const auto ofAddress = [&address](const Entries::value_type& entry) { return entry.second.address == address; };
    if (count(ofAddress) >= m_limits.perAddress) {
        // Within one address the holders compared are its peers.
        const auto place = placeToTake(
            ofAddress, [](const Entry& entry) { return entry.job->peerId(); }, peerId);
        if (!place) {
            return {.refusal = "address_job_limit"};
        }
        room.places.push_back(*place);
    }
    // Counts as if the place chosen above were already free. With a bound of 10 and 10 jobs, one
    // place taken at the address leaves 9, so no second job has to go.
    if (count(staying) >= m_limits.inAll) {
        const auto place = placeToTake(staying, [](const Entry& entry) { return entry.address; }, address);
        if (!place) {
            return {.refusal = "job_limit"};
        }
        room.places.push_back(*place);
    }
    return room;
}

void IncomingTransfers::followPeerAddresses() {
    for (auto& [key, entry] : m_jobs) {
        if (std::string now = m_addressOf(entry.job->peerId()); !now.empty()) {
            entry.address = std::move(now);
        }
    }
}

std::optional<IncomingTransfers::Entries::key_type>
IncomingTransfers::placeToTake(const std::function<bool(const Entries::value_type&)>& counted,
                               const std::function<std::string(const Entry&)>& holderOf,
                               const std::string& newcomer) const {
    std::map<std::string, std::size_t> held;
    for (const auto& entry : m_jobs) {
        if (counted(entry)) {
            held[holderOf(entry.second)] += 1;
        }
    }
    std::size_t most = 0;
    for (const auto& [holder, jobs] : held) {
        most = std::max(most, jobs);
    }
    const auto newcomerHolds = held.find(newcomer);
    // If the biggest holder has 3 jobs, a newcomer with 1 would reach 2 and may take a place,
    // while one with 2 would reach 3 and may not. Afterwards both hold 2, and neither can take
    // from the other. Past this point some holder has at least 2 jobs, so the search below always
    // finds an entry.
    if ((newcomerHolds == held.end() ? 0 : newcomerHolds->second) + 1 >= most) {
        return std::nullopt;
    }
    const Entries::value_type* oldest = nullptr;
    for (const auto& entry : m_jobs) {
        if (counted(entry) && held[holderOf(entry.second)] == most &&
            (oldest == nullptr || entry.second.lastActiveMs < oldest->second.lastActiveMs)) {
            oldest = &entry;
        }
    }
    return oldest->first;
}

void IncomingTransfers::letGo(Entries::key_type key, LetGo why) {
    // Taken out before the handler runs, so a handler that looks the transfer up no longer finds
    // this job.
    auto taken = m_jobs.extract(key);
    // The job may have gone already, for instance through the handler of one let go just before.
    if (taken.empty()) {
        return;
    }
    std::shared_ptr<IncomingTransfer> job = std::move(taken.mapped().job);
    const LetGoHandler& handler = job->kind() == Kind::file ? m_letGoFile : m_letGoFolder;
    if (handler) {
        handler(std::move(job), why);
    } else {
        job->closeFile();
    }
}

// Expects that refusalOfNewJob allowed the job: a refusal in the recomputed Room is not looked at
// here.
void IncomingTransfers::add(std::shared_ptr<IncomingTransfer> job) {
    // The places it takes go only now that its start went through.
    for (Entries::key_type& place : roomForNewJob(job->peerId(), job->transferId(), job->kind()).places) {
        letGo(std::move(place), LetGo::evicted);
    }
    // Key and address are worked out before the job is moved into its entry. A job replaced under
    // the same key is simply dropped from the table, without its handler being called.
    auto key = std::make_pair(transferKey(job->peerId(), job->transferId()), job->kind());
    std::string address = m_addressOf(job->peerId());
    m_jobs.insert_or_assign(std::move(key),
                            Entry{std::move(job), std::move(address), m_clock.monotonicMilliseconds()});
    // One timer serves the whole table. With a stall limit of 60 seconds it would run every 10, so
    // a silent job would go roughly 60 to 70 seconds after its last activity.
    if (!m_stallSweep && !m_stopped) {
        // Often enough that a stalled job goes soon after its limit, seldom enough to cost nothing.
        m_stallSweep = m_clock.startTimer(m_limits.stallLimit / 6, true, [this] { sweepStalled(); });
    }
}

void IncomingTransfers::noteActivity(const IncomingTransfer& job) {
    const auto found = m_jobs.find({transferKey(job.peerId(), job.transferId()), job.kind()});
    // The identity check keeps a late call for an ended job from refreshing the job that replaced
    // it.
    if (found != m_jobs.end() && found->second.job.get() == &job) {
        found->second.lastActiveMs = m_clock.monotonicMilliseconds();
    }
}

void IncomingTransfers::sweepStalled() {
    const std::int64_t now = m_clock.monotonicMilliseconds();
    std::vector<Entries::key_type> stalled;
    for (auto& [key, entry] : m_jobs) {
        const IncomingTransfer& job = *entry.job;
        if (job.isPaused() || job.isHeldHere() || job.isCancelled()) {
            // After a resume the job therefore has the full limit again, not what was left before
            // the pause.
            entry.lastActiveMs = now;
        } else if (now - entry.lastActiveMs > m_limits.stallLimit.count()) {
            // Only collected here, since letGo removes entries and would disturb this loop.
            stalled.push_back(key);
        }
    }
    // Each is taken out before its receiver hears of it, whatever that receiver does meanwhile.
    for (const Entries::key_type& key : stalled) {
        letGo(key, LetGo::stalled);
    }
    // Checked after the handlers, which may have changed the table. Once the timer is gone, the
    // next add starts a new one.
    if (m_jobs.empty()) {
        m_stallSweep.reset();
    }
}

std::shared_ptr<IncomingTransfer> IncomingTransfers::take(const std::string& key, Kind kind) {
    auto taken = m_jobs.extract({key, kind});
    // No handler is called and the file is left as it is; ending the job is up to the caller.
    return taken.empty() ? nullptr : std::move(taken.mapped().job);
}

std::vector<std::shared_ptr<IncomingTransfer>> IncomingTransfers::of(const std::string& peerId, Kind kind) const {
    std::vector<std::shared_ptr<IncomingTransfer>> jobs;
    for (const auto& [key, entry] : m_jobs) {
        if (key.second == kind && entry.job->peerId() == peerId) {
            // Shares ownership and leaves the table alone, so the caller can take jobs out while
            // walking the result.
            jobs.push_back(entry.job);
        }
    }
    return jobs;
}

void IncomingTransfers::stopLettingGo() {
    // Resetting the timer ends the present sweep; the flag keeps a later add from starting
    // another.
    m_stopped = true;
    m_stallSweep.reset();
}

std::vector<std::shared_ptr<IncomingTransfer>> IncomingTransfers::takeAll(Kind kind) {
    std::vector<std::shared_ptr<IncomingTransfer>> taken;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->first.second == kind) {
            taken.push_back(std::move(it->second.job));
            // erase returns the next entry, so the walk goes on without touching the removed one.
            // If the table ends up empty, the sweep timer stops itself on its next run.
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

} // namespace vantrel
