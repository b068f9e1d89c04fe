#include "storage/tar_gz_extractor.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QLoggingCategory>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/worker_thread.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcTarGz, "vantrel.state.targz")

namespace {

constexpr size_t kReadBlockBytes = 64 * 1024;

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Closes the descriptor it holds when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // False when the close reported an error (data may not have reached the disk).
    bool close() {
        if (m_descriptor < 0) {
            return true;
        }
        const int result = ::close(std::exchange(m_descriptor, -1));
        return result == 0;
    }
    void reset() { close(); }

private:
    int m_descriptor;
};

// The segments below the target for an entry name, or nothing when the entry is refused (an absolute
// name, a ".." segment) or lies at the archive's top level.
std::optional<std::vector<std::string>> relativeSegments(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            std::string segment(part);
            for (char& c : segment) {
                if (c == '\\' || c == ':') {
                    c = '_';
                }
            }
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    if (segments.size() < 2) {
        return std::nullopt; // the top folder itself, or a file beside it
    }
    segments.erase(segments.begin());
    return segments;
}

// Makes `path` a folder: an existing folder (not a link) is fine, anything else at the place fails.
bool ensureFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ensureFolderTree(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (!ensureFolder(prefix)) {
            return false;
        }
    }
    return ensureFolder(path);
}

bool writeAll(int descriptor, const char* data, size_t size, la_int64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

class Extraction {
public:
    Extraction(std::string target, const TarGzLimits& limits)
        : m_target(std::move(target)), m_limits(limits) {}

    bool run(const std::string& archivePath) {
        if (!ensureFolderTree(m_target)) {
            return false;
        }
        std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
        if (!reader) {
            return false;
        }
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
            qCWarning(lcTarGz) << "cannot open archive:" << archive_error_string(reader.get());
            return false;
        }
        std::int64_t entries = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF) {
                return true;
            }
            if (status < ARCHIVE_WARN) {
                qCWarning(lcTarGz) << "archive unreadable:" << archive_error_string(reader.get());
                return false;
            }
            if (++entries > m_limits.maxEntries) {
                qCWarning(lcTarGz) << "archive has more than" << m_limits.maxEntries << "entries";
                return false;
            }
            if (!handleEntry(reader.get(), entry)) {
                return false;
            }
        }
    }

private:
    bool handleEntry(archive* reader, archive_entry* entry) {
        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* rawName = utf8Name ? utf8Name : archive_entry_pathname(entry);
        const std::string_view name = rawName ? std::string_view(rawName) : std::string_view();
        const bool regular = archive_entry_filetype(entry) == AE_IFREG &&
                             archive_entry_hardlink(entry) == nullptr &&
                             archive_entry_symlink(entry) == nullptr;
        const auto segments = relativeSegments(name);
        if (!regular || !segments) {
            if (regular || archive_entry_filetype(entry) != AE_IFDIR) {
                qCInfo(lcTarGz) << "archive entry not written:"
                                << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            }
            return archive_read_data_skip(reader) >= ARCHIVE_WARN;
        }
        std::string parent = m_target;
        for (size_t i = 0; i + 1 < segments->size(); ++i) {
            parent += '/';
            parent += (*segments)[i];
            if (!ensureFolder(parent)) {
                return false;
            }
        }
        const std::string path = parent + '/' + segments->back();
        // Replaces a regular file; a link at the place (none is ever made here) fails instead of being
        // followed.
        FileDescriptor output(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!output.isOpen()) {
            return false;
        }
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status < ARCHIVE_WARN) {
                qCWarning(lcTarGz) << "archive data unreadable:" << archive_error_string(reader);
                return false;
            }
            m_totalBytes += static_cast<std::int64_t>(size);
            if (m_totalBytes > m_limits.maxTotalBytes) {
                qCWarning(lcTarGz) << "archive expands past" << m_limits.maxTotalBytes << "bytes";
                return false;
            }
            if (!writeAll(output.get(), static_cast<const char*>(block), size, offset)) {
                return false;
            }
        }
        // A sparse file may end in a hole.
        if (archive_entry_size_is_set(entry) && ::ftruncate(output.get(), archive_entry_size(entry)) != 0) {
            return false;
        }
        return output.close();
    }

    std::string m_target;
    TarGzLimits m_limits;
    std::int64_t m_totalBytes = 0;
};

} // namespace

bool extractTarGzToDirectory(const std::string& archivePath, const std::string& targetPath,
                             const TarGzLimits& limits) {
    if (archivePath.empty() || targetPath.empty()) {
        return false;
    }
    Extraction extraction(targetPath, limits);
    return extraction.run(archivePath);
}

QCoro::Task<bool> extractTarGzInBackground(std::string archivePath, std::string targetPath,
                                           TarGzLimits limits) {
    // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    auto work = [archivePath, targetPath, limits] { return extractTarGzToDirectory(archivePath, targetPath, limits); };
    co_return co_await onWorkerThread<bool>(std::move(work));
}

} // namespace vantrel
