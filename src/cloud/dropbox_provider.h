#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_records.h"
#include "cloud/token_provider_context.h"
#include "cloud/token_session.h"
#include "utils/owned_task.h"

class QFile;
class QNetworkRequest;

namespace vantrel {

namespace cloud_http {
struct Answer;
}

// A Dropbox account over the HTTP API: JSON calls to the API host, file bytes to and from the content
// host (their arguments in the "Dropbox-API-Arg" header), and a PKCE sign-in whose tokens are stored
// in the account store at once. Every call first refreshes an access token that has expired.
class DropboxProvider final : public CloudDriveProvider {
public:
    // Files up to this size go in one request; larger ones in an upload session of chunks this size.
    static constexpr std::int64_t kUploadChunkBytes = 8'388'608;
    // A listing follows at most this many continuation pages (a few hundred thousand entries).
    static constexpr int kMaxListingPages = 1000;

    DropboxProvider(TokenProviderContext context, std::string accountId, std::optional<OAuthTokenCredentials> credentials);
    ~DropboxProvider() override;

    // A provider holding the credentials stored for the account (none when nothing is stored).
    static QCoro::Task<std::unique_ptr<DropboxProvider>> fromAccount(TokenProviderContext context, CloudAccount account);

    const std::optional<OAuthTokenCredentials>& credentials() const { return m_session.credentials(); }

    std::string id() const override { return "dropbox"; }
    std::string displayName() const override { return "Dropbox"; }
    bool isSignedIn() const override;
    std::optional<std::string> signedInEmail() const override;
    bool supportsStreaming() const override { return true; }
    bool supportsUpload() const override { return true; }
    const TaskLifetime& taskLifetime() const override { return m_tasks; }

    OwnedTask<CloudResult<bool>> signIn() override;
    OwnedTask<CloudResult<bool>> signInSilently() override;
    OwnedTask<> signOut() override;
    OwnedTask<CloudResult<>> refreshTokenIfNeeded() override;
    OwnedTask<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) override;
    OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy strategy, std::string remoteId,
                                                     std::string name, std::optional<std::string> mimeType,
                                                     std::string saveDirectory, CloudProgress onProgress) override;
    OwnedTask<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy strategy, std::string name,
                                                      std::optional<std::string> folderId, std::string localPath,
                                                      std::optional<std::string> mimeType,
                                                      CloudProgress onProgress) override;
    OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string name, std::optional<std::string> parentId) override;
    OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem item) override;
    OwnedTask<std::optional<QByteArray>> fetchThumbnailBytes(CloudDriveItem item) override;

private:
    using Answer = cloud_http::Answer;
    OwnedTask<CloudResult<nlohmann::ordered_json>> authedPost(std::string path, nlohmann::ordered_json arguments);
    QNetworkRequest contentRequest(const std::string& path, const std::string& token,
                                   const nlohmann::ordered_json& arguments) const;
    OwnedTask<Answer> contentPost(std::string path, std::string token, const nlohmann::ordered_json& arguments,
                                  QByteArray body);
    // A content call whose body is `length` bytes of the file from its position, streamed on a
    // connection of its own: the caller's stop ends it at once while some of the body is still to
    // leave. Fails with the stop, or when the file cannot be read. Progress is told by the caller,
    // per request, as the server answers.
    OwnedTask<CloudResult<Answer>> contentUpload(std::string path, std::string token,
                                                 const nlohmann::ordered_json& arguments, QFile& file,
                                                 std::int64_t length, CloudProgress onProgress);
    OwnedTask<> fetchAccountEmail();
    // A file larger than one chunk, sent through an upload session committed as `commit` says.
    OwnedTask<CloudResult<CloudDriveItem>> uploadSession(QFile& file, nlohmann::ordered_json commit,
                                                         std::string token, CloudProgress onProgress);
    std::string tokenUrl() const;
    TokenSessionProfile sessionProfile() const;

    TokenProviderContext m_context;
    TokenSession m_session;
    // Last, so it ends first: every coroutine of the provider stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
