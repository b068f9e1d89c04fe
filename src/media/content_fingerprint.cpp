/*
 * Gives a file a short text by which equal content can be recognised at little cost.
 * computeContentFingerprint settles on a size, reads the windows that windowsFor lays out for it,
 * hashes each window separately and XORs the hashes into the size; fingerprintText then writes
 * size and mix. Each window reuses one buffer, so it has to be hashed before the next is read.
 */
#include "media/content_fingerprint.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "utils/local_path.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcFingerprint, "vantrel.media.fingerprint")

// Closes the descriptor whatever way the reading ends.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The bytes at [offset, offset + length), fewer at the end of the file; nothing on an error.
    std::optional<std::string_view> readAt(std::int64_t offset, std::int64_t length, std::vector<char>& buffer) const {
        buffer.resize(static_cast<std::size_t>(length));
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            const ssize_t count =
                ::pread(m_fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset) + filled);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return std::nullopt;
            }
            // The file ends before the window does, as happens when the given size exceeds the
            // real one; the bytes read so far are returned, possibly none.
            if (count == 0) {
                break;
            }
            filled += static_cast<std::size_t>(count);
        }
        return std::string_view(buffer.data(), filled);
    }

private:
    int m_fd = -1;
};

} // namespace

namespace content_fingerprint {

std::array<Window, 3> windowsFor(std::int64_t size) {
    const std::int64_t half = size / 2;
    // The middle window is centred on half the size, and windows may overlap. For 100000 bytes it
    // starts at 50000 - 32768 = 17232 and the end window at 34464, each 65536 bytes long.
    const std::int64_t middle = half > kWindowBytes / 2 ? half - kWindowBytes / 2 : 0;
    const std::int64_t end = std::max<std::int64_t>(size - kWindowBytes, 0);
    return {Window{0, std::min(size, kWindowBytes)}, Window{middle, std::min(size - middle, kWindowBytes)},
            Window{end, std::min(size - end, kWindowBytes)}};
}

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (const char byte : bytes) {
        // The cast keeps a byte above 0x7f from being sign-extended, which would flip the upper
        // bits of the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string fingerprintText(std::int64_t size, std::uint64_t mix) {
    const auto hex = [](std::uint64_t value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string digits;
        // Runs at least once, so that zero is written as "0".
        do {
            digits.insert(digits.begin(), kDigits[value & 0xf]);
            value >>= 4;
        } while (value != 0);
        return digits;
    };
    // The magnitude of a negative two's-complement value, also for the most negative one.
    const bool negative = (mix >> 63) != 0;
    // With size 16 and all 64 bits of the mix set, the magnitude is 1 and the text is "10--1".
    const std::string mixText = negative ? "-" + hex(~mix + 1) : hex(mix);
    return hex(static_cast<std::uint64_t>(size)) + "-" + mixText;
}

} // namespace content_fingerprint

std::optional<std::string> computeContentFingerprint(std::string_view path, std::int64_t size) {
    if (path.empty() || LocalPath(path).isContentReference()) {
        return std::nullopt;
    }
    const std::string file(path);
    struct stat status {};
    // Checked before opening, because opening a pipe for reading could block.
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const std::int64_t workingSize = size >= 1 ? size : static_cast<std::int64_t>(status.st_size);
    if (workingSize < 1) {
        return std::string(content_fingerprint::kEmpty);
    }
    const ReadOnlyFile input(file);
    if (!input.isOpen()) {
        qCWarning(lcFingerprint) << "cannot open" << QString::fromStdString(file) << qt_error_string(errno);
        return std::nullopt;
    }
    std::uint64_t mix = static_cast<std::uint64_t>(workingSize);
    std::vector<char> buffer;
    for (const content_fingerprint::Window& window : content_fingerprint::windowsFor(workingSize)) {
        const auto bytes = input.readAt(window.offset, window.length, buffer);
        if (!bytes) {
            qCWarning(lcFingerprint) << "cannot read" << QString::fromStdString(file) << qt_error_string(errno);
            return std::nullopt;
        }
        // Up to 65536 bytes all three windows are the same, so two of the equal hashes cancel out
        // and one remains.
        mix ^= content_fingerprint::fnv1a64(*bytes);
    }
    return content_fingerprint::fingerprintText(workingSize, mix);
}

} // namespace vantrel
