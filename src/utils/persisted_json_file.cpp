#include "utils/persisted_json_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThreadPool>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include "utils/clock.h"
#include "utils/json_document_parts.h"
#include "utils/json_read.h"
#include "utils/platform_folders.h"
#include "utils/worker_thread.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcPersistedJson, "vantrel.persist")

constexpr int kMaxNameAttempts = 16; // random temporary names and aside names tried before giving up
constexpr std::string_view kAsideInfix = ".unreadable-"; // between the name and the time of a copy kept aside

QString displayPath(const std::string& path) {
    return QString::fromStdString(path);
}

void warnErrno(const char* what, const std::string& path) {
    const int error = errno;
    qCWarning(lcPersistedJson) << what << displayPath(path) << qt_error_string(error);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Renames without ever replacing an existing entry; false with errno set otherwise.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the flag: a hard link also refuses a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// A temporary file next to the target, created exclusively; removed unless committed.
class TemporaryFile {
public:
    static std::optional<TemporaryFile> create(const std::string& target) {
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
            const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16);
            std::string path = target + ".tmp-" + suffix.toStdString();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                return TemporaryFile(std::move(path), target, fd);
            }
            if (errno != EEXIST) {
                warnErrno("cannot create temporary file", path);
                return std::nullopt;
            }
        }
        qCWarning(lcPersistedJson) << "no free temporary name next to" << displayPath(target);
        return std::nullopt;
    }

    TemporaryFile(TemporaryFile&& other) noexcept
        : m_path(std::move(other.m_path)), m_target(std::move(other.m_target)), m_fd(std::exchange(other.m_fd, -1)),
          m_committed(std::exchange(other.m_committed, true)) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;

    ~TemporaryFile() { discard(); }

    // Closes and removes the file unless it was committed. A save that ends without its file in place
    // does so before it reports, whichever thread drops the object last.
    void discard() {
        if (m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
        }
        if (!std::exchange(m_committed, true)) {
            ::unlink(m_path.c_str());
        }
    }

    bool write(std::string_view bytes) {
        if (!writeAll(m_fd, bytes)) {
            warnErrno("cannot write", m_path);
            return false;
        }
        return true;
    }

    // Makes the written bytes durable and closes the file.
    bool sync() {
        if (::fsync(m_fd) != 0) {
            warnErrno("cannot sync", m_path);
            return false;
        }
        if (::close(std::exchange(m_fd, -1)) != 0) {
            warnErrno("cannot close", m_path);
            return false;
        }
        return true;
    }

    // Puts the synced file in place of the target.
    bool replaceTarget() {
        if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
            warnErrno("cannot rename temporary file over", m_target);
            return false;
        }
        m_committed = true;
        // Without this the rename itself may not survive a power loss.
        const std::string folder = std::filesystem::path(m_target).parent_path().string();
        if (!syncFolder(folder.empty() ? std::string(".") : folder)) {
            warnErrno("cannot sync folder of", m_target);
            return false;
        }
        return true;
    }

private:
    TemporaryFile(std::string path, std::string target, int fd)
        : m_path(std::move(path)), m_target(std::move(target)), m_fd(fd) {}

    std::string m_path;
    std::string m_target;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

struct PersistedJsonFile::State {
    State(std::string path, Clock& clock, JsonFileWriteOptions options)
        : path(std::move(path)), clock(clock), options(options) {}

    const std::string path;
    Clock& clock;
    const JsonFileWriteOptions options;
    // The members above are read by the writer's thread too; the two below only by the loop's thread.
    bool unreadable = false;
    // Writes are numbered in the order requested; one never replaces a newer one already in place.
    std::uint64_t lastRequested = 0;

    // Syncs a written temporary file and puts it in place unless a newer write is there already. Runs
    // on the writer's thread for a save written there, else on the loop's thread.
    bool commit(TemporaryFile& temporary, std::uint64_t sequence) {
        const bool committed = putInPlace(temporary, sequence);
        temporary.discard(); // the newer content stays, or the old one after a failure
        return committed;
    }

    // Keeps the unreadable file under "<name>.unreadable-<time>", never replacing an earlier one.
    bool moveUnreadableAside() {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(clock.now().millisecondsSinceEpoch());
        const std::string base =
            path + std::string(kAsideInfix) + time.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
        for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
            const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
            if (renameWithoutReplacing(path, aside)) {
                qCWarning(lcPersistedJson) << "kept unreadable file as" << displayPath(aside);
                unreadable = false;
                return true;
            }
            if (errno == ENOENT) {
                unreadable = false; // gone meanwhile: nothing left to keep
                return true;
            }
            if (errno != EEXIST) {
                warnErrno("cannot move unreadable file aside", path);
                return false;
            }
        }
        qCWarning(lcPersistedJson) << "no free name to keep unreadable file" << displayPath(path);
        return false;
    }

    // The temporary file a write fills: the folder exists and an unreadable target is kept aside first.
    std::optional<TemporaryFile> openTemporary() {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (!folder.empty() && !createPrivateFolder(folder)) {
            warnErrno("cannot create folder", folder);
            return std::nullopt;
        }
        if (unreadable && !moveUnreadableAside()) {
            return std::nullopt;
        }
        return TemporaryFile::create(path);
    }

private:
    bool putInPlace(TemporaryFile& temporary, std::uint64_t sequence) {
        if (superseded(sequence)) {
            return true;
        }
        if (!temporary.sync()) {
            return false;
        }
        const std::lock_guard lock(m_commitMutex);
        if (sequence <= m_lastCommitted) {
            return true;
        }
        if (!temporary.replaceTarget()) {
            return false;
        }
        m_lastCommitted = sequence;
        return true;
    }

    bool superseded(std::uint64_t sequence) {
        const std::lock_guard lock(m_commitMutex);
        return sequence <= m_lastCommitted;
    }

    // Orders the renames of a worker's save and of a write at once (the last one of a stopping owner).
    std::mutex m_commitMutex;
    std::uint64_t m_lastCommitted = 0;
};

PersistedJsonFile::PersistedJsonFile(std::string path, Clock& clock, JsonFileWriteOptions options)
    : m_state(std::make_shared<State>(std::move(path), clock,
                                      JsonFileWriteOptions{.pieceBytes = std::max<std::size_t>(options.pieceBytes, 1),
                                                           .pauseBetweenPieces = options.pauseBetweenPieces,
                                                           .writer = options.writer})) {}

PersistedJsonFile::~PersistedJsonFile() = default;

const std::string& PersistedJsonFile::path() const {
    return m_state->path;
}

std::optional<std::string> PersistedJsonFile::loadText() {
    State& file = *m_state;
    QFile source(displayPath(file.path));
    if (!source.exists()) {
        return std::nullopt;
    }
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcPersistedJson) << "cannot open" << source.fileName() << source.errorString();
        file.unreadable = true;
        return std::nullopt;
    }
    // Read straight into the string, with the spare capacity the JSON parser needs to read it in place:
    // a store of many megabytes is then held once, where a read through Qt's buffer held it three times
    // (each copy in fresh memory, whose first touch costs more than the parse).
    const auto expected = static_cast<std::size_t>(std::max<qint64>(source.size(), 0));
    std::string text;
    text.reserve(expected + JsonDocumentParts::kSpareCapacity);
    text.resize(expected);
    const qint64 read = source.read(text.data(), static_cast<qint64>(expected));
    if (read >= 0) {
        text.resize(static_cast<std::size_t>(read));
        const QByteArray grown = source.readAll(); // written to since its size was taken
        text.append(grown.constData(), static_cast<std::size_t>(grown.size()));
    }
    if (read < 0 || source.error() != QFileDevice::NoError) {
        qCWarning(lcPersistedJson) << "cannot read" << source.fileName() << source.errorString();
        file.unreadable = true;
        return std::nullopt;
    }
    return text;
}

std::optional<nlohmann::ordered_json> PersistedJsonFile::load() {
    const std::optional<std::string> text = loadText();
    if (!text) {
        return std::nullopt;
    }
    auto document = parseJson(*text);
    if (!document) {
        markUnreadable("not valid JSON");
    }
    return document;
}

void PersistedJsonFile::markUnreadable(std::string_view reason) {
    if (m_state->unreadable) {
        return; // logged already
    }
    qCWarning(lcPersistedJson).noquote() << displayPath(m_state->path) << "cannot be read as it is ("
                                         << QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()))
                                         << "); it is kept aside before the next write";
    m_state->unreadable = true;
}

std::optional<std::string> PersistedJsonFile::copyKeptAside() const {
    const std::filesystem::path target(m_state->path);
    const std::string prefix = target.filename().string() + std::string(kAsideInfix);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.starts_with(prefix)) {
            return name;
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> PersistedJsonFile::save(const nlohmann::ordered_json& document) {
    return saveText(compactJsonText(document));
}

QCoro::Task<bool> PersistedJsonFile::saveText(std::string text) {
    const std::uint64_t sequence = ++m_state->lastRequested;
    return m_writes.enqueue<bool>(m_state->path, [file = m_state, text = std::move(text), sequence]() mutable {
        return write(file, std::move(text), sequence);
    });
}

bool PersistedJsonFile::saveNow(const nlohmann::ordered_json& document) {
    if (!m_writes.isIdle(m_state->path)) {
        qCWarning(lcPersistedJson) << "a save is still running; not written now:" << displayPath(m_state->path);
        return false;
    }
    return saveTextNow(compactJsonText(document));
}

bool PersistedJsonFile::saveTextNow(std::string_view text) {
    State& file = *m_state;
    const std::uint64_t sequence = ++file.lastRequested;
    std::optional<TemporaryFile> temporary = file.openTemporary();
    return temporary && temporary->write(text) && file.commit(*temporary, sequence);
}

// On the loop, piece by piece with a turn of the loop (or the throttle's pause) between pieces. With a
// writer pool, one task of it writes, syncs and puts the file in place: a document of many megabytes
// takes tens of milliseconds to write and as long again to sync. The pool's end waits for its task, so
// an owner that goes never leaves a temporary file behind, and nothing else the application runs
// holds the write up.
QCoro::Task<bool> PersistedJsonFile::write(std::shared_ptr<State> file, std::string text, std::uint64_t sequence) {
    std::optional<TemporaryFile> temporary = file->openTemporary();
    if (!temporary) {
        co_return false;
    }
    if (QThreadPool* writer = file->options.writer) {
        // Named, not a temporary of the awaited expression: GCC 12 destroys such a temporary twice.
        auto writeAndCommit = [file, temporary = std::make_shared<TemporaryFile>(std::move(*temporary)),
                               text = std::move(text), sequence] {
            if (!temporary->write(text)) {
                temporary->discard(); // before the failure is reported
                return false;
            }
            return file->commit(*temporary, sequence);
        };
        const bool committed = co_await onWorkerThread<bool>(*writer, std::move(writeAndCommit));
        co_return committed;
    }
    const std::string_view bytes = text;
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t piece = std::min(file->options.pieceBytes, bytes.size() - offset);
        if (!temporary->write(bytes.substr(offset, piece))) {
            co_return false;
        }
        offset += piece;
        if (offset == bytes.size()) {
            break;
        }
        if (file->options.pauseBetweenPieces.count() > 0) {
            co_await file->clock.delay(file->options.pauseBetweenPieces);
        } else {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    co_return file->commit(*temporary, sequence);
}

} // namespace vantrel
