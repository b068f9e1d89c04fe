#include "screens/media/file_actions/text_preview_reader.h"

#include <QFile>

namespace vantrel {

namespace {

// The length of `bytes` without a trailing UTF-8 sequence that the cut left incomplete.
qsizetype withoutCutCharacter(const QByteArray& bytes) {
    qsizetype start = bytes.size();
    // A sequence is at most four bytes: look back over at most three continuation bytes.
    for (int back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            start = bytes.size() - back;
            break;
        }
    }
    if (start == bytes.size()) {
        return bytes.size();
    }
    const auto lead = static_cast<unsigned char>(bytes[start]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return bytes.size() - start < length ? start : bytes.size();
}

// The offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF), or the size when there is none.
qsizetype firstInvalidByte(const QByteArray& bytes) {
    const auto at = [&bytes](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
    qsizetype index = 0;
    while (index < bytes.size()) {
        const unsigned char lead = at(index);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return index;
        }
        if (index + length > bytes.size()) {
            return index;
        }
        if (at(index + 1) < low || at(index + 1) > high) {
            return index;
        }
        for (int next = 2; next < length; ++next) {
            if ((at(index + next) & 0xC0) != 0x80) {
                return index;
            }
        }
        index += length;
    }
    return bytes.size();
}

} // namespace

TextPreview TextPreview::read(const QString& path, std::int64_t maxBytes) {
    TextPreview preview;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        preview.error = file.errorString();
        return preview;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
        preview.error = file.errorString();
        return preview;
    }
    if (bytes.size() > maxBytes) {
        preview.truncated = true;
        bytes.truncate(maxBytes);
        bytes.truncate(withoutCutCharacter(bytes));
    }
    if (const qsizetype invalid = firstInvalidByte(bytes); invalid < bytes.size()) {
        preview.error = QStringLiteral("Invalid UTF-8 at byte %1").arg(invalid);
        return preview;
    }
    preview.text = QString::fromUtf8(bytes);
    return preview;
}

} // namespace vantrel
