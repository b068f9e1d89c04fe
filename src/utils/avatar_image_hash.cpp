/*
 * Decodes a picture text to UTF-16, trims both ends and hashes the remaining code units into a
 * fixed-width fingerprint.
 */
#include "utils/avatar_image_hash.h"

#include <cstdio>

#include <QString>

#include "utils/fnv_hash.h"

namespace vantrel {

QStringView trimmedForHash(QStringView text) {
    // U+FEFF, the byte order mark, is tested separately because isSpace does not count it.
    const auto isTrimmed = [](QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

std::string avatarImageHash(std::string_view text) {
    const QString utf16 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QStringView trimmed = trimmedForHash(utf16);
    if (trimmed.isEmpty()) {
        return {};
    }
    // Eight digits plus the terminator; zero padding keeps the width, so 0x1a2b gives "00001a2b".
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", fnv1aUtf16(trimmed));
    return buffer;
}

} // namespace vantrel
