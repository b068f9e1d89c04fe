#include "screens/cloud/cloud_media_links.h"

#include <QPointer>

#include "app/facades/cloud_browser_texts.h"
#include "app/facades/cloud_facade.h"
#include "screens/cloud/cloud_account_picker.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_look.h"

namespace vantrel {
namespace {

QString trimmed(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text).trimmed() : QString();
}

} // namespace

QCoro::Task<> uploadLibraryFileToDrive(QWidget* from, CloudFacade& cloud, MediaFileRef file) {
    if (!file.localPath || file.localPath->empty()) {
        co_return;
    }
    QPointer<QWidget> view(from);
    QPointer<CloudFacade> alive(&cloud);
    QCoro::Task<std::optional<std::string>> picking = pickCloudAccountId(from, cloud);
    std::optional<std::string> accountId = co_await std::move(picking);
    if (!accountId || !view || !alive) {
        co_return;
    }
    CloudBrowserOptions options{*accountId, CloudBrowserMode::upload};
    options.uploadLocalPath = file.localPath;
    options.uploadFileName = file.displayName;
    QCoro::Task<CloudBrowserResult> browsing = runCloudBrowser(view, cloud, std::move(options));
    co_await std::move(browsing);
}

QCoro::Task<std::vector<CloudImportSource>> cloudImportSources(CloudFacade& cloud) {
    QPointer<CloudFacade> alive(&cloud);
    OwnedTask<> loading = cloud.loadAccounts();
    co_await std::move(loading);
    std::vector<CloudImportSource> sources;
    if (!alive) {
        co_return sources;
    }
    const CloudTexts text(cloud.texts());
    for (const CloudAccount& account : visibleCloudAccounts(cloud.accounts())) {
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

QCoro::Task<std::vector<CloudPickedFile>> pickFilesFromDrive(QWidget* from, CloudFacade& cloud, std::string accountId) {
    QCoro::Task<CloudBrowserResult> browsing =
        runCloudBrowser(from, cloud, CloudBrowserOptions{std::move(accountId), CloudBrowserMode::pickDownload});
    CloudBrowserResult picked = co_await std::move(browsing);
    co_return picked.value_or(std::vector<CloudPickedFile>{});
}

} // namespace vantrel
