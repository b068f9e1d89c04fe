#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// Gets the PNG of a text's QR code from the host ("tessary/qr_code") and saves such an image into the
// user's downloads, writing it itself when the host cannot. Never fails: every error gives nothing.
class QrCodeService {
public:
    static constexpr std::string_view kChannel = "tessary/qr_code";
    static constexpr int kImageSize = 220;

    // `downloadsFolder`: the user's downloads folder for the fallback save; empty when there is none.
    QrCodeService(engine::BinaryMessenger& messenger, std::string downloadsFolder)
        : m_messenger(messenger), m_downloadsFolder(std::move(downloadsFolder)) {}

    // Nothing for a blank text (the host is not asked), a host that cannot draw it, or no host.
    QCoro::Task<std::optional<QByteArray>> generatePng(std::string data) const;
    // The saved file's full path; nothing when neither the host nor the fallback could write it.
    QCoro::Task<std::optional<std::string>> savePng(QByteArray bytes, std::string fileName) const;

private:
    engine::BinaryMessenger& m_messenger;
    std::string m_downloadsFolder;
};

} // namespace vantrel
