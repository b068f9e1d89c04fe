/*
 * Keeps one Google Drive session and runs listing, download, upload, folder and import operations
 * on it. The session is the account, the API object and the remembered application folder id; they
 * are cleared together, and code that checks for a session wants both account and API. An
 * operation first obtains an API object, either the session's own or one built on a newly
 * requested client, which may restore the sign-in silently, and then works on its own shared copy.
 * Only sign-in, reconnecting and importing picked files may prompt the user. Coroutines can
 * interleave at each co_await, so members are checked again after waiting.
 */
#include "cloud/google_drive_provider.h"

#include <array>
#include <chrono>
#include <filesystem>

#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <nlohmann/json.hpp>

#include "cloud/cloud_download.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_listings.h"
#include "cloud/google_drive_api.h"
#include "cloud/unless_stopped.h"
#include "utils/json_read.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcGoogleDrive, "vantrel.cloud.googledrive")

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kWorkspacePrefix = "application/vnd.google-apps.";
// Maps a Workspace type to the format it is exported in and the extension of the local file. A
// type with the Workspace prefix but no row here, such as application/vnd.google-apps.form, is
// refused by the export.
constexpr std::array<std::pair<std::string_view, GoogleDriveProvider::ExportTarget>, 4> kExportTargets{{
    {"application/vnd.google-apps.document",
     {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"}},
    {"application/vnd.google-apps.spreadsheet",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"}},
    {"application/vnd.google-apps.presentation",
     {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"}},
    {"application/vnd.google-apps.drawing", {"image/png", ".png"}},
}};
// Drive leaves out what is not named here, so nextPageToken has to stay in the list or a listing
// would end after its first page.
constexpr std::string_view kListingFields =
    "files(id,name,mimeType,size,modifiedTime,thumbnailLink),nextPageToken";
constexpr std::string_view kSkipExisting = "File already exists and conflict strategy is skip";

// The metadata of a new file or folder: its name, its one parent and, when given, its type.
Json fileMetadata(std::string name, std::string parent, std::optional<std::string_view> mimeType = {}) {
    // The type is written only when given, so that Drive settles it otherwise. The parent goes
    // into an explicit array because Drive expects a list even for one parent.
    Json metadata{{"name", std::move(name)}};
    if (mimeType) {
        metadata["mimeType"] = *mimeType;
    }
    metadata["parents"] = Json::array({std::move(parent)});
    return metadata;
}

// The one error for a session that is missing or cannot be restored. Its signedOut kind lets
// callers tell it from a failed request.
CloudError sessionLost() {
    return cloudError(CloudFailure::signedOut, std::string(GoogleDriveProvider::kSessionLost),
                      "Google Drive");
}

// A text inside a Drive query's quotes: backslashes and quotes escaped, so an id cannot end the text.
std::string quotedForQuery(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        // The name Bob's becomes Bob\'s, and a\b becomes a\\b. The backslash must be escaped too,
        // or one at the end of the text would swallow the closing quote.
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

// Passes download progress on at most every 250 ms, plus the report that reaches the total and one
// at the end, so a fast download does not flood the transfer queue. A total of 0 counts as unknown.
class ThrottledProgress {
public:
    static constexpr std::chrono::milliseconds kInterval{250};

    explicit ThrottledProgress(CloudProgress onProgress) : m_onProgress(std::move(onProgress)) {}

    // An empty callback gives an empty one back. Otherwise the returned function holds a pointer
    // to this object, so the object must stay in place until the transfer has ended; the download
    // coroutines keep it as a local across their co_await.
    CloudProgress forward() {
        if (!m_onProgress) {
            return {};
        }
        return [this](std::int64_t done, std::optional<std::int64_t> total) -> std::optional<CloudError> {
            // Stored before the throttle decides, so that finish() reports the latest count even
            // when this report is held back.
            m_done = done;
            // With a total of 0 kept as it is, any count would have reached it and no report would
            // be throttled.
            m_total = total && *total >= 1 ? total : std::nullopt;
            const auto now = std::chrono::steady_clock::now();
            const bool reachedTotal = m_total && done >= *m_total;
            // The first report passes because there is no earlier one. With reports at 0, 100, 240
            // and 260 ms, those at 0 and 260 go on. A report held back answers "no error", so a
            // stop asked for by the callback takes effect at the next one that passes.
            if (m_lastReport && now - *m_lastReport < kInterval && !reachedTotal) {
                return std::nullopt;
            }
            m_lastReport = now;
            return m_onProgress(done, m_total);
        };
    }
    std::optional<CloudError> finish() { return m_onProgress ? m_onProgress(m_done, m_total) : std::nullopt; }

private:
    CloudProgress m_onProgress;
    std::int64_t m_done = 0;
    std::optional<std::int64_t> m_total;
    std::optional<std::chrono::steady_clock::time_point> m_lastReport;
};

// The local path of a finished download, or why it ended.
CloudResult<std::string> downloaded(const cloud_http::StreamedDownload& streamed, std::string_view call,
                                    const std::string& target, ThrottledProgress& progress) {
    // A refusal by the service comes first, because its body explains more than the transfer's own
    // failure does. The body is read as JSON text to build the message.
    if (streamed.status && !cloud_http::isSuccess(*streamed.status)) {
        const std::string message = googleDriveFailure(
            call, *streamed.status,
            cloud_http::bodyText(QByteArrayLiteral("application/json"), streamed.refusedBody));
        qCWarning(lcGoogleDrive, "%s answered %d", std::string(call).c_str(), *streamed.status);
        return cloudError(message);
    }
    if (streamed.failure) {
        qCWarning(lcGoogleDrive, "%s ended: %s", std::string(call).c_str(),
                  streamed.failure->message.c_str());
        return *streamed.failure;
    }
    // The callback can still answer the last report with an error, and then the finished transfer
    // counts as ended by that error.
    if (std::optional<CloudError> stop = progress.finish()) {
        return *stop;
    }
    return target;
}

} // namespace

std::optional<GoogleDriveProvider::ExportTarget>
GoogleDriveProvider::googleAppsExportTarget(std::string_view driveType) {
    for (const auto& [type, target] : kExportTargets) {
        if (type == driveType) {
            return target;
        }
    }
    return std::nullopt;
}

// No id, blank text and the listed spellings of the top folder all become Drive's alias "root";
// other ids are only trimmed. So " . " gives "root" and " abc " gives "abc".
std::string GoogleDriveProvider::normalizeFolderId(const std::optional<std::string>& folderId) {
    const QString trimmed = QString::fromStdString(folderId.value_or(std::string())).trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("root") || trimmed == QStringLiteral(".") ||
        trimmed == QStringLiteral("/") || trimmed == QStringLiteral("根目录")) {
        return "root";
    }
    return trimmed.toStdString();
}

// The config is copied for the provider and then moved into the picker. Members are initialised in
// the order of their declaration, so m_config has to be declared before m_picker, or it would copy
// an emptied config.
GoogleDriveProvider::GoogleDriveProvider(GoogleSignInClient& signInClient, CloudOAuthHelper& oauth,
                                         QNetworkAccessManager& network, GoogleOAuthConfig config)
    : m_signInClient(signInClient), m_network(network), m_config(config), m_picker(oauth, std::move(config)) {
}

GoogleDriveProvider::~GoogleDriveProvider() = default;

std::optional<std::string> GoogleDriveProvider::signedInEmail() const {
    return m_account ? std::optional<std::string>(m_account->email) : std::nullopt;
}

// The folder id goes with the account: kept alone, it would send the next account's uploads to a
// folder of the previous one.
void GoogleDriveProvider::clearLocalSession() {
    m_account.reset();
    m_api.reset();
    m_appFolderId.reset();
}

// Sets the account at once but the API only after the client has arrived, so during the wait the
// account alone does not prove a usable session.
OwnedTask<CloudResult<>> GoogleDriveProvider::bindAccount(GoogleAccount account) {
    m_account = std::move(account);
    GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>> client =
        co_await m_signInClient.authenticatedClient();
    if (!client.ok() || !client.value) {
        // A bind that fails leaves no half session behind.
        clearLocalSession();
        std::string message = "Failed to obtain authenticated HTTP client";
        if (!client.ok()) {
            message = *client.failure;
        }
        co_return cloudError(std::move(message));
    }
    // Each bind makes a new API object. Its address identifies the session, which is how
    // ensureAppFolderId notices that a sign-in happened while it was waiting.
    m_api = std::make_shared<GoogleDriveApi>(m_network, m_config.apiHost, std::move(client.value));
    m_appFolderId.reset();
    co_return CloudResult<>();
}

// False means the scopes are missing, an error means that asking for them failed. Only an
// interactive call can give an error.
OwnedTask<CloudResult<bool>> GoogleDriveProvider::ensureDriveScopes(bool interactive) {
    const GoogleSignInOutcome<bool> granted =
        co_await m_signInClient.canAccessScopes(GoogleSignInClient::driveScopes());
    // A check that fails is treated like scopes not granted, so an interactive call goes on to
    // request them.
    if (granted.ok() && granted.value) {
        co_return true;
    }
    if (!interactive) {
        co_return false;
    }
    const GoogleSignInOutcome<bool> requested =
        co_await m_signInClient.requestScopes(GoogleSignInClient::driveScopes());
    if (!requested.ok()) {
        co_return cloudError(*requested.failure);
    }
    co_return requested.value;
}

// Tells whether the sign-in client can still hand out an authenticated client; the session members
// are neither read nor changed.
OwnedTask<bool> GoogleDriveProvider::probeDriveAccess() {
    const GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>> client =
        co_await m_signInClient.authenticatedClient();
    co_return client.ok() && client.value != nullptr;
}

// Every failure on the way becomes false and is at most logged, so this does not return an error.
// signIn, ensureSignedIn and authenticatedHttpClient rely on that and call value() without
// checking first; a new error return here would break them.
OwnedTask<CloudResult<bool>> GoogleDriveProvider::signInSilently() {
    if (m_account && m_api) {
        co_return true;
    }
    // A user the sign-in client already knows is taken as is, and a restore is attempted only when
    // there is none.
    std::optional<GoogleAccount> account = m_signInClient.currentUser();
    if (!account) {
        GoogleSignInOutcome<std::optional<GoogleAccount>> restored = co_await m_signInClient.signInSilently();
        if (!restored.ok()) {
            qCInfo(lcGoogleDrive, "no sign-in restored: %s", restored.failure->c_str());
            clearLocalSession();
            co_return false;
        }
        account = std::move(restored.value);
    }
    if (!account) {
        co_return false;
    }
    // Asked, never requested: a silent sign-in does not prompt. Calls without the scopes are refused
    // by the service itself.
    [[maybe_unused]] const CloudResult<bool> scopes = co_await ensureDriveScopes(false);
    const CloudResult<> bound = co_await bindAccount(std::move(*account));
    if (!bound) {
        qCWarning(lcGoogleDrive, "the restored sign-in could not be used: %s", bound.message().c_str());
        clearLocalSession();
        co_return false;
    }
    co_return m_api != nullptr;
}

// Reuses a working session when there is one, and otherwise starts over: sign out, let the user
// choose, obtain the scopes, bind. False means that no account was chosen; refused scopes are an
// error.
OwnedTask<CloudResult<bool>> GoogleDriveProvider::signIn() {
    const CloudResult<bool> restored = co_await signInSilently();
    // The silent sign-in answers true at once for a session that is already set, even if its
    // access has lapsed since. The probe catches that case and sends it on to the interactive
    // sign-in.
    if (restored.value() && co_await probeDriveAccess()) {
        co_return true;
    }
    // A failed sign-out is only logged, because the interactive sign-in below goes ahead either
    // way.
    if (const GoogleSignInOutcome<bool> out = co_await m_signInClient.signOut(); !out.ok()) {
        qCInfo(lcGoogleDrive, "sign-out before the sign-in failed: %s", out.failure->c_str());
    }
    clearLocalSession();
    GoogleSignInOutcome<std::optional<GoogleAccount>> chosen = co_await m_signInClient.signIn();
    if (!chosen.ok()) {
        qCWarning(lcGoogleDrive, "interactive sign-in failed: %s", chosen.failure->c_str());
        co_return cloudError(*chosen.failure);
    }
    if (!chosen.value) {
        co_return false;
    }
    const CloudResult<bool> scopes = co_await ensureDriveScopes(true);
    if (!scopes) {
        co_return scopes.error();
    }
    if (scopes.value()) {
        // The account is bound only once the scopes are granted. Until then the members stay as
        // cleared above, so a refusal leaves no session that looks usable.
        const CloudResult<> bound = co_await bindAccount(std::move(*chosen.value));
        if (!bound) {
            co_return bound.error();
        }
        qCInfo(lcGoogleDrive, "signed in");
        co_return true;
    }
    // Gives the new connection up again, since without the scopes it is of no use here. A failure
    // to do so is logged and the caller still gets the refusal.
    if (const GoogleSignInOutcome<bool> out = co_await m_signInClient.disconnect(); !out.ok()) {
        qCInfo(lcGoogleDrive, "disconnect after the refused scopes failed: %s", out.failure->c_str());
    }
    qCWarning(lcGoogleDrive, "the Drive scopes were not granted");
    co_return cloudError(std::string(kPermissionRefused));
}

// The local session goes first, before any waiting, so other operations see the provider as signed
// out even if the service is slow or fails. A plain sign-out is tried only when disconnecting did
// not work.
OwnedTask<> GoogleDriveProvider::signOut() {
    clearLocalSession();
    if (const GoogleSignInOutcome<bool> disconnected = co_await m_signInClient.disconnect();
        !disconnected.ok()) {
        if (const GoogleSignInOutcome<bool> out = co_await m_signInClient.signOut(); !out.ok()) {
            qCInfo(lcGoogleDrive, "sign-out failed: %s", out.failure->c_str());
        }
    }
}

// Goes from cheap to costly: the session at hand, a silent restore, then a prompt if allowed.
// Callers get the same session-lost error whichever step failed; the reason of a failed
// interactive sign-in is only in the log.
OwnedTask<CloudResult<>> GoogleDriveProvider::ensureSignedIn(bool interactive) {
    if (m_api && m_account) {
        co_return CloudResult<>();
    }
    const CloudResult<bool> restored = co_await signInSilently();
    // The members are tested along with the result because a sign-out may have cleared them while
    // this coroutine was waiting.
    if (restored.value() && m_api && m_account) {
        co_return CloudResult<>();
    }
    if (interactive) {
        const CloudResult<bool> signedIn = co_await signIn();
        if (signedIn && signedIn.value() && m_api && m_account) {
            co_return CloudResult<>();
        }
        if (!signedIn) {
            qCWarning(lcGoogleDrive, "reconnecting failed: %s", signedIn.message().c_str());
        }
    }
    co_return sessionLost();
}

OwnedTask<bool> GoogleDriveProvider::reconnectInteractively() {
    const CloudResult<> signedIn = co_await ensureSignedIn(true);
    co_return signedIn.ok() && m_account.has_value();
}

// Hands out the session's API object without asking the sign-in client again. The caller shares
// ownership, so an operation under way keeps a valid object even when a sign-out resets m_api.
OwnedTask<CloudResult<GoogleDriveProvider::Api>> GoogleDriveProvider::requireApi() {
    if (m_api) {
        co_return Api(m_api);
    }
    const CloudResult<> signedIn = co_await ensureSignedIn(false);
    if (!signedIn || !m_api) {
        co_return sessionLost();
    }
    // A copy: a returned member would be moved out of the provider.
    co_return Api(m_api);
}

// Unlike requireApi, asks the sign-in client for its client on each call and wraps it in an API
// object of its own. That object is not stored, so the session and its remembered folder id stay
// as they are unless the session has to be rebuilt.
OwnedTask<CloudResult<GoogleDriveProvider::Api>> GoogleDriveProvider::authenticatedHttpClient() {
    const CloudResult<> signedIn = co_await ensureSignedIn(false);
    if (!signedIn) {
        co_return signedIn.error();
    }
    GoogleSignInOutcome<std::shared_ptr<GoogleAuthenticatedHttpClient>> client =
        co_await m_signInClient.authenticatedClient();
    if (!client.ok() || !client.value) {
        // The access lapsed: the session is made again from the sign-in client's own.
        clearLocalSession();
        // Works only because the session was cleared just before: with account and API still set,
        // signInSilently would return true without restoring anything. The restore is tried once,
        // and a second miss ends in the session-lost error.
        const CloudResult<bool> restored = co_await signInSilently();
        if (restored.value()) {
            client = co_await m_signInClient.authenticatedClient();
        }
    }
    if (!client.ok() || !client.value) {
        qCWarning(lcGoogleDrive, "no authenticated HTTP client");
        co_return sessionLost();
    }
    co_return std::make_shared<GoogleDriveApi>(m_network, m_config.apiHost, std::move(client.value));
}

// Looks only directly under the Drive root and leaves trashed folders out, so a deleted
// application folder is not used again. No match is a success without a value, which the caller
// must keep apart from a failed search.
QCoro::Task<CloudResult<std::optional<std::string>>> GoogleDriveProvider::findRootFolderId(Api api,
                                                                                           std::string name) {
    const std::string query = "mimeType = '" + std::string(GoogleDriveApi::kFolderType) + "' and name = '" +
                              quotedForQuery(name) + "' and 'root' in parents and trashed = false";
    OAuthForm parameters{{"q", query}, {"spaces", "drive"}, {"fields", "files(id)"}};
    CloudResult<Json> found = co_await api->listFiles(std::move(parameters));
    if (!found) {
        co_return found.error();
    }
    // Drive allows several folders of the same name in one place; the first one listed is taken.
    if (const Json* files = listOrNull(found.value(), "files"); files != nullptr && !files->empty()) {
        co_return textIfString(files->front(), "id");
    }
    co_return std::optional<std::string>();
}

// Tries the remembered id, a folder with the current name, one with the legacy name to rename, and
// last a new folder. The current name has to be searched before the legacy one, or a rename could
// produce a second folder of the same name.
OwnedTask<CloudResult<std::string>> GoogleDriveProvider::ensureAppFolderId() {
    if (m_appFolderId) {
        co_return std::string(*m_appFolderId);
    }
    CloudResult<Api> api = co_await requireApi();
    if (!api) {
        co_return api.error();
    }
    // Kept only for the session it was found in: a sign-in meanwhile forgets it.
    const auto remember = [this, session = api.value()](std::string id) {
        if (m_api == session) {
            m_appFolderId = id;
        }
        return id;
    };
    const std::string appFolder(kAppFolderName);
    CloudResult<std::optional<std::string>> existing = co_await findRootFolderId(api.value(), appFolder);
    if (!existing) {
        // A failed search ends here instead of counting as "not found", because creating a folder
        // after it could duplicate one that exists.
        co_return existing.error();
    }
    if (existing.value()) {
        co_return remember(*existing.value());
    }
    CloudResult<std::optional<std::string>> legacy =
        co_await findRootFolderId(api.value(), std::string(kLegacyFolderName));
    if (!legacy) {
        co_return legacy.error();
    }
    if (legacy.value()) {
        const std::string oldId = *legacy.value();
        CloudResult<Json> renamed = co_await api.value()->updateName(oldId, appFolder);
        if (!renamed) {
            // The folder is usable under its old name, so a failed rename does not fail the
            // operation. Its id is remembered, so the rename is not tried again while that id is
            // kept.
            qCWarning(lcGoogleDrive, "the earlier application folder keeps its name: %s",
                      renamed.message().c_str());
            co_return remember(oldId);
        }
        qCInfo(lcGoogleDrive, "the earlier application folder was renamed");
        co_return remember(textIfString(renamed.value(), "id").value_or(oldId));
    }
    Json folder = fileMetadata(appFolder, "root", GoogleDriveApi::kFolderType);
    CloudResult<Json> created = co_await api.value()->createFile(std::move(folder));
    if (!created) {
        co_return created.error();
    }
    const std::optional<std::string> id = textIfString(created.value(), "id");
    if (!id) {
        co_return cloudError("Failed to create Vantrel folder on Drive");
    }
    qCInfo(lcGoogleDrive, "the application folder was made");
    co_return remember(*id);
}

// Gathers the pages into one list. An error on a later page discards what was collected, but
// reaching the page limit returns the items so far as a success, with only a log entry to show it.
OwnedTask<CloudResult<std::vector<CloudDriveItem>>>
GoogleDriveProvider::listFolder(std::optional<std::string> folderId) {
    const std::string folder = normalizeFolderId(folderId);
    CloudResult<Api> api = co_await authenticatedHttpClient();
    if (!api) {
        co_return api.error();
    }
    std::vector<CloudDriveItem> items;
    std::optional<std::string> pageToken;
    for (int page = 0; page < kMaxListingPages; ++page) {
        // Built anew on each round because the call takes it by move. Only the page token differs
        // between rounds, since Drive expects a token to come with the query it was issued for.
        OAuthForm query{{"q", "'" + quotedForQuery(folder) + "' in parents and trashed = false"},
                        {"spaces", "drive"},
                        {"corpora", "user"},
                        {"fields", std::string(kListingFields)},
                        {"pageSize", "100"},
                        {"orderBy", "folder,name"},
                        {"supportsAllDrives", "true"},
                        {"includeItemsFromAllDrives", "true"}};
        if (pageToken) {
            // The first round has no token. A folder of 250 entries takes at least three rounds at
            // 100 a page, the second and third each carrying the token of the answer before.
            query.emplace_back("pageToken", *pageToken);
        }
        CloudResult<Json> answer = co_await api.value()->listFiles(std::move(query), "list");
        if (!answer) {
            co_return answer.error();
        }
        for (CloudDriveItem& item : cloud_listings::googleDriveFiles(answer.value())) {
            items.push_back(std::move(item));
        }
        pageToken = textIfString(answer.value(), "nextPageToken");
        if (!pageToken || pageToken->empty()) {
            co_return items;
        }
    }
    qCWarning(lcGoogleDrive, "a listing was cut after %d pages", kMaxListingPages);
    co_return items;
}

// Sends Workspace documents to the export and streams other files to a local path chosen by the
// conflict strategy. On success the result is that path, which may differ from the given name.
OwnedTask<CloudResult<std::string>>
GoogleDriveProvider::downloadFile(CloudConflictStrategy strategy, std::string remoteId, std::string name,
                                  std::optional<std::string> mimeType, std::string saveDirectory,
                                  CloudProgress onProgress) {
    CloudResult<Api> api = co_await requireApi();
    if (!api) {
        co_return api.error();
    }
    std::error_code error;
    std::filesystem::create_directories(saveDirectory, error);
    std::string driveType = mimeType.value_or(std::string());
    // The type decides between download and export, so it is asked from Drive when the caller does
    // not know it.
    if (driveType.empty()) {
        CloudResult<Json> record = co_await api.value()->getFile(remoteId, "id,name,mimeType");
        if (!record) {
            co_return record.error();
        }
        driveType = textIfString(record.value(), "mimeType").value_or(std::string());
    }
    // Workspace documents have no stored bytes to download and exist as a file only once exported.
    if (driveType.starts_with(kWorkspacePrefix)) {
        co_return co_await exportGoogleWorkspaceFile(strategy, std::move(remoteId), std::move(name),
                                                     std::move(driveType), std::move(saveDirectory),
                                                     std::move(onProgress));
    }
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, name, strategy);
    // No path means that the strategy is to skip and the file exists. This is reported as an error
    // before anything is transferred.
    if (!target) {
        co_return cloudError(std::string(kSkipExisting));
    }
    CloudResult<Api> http = co_await authenticatedHttpClient();
    if (!http) {
        co_return http.error();
    }
    // Must outlive the transfer, as the forwarded callback points into it; it is also needed
    // afterwards for the final report.
    ThrottledProgress progress(std::move(onProgress));
    CloudProgress forwarded = progress.forward();
    const cloud_http::StreamedDownload streamed =
        co_await http.value()->downloadMedia(std::move(remoteId), *target, std::move(forwarded));
    co_return downloaded(streamed, "download", *target, progress);
}

OwnedTask<CloudResult<std::string>>
GoogleDriveProvider::exportGoogleWorkspaceFile(CloudConflictStrategy strategy, std::string fileId,
                                               std::string name, std::string driveType,
                                               std::string saveDirectory, CloudProgress onProgress) {
    // Looked up before anything else, so a type that cannot be exported is refused without
    // touching the disk or the network.
    const std::optional<ExportTarget> export_ = googleAppsExportTarget(driveType);
    if (!export_) {
        co_return cloudError(
            "This Google Drive item (" + driveType +
            ") cannot be downloaded. Open it in Drive and export manually, or pick a normal file "
            "(photo / video / pdf / zip).");
    }
    // The local name ends in the extension of the exported format, so a spreadsheet named Budget
    // becomes Budget.xlsx. The conflict check has to use this name, not the one Drive shows.
    const std::string localName =
        splitCloudFileExtension(sanitizeCloudFileName(name)).first + std::string(export_->extension);
    const std::optional<std::string> target =
        resolveLocalConflictPath(saveDirectory, pathOrLinkExists, localName, strategy);
    if (!target) {
        co_return cloudError(std::string(kSkipExisting));
    }
    CloudResult<Api> api = co_await requireApi();
    if (!api) {
        co_return api.error();
    }
    ThrottledProgress progress(std::move(onProgress));
    CloudProgress forwarded = progress.forward();
    std::string exportType(export_->mimeType);
    const cloud_http::StreamedDownload streamed = co_await api.value()->exportFile(
        std::move(fileId), std::move(exportType), *target, std::move(forwarded));
    co_return downloaded(streamed, "export", *target, progress);
}

// Checks the local file before it settles the parent folder, so a missing file does not lead to an
// application folder being made. Without a folder id, the upload goes to the application folder.
OwnedTask<CloudResult<CloudDriveItem>>
GoogleDriveProvider::uploadFile([[maybe_unused]] CloudConflictStrategy strategy, std::string name,
                                std::optional<std::string> folderId, std::string localPath,
                                std::optional<std::string> mimeType, CloudProgress onProgress) {
    // The sign-in through the platform and the folder's lookup wait on what the upload cannot end:
    // a stop ends the upload without them.
    CloudResult<Api> api = co_await unlessStopped(onProgress, requireApi());
    if (!api) {
        co_return api.error();
    }
    QFile media(QString::fromStdString(localPath));
    if (!media.exists()) {
        co_return cloudError("Local file not found: " + localPath);
    }
    std::string parent;
    if (folderId) {
        parent = *folderId;
    } else {
        // Not left at a stop: a lookup that ran on would overlap the resumed upload's own, and both
        // would make the application folder. Each of its requests ends at the silence limit.
        CloudResult<std::string> appFolder = co_await ensureAppFolderId();
        // Asked before the lookup's own result, so a stop is reported as a stop even when the
        // lookup failed as well.
        if (const std::optional<CloudError> stopped = onProgress.stopped()) {
            co_return *stopped;
        }
        if (!appFolder) {
            co_return appFolder.error();
        }
        parent = appFolder.take();
    }
    // The type goes into the metadata only when one is given; the bytes always carry one.
    std::optional<std::string_view> typeGiven;
    std::string contentType = "application/octet-stream";
    if (mimeType && !mimeType->empty()) {
        // This is a view into the mimeType parameter, which the coroutine keeps until it ends;
        // fileMetadata copies the text into the JSON.
        typeGiven = *mimeType;
        contentType = *mimeType;
    }
    Json metadata = fileMetadata(sanitizeCloudFileName(name), parent, typeGiven);
    if (!media.open(QIODevice::ReadOnly)) {
        qCWarning(lcGoogleDrive, "the file to upload could not be opened");
        co_return cloudError("Local file not readable: " + localPath + " (" +
                             media.errorString().toStdString() + ")");
    }
    // The file is passed by reference and stays open in this coroutine for as long as the upload
    // reads from it.
    CloudResult<Json> uploaded = co_await api.value()->uploadFile(
        std::move(metadata), media, std::move(contentType), std::move(onProgress));
    if (!uploaded) {
        co_return uploaded.error();
    }
    std::optional<CloudDriveItem> item = cloud_listings::googleDriveFile(uploaded.value());
    // The request succeeded but its answer does not describe a file, so there is no item to hand
    // back and the caller gets an error.
    if (!item) {
        co_return cloudError("Drive upload returned empty file metadata");
    }
    co_return std::move(*item);
}

// Without a parent the folder goes to the Drive root, whereas uploadFile falls back to the
// application folder. An empty id, "root" and "." count as no parent.
OwnedTask<CloudResult<CloudDriveItem>>
GoogleDriveProvider::createFolder(std::string name, std::optional<std::string> parentId) {
    CloudResult<Api> api = co_await requireApi();
    if (!api) {
        co_return api.error();
    }
    std::string parent = "root";
    if (parentId && !parentId->empty() && *parentId != "root" && *parentId != ".") {
        parent = *parentId;
    }
    Json folder = fileMetadata(sanitizeCloudFileName(name), std::move(parent), GoogleDriveApi::kFolderType);
    CloudResult<Json> created = co_await api.value()->createFile(std::move(folder));
    if (!created) {
        co_return created.error();
    }
    std::optional<CloudDriveItem> item = cloud_listings::googleDriveFile(created.value());
    if (!item) {
        co_return cloudError("Drive createFolder returned empty metadata");
    }
    co_return std::move(*item);
}

// Answers with a success that holds no URL, whatever the item, so callers must be ready to reach
// the content another way.
OwnedTask<CloudResult<std::optional<std::string>>>
GoogleDriveProvider::resolveStreamUrl([[maybe_unused]] CloudDriveItem item) {
    co_return std::optional<std::string>();
}

// A thumbnail is optional, so a lost session gives no bytes instead of an error. Folders, other
// kinds of files and items without a link are sorted out first, before any sign-in work.
OwnedTask<std::optional<QByteArray>> GoogleDriveProvider::fetchThumbnailBytes(CloudDriveItem item) {
    const CloudItemKind kind = item.kind();
    if (item.isFolder || (kind != CloudItemKind::image && kind != CloudItemKind::video) ||
        !item.thumbnailUrl || item.thumbnailUrl->empty()) {
        co_return std::nullopt;
    }
    CloudResult<Api> api = co_await authenticatedHttpClient();
    if (!api) {
        co_return std::nullopt;
    }
    co_return co_await api.value()->fetchBytes(*item.thumbnailUrl);
}

// Lets the user pick files and copies them into the target folder, leaving the originals in place.
// The target is settled after the picking, so a user who backs out gets an empty list and no
// application folder is made.
OwnedTask<CloudResult<std::vector<CloudDriveItem>>>
GoogleDriveProvider::pickAndImportExistingFiles(std::optional<std::string> folderId) {
    const CloudResult<> signedIn = co_await ensureSignedIn(true);
    if (!signedIn) {
        co_return signedIn.error();
    }
    CloudResult<std::optional<GoogleDrivePickerResult>> picked = co_await m_picker.pickFiles();
    if (!picked) {
        co_return picked.error();
    }
    if (!picked.value()) {
        co_return std::vector<CloudDriveItem>();
    }
    std::string target;
    // No folder, an empty id and "root" all mean the application folder here.
    if (folderId && !folderId->empty() && *folderId != "root") {
        target = normalizeFolderId(folderId);
    } else {
        CloudResult<std::string> appFolder = co_await ensureAppFolderId();
        if (!appFolder) {
            co_return appFolder.error();
        }
        target = appFolder.take();
    }
    CloudResult<Api> api = co_await requireApi();
    if (!api) {
        co_return api.error();
    }
    std::vector<CloudDriveItem> imported;
    // Items are handled one by one, and one that fails is logged and left out. With three picked
    // and one unreadable, two are returned as a success, so the result can be shorter than the
    // pick, or empty.
    for (const std::string& id : picked.value()->fileIds) {
        CloudResult<Json> record =
            co_await api.value()->getFile(id, std::string(GoogleDriveApi::kFileFields));
        std::optional<CloudDriveItem> item;
        if (record) {
            item = cloud_listings::googleDriveFile(record.value());
        }
        if (!item) {
            qCWarning(lcGoogleDrive, "a picked item could not be read; left out");
            continue;
        }
        // Drive's copy call does not take folders, so a picked folder is returned as it stands, in
        // its original place.
        if (item->isFolder) {
            imported.push_back(std::move(*item));
            continue;
        }
        // Gives the copy the original's name and the target as its parent. No type is set, so the
        // copy keeps that of the original.
        Json metadata = fileMetadata(item->name, target);
        CloudResult<Json> copy = co_await api.value()->copyFile(id, std::move(metadata));
        std::optional<CloudDriveItem> copied;
        if (copy) {
            copied = cloud_listings::googleDriveFile(copy.value());
        }
        if (!copied) {
            qCWarning(lcGoogleDrive, "a picked file could not be copied; left out");
            continue;
        }
        // The item returned describes the copy with its own id, so later operations act on the
        // copy and not on the picked original.
        imported.push_back(std::move(*copied));
    }
    co_return imported;
}

} // namespace vantrel
