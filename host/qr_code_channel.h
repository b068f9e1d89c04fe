#pragma once

#include <string>
#include <string_view>

#include <QByteArray>

#include "host/channel_registration.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The PNG of a text's QR code: black modules on white without a quiet zone, each module a whole
// number of pixels; the side is the module count times max(1, max(size, 96) / modules). The error
// correction is raised as far as the text still fits the smallest version. Empty when the text does
// not fit a QR code or the image cannot be encoded.
QByteArray renderQrPng(std::string_view utf8Text, int size);

// Writes the bytes as "<downloads>/Vantrel/<name>" (the name with "/", "\" and ":" replaced by "_"),
// replacing a file of that name; a "Pellix" folder there becomes "Vantrel" first. The written path, or
// an empty text when writing failed.
std::string saveQrPng(const QByteArray& bytes, std::string_view fileName, const std::string& downloadsFolder);

// "tessary/qr_code": "generatePng" {"data", "size"} answers the PNG bytes (null for an empty text or a
// failure); "savePng" {"bytes", "fileName"} answers the saved path, "" when writing failed, null when an
// argument is missing or empty. Arguments that are no map get null for every method.
class QrCodeChannel {
public:
    static constexpr std::string_view kName = "tessary/qr_code";
    static constexpr int kDefaultSize = 220;

    QrCodeChannel(engine::BinaryMessenger& messenger, std::string downloadsFolder);

private:
    ChannelRegistration m_registration;
};

} // namespace vantrel
