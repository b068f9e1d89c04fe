/*
 * Answers a method channel that turns text into a QR code PNG and stores PNG bytes below the
 * downloads folder. The constructor installs a handler that owns the folder path; handleCall()
 * checks the arguments, runs renderQrPng() or saveQrPng() and sends the reply. The two calls share
 * no state: the caller receives the bytes from one and passes bytes to the other. A text that is
 * too long or a failed write comes back as an empty result.
 */
#include "host/qr_code_channel.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>

#include <qrcodegen/qrcodegen.hpp>

#include "branding/storage_folder_migration.h"
#include "engine/method_channel.h"
#include "host/host_file_entry.h"

Q_LOGGING_CATEGORY(lcQrChannel, "vantrel.host.qr")

namespace vantrel {

namespace {

constexpr int kMinimumSize = 96;

// "size" as a 32-bit or 64-bit integer (a 64-bit one narrowed to 32 bits); the default otherwise.
int sizeArgument(const engine::EncodableValue& arguments) {
    const engine::EncodableValue* size = arguments.find("size");
    if (size == nullptr) {
        return QrCodeChannel::kDefaultSize;
    }
    if (const auto value = size->asInt32()) {
        return *value;
    }
    if (size->type() == engine::EncodableValue::Type::Int64) {
        return static_cast<std::int32_t>(*size->asInt64());
    }
    return QrCodeChannel::kDefaultSize;
}

// With the separators replaced, "a/b:c.png" becomes the single file name "a_b_c.png".
std::string sanitizedFileName(std::string_view name) {
    std::string result(name);
    std::replace_if(result.begin(), result.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return result;
}

void handleCall(const std::string& downloadsFolder, const engine::MethodCall& call,
                std::unique_ptr<engine::MethodResultSink> reply) {
    const engine::EncodableValue& arguments = call.arguments;
    if (arguments.asMap() == nullptr) {
        reply->success(engine::EncodableValue());
        return;
    }
    if (call.method == "generatePng") {
        const std::string data = stringArgument(arguments, "data");
        // An empty text never reaches the encoder, so it shares the null reply below with a failed
        // rendering.
        const QByteArray png = data.empty() ? QByteArray() : renderQrPng(data, sizeArgument(arguments));
        if (png.isEmpty()) {
            reply->success(engine::EncodableValue());
            return;
        }
        reply->success(engine::EncodableValue(engine::Bytes(png.begin(), png.end())));
    } else if (call.method == "savePng") {
        const std::string name = stringArgument(arguments, "fileName");
        const engine::EncodableValue* bytes = arguments.find("bytes");
        // The tests run left to right, so the value is known to hold bytes before the pointer is
        // dereferenced.
        if (name.empty() || bytes == nullptr || bytes->asBytes() == nullptr || bytes->asBytes()->empty()) {
            reply->success(engine::EncodableValue());
            return;
        }
        const engine::Bytes& png = *bytes->asBytes();
        const QByteArray data(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
        reply->success(engine::EncodableValue(saveQrPng(data, name, downloadsFolder)));
    } else {
        reply->notImplemented();
    }
}

} // namespace

QByteArray renderQrPng(std::string_view utf8Text, int size) {
    try {
        // encodeText() needs a terminated string, which a string_view does not promise.
        const std::string text(utf8Text);
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = code.getSize();
        // Integer division rounds the side down to whole modules: 21 modules at size 220 give
        // scale 10 and side 210. Size 10 is raised to 96, giving scale 4 and side 84. The outer
        // max keeps one pixel per module when there are more modules than pixels asked for.
        const int scale = std::max(1, std::max(size, kMinimumSize) / modules);
        const int side = modules * scale;
        QImage image(side, side, QImage::Format_RGB888);
        image.fill(Qt::white);
        for (int y = 0; y < modules; ++y) {
            for (int x = 0; x < modules; ++x) {
                if (!code.getModule(x, y)) {
                    continue;
                }
                for (int row = y * scale; row < (y + 1) * scale; ++row) {
                    // RGB888 takes 3 bytes a pixel. Each row is fetched through scanLine() because
                    // Qt pads rows to 4 bytes: 210 pixels fill 630 bytes, but the rows lie 632
                    // apart.
                    uchar* line = image.scanLine(row) + static_cast<std::ptrdiff_t>(x) * scale * 3;
                    std::fill(line, line + static_cast<std::ptrdiff_t>(scale) * 3, uchar(0));
                }
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            qCWarning(lcQrChannel) << "the QR image could not be encoded as PNG";
            return {};
        }
        return png;
    } catch (const qrcodegen::data_too_long& error) {
        qCInfo(lcQrChannel) << "text too long for a QR code:" << error.what();
        return {};
    }
}

std::string saveQrPng(const QByteArray& bytes, std::string_view fileName, const std::string& downloadsFolder) {
    if (bytes.isEmpty() || fileName.empty() || downloadsFolder.empty()) {
        return {};
    }
    StorageFolderMigration::migrateParentSync(downloadsFolder);
    const std::string folder = downloadsFolder + "/" + std::string(StorageFolderMigration::kFolderName);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (error) {
        qCWarning(lcQrChannel) << "cannot create" << folder.c_str() << ":" << error.message().c_str();
        return {};
    }
    const std::string path = folder + "/" + sanitizedFileName(fileName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.flush();
    // One test covers opening, writing and flushing, since a failed stream stays failed. Without
    // the flush, an error on buffered bytes could show only at closing, too late to be reported.
    if (!out) {
        qCWarning(lcQrChannel) << "cannot write" << path.c_str();
        return {};
    }
    return path;
}

QrCodeChannel::QrCodeChannel(engine::BinaryMessenger& messenger, std::string downloadsFolder)
    : m_registration(messenger, std::string(kName)) {
    engine::MethodChannel channel(messenger, std::string(kName));
    // The path is moved into the handler, which needs it after the constructor's parameter is
    // gone.
    channel.setMethodCallHandler([downloadsFolder = std::move(downloadsFolder)](
                                     const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
        handleCall(downloadsFolder, call, std::move(result));
    });
}

} // namespace vantrel
