#include "screens/cloud/cloud_media_links.h"

#include <QPointer>

#include "app/app_state.h"
#include "cloud/cloud_drive_service.h"
#include "screens/cloud/cloud_account_picker.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_texts.h"

namespace vantrel {
namespace {

QString trimmed(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text).trimmed() : QString();
}

} // namespace

QCoro::Task<> uploadLibraryFileToDrive(QWidget* from, AppState& state, MediaFileRef file) {
    if (!file.localPath || file.localPath->empty()) {
        co_return;
    }
    QPointer<QWidget> view(from);
    QPointer<AppState> alive(&state);
    QCoro::Task<std::optional<std::string>> picking = pickCloudAccountId(from, state);
    std::optional<std::string> accountId = co_await std::move(picking);
    if (!accountId || !view || !alive) {
        co_return;
    }
    CloudBrowserOptions options{*accountId, CloudBrowserMode::upload};
    options.uploadLocalPath = file.localPath;
    options.uploadFileName = file.displayName;
    QCoro::Task<CloudBrowserResult> browsing = runCloudBrowser(view, state, std::move(options));
    co_await std::move(browsing);
}

QCoro::Task<std::vector<CloudImportSource>> cloudImportSources(AppState& state) {
    QPointer<AppState> alive(&state);
    QCoro::Task<> loading = state.cloud().drives().ensureLoaded();
    co_await std::move(loading);
    std::vector<CloudImportSource> sources;
    if (!alive) {
        co_return sources;
    }
    const CloudTexts text(state);
    for (const CloudAccount& account : visibleCloudAccounts(state.cloud().drives().accounts())) {
        const QString label = trimmed(account.label);
        const QString username = trimmed(account.username);
        sources.push_back(CloudImportSource{
            account.id,
            text(TextKey::cloudImportFrom,
                 {{"{name}", label.isEmpty() ? QString::fromStdString(account.displayName) : label}}),
            username.isEmpty() ? QString::fromUtf8(cloudProviderLabel(account.type)) : username,
            cloudProviderGlyph(account.type)});
    }
    co_return sources;
}

QCoro::Task<std::vector<CloudPickedFile>> pickFilesFromDrive(QWidget* from, AppState& state, std::string accountId) {
    QCoro::Task<CloudBrowserResult> browsing =
        runCloudBrowser(from, state, CloudBrowserOptions{std::move(accountId), CloudBrowserMode::pickDownload});
    CloudBrowserResult picked = co_await std::move(browsing);
    co_return picked.value_or(std::vector<CloudPickedFile>{});
}

} // namespace vantrel
