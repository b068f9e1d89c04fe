/*
 * Copies a media file into the library folder without blocking the event loop for the whole copy.
 * copyToLibraryStorage opens the source, lets createTarget claim a new file, and awaits copyBytes,
 * which moves the data in blocks and gives way to other work between them. Success is reported
 * only after the target has been closed and found not empty; an error after its creation removes
 * it again. The helpers leave the cause in errno, which is read right after they fail to build the
 * message.
 */
#include "media/library_file_copy.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

#include "utils/platform_folders.h"
#include "utils/safe_file_name.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcLibraryCopy, "vantrel.media.copy")

constexpr std::size_t kCopyBufferBytes = 1024 * 1024;
// Work done before the copy lets the event loop run again: short enough for a smooth window.
constexpr qint64 kSliceMilliseconds = 8;
constexpr std::string_view kReplacedCharacters = "\\/:*?\"<>|";

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The member is cleared before the call, so the destructor does not close the descriptor
    // again, even when this close reports an error.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

LibraryCopyResult failed(std::string error) {
    qCWarning(lcLibraryCopy).noquote() << QString::fromStdString(error);
    return LibraryCopyResult{std::nullopt, std::move(error)};
}

// Creates the target exclusively: the name, else the clash name (which is not tried further).
std::optional<std::pair<std::string, int>> createTarget(const std::string& folder, const std::string& name,
                                                        std::int64_t clashMicros) {
    for (const std::string& candidate : {folder + "/" + name, folder + "/" + std::to_string(clashMicros) + "-" + name}) {
        // O_EXCL makes the check and the creation one step, so an existing file is never
        // overwritten. If "song.mp3" is taken and clashMicros is 1700, the second attempt is
        // "1700-song.mp3".
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return std::pair(candidate, fd);
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

// A write may accept only part of the data, so the loop goes on from the first byte not yet taken.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies every byte, returning to the event loop after each slice of work. Nothing on success, the
// failure text otherwise.
QCoro::Task<std::optional<std::string>> copyBytes(int input, int output, std::string source) {
    std::string buffer(kCopyBufferBytes, '\0');
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const ssize_t count = ::read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            co_return "cannot read " + source + ": " + std::strerror(errno);
        }
        if (count == 0) {
            co_return std::nullopt;
        }
        if (!writeAll(output, buffer.data(), static_cast<std::size_t>(count))) {
            co_return "cannot write the library copy of " + source + ": " + std::strerror(errno);
        }
        // The time is checked only between blocks, so one slow block can take longer than the
        // slice.
        if (slice.elapsed() >= kSliceMilliseconds) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.restart();
        }
    }
}

} // namespace

std::string libraryFileName(std::string_view displayName) {
    std::string name = trimmedText(displayName);
    if (name.empty()) {
        return "file";
    }
    // Replaced one for one: "a/b?.mp3" becomes "a_b_.mp3" before safeFileName sees it.
    for (char& c : name) {
        if (kReplacedCharacters.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return safeFileName(name);
}

// The strings are taken by value because the coroutine can be suspended after the caller's own
// arguments are gone.
QCoro::Task<LibraryCopyResult> copyToLibraryStorage(std::string folder, std::string displayName,
                                                    std::int64_t clashMicros, std::string source) {
    if (!createPrivateFolder(folder)) {
        co_return failed("cannot create the library folder " + folder + ": " + std::strerror(errno));
    }
    // Opened before the target is created, so a source that cannot be opened leaves no empty file
    // behind.
    const Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
        co_return failed("cannot open " + source + ": " + std::strerror(errno));
    }
    const auto target = createTarget(folder, libraryFileName(displayName), clashMicros);
    if (!target) {
        co_return failed("cannot create a library copy of " + source + " in " + folder + ": " + std::strerror(errno));
    }
    const std::string& path = target->first;
    Descriptor output(target->second);
    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::optional<std::string> error = co_await copyBytes(input.get(), output.get(), source);
    // Some write errors show up only on closing, so the result of the close counts as part of the
    // copy.
    if (!error && !output.close()) {
        error = "cannot close the library copy " + path + ": " + std::strerror(errno);
    }
    struct stat status {};
    // An empty source copies without an error but is still refused here.
    if (!error && (::stat(path.c_str(), &status) != 0 || status.st_size <= 0)) {
        error = "media import copy empty: " + path;
    }
    // The path was newly created by this call, so the removal does not touch an earlier library
    // file.
    if (error) {
        ::unlink(path.c_str());
        co_return failed(*error);
    }
    co_return LibraryCopyResult{path, {}};
}

} // namespace vantrel
