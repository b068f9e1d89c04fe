#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace vantrel {

// The text the document preview shows of a file: at most a bounded prefix, decoded as UTF-8.
struct TextPreview {
    // A large log or data file would take the window's memory and stall its layout for seconds; the
    // beginning is what a preview is for.
    static constexpr std::int64_t kMaxBytes = 2 * 1024 * 1024;

    QString text;
    // The file holds more than was read.
    bool truncated = false;
    // Set when the file could not be read or is not UTF-8; the text is empty then.
    std::optional<QString> error;

    // Reads at most `maxBytes` of the file at `path`. A multi-byte character cut by the limit is left
    // out rather than taken for an encoding error.
    static TextPreview read(const QString& path, std::int64_t maxBytes = kMaxBytes);
};

} // namespace vantrel
