/*
 * Turns arbitrary bytes into one path component, and joins a relative path to a folder without
 * letting ".." climb out of it. Both work on text alone and never look at the disk, so links are
 * not resolved. safeFileName replaces bad bytes before it cuts, because the cut relies on valid
 * UTF-8. joinInside drops or resolves dot parts but leaves the other parts as they are.
 */
#include "utils/safe_file_name.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrel {

namespace {

constexpr std::size_t kMaxNameBytes = 255;     // the name limit of the usual file systems
constexpr std::size_t kMaxExtensionBytes = 32; // a longer tail after the last "." is no extension
constexpr std::string_view kReplacement = "_";

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts `text` (not empty), or 0 when it is not one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuationByte(text[i])) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[1]);
    // The second byte decides these cases: E0 80 AF would be an overlong "/", and is refused
    // because 0x80 is below 0xA0.
    const bool outOfRange = (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F);
    return outOfRange ? 0 : length;
}

bool isForbiddenAscii(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7F || byte == '/' || byte == '\\' || byte == ':';
}

// Cuts a valid UTF-8 name to `maxBytes`, keeping a short extension when it leaves room for a stem.
std::string cutToLimit(std::string_view name, std::size_t maxBytes) {
    const std::size_t dot = name.rfind('.');
    // The extension's length counts its dot. A leading dot starts no extension, so ".profile" is
    // all stem.
    const bool hasExtension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes &&
                              name.size() - dot < maxBytes;
    const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    std::size_t cut = maxBytes - extension.size();
    // Steps back to the start of a character: with two-byte characters and a cut at 5, byte 5 is a
    // continuation, so 4 bytes stay.
    while (cut > 0 && isContinuationByte(stem[cut])) {
        --cut;
    }
    std::string result(stem.substr(0, cut));
    result += extension;
    return result;
}

} // namespace

std::string safeFileName(std::string_view name, std::size_t maxBytes) {
    std::string cleaned;
    cleaned.reserve(name.size());
    while (!name.empty()) {
        const std::size_t length = utf8SequenceLength(name);
        if (length == 0 || (length == 1 && isForbiddenAscii(name[0]))) {
            cleaned += kReplacement;
            // Advances one byte, so a cut-short E2 82 becomes "__".
            name.remove_prefix(1);
        } else {
            cleaned += name.substr(0, length);
            name.remove_prefix(length);
        }
    }
    if (cleaned.empty() || cleaned == "." || cleaned == "..") {
        return std::string(kReplacement);
    }
    // At least 1, so that the replacement itself fits.
    maxBytes = std::clamp<std::size_t>(maxBytes, 1, kMaxNameBytes);
    if (cleaned.size() <= maxBytes) {
        return cleaned;
    }
    std::string cut = cutToLimit(cleaned, maxBytes);
    // Cutting can bring back a special name: "..a" cut to two bytes is "..".
    return (cut.empty() || cut == "." || cut == "..") ? std::string(kReplacement) : cut;
}

std::optional<std::string> joinInside(std::string_view folder, std::string_view relativePath) {
    // The explicit length matters: built from the literal alone the view would be empty and found
    // in every string.
    constexpr std::string_view kNul("\0", 1);
    if (folder.empty() || relativePath.empty() || relativePath.front() == '/' ||
        folder.find(kNul) != std::string_view::npos || relativePath.find(kNul) != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    while (!relativePath.empty()) {
        const std::size_t slash = relativePath.find('/');
        const std::string_view part = relativePath.substr(0, slash);
        // Without a slash the whole rest is taken; npos + 1 would wrap to 0 and the loop would
        // never end.
        relativePath.remove_prefix(slash == std::string_view::npos ? relativePath.size() : slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // "a/../b" gives "b", but "a/../../b" is refused at its second "..", even if later
            // parts would lead back.
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    // A path such as "a/.." names the folder itself and is refused.
    if (parts.empty()) {
        return std::nullopt;
    }
    // Keeps a lone "/", so the root joined with "a" gives "/a".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    std::string joined(folder);
    for (const std::string_view part : parts) {
        if (joined.back() != '/') {
            joined += '/';
        }
        joined += part;
    }
    return joined;
}

} // namespace vantrel
