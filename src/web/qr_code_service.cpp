/*
 * Gets QR code images from the host over a method channel and has them saved, with a file write of
 * its own as the fallback. Both service methods take the same path: refuse blank input, pack named
 * arguments into a map, await the channel's answer and accept only a successful, non-empty value
 * of the expected type. When the host gives no path, savePng goes on to saveInDownloads. The
 * coroutines take their text and bytes by value, so these stay alive in the frame across each
 * co_await.
 */
#include "web/qr_code_service.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <QLoggingCategory>
#include <QString>

#include "branding/storage_folder_migration.h"
#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcQrCode, "vantrel.web.qr")

namespace vantrel {

namespace {

bool isBlank(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().isEmpty();
}

// The fallback when the host cannot save: the image in the downloads folder's own subfolder.
QCoro::Task<std::optional<std::string>> saveInDownloads(std::string downloadsFolder, QByteArray bytes,
                                                        std::string fileName) {
    // With an empty folder the path built below would begin at the file system's root.
    if (downloadsFolder.empty()) {
        co_return std::nullopt;
    }
    // Finishes before the subfolder is created, so the migration does not meet a folder made by
    // this very save.
    co_await StorageFolderMigration::migrateParent(downloadsFolder);
    const std::string folder = downloadsFolder + "/" + std::string(StorageFolderMigration::kFolderName);
    std::error_code error;
    // The error_code form reports a failure without throwing; it is tested together with the
    // stream below. A folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    // Keeps the name a single path component: "a/b:c.png" becomes "a_b_c.png" instead of pointing
    // into another folder.
    std::replace_if(
        fileName.begin(), fileName.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    const std::string path = folder + "/" + fileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    // Pushes buffered bytes out so that a failed write shows in the stream's state before it is
    // tested. A file that could not be opened fails the same test.
    out.flush();
    if (error || !out) {
        qCWarning(lcQrCode) << "cannot save the QR image as" << path.c_str();
        co_return std::nullopt;
    }
    co_return path;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> QrCodeService::generatePng(std::string data) const {
    if (isBlank(data)) {
        co_return std::nullopt;
    }
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("data")), engine::EncodableValue(std::move(data)));
    arguments.emplace_back(engine::EncodableValue(std::string("size")), engine::EncodableValue(kImageSize));
    std::string method("generatePng");
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result = co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    // Points into `result`, which must therefore outlive it; the return below copies the bytes
    // into a QByteArray of their own.
    const engine::Bytes* bytes = result.isSuccess() ? result.value().asBytes() : nullptr;
    if (bytes == nullptr || bytes->empty()) {
        // Only a failed call is logged. A successful answer without bytes gives nothing silently.
        if (!result.isSuccess()) {
            qCInfo(lcQrCode) << "the host drew no QR code";
        }
        co_return std::nullopt;
    }
    co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

QCoro::Task<std::optional<std::string>> QrCodeService::savePng(QByteArray bytes, std::string fileName) const {
    if (bytes.isEmpty() || isBlank(fileName)) {
        co_return std::nullopt;
    }
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    // Copied: the answer may come after this service is gone (its messenger closing answers too).
    std::string downloadsFolder = m_downloadsFolder;
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("bytes")),
                           engine::EncodableValue(engine::Bytes(bytes.begin(), bytes.end())));
    // The name is copied here, and the bytes above, because the fallback still needs both once the
    // host has answered.
    arguments.emplace_back(engine::EncodableValue(std::string("fileName")), engine::EncodableValue(fileName));
    std::string method("savePng");
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result = co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    const std::string* path = result.isSuccess() ? result.value().asString() : nullptr;
    // An empty path counts as not saved and leads to the fallback, just as a failed call does.
    if (path != nullptr && !path->empty()) {
        co_return *path;
    }
    co_return co_await saveInDownloads(std::move(downloadsFolder), std::move(bytes), std::move(fileName));
}

} // namespace vantrel
