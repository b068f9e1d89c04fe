// The cloud failures as the screens show them: in the chosen language by their kind, Chinese exactly
// as written, never with "Bad state: " or a server's web page.
#include <gtest/gtest.h>

#include "app/facades/cloud_browser_texts.h"

namespace vantrel {
namespace {

const CloudTexts zh{AppLocalizations::forLanguageCode("zh-Hans")};
const CloudTexts en{AppLocalizations::forLanguageCode("en")};

CloudTransferTask failedTask(std::string message, std::optional<CloudFailure> kind = std::nullopt,
                             std::optional<std::string> detail = std::nullopt) {
    CloudTransferTask task;
    task.status = CloudTransferStatus::failed;
    task.errorMessage = std::move(message);
    task.errorCode = "transfer_error";
    task.errorKind = kind;
    task.errorDetail = std::move(detail);
    return task;
}

TEST(CloudErrorTextsTest, FailuresOfAKnownKindFollowTheLanguage) {
    struct Case {
        CloudError error;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {cloudError(CloudFailure::serverUnsupported, "WebDAV MOVE failed (501)"), "服务器不支持此操作",
         "The server doesn’t support this operation."},
        {cloudError(CloudFailure::serverUnreachable, "Host unreachable"),
         "无法连接到服务器，请检查地址和网络", "Can’t reach the server. Check the address and the network."},
        {cloudError(CloudFailure::keyringUnreadable, "Secure storage unavailable: locked"),
         "无法读取系统密钥环，账号凭据暂时不可用。请解锁密钥环后重试。",
         "The system keyring could not be read, so the account’s sign-in is unavailable for now. Unlock the "
         "keyring and try again."},
        // The keyring says which of its operations failed: a removal, a re-authorisation or a token
        // refresh is no "connected, but can't be saved".
        {cloudError(CloudFailure::keyringUnavailable, "Secure storage unavailable: no Secret Service"),
         "无法写入系统密钥环，账号凭据未能保存。请安装或解锁密钥环后重试。",
         "The system keyring could not be written, so the account’s sign-in was not saved. Install or unlock "
         "a "
         "keyring and try again."},
        {cloudError(CloudFailure::keyringUnclearable, "Secure storage unavailable: locked"),
         "无法从系统密钥环清除账号凭据。请解锁密钥环后重试。",
         "The account’s stored sign-in could not be removed from the system keyring. Unlock the keyring and "
         "try "
         "again."},
        // A refused TLS handshake by its cause, each with its own remedy.
        {cloudError(CloudFailure::certificateUntrusted, "SSL handshake failed"),
         "服务器证书不受信任（例如自签名证书），已拒绝连接。请为服务器安装受信任机构签发的证书，或在本机信任"
         "其颁发机构。",
         "The server’s certificate is not trusted (for example, it is self-signed), so the connection was "
         "refused. "
         "Give the server a certificate from a trusted authority, or trust its authority on this computer."},
        {cloudError(CloudFailure::certificateExpired, "SSL handshake failed"),
         "服务器证书已过期或尚未生效，已拒绝连接。请更新服务器证书，或检查本机的日期和时间。",
         "The server’s certificate has expired or is not valid yet, so the connection was refused. Renew the "
         "server’s certificate, or check this computer’s date and time."},
        {cloudError(CloudFailure::certificateWrongHost, "SSL handshake failed"),
         "服务器证书与主机名不符，已拒绝连接。请使用证书签发时所用的主机名连接。",
         "The server’s certificate is for a different host name, so the connection was refused. Connect "
         "using the "
         "name the certificate was issued for."},
        {cloudError(CloudFailure::notSecureServer, "SSL handshake failed"),
         "该服务器在此地址不支持 https，请改用 http 或检查端口",
         "The server doesn’t speak https at this address. Use http or check the port."},
        {cloudError(CloudFailure::tooManyRedirects, "WebDAV download failed (302): more than 5 redirects"),
         "服务器重定向次数过多", "The server redirected the request too many times."},
        {cloudError(CloudFailure::signedOut, "Dropbox is signed out", "Dropbox"),
         "Dropbox 登录已失效，请重新连接账号", "Dropbox is signed out. Reconnect the account."},
        {cloudError(CloudFailure::accountUnavailable, "no provider"), "云盘账号不可用",
         "The cloud account is unavailable"},
        // The drives' own failures: what the add and browse flows show of them.
        {cloudError(CloudFailure::dropboxNotConfigured, "no key"),
         "Dropbox App Key 未配置。请在 CloudOAuthConfig.dropboxAppKey 中填写。",
         "The Dropbox app key is not set. Fill it in at CloudOAuthConfig.dropboxAppKey."},
        {cloudError(CloudFailure::oneDriveNotConfigured, "no id"),
         "OneDrive Client ID 未配置。请在 CloudOAuthConfig.oneDriveClientId 中填写。",
         "The OneDrive client ID is not set. Fill it in at CloudOAuthConfig.oneDriveClientId."},
        {cloudError(CloudFailure::pCloudNotConfigured, "no id"),
         "pCloud Client ID 未配置。请在 CloudOAuthConfig.pCloudClientId 中填写。",
         "The pCloud client ID is not set. Fill it in at CloudOAuthConfig.pCloudClientId."},
        {cloudError(CloudFailure::pickerNotConfigured, "no id"), "未配置 GoogleOAuthConfig.pickerClientId",
         "GoogleOAuthConfig.pickerClientId is not set"},
        {cloudError(CloudFailure::pickerClientIdMalformed, "no suffix", ".apps.googleusercontent.com"),
         "pickerClientId 必须是 *.apps.googleusercontent.com 格式",
         "pickerClientId must have the form *.apps.googleusercontent.com"},
        {cloudError(CloudFailure::pickerFailed, "picker failed", "server_error"),
         "Google Picker 失败: server_error", "Google Picker failed: server_error"},
        {cloudError(CloudFailure::oneDriveClosed, "not offered"),
         "OneDrive 暂未开放，请使用 Google Drive / Dropbox / WebDAV",
         "OneDrive is not available yet. Use Google Drive, Dropbox or WebDAV."},
        {cloudError(CloudFailure::providerNotCreated, "no drive"), "无法创建 Provider",
         "The cloud drive could not be set up"},
        {cloudError(CloudFailure::uploadUnsupported, "no uploads", "pCloud"), "pCloud 上传尚未实现",
         "Uploading to pCloud is not available yet"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.error.message);
        EXPECT_EQ(zh.error(row.error), QString::fromUtf8(row.chinese));
        EXPECT_EQ(en.error(row.error), QString::fromUtf8(row.english));
    }
    // The folder notice wraps the reason: no Chinese in the English one.
    EXPECT_EQ(en(TextKey::cloudCreateFailed, {{"{reason}", en.error(cases[0].error)}}),
              QStringLiteral("Couldn’t create: The server doesn’t support this operation."));
}

TEST(CloudErrorTextsTest, OtherFailuresShowTheirTextWithoutBadStateOrAWebPage) {
    EXPECT_EQ(en.error(cloudError("Bad state: 请填写主机地址")), QStringLiteral("请填写主机地址"));
    EXPECT_EQ(en.error(cloudError("WebDAV MOVE failed (501): <!DOCTYPE HTML PUBLIC><html>…</html>")),
              QStringLiteral("WebDAV MOVE failed (501)"));
    EXPECT_EQ(en.error(cloudError("Dropbox API failed (409): {\"error_summary\":\"x\"}")),
              QStringLiteral("Dropbox API failed (409): {\"error_summary\":\"x\"}"));
}

TEST(CloudErrorTextsTest, AFailedTaskShowsItsKindInTheLanguageAndOldTextsWithoutBadState) {
    // What this version stores: the queue's own text with its kind.
    const CloudTransferTask missing = failedTask("云盘账号不存在或凭据失效", CloudFailure::accountMissing);
    EXPECT_EQ(zh.taskError(missing), QStringLiteral("云盘账号不存在或凭据失效"));
    EXPECT_EQ(en.taskError(missing),
              QStringLiteral("The cloud account no longer exists or its credentials are no longer valid."));
    const CloudTransferTask signedOut =
        failedTask("Dropbox 登录已失效，请重新连接账号", CloudFailure::signedOut, "Dropbox");
    EXPECT_EQ(zh.taskError(signedOut), QStringLiteral("Dropbox 登录已失效，请重新连接账号"));
    EXPECT_EQ(en.taskError(signedOut), QStringLiteral("Dropbox is signed out. Reconnect the account."));
    EXPECT_EQ(en.taskError(failedTask("下载任务参数不完整", CloudFailure::transferIncomplete)),
              QStringLiteral("The download task is incomplete."));
    // A restart's interruption is known by its code.
    CloudTransferTask interrupted = failedTask("应用重启，任务已中断，请重试");
    interrupted.errorCode = "app_restart";
    EXPECT_EQ(zh.taskError(interrupted), QStringLiteral("应用重启，任务已中断，请重试"));
    EXPECT_EQ(en.taskError(interrupted), QStringLiteral("The app restarted and the task was interrupted. Please retry."));
    // What older versions stored: shown without the prefix.
    EXPECT_EQ(en.taskError(failedTask("Bad state: 上传任务缺少本地路径")), QStringLiteral("上传任务缺少本地路径"));
}

} // namespace
} // namespace vantrel
